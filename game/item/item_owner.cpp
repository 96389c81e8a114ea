#include "game/item/item_owner.h"

#include "engine/format.h"

void append_argument(std::string& out, const ItemOwner& owner) {
    format_into(out, "{%, %}", owner.kind, owner.key);
}
