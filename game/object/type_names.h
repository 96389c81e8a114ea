// Type names: a kind stored as text (a type member of a class-default-object file, the item of a
// recipe row, a stored craft task) is the name of its record type, compared as whole bytes, case
// included ("Wall" is known, WALL and "wall" are not). Stateless; any thread may call.
#pragma once

#include <optional>
#include <string_view>

#include "game/object/object.h"

// Every object kind, every concrete kind, "Empty" and "Object"; the empty name gives Empty too.
// None when the name is unknown. It has the shape of the typed JSON reader's type resolver.
std::optional<const TypeInfo*> type_from_name(std::string_view name);

// Only the eleven item kinds; NONE (Empty) for any other name, the empty name and "Empty" included.
ITEM_TYPE item_type_from_name(std::string_view name);
