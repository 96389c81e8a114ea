// The server events' bytes: the RPC_EVENT byte, the event's id, then the arguments in their wire
// forms, fixed-size values as their bytes, lists counted, contracts as their raw images.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/packet/serializer.h"
#include "game/economy/player_contract.h"
#include "game/exchange/ask_order.h"
#include "game/exchange/exchange_action_result.h"
#include "game/exchange/transaction.h"
#include "game/item/item_slot.h"
#include "game/item/item_stack.h"
#include "game/simulation/player_timetable.h"
#include "targets/server/adapters/rpc/server_events.h"
#include "tests/support/wire_bytes.h"

namespace {

WireBytes header(RPC_SERVER_ID id) {
    WireBytes bytes;
    bytes.put<u8>(10).put<u16>(to_underlying(id));
    return bytes;
}

WireBytes exchange_header(RPC_SERVER_ID id) {
    WireBytes bytes = header(id);
    bytes.put<s64>(-3).put<s64>(40).put<u64>(77);
    return bytes;
}

constexpr world_tile exchange_tile{-3, 40};
constexpr block_id exchange_id{77};

struct EventCase {
    std::string name;
    Packet packet;
    std::vector<u8> expected;
};

std::vector<EventCase> fixed_size_events() {
    std::vector<EventCase> cases;
    cases.push_back(
        {"player login", pack_rpc_player_login(player_id{7}), {0x0A, 0x0A, 0x00, 0x07, 0, 0, 0, 0, 0, 0, 0}});
    cases.push_back({"player logout", pack_rpc_player_logout(player_id{0x0102030405060708}),
                     header(RPC_SERVER_ID::PLAYER_LOGOUT).put<u64>(0x0102030405060708).data});
    cases.push_back({"world clock", pack_rpc_world_clock_snapshot(86400.5, 2.0),
                     header(RPC_SERVER_ID::WORLD_CLOCK_SNAPSHOT).put<f64>(86400.5).put<f64>(2.0).data});
    cases.push_back({"camera", pack_rpc_camera_position_snapshot(vec2{48.0f, -16.5f}),
                     header(RPC_SERVER_ID::CAMERA_POSITION_SNAPSHOT).put<f32>(48.0f).put<f32>(-16.5f).data});
    cases.push_back({"chunk ready", pack_rpc_chunk_ready(chunk_key{-1, 5}, chunk_group_id{3}, player_id{9}),
                     header(RPC_SERVER_ID::CHUNK_READY).put<s64>(-1).put<s64>(5).put<u64>(3).put<u64>(9).data});
    cases.push_back({"exchange action result",
                     pack_rpc_exchange_action_result(exchange_tile, exchange_id, EXCHANGE_ACTION_RESULT::TASK_CREATED),
                     exchange_header(RPC_SERVER_ID::EXCHANGE_ACTION_RESULT).put<u8>(5).data});
    cases.push_back({"timetable update result",
                     pack_rpc_player_timetable_update_result(PLAYER_TIMETABLE_UPDATE_RESULT::PERSISTENCE_FAILED, 12),
                     header(RPC_SERVER_ID::PLAYER_TIMETABLE_UPDATE_RESULT).put<u8>(4).put<u64>(12).data});
    PlayerTimetableSnapshot snapshot;
    snapshot.timetable.schema_version = 1;
    snapshot.timetable.slots.fill(ELF_TIMETABLE_ACTIVITY::SLEEP);
    snapshot.game_day = 4;
    snapshot.hour = 13;
    snapshot.current_activity = ELF_TIMETABLE_ACTIVITY::SLEEP;
    snapshot.revision = 6;
    WireBytes timetable = header(RPC_SERVER_ID::PLAYER_TIMETABLE_SNAPSHOT);
    timetable.put<u8>(1);
    for (int hour = 0; hour < 24; ++hour) timetable.put(ELF_TIMETABLE_ACTIVITY::SLEEP);
    timetable.put<s64>(4).put<s32>(13).put(ELF_TIMETABLE_ACTIVITY::SLEEP).put<u64>(6);
    cases.push_back({"timetable snapshot", pack_rpc_player_timetable_snapshot(snapshot), timetable.data});
    return cases;
}

TEST(ServerEventsTest, FixedSizeEventsAreTheirHeaderAndTheirArgumentsBytes) {
    for (EventCase& event : fixed_size_events()) {
        EXPECT_EQ(bytes_of(event.packet), event.expected) << event.name;
    }
    EXPECT_EQ(bytes_of(pack_rpc_world_clock_snapshot(0, 0)).size(), 19u);
    EXPECT_EQ(bytes_of(pack_rpc_player_timetable_snapshot({})).size(), 3u + 46u);
}

TEST(ServerEventsTest, EmptyListsAreACountOfZero) {
    EXPECT_EQ(bytes_of(pack_rpc_ask_orders_snapshot(exchange_tile, exchange_id, {})),
              exchange_header(RPC_SERVER_ID::ASK_ORDERS_SNAPSHOT).put<s64>(0).data);
    EXPECT_EQ(bytes_of(pack_rpc_transactions_snapshot(exchange_tile, exchange_id, {})),
              exchange_header(RPC_SERVER_ID::TRANSACTIONS_SNAPSHOT).put<s64>(0).data);
    EXPECT_EQ(bytes_of(pack_rpc_exchange_items_snapshot(exchange_tile, exchange_id, {}, {})),
              exchange_header(RPC_SERVER_ID::EXCHANGE_ITEMS_SNAPSHOT).put<s64>(0).put<s64>(0).data);
    EXPECT_EQ(bytes_of(pack_rpc_player_contract_snapshot({})),
              header(RPC_SERVER_ID::PLAYER_CONTRACT_SNAPSHOT).put<s64>(0).data);
}

// Record lists carry each element in its record layout, the two lists of the items snapshot one
// after the other.
TEST(ServerEventsTest, RecordListsCarryEachElementInItsRecordForm) {
    std::vector<AskOrder> orders(2);
    orders[0].id = ask_order_id{5};
    orders[0].price = 30;
    orders[1].id = ask_order_id{6};
    orders[1].volume = 4;
    WireBytes asks = exchange_header(RPC_SERVER_ID::ASK_ORDERS_SNAPSHOT);
    asks.put<s64>(2);
    for (const AskOrder& order : orders) {
        std::vector<u8> element = wire_of(order);
        asks.data.insert(asks.data.end(), element.begin(), element.end());
    }
    EXPECT_EQ(bytes_of(pack_rpc_ask_orders_snapshot(exchange_tile, exchange_id, orders)), asks.data);

    std::vector<ItemStack> stacks(1);
    stacks[0].id = item_id{11};
    stacks[0].count = 3;
    std::vector<ItemSlot> slots(1);
    slots[0].stack_id = item_id{11};
    WireBytes items = exchange_header(RPC_SERVER_ID::EXCHANGE_ITEMS_SNAPSHOT);
    items.put<s64>(1);
    std::vector<u8> stack = wire_of(stacks[0]);
    items.data.insert(items.data.end(), stack.begin(), stack.end());
    items.put<s64>(1);
    std::vector<u8> slot = wire_of(slots[0]);
    items.data.insert(items.data.end(), slot.begin(), slot.end());
    EXPECT_EQ(bytes_of(pack_rpc_exchange_items_snapshot(exchange_tile, exchange_id, stacks, slots)), items.data);
}

// A contract travels as its whole 4664-byte image, in a list as in the upsert.
TEST(ServerEventsTest, ContractsTravelAsTheirRawImages) {
    std::vector<PlayerContract> contracts(2);
    contracts[0].id = player_contract_id{1};
    contracts[0].liege_id = player_id{2};
    contracts[1].id = player_contract_id{3};
    contracts[1].term_count = 1;
    contracts[1].terms[0].value_a = -9;

    std::vector<u8> snapshot = bytes_of(pack_rpc_player_contract_snapshot(contracts));
    ASSERT_EQ(snapshot.size(), 3u + 8u + 4664u * 2u);
    EXPECT_EQ(std::memcmp(snapshot.data() + 11, contracts.data(), 4664u * 2u), 0);

    std::vector<u8> upsert = bytes_of(pack_rpc_player_contract_upsert(contracts[1]));
    ASSERT_EQ(upsert.size(), 3u + 4664u);
    EXPECT_EQ(header(RPC_SERVER_ID::PLAYER_CONTRACT_UPSERT).data, std::vector<u8>(upsert.begin(), upsert.begin() + 3));
    EXPECT_EQ(std::memcmp(upsert.data() + 3, &contracts[1], 4664u), 0);
}

}  // namespace
