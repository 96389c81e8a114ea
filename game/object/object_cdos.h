// The object templates: the class default objects of the ten base records, one per OBJECT_TYPE
// value. Start-up does not register them; the first getter call reads (or writes) the ten files.
// Main thread first, read-only afterwards.
#pragma once

#include "game/object/object.h"

void register_object_cdos();

// The base record's template, reached through its Object; none for a concrete kind (a Wall is no
// object kind), NONE and values outside the family.
const Object* object_cdo(OBJECT_TYPE kind);
const Object* object_cdo(const TypeInfo* type);
