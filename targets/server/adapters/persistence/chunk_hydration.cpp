#include "targets/server/adapters/persistence/chunk_hydration.h"

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/assert.h"
#include "engine/log.h"
#include "engine/platform/clock.h"
#include "game/block/block_storage.h"
#include "game/entity/elf.h"
#include "game/entity/entity_storage.h"
#include "game/exchange/book_side.h"
#include "game/exchange/exchange_assets.h"
#include "game/exchange/order_placement.h"
#include "game/item/item_pool.h"
#include "game/item/item_slot_storage.h"
#include "game/item/item_stack.h"
#include "game/production/stockpile.h"
#include "game/simulation/player.h"
#include "game/simulation/players_table.h"
#include "game/task/build_site_repair.h"
#include "game/task/stockpile_haul_task.h"
#include "game/task/task_kinds.h"
#include "game/task/task_manager.h"
#include "game/task/task_release.h"
#include "game/task/task_storage.h"
#include "game/world/chunk.h"
#include "game/world/chunk_generation.h"
#include "game/world/chunk_group.h"
#include "game/world/generated_ids.h"
#include "game/world/tile_geometry.h"
#include "targets/server/adapters/persistence/persistence_state.h"
#include "targets/server/adapters/persistence/world_change_consumers.h"
#include "targets/server/database/db_block_reads.h"
#include "targets/server/database/db_connection.h"
#include "targets/server/database/db_entity_rows.h"
#include "targets/server/database/db_item_rows.h"
#include "targets/server/database/db_order_rows.h"
#include "targets/server/database/db_transaction_rows.h"

namespace {

// A failed query's result carries no columns; every chunk read has an "id" column.
bool answered(const Db_Result& result) {
    return result && db_column(result.get(), "id").has_value();
}

bool every_query_answered(const ChunkHydrationResults& hydration) {
    return !hydration.persisted_id_prefetch_failed && answered(hydration.generated_block_overrides) &&
           answered(hydration.blocks) && answered(hydration.entities) && answered(hydration.items);
}

// A candidate whose stored row exists is not generated again: marking it destroyed keeps it out
// of the attach, and the hydration restores the stored entity wherever it now stands.
template <class Kind>
s64 prune_stored(BucketArray<Kind>& candidates, const PGresult* stored) {
    s64 pruned = 0;
    candidates.for_each([&](Kind& entity, BucketSlot) {
        if (entity.owner_id != player_id{} || !db_entity_result_contains_id(stored, entity.id)) return;
        entity.lifecycle_state =
            static_cast<ENTITY_STATE>(to_underlying(entity.lifecycle_state) | to_underlying(ENTITY_STATE::DESTROYED));
        ++pruned;
    });
    return pruned;
}

void prune_persisted_candidates(ChunkGenerationWork& work, const ChunkHydrationResults& hydration) {
    if (!work.generated_entities || !hydration.persisted_generated_entities) return;
    EntityStorage& candidates = *work.generated_entities;
    const PGresult* stored = hydration.persisted_generated_entities.get();
    const s64 pruned = prune_stored(stored_cows(candidates), stored) + prune_stored(stored_elves(candidates), stored) +
                       prune_stored(stored_pigs(candidates), stored);
    if (pruned > 0) {
        log_info(CONTENT | Log_Flags::VERBOSE_ONLY,
                 "generated.entities pruned persisted candidates chunk=% pruned=% remaining=%", work.key, pruned,
                 candidates.count - pruned);
    }
}

// What each owner still holds in reserve at one exchange, by kind, as its restored orders take their
// shares oldest first. Play never rests an order without its reserve, and a stored one promising
// more than is left would be filled from nothing: every order crossing it would be withdrawn as a
// failure while it stays at the top of its book.
struct Reserve_Left {
    const Exchange& exchange;
    std::map<std::pair<u64, ITEM_TYPE>, s64> left;

    template <class O>
    bool take(const O& order) {
        const ITEM_TYPE kind = BookSide<O>::reserve_kind(order.item_type);
        auto [at, first] = left.try_emplace({order.owner_id.value, kind}, 0);
        if (first) at->second = exchange_asset_amount(&exchange, order.owner_id, kind, true);
        const s64 promised = BookSide<O>::reserve_amount(order.price, order.volume);
        if (promised > at->second) return false;
        at->second -= promised;
        return true;
    }
};

// The row stays in the table; it is met and set aside again at the next start.
template <class O>
void restore_reserved(Exchange& exchange, Reserve_Left& reserves, O& order, std::string_view table) {
    if (!reserves.take(order)) {
        log_warning(DATABASE,
                    "read.%: order % volume=% at price % is more than owner % holds in reserve; setting aside.", table,
                    order.id, order.volume, order.price, order.owner_id);
        return;
    }
    if constexpr (std::is_same_v<O, BidOrder>) {
        restore_bid_order(&exchange, std::make_unique<BidOrder>(std::move(order)));
    } else {
        restore_ask_order(&exchange, std::make_unique<AskOrder>(std::move(order)));
    }
}

// Rests the stored orders and fills of every exchange of the chunk, oldest first, so that time
// priority survives a restart. Their reserves are among the stored stacks restored before.
s64 restore_exchange_markets(Chunk& chunk, Db_Connection& connection) {
    s64 exchanges = 0;
    stored_exchanges(*chunk.blocks).for_each([&](Exchange& exchange, BucketSlot) {
        ++exchanges;
        Reserve_Left reserves{exchange, {}};
        for (BidOrder& order : db_read_bid_orders(connection, exchange.id).orders) {
            restore_reserved(exchange, reserves, order, "bid_orders");
        }
        for (AskOrder& order : db_read_ask_orders(connection, exchange.id).orders) {
            restore_reserved(exchange, reserves, order, "ask_orders");
        }
        for (const Transaction& transaction : db_read_transactions(connection, exchange.id).transactions) {
            restore_exchange_transaction(&exchange, transaction);
        }
    });
    return exchanges;
}

// Which of `wanted` a restored task of any player names (the stack it hauls, eats or deposits and
// the tool it claimed), or an elf worker of the group carries as its tool: a reservation or a
// carried stack outside this set is held by nothing.
template <class Kind>
void note_task_items(const Kind& task, const ItemIdSet& wanted, ItemIdSet& held) {
    if (task.claimed_tool_id != item_id{} && wanted.contains(task.claimed_tool_id)) held.insert(task.claimed_tool_id);
    if constexpr (requires { task.itemid; }) {
        if (task.itemid != item_id{} && wanted.contains(task.itemid)) held.insert(task.itemid);
    }
}

ItemIdSet items_held_by_tasks_and_tools(ChunkGroup& group, const ItemIdSet& wanted) {
    ItemIdSet held;
    for_each_player([&](Player& player) {
        if (!player.task_manager || !player.task_manager->tasks) return;
        std::apply(
            [&](auto&... kinds) {
                (kinds.for_each([&](const auto& task, BucketSlot) { note_task_items(task, wanted, held); }), ...);
            },
            player.task_manager->tasks->arrays);
    });
    // An elf worker's tool is carried but is not cargo.
    if (group.entities) {
        stored_elves(*group.entities).for_each([&](const Elf& elf, BucketSlot) {
            if (elf.equipped_tool_id != item_id{} && wanted.contains(elf.equipped_tool_id)) {
                held.insert(elf.equipped_tool_id);
            }
        });
    }
    return held;
}

struct StaleStack {
    item_id id{};
    world_tile tile{};
};

// A stored stack of the chunk is stale when nothing restored accounts for it: cargo that no task
// carries, or a reservation on the ground or in a stockpile that no task holds. Stacks of
// exchanges (reserved by resting orders) and of workshops (by their crafts) are left as stored.
// This is whether it is stale unless something holds it.
bool stale_unless_held(const ItemStack& stack, const ItemPlacement& placement) {
    if (has_item_state(stack, ITEM_STATE::DESTROYED)) return false;
    switch (placement.owner.kind) {
        case OWNER_KIND::ENTITY:
            return true;
        case OWNER_KIND::CHUNK_GROUP:
        case OWNER_KIND::STOCKPILE:
            return has_item_state(stack, ITEM_STATE::RESERVED);
        default:
            return false;
    }
}

// The stockpile tiles of the chunk that a restored haul of any player will still fill.
std::vector<std::pair<stockpile_id, world_tile>> haul_targets(chunk_key chunk) {
    std::vector<std::pair<stockpile_id, world_tile>> targets;
    for_each_player([&](Player& player) {
        if (!player.task_manager || !player.task_manager->tasks) return;
        kind_array<StockpileHaulTask>(*player.task_manager->tasks)
            .for_each([&](const StockpileHaulTask& haul, BucketSlot) {
                if (chunk_key_of_tile(haul.location) == chunk) targets.emplace_back(haul.stockpileid, haul.location);
            });
    });
    return targets;
}

bool area_meets_chunk(const Stockpile& stockpile, const TileBounds& chunk) {
    return stockpile.start.x <= chunk.last.x && stockpile.end.x > chunk.first.x && stockpile.start.y <= chunk.last.y &&
           stockpile.end.y > chunk.first.y;
}

// A stockpile slot of the chunk reserved for a stack that no restored haul brings is freed, or the
// tile would stay taken for good. Every stored stockpile has a persistence state, so its ids are the
// stockpiles to look at; only those whose area meets the chunk have slots in it.
s64 free_unfilled_stockpile_slots(const Chunk& chunk) {
    const TileBounds bounds = chunk_tile_bounds(chunk.key);
    std::vector<std::pair<stockpile_id, ItemSlot>> unfilled;
    for (const auto& [id, state] : persistence_state().stockpiles) {
        const Stockpile* stockpile = get_stockpile(id);
        if (!stockpile || !area_meets_chunk(*stockpile, bounds)) continue;
        for (const ItemSlot& slot : stockpile->item_slots.slots) {
            if (slot.state != ITEM_SLOT_STATE::RESERVED || slot.stack_id != item_id{}) continue;
            if (chunk_key_of_tile(slot.pos) == chunk.key) unfilled.emplace_back(id, slot);
        }
    }
    if (unfilled.empty()) return 0;
    const std::vector<std::pair<stockpile_id, world_tile>> targets = haul_targets(chunk.key);
    s64 freed = 0;
    for (auto [id, slot] : unfilled) {
        if (std::ranges::find(targets, std::pair{id, slot.pos}) != targets.end()) continue;
        Stockpile* stockpile = get_stockpile(id);
        slot.owner = stockpile_item_owner(id);
        slot.state = ITEM_SLOT_STATE::NONE;
        slot.pool_id = {};
        slot.pool_index = -1;
        freed += stockpile_set_slot(stockpile, slot);
    }
    return freed;
}

}  // namespace

// What the stored rows no longer account for once the chunk is restored: a crash between two writes
// can store a reservation or a load whose task was never stored or was already gone. Left as it is,
// such a stack could never be used again.
void release_stale_chunk_reservations(Chunk& chunk) {
    if (!chunk.group) return;
    ItemPool* pool = get_item_pool(chunk.group->id);
    if (!pool) return;
    // Only the stacks that would be stale unless held are placed, and only they are looked for
    // among what every restored task holds: a chunk costs its own stacks, not all the world's tasks.
    std::vector<StaleStack> candidates;
    ItemIdSet wanted;
    for (std::size_t index = 0; index < pool->stacks.size(); ++index) {
        const ItemStack& stack = pool->stacks[index];
        if (!stale_unless_held(stack, pool->placements[index])) continue;
        const std::optional<world_tile> tile = get_item_pos_raw(stack.id);
        if (!tile || !(chunk_key_of_tile(*tile) == chunk.key)) continue;
        candidates.push_back({stack.id, *tile});
        wanted.insert(stack.id);
    }
    std::vector<StaleStack> found;
    if (!candidates.empty()) {
        const ItemIdSet held = items_held_by_tasks_and_tools(*chunk.group, wanted);
        for (const StaleStack& candidate : candidates) {
            if (!held.contains(candidate.id)) found.push_back(candidate);
        }
    }
    for (const StaleStack& stack : found) task_release_carried_or_reserved_item(stack.id, stack.tile);
    const s64 slots = free_unfilled_stockpile_slots(chunk);
    if (!found.empty() || slots > 0) {
        log_info(DATABASE, "chunk.hydrate released stale reservations chunk=% stacks=% stockpile_slots=%", chunk.key,
                 found.size(), slots);
    }
}

bool prepare_generated_chunk_work_for_target(ChunkGenerationWork& work, Db_Connection* connection,
                                             ChunkHydrationResults& hydration) {
    assign_generated_entity_ids(work.generated_entities.get());
    if (!connection) return true;
    if (!connection->conn) return false;
    db_prefetch_chunk_rows(*connection, work.key, work.generated_entities.get(), hydration);
    if (!every_query_answered(hydration)) return false;
    prune_persisted_candidates(work, hydration);
    return true;
}

void finalize_generated_chunk(Chunk& chunk, ChunkHydrationResults& hydration) {
    ASSERT(chunk.generation_state == ChunkGenerationState::FINALIZING, "hydration of chunk % in state %", chunk.key,
           to_underlying(chunk.generation_state));
    const f64 start = monotonic_seconds();
    Db_Connection& main = db_main_connection();
    // The overrides name generated blocks by their deterministic ids, so the ids come first.
    assign_generated_chunk_block_ids(chunk);
    db_apply_generated_block_overrides_for_chunk(main, chunk.key, std::move(hydration.generated_block_overrides),
                                                 false);
    db_read_blocks_for_chunk(main, chunk.key, std::move(hydration.blocks), false);
    // Before the repairs: what they change differs from the rows and is written.
    note_stored_chunk_blocks(chunk);
    repair_build_tasks_for_chunk(&chunk);
    db_read_entities_for_chunk(main, chunk.key, std::move(hydration.entities), false);
    db_read_items_for_chunk(main, chunk.key, std::move(hydration.items), false);
    const s64 exchanges = main.conn ? restore_exchange_markets(chunk, main) : 0;
    release_stale_chunk_reservations(chunk);
    release_chunk_hydration_results(hydration);
    log_info(LogTags{Log_Flags::VERBOSE_ONLY} | PERF, "chunk.hydrate timing chunk=% total_ms=% exchanges=%", chunk.key,
             (monotonic_seconds() - start) * 1000.0, exchanges);
}
