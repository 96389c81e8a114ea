// The client request dispatch against a real loopback connection: every request id with its
// arguments (and trailing bytes) reaches its handler, each command's bytes in the fields they name, a short one gets
// the malformed-request ERROR and changes nothing; strangers and unknown ids are dropped; command requests queue one
// command for the sender that runs and is answered; query replies byte for byte; the reply list limit.
#include <gtest/gtest.h>

#include <enet/enet.h>
#include <boost/describe/enum_to_string.hpp>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/packet/packet.h"
#include "engine/packet/protocol.h"
#include "engine/packet/serializer.h"
#include "game/exchange/exchange.h"
#include "game/exchange/transaction.h"
#include "game/item/item_slot_storage.h"
#include "game/item/item_stack.h"
#include "game/server_limits.h"
#include "game/simulation/game_command_queue.h"
#include "game/simulation/player.h"
#include "game/simulation/player_timetable.h"
#include "game/simulation/players_table.h"
#include "game/simulation/world_clock.h"
#include "support/exchange_world.h"
#include "support/log_capture.h"
#include "support/test_client.h"
#include "support/wire_bytes.h"
#include "targets/server/adapters/network/client_budget.h"
#include "targets/server/adapters/network/login.h"
#include "targets/server/adapters/network/player_sessions.h"
#include "targets/server/adapters/network/server_send.h"
#include "targets/server/adapters/persistence/persistence_state.h"
#include "targets/server/adapters/rpc/exchange_change_projection.h"
#include "targets/server/adapters/rpc/rpc_client_ids.h"
#include "targets/server/adapters/rpc/rpc_command_results.h"
#include "targets/server/adapters/rpc/rpc_dispatch.h"
#include "targets/server/adapters/rpc/rpc_query_replies.h"
#include "targets/server/adapters/rpc/server_events.h"

namespace {

constexpr u8 rpc_type = 9;
constexpr u8 event_type = 10;
constexpr player_id sender_id{7};

std::vector<QueuedGameCommand> executed;
void keep_entry(const QueuedGameCommand& entry, const AuthoritativeCommandResult&) {
    executed.push_back(entry);
}

// The server side of one loopback connection: a host of our own, the peer the client came in on,
// whose player-id slot is filled as login fills it.
struct RpcDispatchTest : ExchangeWorldFixture {
    ENetHost* host = nullptr;
    ENetPeer* peer = nullptr;
    std::unique_ptr<TestClient> client;

    void SetUp() override {
        ExchangeWorldFixture::SetUp();
        ASSERT_EQ(enet_initialize(), 0);
        ENetAddress address{};
        enet_address_set_host_ip(&address, "127.0.0.1");
        address.port = 0;
        host = enet_host_create(&address, 4, 2, 0, 0);
        ASSERT_NE(host, nullptr);
        ENetAddress bound{};
        ASSERT_EQ(enet_socket_get_address(host->socket, &bound), 0);
        client = std::make_unique<TestClient>();
        ASSERT_TRUE(client->connect(bound.port, [&] { serve(); }));
        ASSERT_TRUE(wait_until([&] { return peer != nullptr; }, [&] { serve(); }));
        add_players({sender_id.value, 8});
        log_in(sender_id);
        executed.clear();
        set_game_command_result_consumer(keep_entry);
        // Every refused message gets its own line here, so that each one's line can be read.
        ServerLimits limits;
        limits.bound_log_interval_s = 0;
        set_server_limits(limits);
    }

    void TearDown() override {
        set_server_limits(ServerLimits{});
        reset_client_budgets();
        set_game_command_result_consumer(nullptr);
        reset_authoritative_game_commands();
        reset_server_player_sessions();
        if (peer != nullptr) clear_peer_player_id(peer);
        client.reset();
        if (host != nullptr) enet_host_destroy(host);
        ExchangeWorldFixture::TearDown();
    }

    void serve() {
        ENetEvent event;
        while (enet_host_service(host, &event, 0) > 0) {
            if (event.type == ENET_EVENT_TYPE_CONNECT) peer = event.peer;
            if (event.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(event.packet);
        }
    }

    void log_in(player_id id) {
        get_player(id)->logged_in = true;
        set_peer_player_id(peer, id);
        ASSERT_TRUE(bind_server_player_session(id, peer));
    }

    void dispatch(const std::vector<u8>& message) {
        Packet packet = packet_from_bytes(message);
        u8 type = 0;
        ASSERT_TRUE(packet_read(packet, &type));
        dispatch_rpc_client(packet, peer);
    }

    // What the client received up to now: a marker sent last arrives after everything sent before
    // it on the ordered channel, so nothing still on its way is missed.
    std::vector<TestMessage> received() {
        const std::vector<u8> marker{0xEE, 0xEE};
        Packet packet;
        pw_bytes(packet, marker.data(), 2);
        EXPECT_TRUE(server_send_packet(peer, packet));
        enet_host_flush(host);
        std::vector<TestMessage> messages;
        EXPECT_TRUE(wait_until(
            [&] {
                for (const TestMessage& message : client->inbox()) {
                    if (message == marker) return true;
                }
                return false;
            },
            [&] {
                client->poll();
                serve();
            }));
        for (const TestMessage& message : client->inbox()) {
            if (message != marker) messages.push_back(message);
        }
        client->clear_inbox();
        return messages;
    }
};

std::vector<u8> rpc_message(RPC_CLIENT_ID id, std::vector<u8> arguments) {
    WireBytes bytes;
    bytes.put<u8>(rpc_type).put<u16>(to_underlying(id));
    bytes.data.insert(bytes.data.end(), arguments.begin(), arguments.end());
    return bytes.data;
}

const std::vector<u8> malformed_rpc_error{1, 1, 9};

struct RequestCase {
    RPC_CLIENT_ID id;
    std::size_t argument_bytes;
    AuthoritativeGameCommandKind queued;  // NONE for a query or a request served elsewhere
    bool served_here;                     // the handler is this dispatcher's own (calling it is safe here)
};

using enum RPC_CLIENT_ID;
using Kind = AuthoritativeGameCommandKind;

// Argument sizes of every request; PROPOSE_PLAYER_CONTRACT with an empty terms array.
const RequestCase request_cases[] = {
    {ACCEPT_PLAYER_CONTRACT, 8, Kind::ACCEPT_PLAYER_CONTRACT, true},
    {ASK_ORDER, 41, Kind::ASK_ORDER, true},
    {BID_ORDER, 41, Kind::BID_ORDER, true},
    {BREAK_PLAYER_CONTRACT, 8, Kind::BREAK_PLAYER_CONTRACT, true},
    {CANCEL_ORDER, 33, Kind::CANCEL_ORDER, true},
    {CRAFT_ORDER, 30, Kind::ADD_CRAFT_ORDER, true},
    {DEBUG_CLEAR_WORLD, 0, Kind::NONE, false},
    {DEBUG_SET_WORLD_CLOCK, 16, Kind::NONE, false},
    {DESUBSCRIBE_FROM_EXCHANGE, 24, Kind::NONE, false},
    {EXCHANGE_DEPOSIT, 33, Kind::EXCHANGE_DEPOSIT, true},
    {EXCHANGE_WITHDRAW, 33, Kind::EXCHANGE_WITHDRAW, true},
    {GATHER, 32, Kind::GATHER_BERRY_AREA, true},
    {GET_ASK_ORDERS, 24, Kind::NONE, true},
    {GET_BID_ORDERS, 24, Kind::NONE, true},
    {GET_ECONOMY_SNAPSHOT, 0, Kind::NONE, true},
    {GET_EXCHANGE_ITEMS, 24, Kind::NONE, true},
    {GET_PLAYER_TIMETABLE, 0, Kind::NONE, true},
    {GET_TRANSACTIONS, 24, Kind::NONE, true},
    {PROPOSE_PLAYER_CONTRACT, 32, Kind::PROPOSE_PLAYER_CONTRACT, true},
    {REAP_WHEATS, 32, Kind::REAP_WHEAT_AREA, true},
    {REJECT_PLAYER_CONTRACT, 8, Kind::REJECT_PLAYER_CONTRACT, true},
    {REMOVE_CRAFT_ORDER, 32, Kind::CANCEL_CRAFT_ORDER, true},
    {SAVE_CAMERA_POSITION, 8, Kind::NONE, false},
    {SELECT_HUNT_TARGET, 8, Kind::HUNT_TARGET, true},
    {SELECT_ORE, 24, Kind::MINE_ORE_TARGET, true},
    {SELECT_TREE, 24, Kind::CUT_TREE_TARGET, true},
    {SET_PLAYER_TIMETABLE, 25, Kind::SET_PLAYER_TIMETABLE, true},
    {SPAWN_BED, 16, Kind::PLACE_BED, true},
    {SPAWN_ELF, 16, Kind::NONE, false},
    {SPAWN_ENTITY, 17, Kind::SPAWN_ENTITY, true},
    {SPAWN_EXCHANGE, 16, Kind::PLACE_EXCHANGE, true},
    {SPAWN_STOCKPILE, 32, Kind::CREATE_STOCKPILE, true},
    {SPAWN_WALL, 16, Kind::PLACE_WALL, true},
    {SPAWN_WHEATS, 32, Kind::SOW_WHEAT_AREA, true},
    {SPAWN_WORKSHOP, 17, Kind::PLACE_WORKSHOP, true},
    {SUBSCRIBE_CHUNK, 16, Kind::NONE, false},
    {SUBSCRIBE_TO_EXCHANGE, 24, Kind::NONE, false},
    {UNSUBSCRIBE_CHUNK, 16, Kind::NONE, false},
};
static_assert(std::size(request_cases) == rpc_client_id_count);

// The arguments of each command request, every field a value of its own with bytes of its own, and
// the command they must give: bytes read into the wrong field, in the wrong order or at the wrong
// width give another command.
constexpr world_tile tile_a{1001, -1002};
constexpr world_tile tile_b{-2003, 2004};
constexpr u64 id_a = 0x1122334455667788;
constexpr u64 id_b = 0x0102030405060708;
constexpr u64 id_c = 0x2132435465768798;
constexpr s64 price = 0x0A0B0C0D0E0F1011;
constexpr s64 volume = 0x1213141516171819;
constexpr s32 craft_amount = 0x01020304;
constexpr u8 item_byte = to_underlying(ITEM_TYPE::IRONOREITEM);

WireBytes tiles(std::initializer_list<world_tile> list) {
    WireBytes bytes;
    for (const world_tile tile : list) bytes.put<s64>(tile.x).put<s64>(tile.y);
    return bytes;
}

PlayerTimetable distinct_timetable() {
    PlayerTimetable timetable{.schema_version = player_timetable_schema_version};
    for (std::size_t i = 0; i < timetable.slots.size(); ++i) {
        timetable.slots[i] = static_cast<ELF_TIMETABLE_ACTIVITY>(i % 4 + 1);
    }
    return timetable;
}

using Command = AuthoritativeGameCommand;

struct CommandCase {
    RPC_CLIENT_ID id;
    std::vector<u8> arguments;
    std::function<void(const Command&)> check;
};

void expect_area(const AreaPayload& area) {
    EXPECT_EQ(area.start, tile_a);
    EXPECT_EQ(area.end, tile_b);
}
void expect_block_target(const BlockTargetPayload& target) {
    EXPECT_EQ(target.tile, tile_a);
    EXPECT_EQ(target.target_id, block_id{id_a});
}
void expect_amount(const ExchangeAmountPayload& payload) {
    EXPECT_EQ(payload.exchange_tile, tile_a);
    EXPECT_EQ(payload.exchange_id, block_id{id_a});
    EXPECT_EQ(payload.item_type, ITEM_TYPE::IRONOREITEM);
    EXPECT_EQ(payload.amount, price);
}
void expect_order(const ExchangeOrderPayload& payload) {
    EXPECT_EQ(payload.exchange_tile, tile_a);
    EXPECT_EQ(payload.exchange_id, block_id{id_a});
    EXPECT_EQ(payload.item_type, ITEM_TYPE::IRONOREITEM);
    EXPECT_EQ(payload.price, price);
    EXPECT_EQ(payload.volume, volume);
}

const std::vector<CommandCase>& command_cases() {
    const std::vector<u8> area = tiles({tile_a, tile_b}).data;
    const std::vector<u8> target = tiles({tile_a}).put<u64>(id_a).data;
    const std::vector<u8> amount = tiles({tile_a}).put<u64>(id_a).put<u8>(item_byte).put<s64>(price).data;
    const std::vector<u8> order =
        tiles({tile_a}).put<u64>(id_a).put<u8>(item_byte).put<s64>(price).put<s64>(volume).data;
    static const std::vector<CommandCase> cases{
        {ACCEPT_PLAYER_CONTRACT, WireBytes{}.put<u64>(id_a).data,
         [](const Command& c) { EXPECT_EQ(c.accept_player_contract.contract_id, player_contract_id{id_a}); }},
        {REJECT_PLAYER_CONTRACT, WireBytes{}.put<u64>(id_a).data,
         [](const Command& c) { EXPECT_EQ(c.reject_player_contract.contract_id, player_contract_id{id_a}); }},
        {BREAK_PLAYER_CONTRACT, WireBytes{}.put<u64>(id_a).data,
         [](const Command& c) { EXPECT_EQ(c.break_player_contract.contract_id, player_contract_id{id_a}); }},
        {PROPOSE_PLAYER_CONTRACT, WireBytes{}.put<u64>(id_a).put<u64>(id_b).put<s64>(0).put<u64>(id_c).data,
         [](const Command& c) {
             EXPECT_EQ(c.propose_player_contract.liege_id, player_id{id_a});
             EXPECT_EQ(c.propose_player_contract.vassal_id, player_id{id_b});
             EXPECT_EQ(c.propose_player_contract.term_count, 0);
             EXPECT_EQ(c.propose_player_contract.supersedes_contract_id, player_contract_id{id_c});
         }},
        {ASK_ORDER, order, [](const Command& c) { expect_order(c.ask_order); }},
        {BID_ORDER, order, [](const Command& c) { expect_order(c.bid_order); }},
        {CANCEL_ORDER, tiles({tile_a}).put<u64>(id_a).put<u8>(to_underlying(ORDER_TYPE::BIDORDER)).put<u64>(id_b).data,
         [](const Command& c) {
             EXPECT_EQ(c.cancel_order.exchange_tile, tile_a);
             EXPECT_EQ(c.cancel_order.exchange_id, block_id{id_a});
             EXPECT_EQ(c.cancel_order.order_kind, ORDER_TYPE::BIDORDER);
             EXPECT_EQ(c.cancel_order.order_id, id_b);
         }},
        {EXCHANGE_DEPOSIT, amount, [](const Command& c) { expect_amount(c.exchange_deposit); }},
        {EXCHANGE_WITHDRAW, amount, [](const Command& c) { expect_amount(c.exchange_withdraw); }},
        {CRAFT_ORDER,
         WireBytes{}
             .put<u64>(id_a)
             .put<s64>(tile_a.x)
             .put<s64>(tile_a.y)
             .put<u8>(to_underlying(CRAFT_ORDER_TYPE::INFINITE))
             .put<u8>(to_underlying(ITEM_TYPE::FLOUR))
             .put<s32>(craft_amount)
             .data,
         [](const Command& c) {
             EXPECT_EQ(c.add_craft_order.workshop_id, block_id{id_a});
             EXPECT_EQ(c.add_craft_order.workshop_tile, tile_a);
             EXPECT_EQ(c.add_craft_order.order_type, CRAFT_ORDER_TYPE::INFINITE);
             EXPECT_EQ(c.add_craft_order.item_type, ITEM_TYPE::FLOUR);
             EXPECT_EQ(c.add_craft_order.amount, craft_amount);
         }},
        {REMOVE_CRAFT_ORDER, WireBytes{}.put<u64>(id_a).put<s64>(tile_a.x).put<s64>(tile_a.y).put<u64>(id_b).data,
         [](const Command& c) {
             EXPECT_EQ(c.cancel_craft_order.workshop_id, block_id{id_a});
             EXPECT_EQ(c.cancel_craft_order.workshop_tile, tile_a);
             EXPECT_EQ(c.cancel_craft_order.craft_order_id, craftorder_id{id_b});
         }},
        {GATHER, area, [](const Command& c) { expect_area(c.gather_berry_area); }},
        {REAP_WHEATS, area, [](const Command& c) { expect_area(c.reap_wheat_area); }},
        {SPAWN_WHEATS, area, [](const Command& c) { expect_area(c.sow_wheat_area); }},
        {SPAWN_STOCKPILE, area, [](const Command& c) { expect_area(c.create_stockpile); }},
        {SELECT_ORE, target, [](const Command& c) { expect_block_target(c.mine_ore_target); }},
        {SELECT_TREE, target, [](const Command& c) { expect_block_target(c.cut_tree_target); }},
        {SELECT_HUNT_TARGET, WireBytes{}.put<u64>(id_a).data,
         [](const Command& c) { EXPECT_EQ(c.hunt_target.target_id, entity_id{id_a}); }},
        {SET_PLAYER_TIMETABLE, WireBytes{}.put(distinct_timetable()).data,
         [](const Command& c) { EXPECT_EQ(c.set_player_timetable.timetable, distinct_timetable()); }},
        {SPAWN_BED, tiles({tile_a}).data, [](const Command& c) { EXPECT_EQ(c.place_bed.tile, tile_a); }},
        {SPAWN_WALL, tiles({tile_a}).data, [](const Command& c) { EXPECT_EQ(c.place_wall.tile, tile_a); }},
        {SPAWN_EXCHANGE, tiles({tile_a}).data, [](const Command& c) { EXPECT_EQ(c.place_exchange.tile, tile_a); }},
        {SPAWN_WORKSHOP, tiles({tile_a}).put<u8>(to_underlying(WORKSHOP_TYPE::BAKERY)).data,
         [](const Command& c) {
             EXPECT_EQ(c.place_workshop.tile, tile_a);
             EXPECT_EQ(c.place_workshop.workshop_type, WORKSHOP_TYPE::BAKERY);
         }},
        {SPAWN_ENTITY, WireBytes{}.put<u8>(to_underlying(ENTITY_TYPE::PIG)).put<s64>(tile_a.x).put<s64>(tile_a.y).data,
         [](const Command& c) {
             EXPECT_EQ(c.spawn_entity.entity_type, ENTITY_TYPE::PIG);
             EXPECT_EQ(c.spawn_entity.tile, tile_a);
         }},
    };
    return cases;
}

const CommandCase* command_case_of(RPC_CLIENT_ID id) {
    for (const CommandCase& command : command_cases()) {
        if (command.id == id) return &command;
    }
    return nullptr;
}

s64 refusal_lines(const LogCapture& log, std::string_view why) {
    return std::ranges::count_if(log.lines(), [&](const std::string& line) {
        return line.find("sent a refused message " + std::string(why)) != std::string::npos;
    });
}

TEST_F(RpcDispatchTest, EveryRequestReadsItsArgumentsAndAShortOneIsReportedWithoutEffect) {
    for (const RequestCase& request : request_cases) {
        SCOPED_TRACE(boost::describe::enum_to_string(request.id, "?"));
        if (request.argument_bytes > 0) {
            LogCapture log;
            dispatch(rpc_message(request.id, std::vector<u8>(request.argument_bytes - 1, 0)));
            EXPECT_EQ(queued_authoritative_game_command_count(), 0);
            EXPECT_EQ(received(), std::vector<TestMessage>{malformed_rpc_error});
            EXPECT_EQ(refusal_lines(log, "(malformed, type RPC)"), 1);
            EXPECT_EQ(log.lines().size(), 1u);
        }
        if (!request.served_here) continue;
        // Well formed, with four bytes more than the request needs, which are ignored.
        const CommandCase* command = command_case_of(request.id);
        ASSERT_EQ(command != nullptr, request.queued != Kind::NONE);
        std::vector<u8> arguments = command != nullptr ? command->arguments : std::vector<u8>(request.argument_bytes);
        ASSERT_EQ(arguments.size(), request.argument_bytes);
        arguments.insert(arguments.end(), 4, 0xA5);
        dispatch(rpc_message(request.id, arguments));
        EXPECT_EQ(queued_authoritative_game_command_count(), request.queued == Kind::NONE ? 0 : 1);
        drain_authoritative_game_commands();
        if (request.queued != Kind::NONE) {
            ASSERT_EQ(executed.size(), 1u);
            EXPECT_EQ(executed[0].command.kind, request.queued);
            EXPECT_EQ(executed[0].player_id, sender_id);
            command->check(executed[0].command);
        }
        for (const TestMessage& message : received()) EXPECT_NE(message, malformed_rpc_error);
        executed.clear();
    }
}

TEST_F(RpcDispatchTest, AMessageTooShortForItsIdIsReportedWhoeverSentIt) {
    for (bool logged_in : {true, false}) {
        if (!logged_in) clear_peer_player_id(peer);
        LogCapture log;
        dispatch({rpc_type});
        dispatch({rpc_type, 1});
        EXPECT_EQ(received(), (std::vector<TestMessage>{malformed_rpc_error, malformed_rpc_error}));
        EXPECT_EQ(log.lines().size(), 2u);
    }
}

TEST_F(RpcDispatchTest, TermCountsOutsideTheLimitOrMissingTermsAreMalformed) {
    for (s64 count : {s64{4097}, s64{-1}, s64{2}}) {
        WireBytes arguments;
        arguments.put<u64>(sender_id.value).put<u64>(8).put<s64>(count).zeros(288).put<u64>(0);
        dispatch(rpc_message(PROPOSE_PLAYER_CONTRACT, arguments.data));
        EXPECT_EQ(queued_authoritative_game_command_count(), 0) << count;
        EXPECT_EQ(received(), std::vector<TestMessage>{malformed_rpc_error}) << count;
    }
}

TEST_F(RpcDispatchTest, StrangersAreDroppedBeforeTheirIdIsRead) {
    const std::vector<u8> wall = rpc_message(SPAWN_WALL, std::vector<u8>(16, 0));
    // Never logged in; logged in on this peer but since logged out; bound to another peer.
    auto never = [&] { clear_peer_player_id(peer); };
    auto logged_out = [&] { get_player(sender_id)->logged_in = false; };
    auto elsewhere = [&] { unbind_server_player_session(sender_id, nullptr); };
    for (const auto& make_stranger :
         {std::function<void()>(never), std::function<void()>(logged_out), std::function<void()>(elsewhere)}) {
        log_in(sender_id);
        make_stranger();
        LogCapture log;
        dispatch(wall);
        dispatch(rpc_message(SPAWN_WALL, {1}));  // too short, and still only dropped
        EXPECT_EQ(queued_authoritative_game_command_count(), 0);
        EXPECT_TRUE(received().empty());
        EXPECT_EQ(refusal_lines(log, "(unauthenticated, type RPC)"), 2);
        EXPECT_EQ(log.lines().size(), 2u);
    }
}

TEST_F(RpcDispatchTest, UnknownIdsFromAPlayerAreIgnoredWithoutAWord) {
    LogCapture log;
    for (u16 id : {u16{0}, u16{39}, u16{65535}}) dispatch(WireBytes{}.put<u8>(rpc_type).put<u16>(id).data);
    EXPECT_TRUE(received().empty());
    EXPECT_TRUE(log.lines().empty());
}

PlayerTimetableSnapshot snapshot_now(const Player* player) {
    return player_timetable_snapshot(player, server_world_clock_time());
}

TEST_F(RpcDispatchTest, ATimetableRequestRunsAsTheSendersCommandAndIsAnswered) {
    install_game_command_result_consumer();
    Player* player = get_player(sender_id);
    PlayerTimetable timetable = default_player_timetable();
    timetable.slots[3] = timetable.slots[3] == ELF_TIMETABLE_ACTIVITY::WORK ? ELF_TIMETABLE_ACTIVITY::SLEEP
                                                                            : ELF_TIMETABLE_ACTIVITY::WORK;

    PlayerTimetable invalid = timetable;
    invalid.schema_version = 2;
    WireBytes refused;
    refused.put(invalid);
    dispatch(rpc_message(SET_PLAYER_TIMETABLE, refused.data));
    drain_authoritative_game_commands();
    EXPECT_EQ(received(), std::vector<TestMessage>{bytes_of(pack_rpc_player_timetable_update_result(
                              PLAYER_TIMETABLE_UPDATE_RESULT::INVALID_TIMETABLE, 1))});

    WireBytes accepted;
    accepted.put(timetable);
    dispatch(rpc_message(SET_PLAYER_TIMETABLE, accepted.data));
    EXPECT_EQ(queued_authoritative_game_command_count(), 1);
    drain_authoritative_game_commands();
    EXPECT_EQ(player->timetable, timetable);
    EXPECT_EQ(player->timetable_revision, 2u);
    EXPECT_EQ(received(), (std::vector<TestMessage>{
                              bytes_of(pack_rpc_player_timetable_update_result(PLAYER_TIMETABLE_UPDATE_RESULT::OK, 2)),
                              bytes_of(pack_rpc_player_timetable_snapshot(snapshot_now(player)))}));
}

TEST_F(RpcDispatchTest, AnExchangeCommandIsAnsweredWithTheExecutorsResult) {
    install_game_command_result_consumer();
    WireBytes arguments;
    arguments.put<s64>(exchange_tile.x).put<s64>(exchange_tile.y).put<u64>(exchange->id.value).put<u8>(0).put<s64>(5);
    dispatch(rpc_message(EXCHANGE_DEPOSIT, arguments.data));
    drain_authoritative_game_commands();
    EXCHANGE_ACTION_RESULT result = last_authoritative_command_result().exchange_result;
    EXPECT_NE(result, EXCHANGE_ACTION_RESULT::OK);
    EXPECT_EQ(received(),
              std::vector<TestMessage>{bytes_of(pack_rpc_exchange_action_result(exchange_tile, exchange->id, result))});
}

// Once per player per interval, however many come: a client may send a frame's budget of them.
TEST_F(RpcDispatchTest, ARefusedContractCommandIsOnlyLoggedAndOnlyOncePerInterval) {
    set_server_limits(ServerLimits{});
    install_game_command_result_consumer();
    for (const RPC_CLIENT_ID id : {ACCEPT_PLAYER_CONTRACT, REJECT_PLAYER_CONTRACT, BREAK_PLAYER_CONTRACT}) {
        for (u64 contract = 99; contract < 120; ++contract)
            dispatch(rpc_message(id, WireBytes{}.put<u64>(contract).data));
    }
    LogCapture log;
    drain_authoritative_game_commands();
    EXPECT_EQ(log.lines(), std::vector<std::string>{"[Warning] [Network] Rejected player contract accept actor=7 "
                                                    "contract=99; 1 refused since the last line\n"});
    EXPECT_TRUE(received().empty());
}

std::vector<u8> exchange_query(RPC_CLIENT_ID id, world_tile tile, block_id exchange) {
    return rpc_message(id, WireBytes{}.put<s64>(tile.x).put<s64>(tile.y).put<u64>(exchange.value).data);
}

TEST_F(RpcDispatchTest, AnExchangeQueryIsAnsweredWithTheTileAsSentOrNotAtAll) {
    const world_tile same_chunk{exchange_tile.x + 1, exchange_tile.y};
    const world_tile other_chunk{exchange_tile.x + 1000, exchange_tile.y};
    dispatch(exchange_query(GET_ASK_ORDERS, same_chunk, exchange->id));
    dispatch(exchange_query(GET_ASK_ORDERS, other_chunk, exchange->id));
    dispatch(exchange_query(GET_ASK_ORDERS, exchange_tile, block_id{exchange->id.value + 1}));
    WireBytes reply;
    reply.put<u8>(event_type).put<u16>(1).put<s64>(same_chunk.x).put<s64>(same_chunk.y).put<u64>(exchange->id.value);
    reply.put<s64>(0);
    EXPECT_EQ(received(), std::vector<TestMessage>{reply.data});
}

TEST_F(RpcDispatchTest, AnExchangeItemsReplyHoldsOnlyTheSendersStacksEachWithItsSlot) {
    give(sender_id, ITEM_TYPE::BERRY, 5);
    give(player_id{8}, ITEM_TYPE::LOG, 3);
    give(sender_id, ITEM_TYPE::GOLD, 40);
    dispatch(exchange_query(GET_EXCHANGE_ITEMS, exchange_tile, exchange->id));
    std::vector<ItemStack> stacks;
    std::vector<ItemSlot> slots;
    for (const ItemSlot& slot : exchange->item_slots.slots) {
        const ItemStack* stack = slot_get_stack(&slot);
        if (stack == nullptr || stack->owner_id != sender_id) continue;
        stacks.push_back(*stack);
        slots.push_back(slot);
    }
    ASSERT_EQ(stacks.size(), 2u);
    EXPECT_EQ(received(), std::vector<TestMessage>{
                              bytes_of(pack_rpc_exchange_items_snapshot(exchange_tile, exchange->id, stacks, slots))});
}

TEST_F(RpcDispatchTest, AnOrdersReplyKeepsTheBestPricedOrdersWithinTheListLimit) {
    // Resting orders as the table holds them; the query reads the table alone.
    const s64 total = rpc_reply_list_limit + 3;
    for (s64 i = 0; i < total; ++i) {
        auto order = std::make_unique<BidOrder>();
        order->id = bid_order_id{static_cast<u64>(i + 1)};
        order->owner_id = player_id{8};
        order->item_type = ITEM_TYPE::BERRY;
        order->price = 10 + i;  // the three cheapest bids, 10 to 12, do not fit
        order->volume = 1;
        exchange->bid_orders.emplace(order->id, std::move(order));
    }
    dispatch(exchange_query(GET_BID_ORDERS, exchange_tile, exchange->id));
    std::vector<TestMessage> replies = received();
    exchange->bid_orders.clear();
    ASSERT_EQ(replies.size(), 1u);
    Packet packet = packet_from_bytes(replies[0]);
    u8 type = 0;
    u16 id = 0;
    world_tile tile;
    u64 exchange_id = 0;
    std::vector<BidOrder> orders;
    packet_read(packet, &type);
    packet_read(packet, &id);
    packet_read(packet, &tile.x);
    packet_read(packet, &tile.y);
    packet_read(packet, &exchange_id);
    ASSERT_TRUE(packet_read(packet, &orders));
    ASSERT_EQ(static_cast<s64>(orders.size()), rpc_reply_list_limit);
    EXPECT_EQ(std::ranges::min(orders, {}, &BidOrder::price).price, 13);
}

Transaction fill(ITEM_TYPE kind, u64 id) {
    Transaction transaction;
    transaction.id = transaction_id{id};
    transaction.item_type = kind;
    transaction.price = 2;
    transaction.volume = 1;
    return transaction;
}

TEST_F(RpcDispatchTest, ATransactionsReplyHoldsTheLatestSixteenFillsOfEachKindOldestFirst) {
    std::vector<Transaction> expected;
    for (u64 i = 1; i <= 3; ++i) {
        exchange->books.berry.fillbook.push_back(fill(ITEM_TYPE::BERRY, i));
        expected.push_back(exchange->books.berry.fillbook.back());
    }
    for (u64 i = 1; i <= 40; ++i) exchange->books.log.fillbook.push_back(fill(ITEM_TYPE::LOG, 100 + i));
    expected.insert(expected.end(), exchange->books.log.fillbook.end() - 16, exchange->books.log.fillbook.end());
    dispatch(exchange_query(GET_TRANSACTIONS, exchange_tile, exchange->id));
    std::vector<TestMessage> replies = received();
    exchange->books.berry.fillbook.clear();
    exchange->books.log.fillbook.clear();
    EXPECT_EQ(replies, std::vector<TestMessage>{
                           bytes_of(pack_rpc_transactions_snapshot(exchange_tile, exchange->id, expected))});
}

TEST_F(RpcDispatchTest, AChangeOfAPlayersGoodsSendsTheNewSnapshotAndMarksTheStacks) {
    give(sender_id, ITEM_TYPE::BERRY, 5);
    const ItemStack* stack = slot_get_stack(&exchange->item_slots.slots.back());
    ASSERT_NE(stack, nullptr);
    project_server_exchange_change({CommittedWorldObjectKind::EXCHANGE_ASSETS, CommittedWorldOperation::UPDATE,
                                    sender_id.value, 1, exchange->id.value});
    EXPECT_TRUE(item_persistence_is_dirty(stack->id));
    std::vector<TestMessage> replies = received();
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0],
              bytes_of(pack_rpc_exchange_items_snapshot(exchange_tile, exchange->id, std::vector<ItemStack>{*stack},
                                                        std::vector<ItemSlot>{exchange->item_slots.slots.back()})));

    LogCapture log;
    project_server_exchange_change({CommittedWorldObjectKind::EXCHANGE_ASSETS, CommittedWorldOperation::UPDATE,
                                    sender_id.value, 1, exchange->id.value + 50});
    EXPECT_EQ(log.lines().size(), 1u);
    EXPECT_TRUE(received().empty());
}

}  // namespace
