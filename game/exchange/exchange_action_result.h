// EXCHANGE_ACTION_RESULT: the answer to a deposit, withdrawal, bid, ask or cancellation at an
// exchange, sent back to the player who asked. A value; any thread.
#pragma once

#include <boost/describe/enum.hpp>

#include "engine/types.h"

enum class EXCHANGE_ACTION_RESULT : u8 {
    OK = 0,
    INVALID_REQUEST = 1,
    INSUFFICIENT_ITEMS = 2,
    INSUFFICIENT_GOLD = 3,
    INTERNAL_FAILURE = 4,
    TASK_CREATED = 5,  // a deposit or withdrawal was accepted: elf workers will carry it out
};
BOOST_DESCRIBE_ENUM(EXCHANGE_ACTION_RESULT, OK, INVALID_REQUEST, INSUFFICIENT_ITEMS, INSUFFICIENT_GOLD,
                    INTERNAL_FAILURE, TASK_CREATED)
