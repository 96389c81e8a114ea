// The world-full refusal of new names, in one process on a real database and a real loopback
// connection: the chunk table is filled with empty chunks, which costs no generation.
#include <enet/enet.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "engine/packet/packet.h"
#include "engine/packet/protocol.h"
#include "game/simulation/players_table.h"
#include "game/world/tilemap.h"
#include "support/database_fixture.h"
#include "support/game_client.h"
#include "support/log_capture.h"
#include "support/server_database.h"
#include "support/test_client.h"
#include "support/test_database.h"
#include "support/world_fixture.h"
#include "targets/server/adapters/network/login.h"
#include "targets/server/adapters/network/new_account_allowances.h"
#include "targets/server/database/db_migrations.h"

namespace {

s64 lines_with(const LogCapture& log, std::string_view text) {
    s64 count = 0;
    for (const std::string& line : log.lines()) count += line.find(text) != std::string::npos ? 1 : 0;
    return count;
}

struct WorldFullLoginTest : WorldFixture {
    ENetHost* host = nullptr;
    ENetPeer* server_end = nullptr;
    TestClient client;

    void SetUp() override {
        WorldFixture::SetUp();
        const std::string url = fresh_test_schema();
        db_disconnect(db_main_connection());
        ASSERT_TRUE(db_connect(db_main_connection(), url).ok);
        ASSERT_TRUE(run_migrations(db_main_connection()).ok);
        ASSERT_EQ(enet_initialize(), 0);
        ENetAddress address{};
        enet_address_set_host_ip(&address, "127.0.0.1");
        host = enet_host_create(&address, 2, 2, 0, 0);
        ASSERT_NE(host, nullptr);
        ASSERT_TRUE(client.connect(host->address.port, service()));
        ASSERT_TRUE(wait_until([&] { return server_end != nullptr; }, service()));
    }
    void TearDown() override {
        reset_new_account_allowances();
        deinit_authoritative_players();
        if (host != nullptr) enet_host_destroy(host);
        db_disconnect(db_main_connection());
        WorldFixture::TearDown();
    }
    TestTurn service() {
        return [this] {
            ENetEvent event;
            while (enet_host_service(host, &event, 0) > 0) {
                if (event.type == ENET_EVENT_TYPE_CONNECT) server_end = event.peer;
                if (event.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(event.packet);
            }
        };
    }
    // The login as the front end hands it over, and the reply the client gets.
    std::optional<LOGIN_RESULT> log_in(std::string_view name) {
        Packet request = login_packet(name);
        PACKET_TYPE type = PACKET_TYPE::NONE;
        if (!read_message_header_checked(request, &type)) return std::nullopt;
        handle_login_request(request, server_end);
        enet_host_flush(host);
        const std::optional<TestMessage> reply =
            client.wait_for(message_of_type(to_underlying(PACKET_TYPE::LOGIN_REPLY)), service());
        if (!reply || reply->size() < 2) return std::nullopt;
        return static_cast<LOGIN_RESULT>((*reply)[1]);
    }
};

// A world that holds all the chunks it can has no room for another home: every new name is refused
// as an unknown account, none is stored, and the refusals are said once for the interval.
TEST_F(WorldFullLoginTest, NewNamesAreRefusedOnceTheWorldHoldsAllItsChunks) {
    for (s64 i = 0; std::ssize(tilemap.chunk_table) < tilemap_chunk_limit; ++i) {
        ASSERT_NE(init_chunk({i % 64, i / 64}), nullptr);
    }
    LogCapture log;
    for (const char* name : {"newcomer", "another", "newcomer"}) {
        EXPECT_EQ(log_in(name), LOGIN_RESULT::UNKNOWN_ACCOUNT) << name;
    }
    EXPECT_EQ(player_count(), 0);
    EXPECT_EQ(sql_number(test_database_url(), "SELECT count(*) FROM users WHERE username IN ('newcomer', 'another')"),
              0);
    EXPECT_EQ(lines_with(log, "no room for a new account's home"), 1);
}

}  // namespace
