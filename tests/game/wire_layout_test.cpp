// The byte layouts that clients decode: every networked record of the world (stacks, blocks,
// entities, items, players, tasks) with its size, its bytes for a sample value and its read-back. A
// failure here names a record whose declaration and wire form have drifted.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/packet/protocol.h"
#include "engine/packet/serializer.h"
#include "game/block/bed.h"
#include "game/block/bush.h"
#include "game/block/door.h"
#include "game/block/iron_ore.h"
#include "game/block/tree.h"
#include "game/block/wall.h"
#include "game/block/wheat.h"
#include "game/economy/economy_snapshot.h"
#include "game/economy/player_contract.h"
#include "game/entity/entity_kinds.h"
#include "game/exchange/exchange.h"
#include "game/item/item_kinds.h"
#include "game/item/item_slot.h"
#include "game/item/item_stack.h"
#include "game/production/craft_order.h"
#include "game/production/workshop.h"
#include "game/simulation/player.h"
#include "game/simulation/player_timetable.h"
#include "game/task/task_kinds.h"
#include "game/transport/debug_game_state_snapshot.h"
#include "support/wire_bytes.h"

namespace {

// ---- blocks --------------------------------------------------------------------------------------

template <class B>
B sample_block() {
    B block;
    block.id = block_id{0x0102030405060708};
    block.owner_id = player_id{3};
    block.pos = {-2, 5};
    block.health = 77;
    block.state = BLOCK_STATE::BUILDING;
    block.needed_materials[0] = {ITEM_TYPE::LOG, 16};
    block.needed_materials[1] = {static_cast<ITEM_TYPE>(200), 9};  // no item kind: travels as 0
    block.build_progress = 0.5f;
    block.revision = 42;
    return block;
}

// The 83 bytes every block record begins with, for sample_block of a kind.
WireBytes sample_block_bytes(u8 kind) {
    WireBytes b;
    b.put<u8>(1).put<u8>(kind).put<u64>(0x0102030405060708).put<u64>(3).put<s64>(-2).put<s64>(5);
    b.put<s32>(77).put<u8>(4);
    b.put<u8>(5).put<s32>(16).put<u8>(0).put<s32>(9);
    for (int i = 2; i < 8; ++i) b.put<u8>(0).put<s32>(0);
    b.put<f32>(0.5f);
    return b;
}

CraftOrder sample_craft_order(u64 id) {
    CraftOrder order;
    order.id = craftorder_id{id};
    order.state = CRAFT_ORDER_STATE::INPROGRESS;
    order.type = CRAFT_ORDER_TYPE::MANY;
    order.item_type = ITEM_TYPE::BREAD;
    order.amount = -7;
    order.revision = 9;
    return order;
}

WireBytes& put_craft_order(WireBytes& b, u64 id) {
    return b.put<u8>(2).put<u64>(id).put<u8>(1).put<u8>(1).put<u8>(10).put<s32>(-7);
}

// ---- entities ------------------------------------------------------------------------------------

template <class E>
E sample_entity() {
    E entity;
    entity.id = entity_id{0x4000000000000011};
    entity.owner_id = player_id{2};
    entity.p = {1.0f, -2.0f};
    entity.v = {0.25f, 0.0f};
    entity.a = {0.0f, 8.0f};
    entity.health = 90;
    entity.lifecycle_state = ENTITY_STATE::NONE;
    entity.revision = 5;
    return entity;
}

WireBytes sample_entity_bytes(u8 kind) {
    WireBytes b;
    b.put<u8>(3).put<u8>(kind).put<u64>(0x4000000000000011).put<u64>(2);
    b.put<f32>(1.0f).put<f32>(-2.0f).put<f32>(0.25f).put<f32>(0.0f).put<f32>(0.0f).put<f32>(8.0f);
    b.put<s32>(90).put<u8>(1);
    return b;
}

}  // namespace

TEST(WireLayout, PlainImagesHaveNoPadding) {
    static_assert(is_plain_type<PlayerTimetable>() && sizeof(PlayerTimetable) == 25);
    static_assert(is_plain_type<vec2>() && is_plain_type<vec2l>() && is_plain_type<vec3>());
    static_assert(is_plain_type<Ability>());
    static_assert(!is_plain_type<ItemOwner>() && !is_plain_type<NeededMaterial>() && !is_plain_type<ToolCapability>());
    static_assert(!is_plain_type<PlayerTimetableSnapshot>() && !is_plain_type<Object>());
    static_assert(is_plain_type<PlayerContractTerm>() && sizeof(PlayerContractTerm) == 288);
    static_assert(is_plain_type<PlayerContract>() && sizeof(PlayerContract) == 4664);
    static_assert(is_plain_type<DebugGameStateSnapshot>() && sizeof(DebugGameStateSnapshot) == 4992);
    static_assert(!is_plain_type<EconomicGDP>() && !is_plain_type<EconomicDailySummary>());
    EXPECT_EQ(wire_of(Object(OBJECT_TYPE::PLAYER)), std::vector<u8>{7});
    EXPECT_EQ(wire_of(Object(static_cast<OBJECT_TYPE>(11))), std::vector<u8>{0});
    PlayerTimetable timetable = default_player_timetable();
    std::vector<u8> bytes = wire_of(timetable);
    ASSERT_EQ(bytes.size(), 25u);
    EXPECT_EQ(bytes[0], 1);
    EXPECT_EQ(bytes[1], 1);   // SLEEP at 00:00
    EXPECT_EQ(bytes[13], 3);  // EAT at 12:00
    expect_round_trip(timetable);
}

TEST(WireLayout, ItemStackAndSlot) {
    ItemStack stack;
    stack.id = item_id{0x11};
    stack.owner_id = player_id{0x22};
    stack.item_type = ITEM_TYPE::GOLD;
    stack.count = 1000;
    stack.state = ITEM_STATE::RESERVED;
    stack.revision = 77;
    WireBytes b;
    b.put<u8>(5).put<u64>(0x11).put<u64>(0x22).put<u8>(2).put<s64>(1000).put<u8>(2);
    EXPECT_EQ(wire_of(stack), b.data);
    expect_round_trip(stack);

    ItemSlot slot;
    slot.owner = {OWNER_KIND::STOCKPILE, 0x33};
    slot.pos = {4, -4};
    slot.index = 6;
    slot.stack_id = item_id{0x11};
    slot.state = ITEM_SLOT_STATE::OCCUPIED;
    slot.pool_id = chunk_group_id{3};
    slot.pool_index = 12;
    WireBytes s;
    s.put<u8>(4).put<u64>(0x33).put<s64>(4).put<s64>(-4).put<s64>(6).put<u64>(0x11).put<u8>(4);
    EXPECT_EQ(wire_of(slot), s.data);
    ASSERT_EQ(s.data.size(), 42u);
    ItemSlot back = read_back(s.data, ItemSlot{}, true);
    EXPECT_EQ(back.pool_index, -1);  // not sent, not touched
    expect_round_trip(slot);
}

TEST(WireLayout, CraftOrderAndTimetableSnapshot) {
    WireBytes order;
    put_craft_order(order, 0x99);
    EXPECT_EQ(wire_of(sample_craft_order(0x99)), order.data);
    EXPECT_EQ(order.data.size(), 16u);
    expect_round_trip(sample_craft_order(0x99));

    PlayerTimetableSnapshot snapshot;
    snapshot.timetable = default_player_timetable();
    snapshot.game_day = 3;
    snapshot.hour = 12;
    snapshot.current_activity = ELF_TIMETABLE_ACTIVITY::EAT;
    snapshot.revision = 8;
    std::vector<u8> bytes = wire_of(snapshot);
    ASSERT_EQ(bytes.size(), 46u);
    WireBytes tail;
    tail.put<s64>(3).put<s32>(12).put<u8>(3).put<u64>(8);
    EXPECT_EQ(std::vector<u8>(bytes.begin() + 25, bytes.end()), tail.data);
    expect_round_trip(snapshot);

    // Cut at 30 bytes: the timetable is read, the run after it is not.
    bytes.resize(30);
    PlayerTimetableSnapshot before;
    before.game_day = -1;
    before.revision = 5;
    PlayerTimetableSnapshot back = read_back(bytes, before, false);
    EXPECT_EQ(back.timetable, default_player_timetable());
    EXPECT_EQ(back.game_day, -1);
    EXPECT_EQ(back.revision, 5u);
}

TEST(WireLayout, BlockKinds) {
    struct Case {
        std::vector<u8> actual;
        std::vector<u8> expected;
        const char* kind;
    };
    WireBytes bush = sample_block_bytes(2);
    bush.put<u8>(3).put<f32>(0.75f).put<s64>(12);
    Bush bush_value = sample_block<Bush>();
    bush_value.bushstate = BUSH_STATE::GROWN;
    bush_value.growthprogress = 0.75f;
    bush_value.material = 12;
    WireBytes tree = sample_block_bytes(5);
    tree.put<s64>(64);
    WireBytes ore = sample_block_bytes(9);
    ore.put<s64>(4);
    WireBytes wheat = sample_block_bytes(7);
    wheat.put<u8>(0).put<f32>(0.0f);
    const Case cases[] = {
        {wire_of(sample_block<Block>()), sample_block_bytes(0).data, "Block"},
        {wire_of(sample_block<Bed>()), sample_block_bytes(1).data, "Bed"},
        {wire_of(bush_value), bush.data, "Bush"},
        {wire_of(sample_block<Door>()), sample_block_bytes(3).data, "Door"},
        {wire_of(sample_block<Tree>()), tree.data, "Tree"},
        {wire_of(sample_block<Wall>()), sample_block_bytes(6).data, "Wall"},
        {wire_of(sample_block<Wheat>()), wheat.data, "Wheat"},
        {wire_of(sample_block<IronOre>()), ore.data, "IronOre"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.actual, c.expected) << c.kind;
    EXPECT_EQ(bush.data.size(), 96u);
    EXPECT_EQ(tree.data.size(), 91u);
    EXPECT_EQ(wheat.data.size(), 88u);
    expect_round_trip(bush_value);
    expect_round_trip(sample_block<Tree>());

    // A bush cut after 90 bytes: the base and bushstate are read, growthprogress and material not.
    std::vector<u8> cut = bush.data;
    cut.resize(90);
    Bush before;
    before.growthprogress = 0.125f;
    before.material = 1;
    Bush back = read_back(cut, before, false);
    EXPECT_EQ(back.id, block_id{0x0102030405060708});
    EXPECT_EQ(back.needed_materials[0].material, ITEM_TYPE::LOG);
    EXPECT_EQ(back.bushstate, BUSH_STATE::GROWN);
    EXPECT_EQ(back.growthprogress, 0.125f);
    EXPECT_EQ(back.material, 1);

    // A concrete kind byte past the last reads as no kind, and the read goes on.
    std::vector<u8> stray = sample_block_bytes(6).data;
    stray[1] = 12;
    Wall wall = read_back(stray, Wall{}, true);
    EXPECT_EQ(wall.block_type, BLOCK_TYPE::NONE);
    EXPECT_EQ(wall.revision, 1u);  // not sent, not touched
}

TEST(WireLayout, WorkshopCarriesItsCraftOrders) {
    Workshop workshop = sample_block<Workshop>();
    workshop.type = WORKSHOP_TYPE::BAKERY;
    workshop.workshopstate = WORKSHOP_STATE::CRAFTING;
    workshop.has_active_recipe = true;
    workshop.craft_progress = 0.25f;
    EXPECT_EQ(wire_size(workshop), 98);

    workshop.orders = {sample_craft_order(1), sample_craft_order(2), sample_craft_order(3)};
    WireBytes b = sample_block_bytes(8);
    b.put<u8>(3).put<u8>(2).put<s64>(3);
    for (u64 id : {u64{1}, u64{2}, u64{3}}) put_craft_order(b, id);
    b.put<u8>(1).put<f32>(0.25f);
    std::vector<u8> bytes = wire_of(workshop);
    EXPECT_EQ(bytes, b.data);
    ASSERT_EQ(bytes.size(), 146u);
    EXPECT_EQ(bytes[141], 1);
    expect_round_trip(workshop);

    // An order count past the limit fails after the base, type and workshopstate were stored.
    std::vector<u8> refused(bytes.begin(), bytes.begin() + 85);
    WireBytes count;
    count.put<s64>(4097);
    refused.insert(refused.end(), count.data.begin(), count.data.end());
    refused.resize(refused.size() + 4097 * 16, 0);
    Workshop back = read_back(refused, Workshop{}, false);
    EXPECT_EQ(back.type, WORKSHOP_TYPE::BAKERY);
    EXPECT_EQ(back.workshopstate, WORKSHOP_STATE::CRAFTING);
    EXPECT_TRUE(back.orders.empty());
    EXPECT_FALSE(back.has_active_recipe);
}

TEST(WireLayout, EntityKinds) {
    EXPECT_EQ(wire_of(sample_entity<Entity>()), sample_entity_bytes(0).data);
    Cow cow = sample_entity<Cow>();
    cow.target_p = {3.0f, 4.0f};
    cow.state = COW_STATE::EATING;
    cow.eatingspeed = 2.0f;
    cow.eatingtimer = 1.5f;
    WireBytes cow_bytes = sample_entity_bytes(1);
    cow_bytes.put<f32>(3.0f).put<f32>(4.0f).put<u8>(3).put<f32>(2.0f).put<f32>(1.5f);
    EXPECT_EQ(wire_of(cow), cow_bytes.data);
    EXPECT_EQ(cow_bytes.data.size(), 64u);
    expect_round_trip(cow);

    Pig pig = sample_entity<Pig>();
    WireBytes pig_bytes = sample_entity_bytes(3);
    pig_bytes.put<f32>(0.0f).put<f32>(0.0f).put<u8>(1).put<f32>(1.0f).put<f32>(5.0f);
    EXPECT_EQ(wire_of(pig), pig_bytes.data);

    Elf elf = sample_entity<Elf>();
    elf.target_p = {6.0f, 7.0f};
    elf.name = "Aelin";
    elf.speed = 32.0f;
    elf.abilities = {1, 2, 3, 4, 5, 6, 7};
    elf.hunger = 50.0f;
    elf.equipped_tool_id = item_id{0x21};
    elf.selected = true;
    elf.target_item_for_building = item_id{0x22};
    elf.state = ELF_STATE::HAULING;
    elf.taskid = task_id{0x23};
    elf.assigned = true;
    elf.starvation_accum = 0.5f;
    WireBytes elf_bytes = sample_entity_bytes(2);
    elf_bytes.put<f32>(6.0f).put<f32>(7.0f).text("Aelin").put<f32>(32.0f);
    for (s32 ability = 1; ability <= 7; ++ability) elf_bytes.put<s32>(ability);
    elf_bytes.put<f32>(50.0f).put<u64>(0x21).put<u8>(1).put<u64>(0x22).put<u8>(10).put<u64>(0x23).put<u8>(1);
    EXPECT_EQ(wire_of(elf), elf_bytes.data);
    EXPECT_EQ(elf_bytes.data.size(), 131u);
    expect_round_trip(elf);
    elf.name.clear();
    EXPECT_EQ(wire_size(elf), 126);

    // A name count past the limit fails after the base and target_p were stored.
    std::vector<u8> refused(elf_bytes.data.begin(), elf_bytes.data.begin() + 55);
    WireBytes count;
    count.put<s64>(4097);
    refused.insert(refused.end(), count.data.begin(), count.data.end());
    refused.resize(refused.size() + 5000, 'x');
    Elf back = read_back(refused, Elf{}, false);
    EXPECT_EQ(back.id, entity_id{0x4000000000000011});
    EXPECT_EQ(back.target_p.y, 7.0f);
    EXPECT_EQ(back.name, "");
    EXPECT_EQ(back.hunger, 100.0f);

    // An entity kind byte past the last reads as no kind.
    std::vector<u8> stray = cow_bytes.data;
    stray[1] = 7;
    EXPECT_EQ(read_back(stray, Cow{}, true).entity_type, ENTITY_TYPE::NONE);
}

TEST(WireLayout, ItemDefinitions) {
    WireBytes unused;
    for (int i = 0; i < 3; ++i) unused.put<u8>(0).put<f32>(1.0f).put<s32>(0);

    WireBytes item;
    item.put<u8>(4).put<u8>(0).put<u8>(0).put<u8>(0).put<f32>(1.0f).put<s32>(0);
    item.data.insert(item.data.end(), unused.data.begin(), unused.data.end());
    EXPECT_EQ(wire_of(Item{}), item.data);

    WireBytes axe;
    axe.put<u8>(4).put<u8>(6).put<u8>(1).put<u8>(1).put<f32>(2.0f).put<s32>(1);
    axe.data.insert(axe.data.end(), unused.data.begin(), unused.data.end());
    EXPECT_EQ(wire_of(Axe{}), axe.data);
    EXPECT_EQ(axe.data.size(), 39u);
    for_each_kind(ItemKinds{}, []<class Kind>(Tag<Kind>) {
        EXPECT_EQ(wire_size(Kind{}), 39) << type_name<Kind>();
        expect_round_trip(Kind{});
    });

    // 38 bytes: the last capability's multiplier and power stay as they were; a count is not checked.
    std::vector<u8> cut = axe.data;
    cut[2] = 200;
    cut.pop_back();
    Item before;
    before.tool.capabilities[3].power = 9;
    Item back = read_back(cut, before, false);
    EXPECT_EQ(back.item_type, ITEM_TYPE::AXE);
    EXPECT_EQ(back.tool.capability_count, 200);
    EXPECT_EQ(back.tool.capabilities[0].work_rate_multiplier, 2.0f);
    EXPECT_EQ(back.tool.capabilities[3].power, 9);
}

TEST(WireLayout, Player) {
    Player player;
    player.id = player_id{0x0A};
    player.colour = {0.5f, 0.25f, 1.0f};
    player.selected_korbu = {entity_id{1}, entity_id{2}};
    player.username = "abc";
    player.logged_in = true;
    player.timetable_revision = 9;
    player.saved_camera_pos_set = true;
    WireBytes b;
    b.put<u8>(7).put<u64>(0x0A).put<f32>(0.5f).put<f32>(0.25f).put<f32>(1.0f);
    b.put<s64>(2).put<u64>(1).put<u64>(2).text("abc").put<u8>(1);
    EXPECT_EQ(wire_of(player), b.data);
    EXPECT_EQ(b.data.size(), 57u);
    expect_round_trip(player);
    EXPECT_EQ(wire_size(Player{}), 38);
}

namespace {

// The bytes every kind's own members add, past the task fields; a string adds its count and bytes.
struct TaskOwnBytes {
    s64 fixed;
    bool has_string;
};

template <class K>
constexpr TaskOwnBytes task_own_bytes() {
    if constexpr (std::is_same_v<K, BuildsiteHaulTask>) return {18, false};
    if constexpr (std::is_same_v<K, CraftHaulTask>) return {23, false};
    if constexpr (std::is_same_v<K, CraftTask> || std::is_same_v<K, StockpileHaulTask>) return {17, false};
    if constexpr (std::is_same_v<K, ExchangeDepositTask>) return {25, true};
    if constexpr (std::is_same_v<K, ExchangeWithdrawTask>) return {16, true};
    if constexpr (std::is_same_v<K, WalkTask>) return {0, false};
    if constexpr (std::is_same_v<K, EatTask> || std::is_same_v<K, SleepTask>) return {16, false};
    return {8, false};
}

}  // namespace

TEST(WireLayout, TaskKinds) {
    BuildTask build;
    build.id = task_id{7};
    build.owner_id = player_id{3};
    build.state = TASK_STATE::QUEUED;
    build.children = {task_id{8}};
    build.location = {-2, 5};
    build.blockid = block_id{11};
    build.revision = 4;
    build.walk_failed = true;
    WireBytes b;
    b.put<u8>(9).put<u8>(1).put<u64>(7).put<u64>(3).put<u64>(0).put<u64>(0).put<u8>(1);
    b.put<s64>(1).put<u64>(8).put<s64>(-2).put<s64>(5).put<u64>(11);
    EXPECT_EQ(wire_of(build), b.data);
    EXPECT_EQ(b.data.size(), 75u);
    BuildTask back = read_back(b.data, BuildTask{}, true);
    EXPECT_FALSE(back.walk_failed);
    EXPECT_EQ(back.revision, 0u);

    WireBytes walk;
    walk.put<u8>(9).put<u8>(12).zeros(33).put<s64>(0).put<s64>(0).put<s64>(0);
    EXPECT_EQ(wire_of(WalkTask{}), walk.data);

    for_each_kind(TaskKinds{}, []<class Kind>(Tag<Kind>) {
        Kind task;
        task.children = {task_id{1}, task_id{2}, task_id{3}};
        if constexpr (requires { task.item_type_name; }) task.item_type_name = "Log";
        constexpr TaskOwnBytes own = task_own_bytes<Kind>();
        s64 expected = 59 + own.fixed + 8 * 3 + (own.has_string ? 8 + 3 : 0);
        std::vector<u8> bytes = wire_of(task);
        EXPECT_EQ(static_cast<s64>(bytes.size()), expected) << type_name<Kind>();
        EXPECT_EQ(bytes[1], to_underlying(task.task_type)) << type_name<Kind>();
        EXPECT_EQ(bytes[35], 3) << type_name<Kind>();  // the child count follows the state
        expect_round_trip(task);
    });
    EXPECT_EQ(wire_size(Task{}), 59);
    ExchangeWithdrawTask withdraw;
    EXPECT_EQ(wire_size(withdraw), 83);

    // A children count out of bounds fails; location and the kind's own members keep their values.
    for (s64 count : {s64{-1}, s64{4097}}) {
        std::vector<u8> refused(b.data.begin(), b.data.begin() + 35);
        WireBytes tail;
        tail.put<s64>(count).zeros(4097 * 8);
        refused.insert(refused.end(), tail.data.begin(), tail.data.end());
        BuildTask before;
        before.location = {1, 1};
        before.blockid = block_id{2};
        BuildTask cut = read_back(refused, before, false);
        EXPECT_EQ(cut.id, task_id{7});
        EXPECT_EQ(cut.location, (world_tile{1, 1}));
        EXPECT_EQ(cut.blockid, block_id{2});
    }

    std::vector<u8> stray = walk.data;
    stray[1] = 17;
    EXPECT_EQ(read_back(stray, WalkTask{}, true).task_type, TASK_TYPE::NONE);

    // A task message repeats the kind in front of the record.
    EatTask eat;
    Packet message;
    packet_begin_replication(message, REPLICATION_TYPE::UPDATE, OBJECT_TYPE::TASK);
    packet_write(message, eat.task_type);
    packet_write(message, eat);
    std::vector<u8> head(message.data.get(), message.data.get() + 6);
    EXPECT_EQ(head, (std::vector<u8>{4, 2, 9, 15, 9, 15}));
}

TEST(WireLayout, ExchangeSendsOnlyItsBlock) {
    Exchange exchange = sample_block<Exchange>();
    exchange.ask_orders.emplace(ask_order_id{1}, std::make_unique<AskOrder>());
    exchange.item_slots.slots.resize(3);
    EXPECT_EQ(wire_of(exchange), sample_block_bytes(4).data);
}
