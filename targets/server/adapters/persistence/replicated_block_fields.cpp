#include <tuple>
#include <utility>

#include "engine/record/describe.h"
#include "game/block/block_kinds.h"
#include "targets/server/database/specialization_port.h"

namespace {

// What clients see of a record: every member without NoNetworking, the base record's through its
// own description. Assigning member by member keeps what the live block holds otherwise (its
// revision, an exchange's orders, a tree's producer).
template <class Record, std::size_t I>
void copy_member_if_networked(Record& live, const Record& from) {
    constexpr const auto& description = std::get<I>(description_of<Record>.members);
    if constexpr (!description.is_base && !has_note(description.notes, NoNetworking)) {
        description.get(live) = description.get(from);
    }
}

template <class Record, std::size_t... I>
void copy_networked_members(Record& live, const Record& from, std::index_sequence<I...>) {
    (copy_member_if_networked<Record, I>(live, from), ...);
}

// What clients see of a record: every member without NoNetworking, the base record's through its
// own description. Assigning member by member keeps what the live block holds otherwise (its
// revision, an exchange's orders, a tree's producer). The notes are read at compile time, so a
// member that cannot be copied (an exchange's order tables) is never assigned.
template <class Record>
void copy_networked_members(Record& live, const Record& from) {
    constexpr std::size_t count = std::tuple_size_v<std::remove_cvref_t<decltype(description_of<Record>.members)>>;
    copy_networked_members(live, from, std::make_index_sequence<count>{});
}

template <class K>
bool copy_block(K& live, const K& from) {
    if (live.id != from.id || live.pos != from.pos) return false;
    live.object_type = from.object_type;
    copy_networked_members<Block>(live, from);
    if constexpr (!std::is_same_v<K, Block>) copy_networked_members<K>(live, from);
    return true;
}

}  // namespace

bool copy_replicated_block_fields(Bed& live, const Bed& from) {
    return copy_block(live, from);
}
bool copy_replicated_block_fields(Bush& live, const Bush& from) {
    return copy_block(live, from);
}
bool copy_replicated_block_fields(Door& live, const Door& from) {
    return copy_block(live, from);
}
bool copy_replicated_block_fields(Exchange& live, const Exchange& from) {
    return copy_block(live, from);
}
bool copy_replicated_block_fields(Tree& live, const Tree& from) {
    return copy_block(live, from);
}
bool copy_replicated_block_fields(Wall& live, const Wall& from) {
    return copy_block(live, from);
}
bool copy_replicated_block_fields(Wheat& live, const Wheat& from) {
    return copy_block(live, from);
}
bool copy_replicated_block_fields(Workshop& live, const Workshop& from) {
    return copy_block(live, from);
}
bool copy_replicated_block_fields(IronOre& live, const IronOre& from) {
    return copy_block(live, from);
}
