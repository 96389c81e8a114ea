#include "game/block/block_model.h"

#include <array>

#include "engine/assert.h"

#include "game/block/bush.h"
#include "game/block/iron_ore.h"
#include "game/block/tree.h"
#include "game/simulation/id_counters.h"
#include "game/world/tilemap.h"

namespace {

constexpr std::array<std::string_view, BLOCK_TYPE_COUNT + 1> block_type_names{
    "", "Bed", "Bush", "Door", "Exchange", "Tree", "Wall", "Wheat", "Workshop", "IronOre"};

// The generated kinds stand complete from the start.
void init_complete(Block& block, block_id id, player_id owner, world_tile pos) {
    init_block(block, id, owner, pos);
    remove_block_state(block, BLOCK_STATE::BUILDING);
}

}  // namespace

block_id next_block_id() {
    ASSERT(tilemap.ids != nullptr, "block id drawn before the world store has its id counters");
    return allocate_block_id(*tilemap.ids);
}

bool is_generated_block_id(block_id id) {
    return (id.value & generated_id_bit) != 0;
}

bool block_has_state(const Block& block, BLOCK_STATE flag) {
    return (to_underlying(block.state) & to_underlying(flag)) != 0;
}
void add_block_state(Block& block, BLOCK_STATE flag) {
    block.state = static_cast<BLOCK_STATE>(to_underlying(block.state) | to_underlying(flag));
}
void remove_block_state(Block& block, BLOCK_STATE flag) {
    block.state = static_cast<BLOCK_STATE>(to_underlying(block.state) & ~to_underlying(flag));
}

void init_block(Block& block, block_id id, player_id owner, world_tile pos) {
    block.id = id;
    block.owner_id = owner;
    block.pos = pos;
    add_block_state(block, BLOCK_STATE::BUILDING);
}

void init(Tree& block, block_id id, player_id owner, world_tile pos) {
    init_complete(block, id, owner, pos);
}
void init(IronOre& block, block_id id, player_id owner, world_tile pos) {
    init_complete(block, id, owner, pos);
}
void init(Bush& block, block_id id, player_id owner, world_tile pos) {
    init_complete(block, id, owner, pos);
}

std::string_view block_type_name(BLOCK_TYPE type) {
    const auto value = to_underlying(type);
    return value < block_type_names.size() ? block_type_names[value] : std::string_view{};
}

BLOCK_TYPE block_type_from_index(s64 index) {
    if (index < 0 || index >= BLOCK_TYPE_COUNT) return BLOCK_TYPE::NONE;
    return static_cast<BLOCK_TYPE>(index + 1);
}
