#include <gtest/gtest.h>

#include "game/block/block_kinds.h"
#include "game/entity/entity_kinds.h"
#include "game/exchange/order_kinds.h"
#include "game/item/item_kinds.h"
#include "game/item/item_stack.h"
#include "game/object/object_kinds.h"
#include "game/object/type_names.h"
#include "game/task/task_kinds.h"

namespace {

const TypeInfo* empty_type() {
    return &type_info_of<Empty>();
}

// Every value of a family maps to its record and back; NONE and the bytes past the last value
// give Empty, which maps back to NONE. A family read from outside also reads each byte as its kind,
// and those past the last as NONE.
template <class E, class... Kinds>
void expect_round_trips(KindList<Kinds...>, const TypeInfo* (*to_type)(E), E (*to_value)(const TypeInfo*),
                        E (*from_byte)(u8) = nullptr) {
    const TypeInfo* records[] = {&type_info_of<Kinds>()...};
    for (u8 v = 1; v <= sizeof...(Kinds); ++v) {
        SCOPED_TRACE(records[v - 1]->name);
        EXPECT_EQ(to_type(static_cast<E>(v)), records[v - 1]);
        EXPECT_EQ(to_underlying(to_value(records[v - 1])), v);
        if (from_byte != nullptr) {
            EXPECT_EQ(to_underlying(from_byte(v)), v);
        }
    }
    for (u8 v : {u8{0}, static_cast<u8>(sizeof...(Kinds) + 1), u8{255}}) {
        EXPECT_EQ(to_type(static_cast<E>(v)), empty_type()) << int(v);
        if (from_byte != nullptr) {
            EXPECT_EQ(to_underlying(from_byte(v)), 0) << int(v);
        }
    }
    EXPECT_EQ(to_underlying(to_value(empty_type())), 0);
    EXPECT_EQ(to_underlying(to_value(nullptr)), 0);
}

}  // namespace

TEST(ObjectKinds, EveryFamilyMapsBothWays) {
    expect_round_trips(ObjectKinds{}, &type_from_object_type, &object_type_from_type);
    expect_round_trips(BlockKinds{}, &type_from_block_type, &block_type_from_type, &block_type_from_value);
    expect_round_trips(EntityKinds{}, &type_from_entity_type, &entity_type_from_type, &entity_type_from_value);
    expect_round_trips(ItemKinds{}, &type_from_item_type, &item_type_from_type, &item_type_from_value);
    expect_round_trips(TaskKinds{}, &type_from_task_type, &task_type_from_type, &task_type_from_value);
    expect_round_trips(OrderKinds{}, &type_from_order_type, &order_type_from_type);
}

TEST(ObjectKinds, FixedValuesOutOfAlphabeticalOrder) {
    EXPECT_EQ(type_from_block_type(BLOCK_TYPE::IRONORE), &type_info_of<IronOre>());
    EXPECT_EQ(type_from_item_type(ITEM_TYPE::AXE), &type_info_of<Axe>());
    EXPECT_EQ(type_from_item_type(ITEM_TYPE::FLOUR), &type_info_of<Flour>());
    EXPECT_EQ(task_type_from_type(&type_info_of<SleepTask>()), TASK_TYPE::SLEEPTASK);
    EXPECT_EQ(to_underlying(TASK_TYPE::SLEEPTASK), 16);
    EXPECT_EQ(type_from_task_type(TASK_TYPE::MINEORETASK), &type_info_of<MineOreTask>());
    EXPECT_EQ(type_from_task_type(TASK_TYPE::BUILDSITEHAULTASK), &type_info_of<BuildsiteHaulTask>());
    EXPECT_EQ(type_from_order_type(ORDER_TYPE::ASKORDER), &type_info_of<AskOrder>());
}

// A concrete kind is no object kind, a base record no concrete kind, and a record of one family
// no kind of another.
TEST(ObjectKinds, RecordsOutsideTheFamilyAreNone) {
    EXPECT_EQ(object_type_from_type(&type_info_of<Wall>()), OBJECT_TYPE::NONE);
    EXPECT_EQ(object_type_from_type(&type_info_of<Block>()), OBJECT_TYPE::BLOCK);
    for (const TypeInfo* type : {empty_type(), static_cast<const TypeInfo*>(nullptr), &type_info_of<Block>(),
                                 &type_info_of<Cow>(), &type_info_of<Object>()}) {
        EXPECT_EQ(block_type_from_type(type), BLOCK_TYPE::NONE);
    }
    EXPECT_EQ(item_type_from_type(&type_info_of<IronOre>()), ITEM_TYPE::NONE);
    EXPECT_EQ(entity_type_from_type(&type_info_of<Entity>()), ENTITY_TYPE::NONE);
}

TEST(ObjectKinds, DefaultsCarryBothTags) {
    EXPECT_EQ(Wall{}.object_type, OBJECT_TYPE::BLOCK);
    EXPECT_EQ(Wall{}.block_type, BLOCK_TYPE::WALL);
    EXPECT_EQ(Block{}.block_type, BLOCK_TYPE::NONE);
    EXPECT_EQ(Elf{}.object_type, OBJECT_TYPE::ENTITY);
    EXPECT_EQ(Elf{}.entity_type, ENTITY_TYPE::ELF);
    EXPECT_EQ(Axe{}.object_type, OBJECT_TYPE::ITEM);
    EXPECT_EQ(Axe{}.item_type, ITEM_TYPE::AXE);
    EXPECT_EQ(SleepTask{}.object_type, OBJECT_TYPE::TASK);
    EXPECT_EQ(SleepTask{}.task_type, TASK_TYPE::SLEEPTASK);
    EXPECT_EQ(BidOrder{}.object_type, OBJECT_TYPE::ORDER);
    EXPECT_EQ(BidOrder{}.order_type, ORDER_TYPE::BIDORDER);
    const ItemStack stack;
    EXPECT_EQ(stack.object_type, OBJECT_TYPE::ITEMSTACK);
    EXPECT_EQ(item_type_from_type(kind_type(stack.item_type)), ITEM_TYPE::NONE);
}

TEST(ObjectKinds, NameTablesAndIndexMaps) {
    EXPECT_EQ(object_type_name(OBJECT_TYPE::ITEMSTACK), "ItemStack");
    EXPECT_EQ(object_type_name(OBJECT_TYPE::TRANSACTION), "Transaction");
    EXPECT_EQ(item_type_name(ITEM_TYPE::BERRY), "Berry");
    for (u8 v : {u8{0}, u8{12}, u8{255}}) EXPECT_EQ(item_type_name(static_cast<ITEM_TYPE>(v)), "");
    EXPECT_EQ(object_type_name(OBJECT_TYPE::NONE), "");

    EXPECT_EQ(item_type_from_index(0), ITEM_TYPE::BERRY);
    EXPECT_EQ(item_type_from_index(10), ITEM_TYPE::FLOUR);
    EXPECT_EQ(item_type_from_index(11), ITEM_TYPE::NONE);
    EXPECT_EQ(item_type_from_index(-1), ITEM_TYPE::NONE);
    EXPECT_EQ(object_type_from_index(9), OBJECT_TYPE::TRANSACTION);
    EXPECT_EQ(object_type_from_index(10), OBJECT_TYPE::NONE);
}

TEST(TypeNames, NamesResolveExactly) {
    EXPECT_EQ(type_from_name(""), empty_type());
    EXPECT_EQ(type_from_name("Empty"), empty_type());
    EXPECT_EQ(type_from_name("Object"), &type_info_of<Object>());
    EXPECT_EQ(type_from_name("Block"), &type_info_of<Block>());
    EXPECT_EQ(type_from_name("Wall"), &type_info_of<Wall>());
    EXPECT_EQ(type_from_name("BuildsiteHaulTask"), &type_info_of<BuildsiteHaulTask>());
    EXPECT_EQ(type_from_name("Transaction"), &type_info_of<Transaction>());
    for (std::string_view unknown : {"wall", "WALL", " Wall", "Wall ", "NeededMaterial", "Recipe"}) {
        EXPECT_FALSE(type_from_name(unknown).has_value()) << unknown;
    }

    EXPECT_EQ(item_type_from_name("Log"), ITEM_TYPE::LOG);
    EXPECT_EQ(item_type_from_name("IronOreItem"), ITEM_TYPE::IRONOREITEM);
    for (std::string_view other : {"log", "LOG", "", "Empty", "Item", "Wall"}) {
        EXPECT_EQ(item_type_from_name(other), ITEM_TYPE::NONE) << other;
    }
}

// Every record type is named by a written name that reads back as itself.
TEST(TypeNames, EveryKindNameReadsBack) {
    std::size_t known = 0;
    auto check = [&](auto list) {
        for (std::size_t v = 1; v < decltype(list)::types().size(); ++v) {
            const TypeInfo* type = decltype(list)::types()[v];
            EXPECT_EQ(type_from_name(type->name), type) << type->name;
            ++known;
        }
    };
    check(BlockKinds{});
    check(EntityKinds{});
    check(ItemKinds{});
    check(TaskKinds{});
    check(OrderKinds{});
    check(ObjectKinds{});
    EXPECT_EQ(known, 51u);
}
