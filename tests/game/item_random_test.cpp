// A seeded random run over three chunk groups: spawns, transfers between the ground, elf workers
// and stockpiles (refused ones included), reservations and releases, consumption, drops, final
// removal of used-up stacks, and migrations between pools. After every step every pool is valid,
// every stack is found by id and on its tile, and each kind's total is what was spawned less what
// was consumed.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <vector>

#include "game/item/item_count.h"
#include "game/item/item_move.h"
#include "game/item/item_pool.h"
#include "game/item/item_search.h"
#include "game/item/item_slot_storage.h"
#include "game/item/item_spawn.h"
#include "game/simulation/entity_storage_port.h"
#include "game/world/tile_geometry.h"
#include "game/world/tilemap.h"
#include "support/item_world.h"

namespace {

constexpr std::array<chunk_key, 3> chunks{{{0, 0}, {4, 0}, {8, 0}}};
constexpr std::array<ITEM_TYPE, 4> kinds{ITEM_TYPE::LOG, ITEM_TYPE::BERRY, ITEM_TYPE::BREAD, ITEM_TYPE::AXE};

struct ItemRandomRun : ItemWorldFixture {
    std::mt19937_64 random{20240611};
    std::vector<entity_id> elves;
    std::vector<stockpile_id> stockpiles;
    std::array<s64, ITEM_TYPE_COUNT + 1> expected{};

    s64 below(s64 n) { return std::uniform_int_distribution<s64>(0, n - 1)(random); }
    template <class T>
    const T& pick(const std::vector<T>& list) {
        return list[static_cast<std::size_t>(below(static_cast<s64>(list.size())))];
    }
    // A tile in one of the chunks; a few tiles only, so that stacks meet and merge.
    world_tile random_tile() {
        const chunk_key key = chunks[static_cast<std::size_t>(below(3))];
        return {key.x * 32 + below(4), key.y * 32 + below(4)};
    }
    ITEM_TYPE random_kind() { return kinds[static_cast<std::size_t>(below(4))]; }

    std::vector<item_id> all_stacks() const {
        std::vector<item_id> ids;
        for (const ChunkGroup* group : tilemap.active_groups) {
            for (const ItemStack& stack : group->item_pool->stacks) ids.push_back(stack.id);
        }
        return ids;
    }

    ItemOwner random_target(world_tile& tile) {
        switch (below(4)) {
            case 0:
                return entity_item_owner(pick(elves));
            case 1: {
                const Stockpile* pile = get_stockpile(pick(stockpiles));
                tile = {pile->start.x + below(2), pile->start.y + below(2)};
                return stockpile_item_owner(pile->id);
            }
            case 2:  // the ground of some group, possibly at a tile of another group's chunk
                return chunk_group_item_owner(tilemap.active_groups[static_cast<std::size_t>(below(3))]->id);
            default:
                return ground_of(tile);
        }
    }

    // The nearest qualifying distance by a walk over every ground slot, as the search is defined;
    // the indexed search must reserve a stack at that distance.
    void search_nearest(ITEM_TYPE kind, world_tile origin, s64 min_count) {
        std::optional<f32> nearest;
        for (const ChunkGroup* group : tilemap.active_groups) {
            for (const ItemSlot& slot : group->world_item_slots.slots) {
                const ItemStack* stack = slot_get_stack(&slot);
                if (stack == nullptr || stack->item_type != kind || stack->count < min_count ||
                    stack->state != ITEM_STATE::NONE) {
                    continue;
                }
                const f32 d = distance(tile_to_world(slot.pos), tile_to_world(origin));
                if (!nearest || d < *nearest) nearest = d;
            }
        }
        const std::optional<item_id> found = find_best_stack(kind, origin, min_count);
        ASSERT_EQ(found.has_value(), nearest.has_value());
        if (found) {
            EXPECT_EQ(distance(tile_to_world(*get_item_pos(*found)), tile_to_world(origin)), *nearest);
        }
    }

    void step() {
        const std::vector<item_id> stacks = all_stacks();
        const s64 action = below(10);
        if (action <= 1 || stacks.empty()) {
            const ITEM_TYPE kind = random_kind();
            const s64 count = 1 + below(20);
            if (spawn_item_in_world(kind, random_tile(), count, player_id{static_cast<u64>(1 + below(2))}).ok) {
                expected[item_kind_slot(kind)] += count;
            }
        } else if (action <= 4) {
            world_tile tile = random_tile();
            const ItemOwner target = random_target(tile);
            transfer_item_between_owners(pick(stacks), target, below(4) == 0 ? std::nullopt : std::optional{tile});
        } else if (action == 5) {
            search_nearest(random_kind(), {below(500) - 100, below(160) - 60}, 1 + below(10));
        } else if (action == 6) {
            if (ItemStack* stack = get_item(pick(stacks))) clear_item_state(*stack, ITEM_STATE::RESERVED);
        } else if (action == 7) {
            const ITEM_TYPE kind = random_kind();
            Entity* elf = get_entity(pick(elves));
            expected[item_kind_slot(kind)] -=
                consume_items_of_type_in_storage(&elf->item_slots, kind, 1 + below(15), nullptr);
        } else if (action == 8) {
            const item_id id = pick(stacks);
            const ItemStack* stack = get_item_raw(id);
            if (has_item_state(*stack, ITEM_STATE::DESTROYED)) {
                EXPECT_TRUE(remove_item_from_owner(id));
            } else {
                drop_entity_item_to_world(id, random_tile());
            }
        } else {
            const item_id id = pick(stacks);
            const ChunkGroup* target = tilemap.active_groups[static_cast<std::size_t>(below(3))];
            if (get_item_owner(id)->kind == OWNER_KIND::ENTITY) {
                EXPECT_TRUE(migrate_item_stack_to_pool(id, target->id));
            }
            for (ChunkGroup* group : tilemap.active_groups) migrate_items_out(group);
        }
    }

    void check() {
        ASSERT_TRUE(all_item_pools_valid());
        std::array<s64, ITEM_TYPE_COUNT + 1> totals{};
        std::size_t stacks = 0;
        for (const ChunkGroup* group : tilemap.active_groups) {
            for (const ItemStack& stack : group->item_pool->stacks) {
                ++stacks;
                ASSERT_EQ(get_item_raw(stack.id), &stack);
                ASSERT_TRUE(get_item_pos_raw(stack.id));
                if (!has_item_state(stack, ITEM_STATE::DESTROYED))
                    totals[item_kind_slot(stack.item_type)] += stack.count;
            }
            // Every ground slot is in the tile index that spawns merge through.
            for (const ItemSlot& slot : group->world_item_slots.slots) {
                const auto& at = group->item_pool->ground_by_tile.at(slot.pos);
                ASSERT_TRUE(
                    std::any_of(at.begin(), at.end(), [&](const GroundEntry& e) { return e.id == slot.stack_id; }));
                const ItemStack* stack = get_item_raw(slot.stack_id);
                ASSERT_TRUE(group->item_pool->ground_by_kind[item_kind_slot(stack->item_type)]
                                .at(chunk_key_of_tile(slot.pos))
                                .contains(slot.stack_id));
            }
        }
        ASSERT_EQ(tilemap.item_locators.size(), stacks);
        ASSERT_EQ(totals, expected);
        // The counts walk the pools' kind lists: they must see every stack the walk above saw.
        for (const ITEM_TYPE kind : kinds) {
            ASSERT_EQ(item_amount_all_owners(kind, 0xFF, ITEM_RESERVATION_FILTER::ANY), expected[item_kind_slot(kind)]);
        }
    }
};

TEST_F(ItemRandomRun, PoolsStayValidAndGoodsAreNeitherMadeNorLost) {
    for (const chunk_key key : chunks) {
        group_of(key);
        for (int i = 0; i < 2; ++i) elves.push_back(add_elf({key.x * 32 + 5 + i, key.y * 32 + 5}).id);
        stockpiles.push_back(add_stockpile({key.x * 32 + 1, key.y * 32 + 1}, {key.x * 32 + 3, key.y * 32 + 3}).id);
    }
    ASSERT_EQ(tilemap.active_groups.size(), 3u);
    for (int i = 0; i < 4000; ++i) {
        step();
        check();
        if (HasFatalFailure()) FAIL() << "after step " << i;
    }
    // Something of everything happened.
    EXPECT_GT(all_stacks().size(), 20u);
}

}  // namespace
