// Onboarding in one process, on a world of ready grass chunks and a real database: attempts that
// fail and are retried give one starter elf worker and one bundle, and the durable flag decides.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "game/simulation/committed_change_journal.h"
#include "game/simulation/id_counters.h"
#include "game/simulation/player.h"
#include "game/simulation/players_table.h"
#include "game/world/chunk.h"
#include "game/world/chunk_group.h"
#include "game/world/tile_geometry.h"
#include "game/world/tilemap.h"
#include "support/database_fixture.h"
#include "support/log_capture.h"
#include "support/production_world.h"
#include "targets/server/adapters/network/debug_requests.h"
#include "targets/server/adapters/network/onboarding.h"
#include "targets/server/adapters/persistence/persistence_frame.h"
#include "targets/server/adapters/persistence/world_change_consumers.h"
#include "targets/server/database/db_accounts.h"
#include "targets/server/database/db_connection.h"
#include "targets/server/database/db_migrations.h"
#include "targets/server/database/db_pipeline.h"
#include "targets/server/database/db_type_registry.h"
#include "targets/server/frame_loop.h"

namespace {

constexpr player_id owner{7};
constexpr chunk_key home{3, -2};
// The tile nearest the home chunk's centre, where the elf worker and the bundle go.
const world_tile starter_tile = chunk_tile_to_world_tile(home, {16, 16});

struct OnboardingTest : ProductionWorldFixture {
    void SetUp() override {
        ProductionWorldFixture::SetUp();
        const std::string url = fresh_test_schema();
        db_disconnect(db_main_connection());
        ASSERT_TRUE(db_connect(db_main_connection(), url).ok);
        ASSERT_TRUE(run_migrations(db_main_connection()).ok);
        add_worker_player(owner);
        ready_chunk(home);
        reset_onboarding_state();
    }
    void TearDown() override {
        reset_onboarding_state();
        db_disconnect(db_main_connection());
        ProductionWorldFixture::TearDown();
    }

    // The account row of the player, made the way a first login makes it.
    static void create_account() {
        IdCounters ids;
        ids.next_player_id = static_cast<s64>(owner.value);
        ids.next_subscription_id = 100;  // past the seeded accounts' subscriptions
        const Db_Created_User created = db_create_user(db_main_connection(), ids, "alice");
        ASSERT_TRUE(created.status.ok) << created.status.error;
        ASSERT_EQ(created.id, owner);
    }

    static DebugGameStateSnapshot everything_of_owner() {
        constexpr s64 far = s64{1} << 20;
        return build_debug_game_state_snapshot({-far, -far}, {far, far}, owner);
    }
};

s64 logged_times(const LogCapture& log, std::string_view text) {
    s64 times = 0;
    for (const std::string& line : log.lines()) times += line.find(text) != std::string::npos ? 1 : 0;
    return times;
}

std::string stacks_of(const DebugGameStateSnapshot& snapshot) {
    std::string out;
    for (s64 i = 0; i < snapshot.item_count; ++i) {
        const DebugItemEntry& entry = snapshot.items[static_cast<std::size_t>(i)];
        out += std::string(reinterpret_cast<const char*>(entry.item_name.data())) + ":" + std::to_string(entry.count) +
               "\n";
    }
    return out;
}

TEST_F(OnboardingTest, RetriedAttemptsGiveOneElfWorkerAndOneBundle) {
    LogCapture log;
    // Without an account row the flag cannot be read: the attempt fails and stays pending, and its
    // retries, one a frame, are said once for the interval.
    queue_starter_state_if_needed(owner, home);
    for (int frame = 0; frame < 100; ++frame) process_pending_starter_states();
    EXPECT_EQ(pending_starter_states().size(), 1u);
    EXPECT_EQ(everything_of_owner().elf_count, 0);
    EXPECT_EQ(logged_times(log, "Starter state check failed for player 7: starting bundle player not found"), 1);

    // With the home chunk's group at rest the attempt cannot finish (the spawns are refused, or the
    // elf worker stands but cannot be taken back); the retry ends with one elf worker all the same.
    create_account();
    ChunkGroup& group = *get_chunk(home)->group;
    group.active = false;
    process_pending_starter_states();
    group.active = true;
    EXPECT_EQ(pending_starter_states().size(), 1u);
    EXPECT_LE(everything_of_owner().elf_count, 1);
    process_pending_starter_states();
    EXPECT_TRUE(pending_starter_states().empty());
    EXPECT_EQ(flush_pending_starting_bundle_markers(), 1);
    const Db_Bundle_Flag flag = db_starting_bundle_issued(db_main_connection(), owner);
    EXPECT_TRUE(flag.status.ok && flag.issued);
    const Player* player = get_player(owner);
    ASSERT_NE(player, nullptr);
    EXPECT_TRUE(player->saved_camera_pos_set);
    EXPECT_EQ(player->saved_camera_pos.x, static_cast<f32>(starter_tile.x * tile_world_units + 16));
    EXPECT_EQ(player->saved_camera_pos.y, static_cast<f32>(starter_tile.y * tile_world_units + 16));

    // Later logins queue the state again: it ends at once, in memory or from the durable flag.
    for (const bool forget_in_memory : {false, true}) {
        get_player(owner)->starting_bundle_issued = !forget_in_memory;
        queue_starter_state_if_needed(owner, home);
        queue_starter_state_if_needed(owner, home);
        EXPECT_EQ(pending_starter_states().size(), 1u);
        process_pending_starter_states();
        EXPECT_TRUE(pending_starter_states().empty());
    }
    const DebugGameStateSnapshot given = everything_of_owner();
    EXPECT_EQ(given.elf_count, 1);
    EXPECT_EQ(stacks_of(given), "Gold:1000\nAxe:1\n");
}

// While the database is behind, a frame holds its rows back, and the bundle's flag with them: a
// barrier that commits the open batch before they go (a chunk queued for generation, an account's
// creation) must not store a player as given the bundle who holds none of it.
TEST_F(OnboardingTest, TheBundleFlagCommitsWithTheBundleWhileTheDatabaseIsBehind) {
    create_account();
    Db_Connection& db = db_main_connection();
    ASSERT_TRUE(db_seed_entity_types(db).ok && db_seed_item_types(db).ok && db_seed_task_types(db).ok);
    install_server_persistence_hooks();
    ASSERT_TRUE(db_async_start(db));
    queue_starter_state_if_needed(owner, home);
    process_pending_starter_states();
    ASSERT_TRUE(pending_starter_states().empty());
    commit_authoritative_world_changes();

    const Db_Pg_Conn admin = test_admin_connection();
    const auto stored = [&] {
        Db_Result flag(PQexec(admin.get(), "SELECT starting_bundle_issued FROM users WHERE id = 7"));
        Db_Result goods(PQexec(admin.get(), "SELECT count(*) FROM item_stacks WHERE owner_id = 7"));
        return std::string(PQgetvalue(flag.get(), 0, 0)) + " " + PQgetvalue(goods.get(), 0, 0);
    };
    db.output_backpressure = true;
    server_publish_frame();
    ASSERT_TRUE(db_async_drain(db));
    EXPECT_EQ(stored(), "f 0");

    server_publish_frame();
    ASSERT_TRUE(db_async_drain(db));
    EXPECT_EQ(stored(), "t 2");
    set_committed_change_consumer(nullptr);
    reset_server_persistence_state();
    reset_server_world_change_consumers();
    db_reset_type_registries();
}

}  // namespace
