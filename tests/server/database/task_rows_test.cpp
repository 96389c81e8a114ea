// Task rows against a real server: every kind written and restored equal, trees linked in stored
// order, the restore's rules by state, the injectors' defaults and cleared runtime fields, and the
// writers' refusals and deferral.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "game/entity/elf.h"
#include "game/simulation/player.h"
#include "game/simulation/players_table.h"
#include "game/simulation/task_storage_port.h"
#include "game/task/task_kinds.h"
#include "game/task/task_storage.h"
#include "support/log_capture.h"
#include "support/row_world.h"
#include "support/test_frame_flush.h"
#include "targets/server/adapters/persistence/persistence_state.h"
#include "targets/server/database/db_entity_rows.h"
#include "targets/server/database/db_pipeline.h"
#include "targets/server/database/db_task_injectors.h"
#include "targets/server/database/db_task_rows.h"
#include "targets/server/database/db_type_registry.h"
#include "targets/server/database/specialization_port.h"

namespace {

constexpr player_id owner{2};

// One task of every kind, with members of its own away from their defaults where it has any.
void fill_own_members(Task& task) {
    switch (task.task_type) {
        case TASK_TYPE::BUILDTASK:
            static_cast<BuildTask&>(task).blockid = block_id{7};
            break;
        case TASK_TYPE::BUILDSITEHAULTASK:
            static_cast<BuildsiteHaulTask&>(task).blockid = block_id{7};
            break;
        case TASK_TYPE::CRAFTHAULTASK: {
            auto& haul = static_cast<CraftHaulTask&>(task);
            haul.workshopid = block_id{8};
            haul.item_type = ITEM_TYPE::ITEMWHEAT;
            haul.itemamount = 4;
            break;
        }
        case TASK_TYPE::CRAFTTASK: {
            auto& craft = static_cast<CraftTask&>(task);
            craft.workshopid = block_id{8};
            craft.craftorderid = craftorder_id{3};
            craft.item_type = ITEM_TYPE::FLOUR;
            break;
        }
        case TASK_TYPE::EXCHANGEDEPOSITTASK: {
            auto& deposit = static_cast<ExchangeDepositTask&>(task);
            deposit.itemid = item_id{55};
            deposit.exchangeid = block_id{9};
            deposit.item_type_name = "Bread";
            deposit.amount = 6;
            break;
        }
        case TASK_TYPE::EXCHANGEWITHDRAWTASK: {
            auto& withdraw = static_cast<ExchangeWithdrawTask&>(task);
            withdraw.exchangeid = block_id{9};
            withdraw.item_type_name = "Gold";
            withdraw.amount = 100;
            break;
        }
        case TASK_TYPE::GATHERTASK:
            static_cast<GatherTask&>(task).bushid = block_id{10};
            break;
        case TASK_TYPE::HUNTTASK:
            static_cast<HuntTask&>(task).target = entity_id{11};
            break;
        case TASK_TYPE::REAPTASK:
            static_cast<ReapTask&>(task).wheatid = block_id{12};
            break;
        case TASK_TYPE::SOWTASK:
            static_cast<SowTask&>(task).wheatid = block_id{12};
            break;
        case TASK_TYPE::STOCKPILEHAULTASK:
            static_cast<StockpileHaulTask&>(task).stockpileid = stockpile_id{13};
            break;
        case TASK_TYPE::WOODCUTTASK:
            static_cast<WoodCutTask&>(task).treeid = block_id{14};
            break;
        case TASK_TYPE::MINEORETASK:
            static_cast<MineOreTask&>(task).oreid = block_id{15};
            break;
        case TASK_TYPE::EATTASK:
            static_cast<EatTask&>(task).target_elf_id = entity_id{16};
            break;
        case TASK_TYPE::SLEEPTASK: {
            auto& sleep = static_cast<SleepTask&>(task);
            sleep.bedid = block_id{17};
            sleep.target_elf_id = entity_id{16};
            break;
        }
        default:
            break;
    }
}

// What a task row keeps of a task: its header and its own stored members.
struct Stored_Task {
    TASK_TYPE kind;
    task_id parent_id;
    TASK_STATE state;
    world_tile location;
    std::string data;
    std::vector<task_id> children;
};

Stored_Task stored_form(const Task& task) {
    return {task.task_type, task.parent_id, task.state, task.location, task_specialization_to_json(task),
            task.children};
}

struct TaskRowsTest : RowWorldFixture {
    TaskManager& manager() { return *get_player(owner)->task_manager; }

    // A task of the kind stored in the owner's manager, as a root (queued) or a child of `parent`.
    Task& add(TASK_TYPE kind, u64 id, u64 parent = 0) {
        Task* stored = nullptr;
        for_each_kind(TaskKinds{}, [&]<class K>(Tag<K>) {
            K record{};
            if (record.task_type != kind) return;
            record.id = task_id{id};
            record.owner_id = owner;
            record.parent_id = task_id{parent};
            record.state = TASK_STATE::QUEUED;
            record.location = {static_cast<s64>(id), -3};
            fill_own_members(record);
            task_storage_add(*manager().tasks, std::move(record));
            stored = find_task_in_storage_by_id(*manager().tasks, task_id{id});
        });
        EXPECT_NE(stored, nullptr);
        if (parent == 0) {
            manager().taskqueue.push_back(task_id{id});
        } else {
            get_task(task_id{parent})->children.push_back(task_id{id});
        }
        return *stored;
    }

    // A row written behind the server's back.
    void insert_row(u64 id, std::string_view kind, u64 task_owner, u64 parent, u64 state, u64 order,
                    std::string_view data = "{}") {
        sql("INSERT INTO tasks(id, task_type, owner_id, parent_id, state, location_x, location_y, order_index, data) "
            "SELECT " +
            std::to_string(id) + ", id, " + std::to_string(task_owner) + ", " +
            (parent ? std::to_string(parent) : std::string("NULL")) + ", " + std::to_string(state) + ", 0, 0, " +
            std::to_string(order) + ", '" + std::string(data) + "' FROM task_types WHERE name = '" + std::string(kind) +
            "'");
    }

    s64 ids_next_task() { return ids->next_task_id.load(); }

    void restart_with_players() {
        restart();
        add_player(player_id{1});
        add_player(owner);
    }
};

TEST_F(TaskRowsTest, EveryKindIsWrittenAndRestoredEqualInItsTree) {
    add_player(owner);
    // Roots in queue order, and two trees whose children come before their parent's other roots.
    std::vector<u64> ids;
    u64 next = 100;
    for (u8 value = 1; value <= TASK_TYPE_COUNT; ++value) {
        const auto kind = static_cast<TASK_TYPE>(value);
        if (kind == TASK_TYPE::BUILDSITEHAULTASK || kind == TASK_TYPE::CRAFTHAULTASK) continue;
        add(kind, next);
        ids.push_back(next++);
    }
    add(TASK_TYPE::BUILDSITEHAULTASK, 200, 100);
    add(TASK_TYPE::CRAFTHAULTASK, 201, 102);
    add(TASK_TYPE::CRAFTHAULTASK, 199, 102);  // a smaller id placed after a larger one among siblings
    ids.insert(ids.end(), {200, 201, 199});
    std::vector<Stored_Task> memory;
    const std::vector<task_id> queue = manager().taskqueue;
    for (u64 id : ids) {
        memory.push_back(stored_form(*get_task(task_id{id})));
        ASSERT_TRUE(db_upsert_task(db, get_task(task_id{id})).ok) << id;
    }
    EXPECT_EQ(value("SELECT count(*) FROM tasks WHERE parent_id IS NULL AND assigned_elf_id IS NULL"), "14");

    restart_with_players();
    Db_Task_Restore restored = db_read_tasks(db);
    ASSERT_TRUE(restored.status.ok);
    EXPECT_EQ(restored.loaded, 17);
    EXPECT_EQ(manager().taskqueue, queue);
    for (std::size_t i = 0; i < ids.size(); ++i) {
        const Task* task = get_task(task_id{ids[i]});
        ASSERT_NE(task, nullptr) << ids[i];
        const Stored_Task read = stored_form(*task);
        EXPECT_EQ(read.kind, memory[i].kind);
        EXPECT_EQ(read.parent_id, memory[i].parent_id);
        EXPECT_EQ(read.state, memory[i].state);
        EXPECT_TRUE(read.location == memory[i].location);
        EXPECT_EQ(read.data, memory[i].data) << db_task_type_name(read.kind);
        EXPECT_EQ(read.children, memory[i].children) << ids[i];
        EXPECT_FALSE(task_persistence_is_dirty(task_id{ids[i]}));
    }
    EXPECT_EQ(ids_next_task(), 202);
}

TEST_F(TaskRowsTest, RestoreAppliesItsRulesByStateAndDeletesOrphans) {
    add_player(owner);
    Elf elf;
    elf.id = entity_id{60};
    elf.owner_id = owner;
    ASSERT_TRUE(db_upsert_entity(db, elf).ok);
    insert_row(1, "WalkTask", 2, 0, 1, 1);
    insert_row(2, "WalkTask", 2, 0, 1, 0);
    insert_row(3, "WalkTask", 2, 0, 1, 0);   // ties with 2 on its order: after it by id
    insert_row(4, "WalkTask", 2, 0, 4, 2);   // COMPLETED: deleted
    insert_row(5, "WalkTask", 2, 0, 5, 3);   // CANCELLED: deleted
    insert_row(6, "BuildTask", 2, 0, 3, 4);  // RUNNING: queued again and written again
    sql("UPDATE tasks SET assigned_elf_id = 60 WHERE id = 6");
    insert_row(7, "BuildTask", 2, 0, 0, 5);          // NONE: skipped, left in the table
    insert_row(8, "BuildsiteHaulTask", 2, 7, 1, 0);  // its parent is skipped: deleted
    insert_row(9, "BuildsiteHaulTask", 2, 8, 1, 0);  // and its own child with it
    sql("INSERT INTO subscriptions(id, stripe_subscription_id, stripe_checkout_id, status) VALUES (3, 's', 'c', "
        "'active')");
    sql("INSERT INTO users(id, username, password, firstname, lastname, email, subscription_id) VALUES (3, "
        "'someone', '', 'Some', 'One', 'someone@example.invalid', 3)");
    insert_row(10, "WalkTask", 3, 0, 1, 0);              // an owner without a player
    insert_row(11, "GatherTask", 2, 0, 1, 6, "[1, 2]");  // data that does not read
    sql("INSERT INTO task_types(id, name) VALUES (900, 'DanceTask')");
    sql("INSERT INTO tasks(id, task_type, owner_id, state, location_x, location_y) VALUES (12, 900, 2, 1, 0, 0)");

    restart_with_players();
    ids->next_task_id = 10;
    LogCapture capture;
    Db_Task_Restore restored = db_read_tasks(db);
    ASSERT_TRUE(restored.status.ok);
    EXPECT_EQ(restored.loaded, 4);
    EXPECT_EQ(manager().taskqueue, (std::vector<task_id>{task_id{2}, task_id{3}, task_id{1}, task_id{6}}));
    const Task* requeued = get_task(task_id{6});
    ASSERT_NE(requeued, nullptr);
    EXPECT_EQ(requeued->state, TASK_STATE::QUEUED);
    EXPECT_FALSE(requeued->assigned_elf_id);
    EXPECT_EQ(value("SELECT state::text || coalesce(assigned_elf_id::text, '-') FROM tasks WHERE id = 6"), "1-");
    EXPECT_EQ(get_task(task_id{8}), nullptr);
    EXPECT_EQ(get_task(task_id{9}), nullptr);
    // Finished and orphaned rows are gone; rows that may read later stay.
    EXPECT_EQ(value("SELECT string_agg(id::text, ',' ORDER BY id) FROM tasks"), "1,2,3,6,7,10,11,12");
    EXPECT_TRUE(
        any_line_contains(capture, "read.tasks: requeue task 6 type=BuildTask from state=RUNNING assigned_elf=60"));
    EXPECT_TRUE(any_line_contains(capture, "read.tasks: task 8 missing parent 7; deleting row."));
    EXPECT_TRUE(any_line_contains(capture, "read.tasks: task 10 type=WalkTask has missing owner 3; skipping."));
    EXPECT_TRUE(any_line_contains(capture, "read.tasks: task 12 has unknown task_type id=900; skipping."));
    EXPECT_TRUE(any_line_contains(capture, "read.tasks: invalid subtype JSON for task 11 type=GatherTask; skipping."));
    EXPECT_TRUE(any_line_contains(capture, "Loaded 4 active tasks from the database (8 skipped, 1 requeued)."));
    EXPECT_EQ(ids_next_task(), 10);
}

TEST_F(TaskRowsTest, InjectorsStartFromTheKindsDefaultsAndClearWhatRunsOnlyInMemory) {
    add_player(owner);
    auto row = [](TASK_TYPE kind, u64 id, std::string_view data) {
        Db_Task_Row r;
        r.kind = kind;
        r.id = task_id{id};
        r.owner_id = owner;
        r.state = TASK_STATE::QUEUED;
        r.data = data;
        return r;
    };
    ids->next_task_id = 10;
    const Task* woodcut = db_inject_task(manager(), row(TASK_TYPE::WOODCUTTASK, 500, ""));
    ASSERT_NE(woodcut, nullptr);
    EXPECT_EQ(woodcut->tool.action, TOOL_ACTION::WOODCUTTING);
    EXPECT_EQ(woodcut->tool.requirement, TASK_TOOL_REQUIREMENT::OPTIONAL);
    EXPECT_EQ(ids_next_task(), 501);
    ASSERT_NE(db_inject_task(manager(), row(TASK_TYPE::WALKTASK, 5, "")), nullptr);
    EXPECT_EQ(ids_next_task(), 501);

    const auto* deposit = static_cast<const ExchangeDepositTask*>(db_inject_task(
        manager(), row(TASK_TYPE::EXCHANGEDEPOSITTASK, 501, "{\"haul_state\": \"HAULING\", \"itemid\": 9}")));
    ASSERT_NE(deposit, nullptr);
    EXPECT_EQ(deposit->haul_state, HAUL_STATE::START);
    EXPECT_EQ(deposit->itemid, item_id{9});
    const auto* haul = static_cast<const StockpileHaulTask*>(
        db_inject_task(manager(), row(TASK_TYPE::STOCKPILEHAULTASK, 502, "{\"itemid\": 9, \"stockpileid\": 4}")));
    ASSERT_NE(haul, nullptr);
    EXPECT_FALSE(haul->itemid);
    EXPECT_EQ(haul->stockpileid, stockpile_id{4});
    const auto* craft = static_cast<const CraftTask*>(
        db_inject_task(manager(), row(TASK_TYPE::CRAFTTASK, 503, "{\"item_type\": \"Bread\", \"workshopid\": 3}")));
    ASSERT_NE(craft, nullptr);
    EXPECT_EQ(craft->item_type, ITEM_TYPE::BREAD);

    const s64 count = manager().tasks->count;
    EXPECT_EQ(db_inject_task(manager(), row(TASK_TYPE::BUILDTASK, 9000, "{\"blockid\": \"seven\"}")), nullptr);
    EXPECT_EQ(manager().tasks->count, count);
    EXPECT_EQ(ids_next_task(), 504);
}

TEST_F(TaskRowsTest, WritersRefuseWhatTheTableCannotHoldAndDeferOutsideTheFlush) {
    add_player(owner);
    Task& walk = add(TASK_TYPE::WALKTASK, 70);
    EXPECT_EQ(db_upsert_task(db, nullptr).error, "upsert.tasks: null task");
    walk.owner_id = player_id{};
    EXPECT_EQ(db_upsert_task(db, &walk).error, "upsert.tasks: task 70 has no owner_id");
    walk.owner_id = owner;
    EXPECT_EQ(value("SELECT count(*) FROM tasks"), "0");

    ASSERT_TRUE(db_async_start(db));
    ASSERT_TRUE(db_upsert_task(db, &walk).ok);
    EXPECT_EQ(db_async_pending_count(db), 0);
    EXPECT_TRUE(task_persistence_is_dirty(walk.id));
    ASSERT_TRUE(flush_until_clean());
    EXPECT_EQ(value("SELECT count(*) FROM tasks WHERE id = 70"), "1");
    {
        const TestFrameFlush flush(db);
        ASSERT_TRUE(db_delete_task(db, walk.id).ok);
        ASSERT_TRUE(db_delete_task(db, task_id{12345}).ok);
    }
    ASSERT_TRUE(db_async_drain(db));
    EXPECT_EQ(value("SELECT count(*) FROM tasks"), "0");
}

}  // namespace
