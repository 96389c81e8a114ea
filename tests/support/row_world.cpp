#include "support/row_world.h"

#include <algorithm>
#include <string>
#include <vector>

#include "game/block/block.h"
#include "game/block/block_model.h"
#include "game/entity/entity.h"
#include "game/item/item_pool.h"
#include "game/production/recipe.h"
#include "game/production/stockpile.h"
#include "game/simulation/entity_storage_port.h"
#include "game/simulation/player.h"
#include "game/simulation/players_table.h"
#include "game/simulation/task_storage_port.h"
#include "game/task/task_storage.h"
#include "game/world/group_membership.h"
#include "support/log_capture.h"
#include "support/test_frame_flush.h"
#include "support/world_fixture.h"
#include "targets/server/adapters/persistence/persistence_state.h"
#include "targets/server/database/db_block_rows.h"
#include "targets/server/database/db_entity_rows.h"
#include "targets/server/database/db_item_rows.h"
#include "targets/server/database/db_migrations.h"
#include "targets/server/database/db_pipeline.h"
#include "targets/server/database/db_task_rows.h"
#include "targets/server/database/db_type_registry.h"

namespace {

void tear_down_world() {
    deinit_authoritative_stockpiles();
    deinit_authoritative_players();
    world_fixture_tear_down();
}

// Every dirty object written from what memory holds now, and marked saved once its write is queued
// (as the persistence flush does): a write that does not commit marks it dirty again. Gone objects
// are dropped.
Db_Status write_block(Db_Connection& db, Block& block) {
    // An ownerless block of world generation is stored as its override, or its tombstone.
    if (block.owner_id || !is_generated_block_id(block.id)) return db_upsert_block(db, block);
    if (block_has_state(block, BLOCK_STATE::DESTROYED)) return db_tombstone_generated_block(db, block);
    return db_upsert_generated_block_override(db, block);
}

void write_dirty(Db_Connection& db) {
    for (block_id id : take_dirty_block_ids()) {
        Block* block = get_block_raw(id);
        if (block != nullptr && write_block(db, *block).ok) block_persistence_mark_saved(*block);
    }
    for (entity_id id : take_dirty_entity_ids()) {
        Entity* entity = get_entity_raw(id);
        if (entity != nullptr && db_upsert_entity(db, *entity).ok) entity_persistence_mark_saved(*entity);
    }
    for (item_id id : take_dirty_item_ids()) {
        ItemStack* stack = get_item_raw(id);
        if (stack != nullptr && db_upsert_item(db, stack).ok) item_persistence_mark_saved(*stack);
    }
    for (task_id id : take_dirty_task_ids()) {
        Task* task = get_task(id);
        if (task != nullptr && db_upsert_task(db, task).ok) task_persistence_mark_saved(*task);
    }
}

bool nothing_dirty() {
    PersistenceState& state = persistence_state();
    std::lock_guard<std::mutex> lock(state.dirty_queue_mutex);
    return state.dirty_block_ids.empty() && state.dirty_entity_ids.empty() && state.dirty_item_ids.empty() &&
           state.dirty_task_ids.empty();
}

}  // namespace

bool any_line_contains(const LogCapture& capture, std::string_view text) {
    std::vector<std::string> lines = capture.lines();
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

void RowWorldFixture::SetUp() {
    DatabaseFixture::SetUp();
    db_reset_type_registries();
    ASSERT_TRUE(run_migrations(db).ok);
    ASSERT_TRUE(db_seed_entity_types(db).ok);
    ASSERT_TRUE(db_seed_block_types(db).ok);
    ASSERT_TRUE(db_seed_item_types(db).ok);
    ASSERT_TRUE(db_seed_task_types(db).ok);
    // A workshop's active recipe is restored from the recipe table, which start-up fills.
    clear_recipes();
    for (const RecipeDefinition& recipe : make_default_recipe_file().recipes) add_recipe_definition(recipe);
    ids = std::make_unique<IdCounters>();
    world_fixture_set_up(*ids);
}

void RowWorldFixture::TearDown() {
    tear_down_world();
    clear_recipes();
    db_reset_type_registries();
    DatabaseFixture::TearDown();
}

void RowWorldFixture::restart() {
    tear_down_world();
    reset_persistence_state();
    ids = std::make_unique<IdCounters>();
    world_fixture_set_up(*ids);
}

Chunk& RowWorldFixture::ready_chunk(chunk_key key) {
    return world_fixture_ready_chunk(key);
}

Player& RowWorldFixture::add_player(player_id id) {
    const std::string n = std::to_string(id.value);
    sql("INSERT INTO subscriptions(id, stripe_subscription_id, stripe_checkout_id, status) VALUES (" + n + ", 's" + n +
        "', 'c" + n + "', 'active') ON CONFLICT (id) DO NOTHING");
    sql("INSERT INTO users(id, username, password, firstname, lastname, email, subscription_id) VALUES (" + n +
        ", 'player" + n + "', '', 'Test', 'Player', 'player" + n + "@example.invalid', " + n +
        ") ON CONFLICT (id) DO NOTHING");
    Player player = player_defaults();
    player.id = id;
    player.username = "player" + n;
    player.task_manager = std::make_unique<TaskManager>();
    player.task_manager->tasks = std::make_unique<TaskStorage>();
    Player* added = ::add_player(std::move(player));
    EXPECT_NE(added, nullptr);
    return *added;
}

bool RowWorldFixture::flush_until_clean(s32 rounds) {
    for (s32 round = 0; round < rounds; ++round) {
        // The last round's drain answered every batch: what rolled back goes out again whole.
        db_async_begin_rewrite(db);
        {
            const TestFrameFlush flush(db);
            write_dirty(db);
        }
        if (!db_async_sync_frame(db)) return false;
        db_async_pump(db);
        // The drain fails when the last batch rolled back; its writes are dirty again by then.
        if (db_async_drain(db) && nothing_dirty() && persistence_state().write_retries.empty()) return true;
    }
    return false;
}
