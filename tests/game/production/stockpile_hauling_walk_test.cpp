// The hauling pass against the plain walk it stands for: every loose slot of every active group, its
// tile's group's nearest elf worker found by walking every worker in storage order, and the owner's
// best stockpile by walking every stockpile. Random worlds, each built twice from one seed and run
// through several frames of each, must leave the same hauls in the same order (task ids included),
// the same reservations, the same journal and the same waiting stacks. The worlds hold owners with
// no room or no player, stockpiles too small for the logs near them (so owners run out of tiles in
// the middle of a pass), destroyed and ownerless workers standing nearest, a group whose workers
// could take no haul, a group with none, and stacks waiting out a failed haul.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "game/entity/entity_storage.h"
#include "game/item/item_pool.h"
#include "game/item/item_slot_storage.h"
#include "game/production/stockpile_hauling.h"
#include "game/simulation/players_table.h"
#include "game/task/stockpile_haul_task.h"
#include "game/task/task_storage.h"
#include "game/world/chunk_group.h"
#include "game/world/simulation_time.h"
#include "game/world/tile_geometry.h"
#include "game/world/tilemap.h"
#include "support/production_world.h"

namespace {

constexpr s64 frames = 4;

// What the walk finds, as the pass must: the same rule of squared sums, distances and ties.
const Elf* nearest_by_walk(const ChunkGroup& group, world_pos reference) {
    const Elf* best = nullptr;
    f32 best_distance = std::numeric_limits<f32>::max();
    f32 best_sum = std::numeric_limits<f32>::infinity();
    stored_elves(*group.entities).for_each([&](const Elf& elf, BucketSlot) {
        const f32 dx = reference.x - elf.p.x;
        const f32 dy = reference.y - elf.p.y;
        const f32 sum = dx * dx + dy * dy;
        if (!(sum < best_sum) && best != nullptr) return;
        const f32 d = distance(elf.p, reference);
        if (d < best_distance) {
            best = &elf;
            best_distance = d;
            best_sum = sum;
        }
    });
    return best;
}

// How often the walk met the cases the worlds are made for, so that the comparison is not idle.
struct Met {
    s64 hauls = 0, no_room = 0, ran_out = 0, dead_nearest = 0, waiting = 0;
};

s64 walk_over_every_slot(Met& met) {
    const f64 now = simulation_seconds();
    std::vector<player_id> had_room;
    for (const StockpilesOfOwner& owned : stockpiles_with_room_by_owner()) had_room.push_back(owned.owner);
    s64 count = 0;
    for (ChunkGroup* group : tilemap.active_groups) {
        for (std::size_t i = 0; i < group->world_item_slots.slots.size(); ++i) {
            const ItemSlot slot = group->world_item_slots.slots[i];
            if (slot.owner.kind != OWNER_KIND::CHUNK_GROUP) continue;
            const ChunkGroup* tile_group = get_chunk_group(slot.pos);
            if (tile_group == nullptr || !tile_group->entities) continue;
            const Elf* elf = nearest_by_walk(*tile_group, tile_to_world(slot.pos));
            if (elf == nullptr) continue;
            if ((to_underlying(elf->lifecycle_state) & to_underlying(ENTITY_STATE::DESTROYED)) != 0 ||
                elf->owner_id.value == 0) {
                ++met.dead_nearest;
                continue;
            }
            ItemStack* stack = slot_get_stack(&slot);
            if (stack == nullptr || stack->item_type != ITEM_TYPE::LOG || stack->count < 1 ||
                has_item_state(*stack, ITEM_STATE::DESTROYED) || has_item_state(*stack, ITEM_STATE::RESERVED)) {
                continue;
            }
            if (stockpile_haul_retry_pending(stack->id, now)) {
                ++met.waiting;
                continue;
            }
            Player* player = get_player(elf->owner_id);
            if (player == nullptr || !player->task_manager) continue;
            Stockpile* stockpile = find_best_stockpile_for_owner(elf->owner_id, slot.pos);
            if (stockpile == nullptr) {
                ++(std::ranges::count(had_room, elf->owner_id) == 1 ? met.ran_out : met.no_room);
                continue;
            }
            const StockpileTile free_tile = get_next_stockpile_tile(stockpile->id);
            if (!free_tile.found) continue;
            if (schedule_stockpile_haul_transaction(player, stack, stockpile, free_tile.tile) != nullptr) ++count;
        }
    }
    met.hauls += count;
    return count;
}

struct HaulWalkTest : ProductionWorldFixture {
    std::vector<item_id> stacks;
    std::vector<stockpile_id> piles;

    void fresh_world() {
        TearDown();
        for (auto* counter : {&ids.next_entity_id, &ids.next_block_id, &ids.next_item_stack_id, &ids.next_task_id})
            counter->store(1);
        SetUp();
        stacks.clear();
        piles.clear();
    }

    // Three camps far apart, each its own group, and a lone chunk of logs with no worker at all.
    // Owners 1-3 are players with stockpiles; 4 is a player whose stockpiles are all full; 5 has
    // workers but is no player; 0 owns nobody. The third camp's workers are all dead or owned by 4
    // and 5, so no worker there could take a haul.
    void build(u32 seed) {
        std::mt19937 random(seed);
        const auto below = [&](s64 n) { return static_cast<s64>(random() % static_cast<u32>(n)); };
        for (u64 id = 1; id <= 4; ++id) add_worker_player(player_id{id});
        const std::vector<world_tile> camps{{0, 0}, {400, 0}, {0, 400}};
        for (std::size_t camp = 0; camp < camps.size(); ++camp) {
            const world_tile home = camps[camp];
            const auto near_home = [&](s64 reach) { return world_tile{home.x + below(reach), home.y + below(reach)}; };
            for (s64 i = 0, n = 4 + below(30); i < n; ++i) {
                u64 who = static_cast<u64>(below(6));
                if (camp == 2) who = 4 + static_cast<u64>(below(2));
                Elf& elf = add_elf(near_home(70), player_id{who});
                // Several workers on one tile now and then, so that distances tie.
                if (below(6) == 0) elf.p = tile_to_world_center(home);
                if (below(5) == 0 || (camp == 2 && below(3) == 0)) elf.lifecycle_state = ENTITY_STATE::DESTROYED;
            }
            for (s64 i = 0, n = 2 + below(4); i < n; ++i) {
                const world_tile start = near_home(60);
                const u64 who = camp == 2 ? 4 : 1 + static_cast<u64>(below(4));
                Stockpile& pile =
                    add_stockpile(start, {start.x + 1 + below(3), start.y + 1 + below(2)}, player_id{who});
                piles.push_back(pile.id);
                for (const ItemSlot& slot : std::vector<ItemSlot>(pile.item_slots.slots)) {
                    if (who != 4 && below(3) != 0) continue;
                    ItemSlot taken = slot;
                    taken.state = ITEM_SLOT_STATE::RESERVED;
                    EXPECT_TRUE(stockpile_store_slot_in_memory(&pile, taken));
                }
            }
            spawn_logs(random, home, 40 + below(80));
        }
        spawn_logs(random, {800, 800}, 10);
        // Stacks that wait out a failed haul: some still waiting at the first frame, some not.
        const f64 now = simulation_seconds();
        for (std::size_t i = 0; i < stacks.size(); i += 1 + static_cast<std::size_t>(below(6))) {
            const f64 ended = now - static_cast<f64>(below(16));
            stockpile_haul_ended_without_delivery(stockpile_id{}, {}, stacks[i], ended);
        }
    }

    void spawn_logs(std::mt19937& random, world_tile home, s64 n) {
        const auto below = [&](s64 k) { return static_cast<s64>(random() % static_cast<u32>(k)); };
        for (s64 i = 0; i < n; ++i) {
            const world_tile tile{home.x + below(90) - 10, home.y + below(90) - 10};
            const ITEM_TYPE kind = below(8) == 0 ? ITEM_TYPE::BERRY : ITEM_TYPE::LOG;
            const item_id id = spawn_stack(tile, kind, 1 + below(3));
            if (below(10) == 0) set_item_state(*get_item_raw(id), ITEM_STATE::RESERVED);
            stacks.push_back(id);
        }
    }

    // Frames of the pass (or of the walk), with the world changing between them as a colony's does:
    // time passes, more logs fall, a full owner gets a new stockpile. What they leave, as lines.
    std::vector<std::string> run(u32 seed, bool walk, Met& met) {
        fresh_world();
        build(seed);
        std::mt19937 random(seed * 7 + 1);
        std::vector<std::string> out;
        for (s64 frame = 0; frame < frames; ++frame) {
            const s64 count = walk ? walk_over_every_slot(met) : schedule_stockpile_hauling();
            out.push_back("frame " + std::to_string(frame) + " hauls " + std::to_string(count));
            for (const CommittedWorldChange& change : take_changes()) {
                out.push_back("change " + std::to_string(to_underlying(change.kind)) + " " +
                              std::to_string(to_underlying(change.operation)) + " " + std::to_string(change.id) + " " +
                              std::to_string(change.revision) + " " + std::to_string(change.scope_id));
            }
            advance_simulation_seconds(4.0);
            spawn_logs(random, {static_cast<s64>(random() % 2) * 400, 0}, 10);
            if (frame == 1) {
                Stockpile& pile = add_stockpile({420, 20}, {423, 22}, player_id{2});
                piles.push_back(pile.id);
            }
        }
        for (u64 who = 1; who <= 4; ++who) {
            const TaskManager& manager = manager_of(player_id{who});
            std::string queue = "queue " + std::to_string(who);
            for (const task_id id : manager.taskqueue) queue += " " + std::to_string(id.value);
            out.push_back(queue);
            for (s64 id = 1; id < ids.next_task_id.load(); ++id) {
                const Task* task = find_task_in_storage_by_id(*manager.tasks, task_id{static_cast<u64>(id)});
                if (task == nullptr || task->task_type != TASK_TYPE::STOCKPILEHAULTASK) continue;
                const auto* haul = static_cast<const StockpileHaulTask*>(task);
                out.push_back("task " + std::to_string(id) + " item " + std::to_string(haul->itemid.value) + " pile " +
                              std::to_string(haul->stockpileid.value) + " at " + std::to_string(haul->location.x) +
                              "," + std::to_string(haul->location.y) + " elf " +
                              std::to_string(haul->assigned_elf_id.value));
            }
        }
        const f64 now = simulation_seconds();
        for (const item_id id : stacks) {
            const ItemStack* stack = get_item_raw(id);
            out.push_back("stack " + std::to_string(id.value) + " state " +
                          std::to_string(stack == nullptr ? -1 : static_cast<int>(stack->state)) + " waits " +
                          std::to_string(stockpile_haul_retry_pending(id, now)));
        }
        for (const stockpile_id id : piles) {
            std::string line = "pile " + std::to_string(id.value);
            for (const ItemSlot& slot : get_stockpile(id)->item_slots.slots)
                line += " " + std::to_string(static_cast<int>(slot.state));
            out.push_back(line);
        }
        return out;
    }
};

}  // namespace

TEST_F(HaulWalkTest, ThePassLeavesWhatTheWalkOverEverySlotLeaves) {
    Met met;
    for (u32 seed = 1; seed <= 40; ++seed) {
        Met ignored;
        const std::vector<std::string> walked = run(seed, true, met);
        const std::vector<std::string> passed = run(seed, false, ignored);
        ASSERT_EQ(passed.size(), walked.size()) << "seed " << seed;
        for (std::size_t i = 0; i < walked.size(); ++i) ASSERT_EQ(passed[i], walked[i]) << "seed " << seed;
    }
    EXPECT_GT(met.hauls, 0);
    EXPECT_GT(met.no_room, 0);
    EXPECT_GT(met.ran_out, 0);
    EXPECT_GT(met.dead_nearest, 0);
    EXPECT_GT(met.waiting, 0);
}
