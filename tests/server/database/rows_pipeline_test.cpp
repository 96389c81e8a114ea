// The rows through the pipeline when the server refuses them: a trigger that raises on one stack,
// a deferred key that fails at the commit, and a backend that is terminated. After each, what the
// tables hold is checked against what memory holds.
#include <gtest/gtest.h>

#include <string>

#include "game/block/block_kinds.h"
#include "game/block/block_spawn.h"
#include "game/entity/entity_storage.h"
#include "game/item/item_pool.h"
#include "game/item/item_spawn.h"
#include "game/simulation/entity_storage_port.h"
#include "game/simulation/player.h"
#include "game/simulation/players_table.h"
#include "game/simulation/task_storage_port.h"
#include "game/task/task_kinds.h"
#include "game/task/task_storage.h"
#include "support/row_world.h"
#include "targets/server/adapters/persistence/persistence_state.h"
#include "targets/server/database/db_block_rows.h"
#include "targets/server/database/db_entity_rows.h"
#include "targets/server/database/db_item_rows.h"
#include "targets/server/database/db_pipeline.h"
#include "targets/server/database/db_task_rows.h"

namespace {

constexpr chunk_key key{0, 0};
constexpr player_id owner{1};

struct RowsPipelineTest : RowWorldFixture {
    ChunkGroup* group = nullptr;

    void SetUp() override {
        RowWorldFixture::SetUp();
        add_player(owner);
        group = ready_chunk(key).group;
        ASSERT_TRUE(db_async_start(db));
    }

    Entity& add_cow(u64 id, s32 health) {
        Cow cow;
        cow.id = entity_id{id};
        cow.owner_id = owner;
        cow.p = make_vec2(64.0f, 64.0f);
        cow.health = health;
        cow.lifecycle_state = ENTITY_STATE::NONE;
        entity_storage_add(*group->entities, cow);
        register_entity_in_group(cow.id, group);
        return *get_entity_raw(cow.id);
    }
    Block& add_wall(u64 id, world_tile tile) {
        Wall wall;
        wall.id = block_id{id};
        wall.owner_id = owner;
        wall.pos = tile;
        EXPECT_TRUE(insert_block_into_world_storage<Wall>(get_chunk(key), std::move(wall)));
        return *get_block_raw(block_id{id});
    }
    ItemStack& add_logs(s64 count, world_tile tile) {
        ItemStack stack = create_item_stack(ITEM_TYPE::LOG, count, item_id{}, owner);
        EXPECT_TRUE(attach_item_stack_mutation(&stack, chunk_group_item_owner(group->id), tile, 0).ok);
        return *get_item_raw(stack.id);
    }
    template <class K>
    Task& add_task(u64 id, u64 parent) {
        K task{};
        task.id = task_id{id};
        task.owner_id = owner;
        task.parent_id = task_id{parent};
        task.state = TASK_STATE::QUEUED;
        TaskManager& manager = *get_player(owner)->task_manager;
        task_storage_add(*manager.tasks, std::move(task));
        if (parent == 0) manager.taskqueue.push_back(task_id{id});
        return *get_task(task_id{id});
    }

    // Each write outside the frame flush only marks the object dirty: the flush writes it.
    void change(Entity& entity) { ASSERT_TRUE(db_upsert_entity(db, entity).ok); }
    void change(Block& block) { ASSERT_TRUE(db_upsert_block(db, block).ok); }
    void change(ItemStack& stack) { ASSERT_TRUE(db_upsert_item(db, &stack).ok); }
    void change(Task& task) { ASSERT_TRUE(db_upsert_task(db, &task).ok); }

    std::string stored(std::string_view query) { return value(query); }
};

TEST_F(RowsPipelineTest, RowThatKeepsFailingHoldsBackItsWholeFrameUntilMemoryMends) {
    sql("CREATE FUNCTION refuse_thirteen() RETURNS trigger AS $$ BEGIN IF NEW.count = 13 THEN RAISE EXCEPTION "
        "'refused stack %', NEW.id; END IF; RETURN NEW; END $$ LANGUAGE plpgsql");
    sql("CREATE TRIGGER stacks_refuse BEFORE INSERT OR UPDATE ON item_stacks FOR EACH ROW EXECUTE FUNCTION "
        "refuse_thirteen()");
    Entity& cow = add_cow(5, 100);
    Block& wall = add_wall(6, {2, 2});
    ItemStack& good = add_logs(4, {3, 3});
    ItemStack& bad = add_logs(13, {4, 4});
    const item_id good_id = good.id, bad_id = bad.id;
    Task& walk = add_task<WalkTask>(7, 0);
    change(cow);
    change(wall);
    change(good);
    change(bad);
    change(walk);

    EXPECT_FALSE(flush_until_clean(1));
    // The whole first batch rolled back: nothing is stored, everything is dirty again.
    EXPECT_EQ(stored("SELECT count(*) FROM entities"), "0");
    EXPECT_TRUE(entity_persistence_is_dirty(cow.id));
    EXPECT_TRUE(item_persistence_is_dirty(good_id));

    // A retry writes what memory holds then, and all of it rolls back with the refused stack while
    // the refusal lasts: no row of the frame is stored without it.
    cow.health = 60;
    wall.health = 70;
    EXPECT_FALSE(flush_until_clean(3));
    EXPECT_EQ(stored("SELECT count(*) FROM entities"), "0");
    EXPECT_EQ(stored("SELECT count(*) FROM blocks WHERE id = 6"), "0");
    EXPECT_EQ(stored("SELECT count(*) FROM item_stacks"), "0");
    EXPECT_EQ(stored("SELECT count(*) FROM tasks WHERE id = 7"), "0");
    EXPECT_TRUE(item_persistence_is_dirty(good_id));

    get_item_raw(bad_id)->count = 14;
    ASSERT_TRUE(flush_until_clean());
    EXPECT_EQ(stored("SELECT count FROM item_stacks WHERE id = " + std::to_string(bad_id.value)), "14");
    EXPECT_EQ(stored("SELECT count(*) FROM item_slots WHERE stack_id = " + std::to_string(bad_id.value)), "1");
    EXPECT_EQ(stored("SELECT health FROM entities WHERE id = 5"), "60");
    EXPECT_EQ(stored("SELECT health FROM blocks WHERE id = 6"), "70");
    EXPECT_EQ(stored("SELECT count FROM item_stacks WHERE id = " + std::to_string(good_id.value)), "4");
    EXPECT_EQ(stored("SELECT count(*) FROM item_slots WHERE stack_id = " + std::to_string(good_id.value)), "1");
    EXPECT_EQ(stored("SELECT count(*) FROM tasks WHERE id = 7"), "1");
}

TEST_F(RowsPipelineTest, ChildWrittenWithoutItsParentRollsBackAtTheCommitAndCommitsOnceBothAreWritten) {
    Task& build = add_task<BuildTask>(20, 0);
    Task& haul = add_task<BuildsiteHaulTask>(21, 20);
    build.children.push_back(haul.id);
    Entity& cow = add_cow(22, 90);
    change(haul);
    change(cow);
    // The parent's row is missing at the commit: the deferred key fails the whole batch.
    EXPECT_FALSE(flush_until_clean(1));
    EXPECT_EQ(stored("SELECT count(*) FROM tasks"), "0");
    EXPECT_EQ(stored("SELECT count(*) FROM entities"), "0");
    EXPECT_TRUE(task_persistence_is_dirty(haul.id));
    EXPECT_TRUE(entity_persistence_is_dirty(cow.id));

    change(build);
    ASSERT_TRUE(flush_until_clean());
    EXPECT_EQ(stored("SELECT string_agg(id::text || ':' || coalesce(parent_id::text, '-'), ',' ORDER BY id) FROM "
                     "tasks"),
              "20:-,21:20");
    EXPECT_EQ(stored("SELECT health FROM entities WHERE id = 22"), "90");
}

TEST_F(RowsPipelineTest, TerminatedBackendMakesTheFlushFailWithoutHanging) {
    Entity& cow = add_cow(30, 50);
    change(cow);
    ASSERT_TRUE(flush_until_clean());
    sql("SELECT pg_terminate_backend(" + std::to_string(PQbackendPID(db.conn.get())) + ")");
    cow.health = 10;
    change(cow);
    EXPECT_FALSE(flush_until_clean(2));
    EXPECT_EQ(stored("SELECT health FROM entities WHERE id = 30"), "50");
}

}  // namespace
