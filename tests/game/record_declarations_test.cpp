#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "game/economy/economic_production_event.h"
#include "game/economy/player_contract.h"
#include "game/exchange/order_kinds.h"
#include "game/object/member_filter.h"
#include "game/object/object_kinds.h"
#include "game/simulation/player_timetable.h"
#include "game/task/task_kinds.h"
#include "game/transport/debug_game_state_snapshot.h"

namespace {

// The keys a record's JSON carries (its class-default-object file, the stored JSON of a kind): the
// members the filter keeps, an embedded base flattened in place.
void append_json_keys(const TypeInfo& type, std::vector<std::string>& keys) {
    for (const MemberInfo& member : type.members) {
        if (member.flags & MEMBER_USING) {
            append_json_keys(*member.type, keys);
        } else if (!member_json_ignored(&member)) {
            keys.emplace_back(member.name);
        }
    }
}

template <class T>
std::vector<std::string> json_keys() {
    std::vector<std::string> keys;
    append_json_keys(type_info_of<T>(), keys);
    return keys;
}

using Keys = std::vector<std::string>;

Keys task_keys(std::initializer_list<const char*> own) {
    Keys keys{"id", "owner_id", "parent_id", "assigned_elf_id", "state", "children", "location"};
    keys.insert(keys.end(), own.begin(), own.end());
    return keys;
}

Keys order_keys(std::initializer_list<const char*> own) {
    Keys keys{"owner_id", "price", "volume", "time"};
    keys.insert(keys.end(), own.begin(), own.end());
    return keys;
}

template <class T>
bool all_zero_bytes(const T& value) {
    static const std::array<unsigned char, sizeof(T)> zeros{};
    return std::memcmp(&value, zeros.data(), sizeof(T)) == 0;
}

}  // namespace

// A kind's constructor must name its own record, or the wire byte, the stored kind and the
// template slot would all be another kind's.
TEST(RecordDeclarations, EveryKindsDefaultsNameItsOwnRecord) {
    for_each_kind(TaskKinds{}, []<class K>(Tag<K>) {
        const K task;
        SCOPED_TRACE(type_info_of<K>().name);
        EXPECT_EQ(task.object_type, OBJECT_TYPE::TASK);
        EXPECT_EQ(type_from_task_type(task.task_type), &type_info_of<K>());
    });
    for_each_kind(OrderKinds{}, []<class K>(Tag<K>) {
        const K order;
        SCOPED_TRACE(type_info_of<K>().name);
        EXPECT_EQ(order.object_type, OBJECT_TYPE::ORDER);
        EXPECT_EQ(type_from_order_type(order.order_type), &type_info_of<K>());
    });
    for_each_kind(ObjectKinds{}, []<class K>(Tag<K>) {
        const K object;
        EXPECT_EQ(type_from_object_type(object.object_type), &type_info_of<K>()) << type_info_of<K>().name;
    });
    EXPECT_EQ(Task{}.task_type, TASK_TYPE::NONE);
    EXPECT_EQ(Order{}.order_type, ORDER_TYPE::NONE);
}

TEST(RecordDeclarations, DefaultsOfTheHeaderAndTheKinds) {
    const Task header;
    EXPECT_EQ(header.state, TASK_STATE::NONE);
    EXPECT_EQ(header.revision, 0u);  // a new task gets 1 when its header is filled in
    EXPECT_TRUE(header.children.empty());
    EXPECT_EQ(header.next_assignment_attempt_time, 0.0);
    EXPECT_EQ(header.assignment_retries.back().elf_id, entity_id{});

    const TaskToolSpec woodcut = WoodCutTask{}.tool;
    EXPECT_EQ(woodcut.action, TOOL_ACTION::WOODCUTTING);
    EXPECT_EQ(woodcut.requirement, TASK_TOOL_REQUIREMENT::OPTIONAL);
    EXPECT_EQ(woodcut.minimum_power, 0);
    const TaskToolSpec mine = MineOreTask{}.tool;
    EXPECT_EQ(mine.action, TOOL_ACTION::MINING);
    EXPECT_EQ(mine.requirement, TASK_TOOL_REQUIREMENT::OPTIONAL);
    for (const TaskToolSpec& none : {HuntTask{}.tool, BuildTask{}.tool, SleepTask{}.tool}) {
        EXPECT_EQ(none.action, TOOL_ACTION::NONE);
        EXPECT_EQ(none.requirement, TASK_TOOL_REQUIREMENT::NONE);
    }
    EXPECT_EQ(StockpileHaulTask{}.haul_state, HAUL_STATE::START);

    EXPECT_EQ(CraftOrder{}.revision, 1u);
    EXPECT_EQ(Stockpile{}.revision, 0u);
    const Player player;
    EXPECT_EQ(player.timetable_revision, 1u);
    EXPECT_EQ(player.timetable.schema_version, 0);  // not valid until the player is given one
    EXPECT_EQ(player.task_manager, nullptr);
    EXPECT_EQ(Transaction{}.game_created, -1.0);
    EXPECT_EQ(EconomicProductionEvent{}.game_created, -1.0);
    EXPECT_EQ(EconomicProductionEvent{}.id, economic_event_id{});
}

// The notes decide what a template file and a stored kind may set; runtime state never appears.
TEST(RecordDeclarations, JsonCarriesExactlyTheStoredMembers) {
    EXPECT_EQ(json_keys<Task>(), task_keys({}));
    EXPECT_EQ(json_keys<WalkTask>(), task_keys({}));
    EXPECT_EQ(json_keys<BuildTask>(), task_keys({"blockid"}));
    EXPECT_EQ(json_keys<BuildsiteHaulTask>(), task_keys({"blockid"}));
    EXPECT_EQ(json_keys<CraftHaulTask>(), task_keys({"workshopid", "itemamount"}));
    EXPECT_EQ(json_keys<CraftTask>(), task_keys({"workshopid", "craftorderid"}));
    EXPECT_EQ(json_keys<ExchangeDepositTask>(),
              task_keys({"haul_state", "itemid", "exchangeid", "item_type_name", "amount"}));
    EXPECT_EQ(json_keys<ExchangeWithdrawTask>(), task_keys({"exchangeid", "item_type_name", "amount"}));
    EXPECT_EQ(json_keys<GatherTask>(), task_keys({"bushid"}));
    EXPECT_EQ(json_keys<HuntTask>(), task_keys({"target"}));
    EXPECT_EQ(json_keys<ReapTask>(), task_keys({"wheatid"}));
    EXPECT_EQ(json_keys<SowTask>(), task_keys({"wheatid"}));
    EXPECT_EQ(json_keys<StockpileHaulTask>(), task_keys({"stockpileid"}));
    EXPECT_EQ(json_keys<WoodCutTask>(), task_keys({"treeid"}));
    EXPECT_EQ(json_keys<MineOreTask>(), task_keys({"oreid"}));
    EXPECT_EQ(json_keys<EatTask>(), task_keys({"target_elf_id"}));
    EXPECT_EQ(json_keys<SleepTask>(), task_keys({"bedid", "target_elf_id"}));

    EXPECT_EQ(json_keys<Order>(), order_keys({}));
    EXPECT_EQ(json_keys<AskOrder>(), order_keys({"id", "limitlevel", "previous", "next"}));
    EXPECT_EQ(json_keys<BidOrder>(), order_keys({"id", "limitlevel", "previous", "next"}));

    EXPECT_EQ(json_keys<CraftOrder>(), (Keys{"id", "state", "type", "amount"}));
    EXPECT_EQ(json_keys<Player>(), (Keys{"id", "colour", "selected_korbu", "username", "logged_in"}));
    EXPECT_EQ(json_keys<Stockpile>(),
              (Keys{"id", "owner_id", "start", "end", "current", "capacity", "revision", "item_slots"}));
    EXPECT_EQ(json_keys<Transaction>(),
              (Keys{"id", "buyer_id", "seller_id", "price", "volume", "time", "game_created"}));
}

// The images travel whole, so what a default leaves in them is what an unfilled entry sends.
TEST(RecordDeclarations, PlainImagesStartAllZero) {
    EXPECT_TRUE(all_zero_bytes(PlayerTimetable{}));
    EXPECT_TRUE(all_zero_bytes(PlayerContractTerm{}));
    EXPECT_TRUE(all_zero_bytes(PlayerContract{}));
    EXPECT_TRUE(all_zero_bytes(DebugGameStateSnapshot{}));
    EXPECT_EQ(offsetof(PlayerContract, terms), 56u);
    EXPECT_EQ(offsetof(DebugGameStateSnapshot, exchanges), 4896u);
}

TEST(RecordDeclarations, DefaultTimetableFollowsTheDay) {
    const PlayerTimetable timetable = default_player_timetable();
    EXPECT_EQ(timetable.schema_version, 1);
    using enum ELF_TIMETABLE_ACTIVITY;
    const struct {
        s32 first_hour, last_hour;
        ELF_TIMETABLE_ACTIVITY activity;
    } spans[] = {{0, 5, SLEEP}, {6, 11, WORK},       {12, 12, EAT},  {13, 17, WORK},
                 {18, 18, EAT}, {19, 21, FREE_TIME}, {22, 23, SLEEP}};
    for (const auto& span : spans) {
        for (s32 hour = span.first_hour; hour <= span.last_hour; ++hour) {
            EXPECT_EQ(timetable.slots[static_cast<std::size_t>(hour)], span.activity) << "hour " << hour;
        }
    }
}
