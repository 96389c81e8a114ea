#include "targets/server/database/db_block_injectors.h"

#include <optional>
#include <type_traits>
#include <utility>

#include "game/block/block_kinds.h"
#include "game/block/block_placement.h"
#include "game/block/block_spawn.h"
#include "game/block/block_storage.h"
#include "game/simulation/stored_ranges.h"
#include "game/world/chunk.h"
#include "game/world/tilemap.h"
#include "json/json_record.h"
#include "targets/server/database/db_stored_members.h"
#include "targets/server/database/specialization_port.h"

namespace {

void set_header(Block& block, const Db_Block_Row& row) {
    block.id = row.id;
    block.owner_id = row.owner_id;
    block.pos = row.pos;
    block.health = row.health;
    block.state = row.state;
    block.build_progress = row.build_progress;
    block.needed_materials = row.needed_materials;
}

// The kind's initial value with the stored members of the `data` text when it reads as the kind.
template <class K>
void read_stored_members(K& record, std::string_view data) {
    if (data.empty()) return;
    JsonRead<K> read = json_parse_string<K>(data);
    if (read.ok) copy_stored_members(record, read.value);
}

// Block ids are unique in the world (the block index refuses a second one), so the first record
// with the id is the block, and it is of the kind or there is none.
template <class K>
K* find_live_of_kind(BlockStorage& storage, block_id id) {
    Block* found = find_block_in_storage_by_id(storage, id);
    if (found == nullptr || found->block_type != block_kind_of<K>) return nullptr;
    return static_cast<K*>(found);
}

void release_craft_orders(std::size_t count) {
    if (tilemap.ids != nullptr) tilemap.ids->craft_order_count -= static_cast<s64>(count);
}

template <class K>
Db_Block_Outcome inject_of_kind(Chunk& chunk, const Db_Block_Row& row) {
    K record{};
    if constexpr (std::is_same_v<K, Workshop>) {
        set_header(record, row);
        workshop_apply_specialization_from_json(record, row.data);
    } else {
        read_stored_members(record, row.data);
        set_header(record, row);
    }
    std::size_t orders = 0;
    if constexpr (std::is_same_v<K, Workshop>) orders = record.orders.size();
    if (std::optional<OutOfPlay> out = stored_value_out_of_play(record)) {
        release_craft_orders(orders);
        return {false, std::move(out)};
    }
    if (!insert_block_into_world_storage<K>(&chunk, std::move(record))) {
        // The orders of a workshop that did not enter the world are not live.
        release_craft_orders(orders);
        return {};
    }
    remember_block_id(row.id);
    return {true, std::nullopt};
}

// What the override makes of the live block, before what clients see is copied onto it.
template <class K>
K overridden_value(const K& live, const Db_Block_Row& row) {
    if constexpr (std::is_same_v<K, Workshop>) {
        K value = live;
        set_header(value, row);
        workshop_apply_specialization_from_json(value, row.data);
        return value;
    } else if constexpr (std::is_same_v<K, Exchange>) {
        // An exchange is never copied; clients see nothing of its own, only its header.
        K value{};
        set_header(value, row);
        return value;
    } else {
        K value = live;
        if (!row.data.empty()) {
            JsonRead<K> read = json_parse_string<K>(row.data);
            if (read.ok) {
                value = K{};
                copy_stored_members(value, read.value);
            }
        }
        set_header(value, row);
        return value;
    }
}

template <class K>
Db_Block_Outcome apply_of_kind(Chunk& chunk, const Db_Block_Row& row) {
    K* live = find_live_of_kind<K>(*chunk.blocks, row.id);
    // Tested before anything is built, so that a workshop's craft orders are not counted for an
    // override that cannot apply.
    if (live == nullptr || !(live->pos == row.pos)) return {};
    if constexpr (std::is_same_v<K, Workshop>) {
        // The stored orders are counted in as they are read; set aside, the live block keeps its own.
        const std::size_t live_orders = live->orders.size();
        K value = overridden_value(*live, row);
        if (std::optional<OutOfPlay> out = stored_value_out_of_play(value)) {
            release_craft_orders(value.orders.size());
            if (tilemap.ids != nullptr) tilemap.ids->craft_order_count += static_cast<s64>(live_orders);
            return {false, std::move(out)};
        }
        return {copy_replicated_block_fields(*live, value), std::nullopt};
    } else {
        K value = overridden_value(*live, row);
        if (std::optional<OutOfPlay> out = stored_value_out_of_play(value)) return {false, std::move(out)};
        return {copy_replicated_block_fields(*live, value), std::nullopt};
    }
}

}  // namespace

Db_Block_Outcome db_inject_block(Chunk& chunk, const Db_Block_Row& row) {
    if (!can_place_block(&chunk, row.pos)) return {};
    Db_Block_Outcome outcome;
    visit_kind(BlockKinds{}, to_underlying(row.kind),
               [&]<class K>(Tag<K>) { outcome = inject_of_kind<K>(chunk, row); });
    return outcome;
}

Db_Block_Outcome db_apply_block_to_existing(Chunk& chunk, const Db_Block_Row& row) {
    if (chunk.blocks == nullptr) return {};
    Db_Block_Outcome outcome;
    visit_kind(BlockKinds{}, to_underlying(row.kind), [&]<class K>(Tag<K>) { outcome = apply_of_kind<K>(chunk, row); });
    return outcome;
}
