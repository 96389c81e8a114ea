// The colony played through game commands alone, stepped in simulated time as the server's frame
// steps it: timetable reconciliation, the commands, craft scheduling, the group ticks between the
// barriers, the journal merge and the stockpile hauling pass, in frames of 10 ms (of 0.25 s, the
// longest the server makes, at a group border). The world's own content (trees, ore, wild animals,
// loose goods) is put in place; everything a player does goes through a command. Each scenario
// ends with no stack, stockpile slot, bed or order left reserved once its tasks have ended. Run
// under the thread sanitizer, the competing groups and the workers crossing a border between two
// of them show that one player's work spread over several group threads keeps the thread rule.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "game/block/bed.h"
#include "game/block/block_lookups.h"
#include "game/block/block_materials.h"
#include "game/block/block_model.h"
#include "game/block/block_spawn.h"
#include "game/block/block_storage.h"
#include "game/block/iron_ore.h"
#include "game/block/tree.h"
#include "game/block/wall.h"
#include "game/block/wheat.h"
#include "game/entity/cow.h"
#include "game/entity/elf.h"
#include "game/entity/elf_queries.h"
#include "game/entity/elf_update.h"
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
    f64 frame_seconds = frame_s;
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
        run_chunk_groups(frame_seconds, ++frame_number);
        commit_authoritative_world_changes();
        schedule_stockpile_hauling();
        advance_world_clock(world_clock, frame_seconds);
    }
    // Frames until the condition holds, at most `real_seconds` of them; whether it came to hold.
    bool run_until(const std::function<bool()>& done, f64 real_seconds) {
        for (s64 i = 0; i < static_cast<s64>(real_seconds / frame_seconds); ++i) {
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

TEST_F(ColonyScenario, WheatIsSownReapedMilledAndBakedAndTheLoafEatenAtNoon) {
    set_timetable({{12, Activity::EAT}});
    const entity_id eater = spawn_elf({4, 4});
    spawn_elf({5, 5});
    spawn_elf({6, 6});
    spawn_stack({3, 12}, ITEM_TYPE::LOG, mill_logs_needed);
    spawn_stack({4, 12}, ITEM_TYPE::LOG, bakery_logs_needed);
    const block_id mill = place(make_place_workshop_command({10, 10}, WORKSHOP_TYPE::MILL));
    const block_id bakery = place(make_place_workshop_command({14, 10}, WORKSHOP_TYPE::BAKERY));
    const AuthoritativeCommandResult sown = command(make_sow_wheat_area_command({2, 20}, {3, 21}));
    ASSERT_TRUE(sown.accepted) << to_underlying(sown.error);
    ASSERT_EQ(sown.count, 4u);
    const auto all_grown = [] {
        for (s64 y = 20; y <= 21; ++y) {
            for (s64 x = 2; x <= 3; ++x) {
                const Wheat* wheat = get_wheat_from_pos({x, y});
                if (wheat == nullptr || wheat->wheatstate != WHEAT_STATE::GROWN) return false;
            }
        }
        return true;
    };
    ASSERT_TRUE(run_until(all_grown, 300));
    const AuthoritativeCommandResult reaped = command(make_reap_wheat_area_command({3, 21}, {2, 20}));
    ASSERT_TRUE(reaped.accepted) << to_underlying(reaped.error);
    EXPECT_EQ(reaped.count, 4u);
    ASSERT_TRUE(run_until([] { return amount(ITEM_TYPE::ITEMWHEAT) >= 8 && tasks_ended(); }, 300));
    ASSERT_TRUE(run_until([&] { return built(&workshop(mill)) && built(&workshop(bakery)); }, 300));
    ASSERT_TRUE(
        command(make_add_craft_order_command({10, 10}, mill, CRAFT_ORDER_TYPE::MANY, ITEM_TYPE::FLOUR, 2)).accepted);
    ASSERT_TRUE(
        command(make_add_craft_order_command({14, 10}, bakery, CRAFT_ORDER_TYPE::MANY, ITEM_TYPE::BREAD, 1)).accepted);
    ASSERT_TRUE(run_until([] { return amount(ITEM_TYPE::BREAD) == 1 && tasks_ended(); }, 600));
    expect_nothing_reserved();

    // Hungry at noon, the worker walks to the loaf and eats it.
    get_elf(eater)->hunger = 40.0f;
    for (const entity_id other : {entity_id{eater.value + 1}, entity_id{eater.value + 2}}) {
        if (Elf* elf = get_elf(other)) elf->hunger = 100.0f;
    }
    world_clock_set_day_phase(world_clock, 12 * world_clock_hour_seconds - 60);
    ASSERT_TRUE(run_until([] { return amount(ITEM_TYPE::BREAD) == 0 && tasks_ended(); }, 300));
    EXPECT_GT(get_elf(eater)->hunger, 40.0f);
    expect_nothing_reserved();
}

TEST_F(ColonyScenario, AWorkerSleepsTheNightInItsBedAndGetsUpInTheMorning) {
    set_timetable({{22, Activity::SLEEP},
                   {23, Activity::SLEEP},
                   {0, Activity::SLEEP},
                   {1, Activity::SLEEP},
                   {2, Activity::SLEEP},
                   {3, Activity::SLEEP},
                   {4, Activity::SLEEP},
                   {5, Activity::SLEEP}});
    const entity_id sleeper = spawn_elf({4, 4});
    spawn_stack({6, 4}, ITEM_TYPE::LOG, block_logs_needed);
    const block_id bed = place(make_place_bed_command({12, 6}));
    ASSERT_TRUE(run_until([&] { return built(get_bed_from_pos({12, 6})) && tasks_ended(); }, 300));
    world_clock_set_day_phase(world_clock, 22 * world_clock_hour_seconds - 60);
    ASSERT_TRUE(run_until(
        [&] {
            return get_elf(sleeper)->state == ELF_STATE::SLEEPING &&
                   get_bed_from_pos({12, 6})->sleeping_elf_id == sleeper;
        },
        300));
    EXPECT_EQ(get_bed_from_pos({12, 6})->id, bed);
    world_clock_set_day_phase(world_clock, 6 * world_clock_hour_seconds - 60);
    ASSERT_TRUE(run_until([&] { return get_elf(sleeper)->state != ELF_STATE::SLEEPING && tasks_ended(); }, 300));
    expect_nothing_reserved();
}

// One player's workers in four groups, each group's builds and stockpile hauls racing for the same
// stacks while the groups run on their own threads.
TEST_F(ColonyScenario, WorkersOfOnePlayerInSeveralGroupsCompeteForTheSameGoods) {
    constexpr s64 side = chunk_side_tiles;
    const world_tile corners[] = {{0, 0}, {4 * side, 0}, {0, 4 * side}, {4 * side, 4 * side}};
    std::vector<block_id> walls;
    for (const world_tile corner : corners) {
        if (get_chunk_of_tile(corner) == nullptr) ready_chunk(chunk_key_of_tile(corner));
        for (s64 i = 0; i < 3; ++i) spawn_elf({corner.x + 2 + i, corner.y + 2});
        for (s64 i = 0; i < 4; ++i)
            spawn_stack({corner.x + 4 + 2 * i, corner.y + 14}, ITEM_TYPE::LOG, block_logs_needed);
        walls.push_back(place(make_place_wall_command({corner.x + 20, corner.y + 20})));
        walls.push_back(place(make_place_wall_command({corner.x + 22, corner.y + 20})));
        const AuthoritativeCommandResult created =
            command(make_create_stockpile_command({corner.x + 10, corner.y + 4}, {corner.x + 12, corner.y + 5}));
        ASSERT_TRUE(created.accepted) << to_underlying(created.error);
        stockpiles_made.push_back(stockpile_id{created.subject_id});
    }
    std::set<chunk_group_id> groups;
    for (const world_tile corner : corners) groups.insert(get_chunk_of_tile(corner)->group->id);
    ASSERT_EQ(groups.size(), 4u);
    const auto settled = [&] {
        for (std::size_t i = 0; i < walls.size(); ++i) {
            const world_tile corner = corners[i / 2];
            const world_tile at{corner.x + 20 + 2 * static_cast<s64>(i % 2), corner.y + 20};
            if (!built(get_wall_from_chunk(at, walls[i]))) return false;
        }
        for (const stockpile_id id : stockpiles_made) {
            if (get_stockpile(id)->current != get_stockpile(id)->capacity) return false;
        }
        return tasks_ended();
    };
    ASSERT_TRUE(run_until(settled, 600));
    EXPECT_EQ(amount(ITEM_TYPE::LOG), 4 * 2 * block_logs_needed);  // the stockpiled stacks
    expect_nothing_reserved();
}

// Workers at the border of two groups that step side by side: the near group's workers carry logs
// to a stockpile in the far group's chunk, and those that delivered there reserve the logs left on
// the near side for a wall beside the stockpile, so they walk over the border both ways. The frames
// are the longest the server's frame loop makes (0.25 s, 60 steps), so a worker that walks over the
// border stays with its own group for the rest of the window; a few starve just after crossing, and
// their own group's thread drops their logs into the far group's pool while that group steps.
// Nothing is lost, made twice or left reserved.
TEST_F(ColonyScenario, WorkersCarryReserveAndDropAcrossTheBorderOfTwoGroupsThatStep) {
    constexpr f64 slowest_frame_s = 0.25;  // the most the server's frame loop hands the groups
    constexpr s64 starving_step = 59;      // of the 60 of such a window
    constexpr s64 crossing_steps = 50;     // a worker starved crosses the border by then
    constexpr s64 workers_to_starve = 5;
    frame_seconds = slowest_frame_s;
    ChunkGroup& far = *ready_chunk({3, 0}).group;  // apart from the four chunks: a group of its own
    ChunkGroup& near = *ready_chunk({2, 0}).group;
    ASSERT_NE(&near, &far);
    constexpr s64 border_x = 3 * chunk_side_tiles;  // the far group's first column
    const f32 border_units = static_cast<f32>(border_x * tile_world_units);

    for (s64 i = 0; i < 8; ++i) spawn_elf({border_x - 10 + i, 10});
    for (s64 y = 2; y < 16; ++y) spawn_stack({border_x - 3, y}, ITEM_TYPE::LOG, 5);
    const s64 logs = amount(ITEM_TYPE::LOG);
    const AuthoritativeCommandResult created =
        command(make_create_stockpile_command({border_x + 3, 2}, {border_x + 7, 4}));
    ASSERT_TRUE(created.accepted) << to_underlying(created.error);
    const stockpile_id stockpile{created.subject_id};
    stockpiles_made.push_back(stockpile);
    // Placed once every worker hauls: a worker that has delivered into the stockpile takes the
    // wall's haul inside the window and reserves the nearest logs, on the near side of the border.
    frame();
    const world_tile wall_tile{border_x + 2, 20};
    const block_id wall = place(make_place_wall_command(wall_tile));

    // Starves the worker in the given step of the next window: the points of starvation it has yet
    // to take are its health.
    const auto starve_after = [](Elf& elf, s64 steps) {
        const f32 per_step = authoritative_game_delta(chunk_group_update_dt()) * elf_starvation_per_game_second;
        const f32 points = per_step * (static_cast<f32>(steps) - 0.5f);
        elf.hunger = 0.0f;
        elf.health = static_cast<s32>(points) + 1;
        elf.starvation_accum = static_cast<f32>(elf.health) - points;
    };
    std::vector<std::pair<entity_id, item_id>> starving;
    s64 dropped_across = 0;
    const auto frame_at_the_border = [&] {
        starving.clear();
        stored_elves(*near.entities).for_each([&](Elf& elf, BucketSlot) {
            const f32 short_of_border = border_units - elf.p.x;
            if (!elf_has_cargo(&elf) || !(elf.v.x > 0.0f)) return;
            const f32 reach = elf.v.x * static_cast<f32>(crossing_steps) * chunk_group_update_dt();
            if (!(short_of_border > 0.0f && short_of_border < reach)) return;
            if (dropped_across + static_cast<s64>(starving.size()) >= workers_to_starve) return;
            starve_after(elf, starving_step);
            starving.emplace_back(elf.id, elf.item_slots.slots.front().stack_id);
        });
        frame();
        for (const auto& [worker, cargo] : starving) {
            const std::optional<ItemLocator> at = get_item_locator(cargo);
            dropped_across += get_elf(worker) == nullptr && at && at->pool_id == far.id ? 1 : 0;
        }
    };
    const auto settled = [&] {
        return built(get_wall_from_chunk(wall_tile, wall)) &&
               get_stockpile(stockpile)->current == get_stockpile(stockpile)->capacity && tasks_ended();
    };
    for (s64 i = 0; i < static_cast<s64>(300 / slowest_frame_s) && !settled(); ++i) frame_at_the_border();
    ASSERT_TRUE(settled());
    EXPECT_EQ(dropped_across, workers_to_starve);
    EXPECT_EQ(amount(ITEM_TYPE::LOG), logs - block_logs_needed);  // nothing lost or made twice
    expect_nothing_reserved();
}

}  // namespace
