// Camera saves against a real database with the pipeline running: however often a client saves its
// camera in one dispatch, the dispatch writes one statement for it, with the last position.
#include <gtest/gtest.h>

#include <limits>
#include <utility>

#include "game/simulation/player.h"
#include "game/simulation/players_table.h"
#include "support/database_fixture.h"
#include "targets/server/adapters/network/camera_saves.h"
#include "targets/server/adapters/network/server_context.h"
#include "targets/server/database/db_migrations.h"
#include "targets/server/database/db_pipeline.h"

namespace {

struct CameraSavesTest : DatabaseFixture {
    void SetUp() override {
        DatabaseFixture::SetUp();
        ASSERT_TRUE(run_migrations(db).ok);
        Player player = player_defaults();
        player.id = player_id{1};
        player.username = "gaia";
        add_player(std::move(player));
    }
    void TearDown() override {
        reset_camera_saves();
        deinit_authoritative_players();
        DatabaseFixture::TearDown();
    }
    void save_as(player_id id, vec2 position) {
        Player* player = get_player(id);
        ScopedNetworkClient sender(Client_Context{nullptr, id, player});
        handle_rpc_save_camera_position(position);
    }
};

TEST_F(CameraSavesTest, ADispatchWritesOnePlayersCameraOnceWithItsLastPosition) {
    ASSERT_TRUE(db_async_start(db));
    const s64 before = db_async_pending_count(db);
    constexpr s64 saves = 500;
    for (s64 i = 1; i <= saves; ++i) save_as(player_id{1}, vec2{static_cast<f32>(i), -0.5f});
    // Not finite: ignored, and the last finite position stands.
    save_as(player_id{1}, vec2{std::numeric_limits<f32>::infinity(), 0});
    write_moved_camera_positions();
    EXPECT_EQ(db_async_pending_count(db) - before, 1) << "statements queued for " << saves << " saves";
    ASSERT_TRUE(db_async_drain(db));
    EXPECT_EQ(value("SELECT camera_x || ',' || camera_y FROM users WHERE id = 1"), "500,-0.5");

    // A dispatch in which the camera did not move writes nothing.
    const s64 idle = db_async_pending_count(db);
    write_moved_camera_positions();
    EXPECT_EQ(db_async_pending_count(db), idle);
}

}  // namespace
