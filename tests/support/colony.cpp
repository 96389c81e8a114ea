#include "support/colony.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>

#include "engine/packet/serializer.h"
#include "game/block/block.h"
#include "game/exchange/bid_order.h"
#include "game/item/item_stack.h"
#include "game/world/generated_ids.h"
#include "game/world/tile_geometry.h"
#include "support/server_database.h"
#include "support/stored_world.h"
#include "targets/server/adapters/rpc/server_events.h"

const std::vector<world_tile> near_offsets = {{2, 0}, {0, 2}, {-2, 0}, {0, -2}, {3, 3}, {-3, 3}, {3, -3}, {-3, -3}};

bool eventually(GameClient& client, const std::function<bool()>& done, f64 timeout_s) {
    return client.wait(done, timeout_s, 20);
}

ChunkSet chunks_around(world_tile tile) {
    return chunk_square(chunk_key_of_tile(tile), 3);
}

bool start_ready(TestServer& server, std::optional<std::string> url) {
    return start_test_server(server, {}, std::move(url)) && wait_for_server_ready(server, 60);
}

void kill_now(TestServer& server) {
    EXPECT_EQ(stop_test_server(server, SIGKILL), 128 + SIGKILL);
}

std::string set_aside_lines(const TestServer& server) {
    const std::string output = server_output(server);
    std::string lines;
    std::size_t start = 0;
    while (start < output.size()) {
        std::size_t end = output.find('\n', start);
        if (end == std::string::npos) end = output.size();
        const std::string_view line(output.data() + start, end - start);
        if (line.find("; setting aside.") != std::string_view::npos) lines.append(line).append("\n");
        start = end + 1;
    }
    return lines;
}

bool join(Colony& colony, const TestServer& server, std::string_view name) {
    if (!colony.client().connect(server.port)) return false;
    const std::optional<world_tile> home = colony.client().login_and_onboard(name);
    if (!home) return false;
    colony.home = *home;
    return true;
}

bool rejoin(Colony& colony, const TestServer& server, std::string_view name) {
    colony.fresh_client();
    if (!colony.client().connect(server.port)) return false;
    const std::optional<GameLogin> login = colony.client().login(name);
    return login && login->result == LOGIN_RESULT::OK && colony.client().subscribe_and_wait(chunks_around(colony.home));
}

bool keep_working(GameClient& client) {
    return client.request(RPC_CLIENT_ID::DEBUG_SET_WORLD_CLOCK, 9.0 * 3600.0, 0.0);
}
bool keep_resting(GameClient& client) {
    return client.request(RPC_CLIENT_ID::DEBUG_SET_WORLD_CLOCK, 23.0 * 3600.0, 0.0);
}

bool settle(GameClient& client) {
    return client.query({0, 0}, {0, 0}).has_value() && client.query({0, 0}, {0, 0}).has_value();
}

void fell_trees_around(GameClient& client, world_tile centre, s64 radius) {
    for (s64 y = centre.y - radius; y <= centre.y + radius; ++y) {
        for (s64 x = centre.x - radius; x <= centre.x + radius; ++x) {
            const world_tile tile{x, y};
            client.request(RPC_CLIENT_ID::SELECT_TREE, tile,
                           make_generated_id(default_world_seed, to_underlying(BLOCK_TYPE::TREE), tile));
        }
    }
}

std::optional<PlacedBlock> first_placed(const std::string& url, u64 owner, std::string_view type) {
    const std::string row = sql_cell(url, owned_blocks_of_type(owner, type));
    if (row.empty()) return std::nullopt;
    PlacedBlock block;
    std::sscanf(row.c_str(), "%lu|%ld|%ld", &block.id, &block.tile.x, &block.tile.y);
    return block;
}

std::optional<PlacedBlock> place_near(Colony& colony, const std::string& url, RPC_CLIENT_ID request,
                                      std::string_view type, const std::vector<world_tile>& offsets) {
    for (const world_tile offset : offsets) {
        const world_tile tile{colony.home.x + offset.x, colony.home.y + offset.y};
        if (request == RPC_CLIENT_ID::SPAWN_WORKSHOP) {
            colony.client().request(request, tile, u8{1});  // woodwork
        } else {
            colony.client().request(request, tile);
        }
        settle(colony.client());
        std::optional<PlacedBlock> placed;
        const bool stored = eventually(
            colony.client(),
            [&] {
                placed = first_placed(url, colony.client().player(), type);
                return placed.has_value();
            },
            5);
        if (stored) return placed;
    }
    return std::nullopt;
}

std::optional<PlacedBlock> place_exchange(Colony& colony) {
    for (const world_tile offset : near_offsets) {
        const world_tile tile{colony.home.x + offset.x, colony.home.y + offset.y};
        colony.client().request(RPC_CLIENT_ID::SPAWN_EXCHANGE, tile);
        settle(colony.client());
        const std::optional<DebugGameStateSnapshot> seen = colony.client().query(tile, tile);
        if (seen && seen->exchange_count == 1) return PlacedBlock{seen->exchanges[0].id.value, tile};
    }
    return std::nullopt;
}

bool rest_bids(Colony& colony, const std::string& url, const PlacedBlock& exchange) {
    const u8 gold = to_underlying(ITEM_TYPE::GOLD);
    const u8 log = to_underlying(ITEM_TYPE::LOG);
    if (!colony.client().request(RPC_CLIENT_ID::EXCHANGE_DEPOSIT, exchange.tile, exchange.id, gold, s64{200}))
        return false;
    const std::string held =
        "SELECT coalesce(sum(s.count), 0) FROM item_stacks s JOIN item_slots l ON l.stack_id = "
        "s.id WHERE l.owner_kind = 5 AND s.owner_id = " +
        std::to_string(colony.client().player());
    if (!eventually(
            colony.client(), [&] { return sql_number(url, held) == 200; }, 90))
        return false;
    for (const s64 price : {s64{3}, s64{5}, s64{3}}) {
        colony.client().request(RPC_CLIENT_ID::BID_ORDER, exchange.tile, exchange.id, log, price, s64{4});
    }
    return eventually(colony.client(), [&] { return sql_number(url, "SELECT count(*) FROM bid_orders") == 3; });
}

std::optional<std::string> bid_book(GameClient& client, const PlacedBlock& exchange) {
    if (!client.request(RPC_CLIENT_ID::GET_BID_ORDERS, exchange.tile, exchange.id)) return std::nullopt;
    const std::optional<TestMessage> reply = client.wait_for(event_of(RPC_SERVER_ID::BID_ORDERS_SNAPSHOT));
    if (!reply) return std::nullopt;
    Packet packet = packet_from_bytes(*reply);
    u8 type = 0;
    u16 event = 0;
    s64 tile_x = 0;
    s64 tile_y = 0;
    u64 exchange_id = 0;
    std::vector<BidOrder> orders;
    if (!packet_read(packet, &type) || !packet_read(packet, &event) || !packet_read(packet, &tile_x) ||
        !packet_read(packet, &tile_y) || !packet_read(packet, &exchange_id) || !packet_read(packet, &orders)) {
        return std::nullopt;
    }
    std::string book;
    for (const BidOrder& order : orders) {
        book += std::to_string(order.id.value) + "|" + std::to_string(order.owner_id.value) + "|" +
                std::to_string(order.price) + "|" + std::to_string(order.volume) + "\n";
    }
    return book;
}
