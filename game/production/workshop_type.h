// WORKSHOP_TYPE: which recipes a workshop crafts. Apart from the workshop record because recipes
// name it too, and a workshop holds a recipe. A value; any thread.
#pragma once

#include <boost/describe/enum.hpp>

#include "engine/types.h"

enum class WORKSHOP_TYPE : u8 {
    NONE = 0,
    WOODWORK = 1,
    MILL = 2,
    BAKERY = 3,
};
BOOST_DESCRIBE_ENUM(WORKSHOP_TYPE, NONE, WOODWORK, MILL, BAKERY)
