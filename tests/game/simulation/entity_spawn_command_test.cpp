// The entity spawn command: an elf worker named at the centre of its tile, and each refusal.
#include <gtest/gtest.h>

#include "game/entity/elf.h"
#include "game/simulation/entity_spawn_command.h"
#include "game/simulation/entity_storage_port.h"
#include "game/simulation/game_command_queue.h"
#include "game/world/tile_geometry.h"
#include "support/production_world.h"

namespace {

using enum AuthoritativeCommandError;

constexpr player_id owner{7};
constexpr world_tile at{5, 5};

struct EntitySpawnCommandTest : ProductionWorldFixture {
    void SetUp() override {
        ProductionWorldFixture::SetUp();
        add_worker_player(owner);
        ready_chunk(chunk_key_of_tile(at));
    }
    static AuthoritativeCommandResult run(player_id actor, ENTITY_TYPE type, world_tile tile = at) {
        return execute_authoritative_game_command(QueuedGameCommand{actor, make_spawn_entity_command(type, tile)});
    }
};

TEST_F(EntitySpawnCommandTest, AnElfWorkerIsNamedAtTheCentreOfItsTile) {
    const AuthoritativeCommandResult result = run(owner, ENTITY_TYPE::ELF);
    ASSERT_TRUE(result.accepted) << to_underlying(result.error);
    const Elf* elf = get_elf(entity_id{result.subject_id});
    ASSERT_NE(elf, nullptr);
    EXPECT_FALSE(elf->name.empty());
    EXPECT_EQ(elf->owner_id, owner);
    EXPECT_EQ(world_to_tile(elf->p), at);
}

TEST_F(EntitySpawnCommandTest, RefusalsCarryTheirCodes) {
    const struct {
        player_id actor;
        ENTITY_TYPE type;
        world_tile tile;
        AuthoritativeCommandError error;
    } cases[] = {
        {player_id{}, ENTITY_TYPE::COW, at, INVALID_ACTOR},
        {player_id{99}, ENTITY_TYPE::COW, at, MISSING_PLAYER},
        {owner, ENTITY_TYPE::NONE, at, INVALID_COMMAND},
        {owner, static_cast<ENTITY_TYPE>(4), at, ENTITY_SPAWN_FAILED},
        {owner, ENTITY_TYPE::PIG, {90000000, 90000000}, MISSING_CHUNK},
    };
    for (const auto& c : cases) {
        const AuthoritativeCommandResult result = run(c.actor, c.type, c.tile);
        EXPECT_FALSE(result.accepted);
        EXPECT_EQ(result.error, c.error) << to_underlying(c.error);
    }
}

}  // namespace
