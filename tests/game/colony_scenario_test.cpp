// The colony played through game commands alone, stepped in simulated time as the server's frame
// steps it: timetable reconciliation, the commands, craft scheduling, the group ticks between the
// barriers, the journal merge and the stockpile hauling pass, in frames of 10 ms. The world's own
// content (trees, ore, wild animals, loose goods) is put in place; everything a player does goes
// through a command. Each scenario ends with no stack, stockpile slot, bed or order left reserved
// once its tasks have ended. Run under the thread sanitizer, the competing groups show that one
// player's work spread over several group threads keeps the thread rule.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "game/block/block_lookups.h"
#include "game/block/block_model.h"
#include "game/block/block_spawn.h"
#include "game/block/block_storage.h"
#include "game/block/iron_ore.h"
#include "game/block/tree.h"
#include "game/block/wall.h"
#include "game/block/wheat.h"
#include "game/entity/cow.h"
#include "game/entity/elf.h"
#include "game/entity/entity_spawn.h"
#include "game/entity/entity_storage.h"
#include "game/item/item_count.h"
#include "game/item/item_owner.h"
#include "game/item/item_pool.h"
#include "game/item/pickaxe.h"
#include "game/production/craft_scheduling.h"
#include "game/production/stockpile.h"
#include "game/production/stockpile_hauling.h"
#include "game/production/workshop.h"
#include "game/simulation/area_harvest_commands.h"
#include "game/simulation/construction_commands.h"
#include "game/simulation/craft_order_commands.h"
#include "game/simulation/entity_spawn_command.h"
#include "game/simulation/entity_storage_port.h"
#include "game/simulation/game_command_queue.h"
#include "game/simulation/players_table.h"
#include "game/simulation/starting_bundle.h"
#include "game/simulation/stockpile_commands.h"
#include "game/simulation/target_commands.h"
#include "game/simulation/timetable_reconciliation.h"
#include "game/simulation/world_clock.h"
#include "game/task/task_manager.h"
#include "game/task/task_storage.h"
#include "game/world/chunk_group.h"
#include "game/world/group_membership.h"
#include "game/world/tile_geometry.h"
#include "support/production_world.h"

namespace {

using Activity = ELF_TIMETABLE_ACTIVITY;

constexpr player_id alice{1};
constexpr f64 frame_s = 0.01;
constexpr u8 all_holders = 0xff;

struct ColonyScenario : ProductionWorldFixture {
    s64 frame_number = 0;
    std::vector<stockpile_id> stockpiles_made;

    void SetUp() override {
        ProductionWorldFixture::SetUp();
        world_clock = world_clock_defaults();
        world_clock_set_day_phase(world_clock, 8 * world_clock_hour_seconds);
        add_worker_player(alice);
        for (s64 y = 0; y < 2; ++y) {
            for (s64 x = 0; x < 2; ++x) ready_chunk({x, y});
        }
    }
    void TearDown() override {
        world_clock = world_clock_defaults();
        ProductionWorldFixture::TearDown();
    }

    // A command of the player, run as the frame's drain runs it.
    static AuthoritativeCommandResult command(const AuthoritativeGameCommand& cmd, player_id actor = alice) {
        EXPECT_TRUE(enqueue_authoritative_game_command(actor, cmd));
        drain_authoritative_game_commands();
        return last_authoritative_command_result();
    }
    static entity_id spawn_elf(world_tile tile, player_id owner = alice) {
        const AuthoritativeCommandResult spawned = command(make_spawn_entity_command(ENTITY_TYPE::ELF, tile), owner);
        EXPECT_TRUE(spawned.accepted) << to_underlying(spawned.error);
        return entity_id{spawned.subject_id};
    }
    static block_id place(const AuthoritativeGameCommand& cmd) {
        const AuthoritativeCommandResult placed = command(cmd);
        EXPECT_TRUE(placed.accepted) << to_underlying(placed.error);
        return block_id{placed.subject_id};
    }
    static void set_timetable(std::initializer_list<std::pair<s32, Activity>> hours) {
        PlayerTimetable timetable = get_player(alice)->timetable;
        for (const auto& [hour, activity] : hours) timetable.slots[static_cast<std::size_t>(hour)] = activity;
        const AuthoritativeCommandResult set = command(make_set_player_timetable_command(timetable));
        EXPECT_TRUE(set.accepted) << to_underlying(set.error);
    }

    // One server frame of the simulation.
    void frame() {
        reconcile_all_player_timetables(server_world_clock_time());
        drain_authoritative_game_commands();
        schedule_authoritative_workshop_crafts();
        migrate_group_crossers();
        run_chunk_groups(frame_s, ++frame_number);
        commit_authoritative_world_changes();
        schedule_stockpile_hauling();
        advance_world_clock(world_clock, frame_s);
    }
    // Frames until the condition holds, at most `real_seconds` of them; whether it came to hold.
    bool run_until(const std::function<bool()>& done, f64 real_seconds) {
        for (s64 i = 0; i < static_cast<s64>(real_seconds / frame_s); ++i) {
            if (done()) return true;
            frame();
        }
        return done();
    }

    static s64 amount(ITEM_TYPE kind) {
        return item_amount_all_owners(kind, all_holders, ITEM_RESERVATION_FILTER::ANY);
    }
    static bool built(const Block* block) {
        return block != nullptr && !block_has_state(*block, BLOCK_STATE::BUILDING);
    }
    static bool tasks_ended(player_id id = alice) {
        const Player* player = get_player(id);
        bool active = false;
        kind_storage_for_each(*player->task_manager->tasks, [&](const Task& task) { active |= task_is_active(&task); });
        return player->task_manager->taskqueue.empty() && !active;
    }
    static block_id put_tree(world_tile tile, s64 logs) {
        Tree tree;
        tree.id = block_id{next_block_id()};
        tree.pos = tile;
        tree.material = logs;
        EXPECT_TRUE(insert_block_into_world_storage(get_chunk_of_tile(tile), tree));
        return tree.id;
    }

    // Nothing is left promised: no stack, stockpile slot, bed or craft order.
    void expect_nothing_reserved() const {
        for (const ChunkGroup* group : tilemap.active_groups) {
            for (const ItemStack& stack : group->item_pool->stacks) {
                EXPECT_FALSE(has_item_state(stack, ITEM_STATE::RESERVED)) << "stack " << stack.id.value;
            }
            for (chunk_key key : group->chunks) {
                BlockStorage& blocks = *get_chunk(key)->blocks;
                stored_beds(blocks).for_each([](Bed& bed, BucketSlot) {
                    EXPECT_EQ(bed.sleeping_elf_id, entity_id{}) << "bed " << bed.id.value;
                });
                stored_workshops(blocks).for_each([](Workshop& workshop, BucketSlot) {
                    for (const CraftOrder& order : workshop.orders) {
                        EXPECT_EQ(order.state, CRAFT_ORDER_STATE::NONE) << "order " << order.id.value;
                    }
                });
            }
        }
        for (stockpile_id id : stockpiles_made) {
            for (const ItemSlot& slot : get_stockpile(id)->item_slots.slots) {
                EXPECT_FALSE(to_underlying(slot.state) & to_underlying(ITEM_SLOT_STATE::RESERVED))
                    << "stockpile " << id.value << " slot " << slot.index;
            }
        }
        EXPECT_TRUE(all_item_pools_valid());
    }
};

TEST_F(ColonyScenario, ATreeIsFelledAndAWallBuiltFromItsLogs) {
    spawn_elf({4, 4});
    ASSERT_TRUE(issue_authoritative_starting_bundle(alice, {5, 4}));
    const block_id tree = put_tree({10, 4}, 16);
    const block_id wall = place(make_place_wall_command({6, 8}));
    EXPECT_FALSE(built(get_wall_from_chunk({6, 8}, wall)));
    ASSERT_TRUE(command(make_cut_tree_target_command({10, 4}, tree)).accepted);
    ASSERT_TRUE(run_until(
        [&] {
            return built(get_wall_from_chunk({6, 8}, wall)) && tasks_ended();
        },
        300))
        << amount(ITEM_TYPE::LOG) << " tree " << (get_tree_from_pos({10, 4}) != nullptr) << " queue "
        << manager_of(alice).taskqueue.size();
    EXPECT_EQ(get_tree_from_pos({10, 4}), nullptr);
    EXPECT_EQ(amount(ITEM_TYPE::LOG), 0);  // all 16 went into the wall
    expect_nothing_reserved();
}

TEST_F(ColonyScenario, AHuntKillsAWildCowForItsMeat) {
    spawn_elf({4, 4});
    const EntitySpawnResult cow = spawn_entity<Cow>(player_id{}, tile_to_world_center({12, 12}));
    ASSERT_TRUE(cow.ok);
    ASSERT_TRUE(command(make_hunt_target_command(cow.id)).accepted);
    ASSERT_TRUE(run_until([&] { return amount(ITEM_TYPE::RAWMEAT) > 0 && tasks_ended(); }, 300));
    expect_nothing_reserved();
}

TEST_F(ColonyScenario, IronOreIsMinedWithAPickaxe) {
    spawn_elf({4, 4});
    ASSERT_TRUE(spawn_pickaxe(alice, {3, 3}).ok);
    IronOre ore;
    ore.id = block_id{next_block_id()};
    ore.pos = {9, 9};
    ASSERT_TRUE(insert_block_into_world_storage(get_chunk_of_tile(ore.pos), ore));
    ASSERT_TRUE(command(make_mine_ore_target_command(ore.pos, ore.id)).accepted);
    ASSERT_TRUE(run_until([&] { return amount(ITEM_TYPE::IRONOREITEM) == ore.material && tasks_ended(); }, 300));
    expect_nothing_reserved();
}

TEST_F(ColonyScenario, LooseLogsFillAStockpile) {
    spawn_elf({4, 4});
    spawn_elf({5, 4});
    for (s64 i = 0; i < 6; ++i) spawn_stack({8 + i, 12}, ITEM_TYPE::LOG, 5);
    const AuthoritativeCommandResult created = command(make_create_stockpile_command({2, 2}, {4, 4}));
    ASSERT_TRUE(created.accepted) << to_underlying(created.error);
    const Stockpile* stockpile = get_stockpile(stockpile_id{created.subject_id});
    ASSERT_NE(stockpile, nullptr);
    stockpiles_made.push_back(stockpile->id);
    ASSERT_EQ(stockpile->capacity, 4);
    ASSERT_TRUE(run_until([&] { return stockpile->current == stockpile->capacity && tasks_ended(); }, 300));
    EXPECT_EQ(sum_items_of_type_in_storage(&stockpile->item_slots, ITEM_TYPE::LOG), 20);
    expect_nothing_reserved();
}

TEST_F(ColonyScenario, AStarvingElfWorkerDiesAndLeavesItsTask) {
    const entity_id elf = spawn_elf({4, 4});
    spawn_stack({20, 20}, ITEM_TYPE::LOG, 16);
    place(make_place_wall_command({30, 30}));
    get_elf(elf)->hunger = 0.5f;
    ASSERT_TRUE(run_until([&] { return get_elf(elf) == nullptr; }, 120));
    // Its task, the wall's build, is cancelled with the haul, and the log it reserved is free again.
    EXPECT_TRUE(tasks_ended());
    expect_nothing_reserved();
}

}  // namespace
