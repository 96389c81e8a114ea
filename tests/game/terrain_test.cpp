// Terrain, population and generated ids, checked against figures computed independently of this
// code: clients generate the same world, so these numbers must never move.
#include <bit>
#include <cmath>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/platform/clock.h"
#include "game/block/block_model.h"
#include "game/block/block_storage.h"
#include "game/entity/entity.h"
#include "game/entity/entity_storage.h"
#include "game/noise/noise.h"
#include "game/world/chunk_generation.h"
#include "game/world/chunk_population.h"
#include "game/world/generated_ids.h"
#include "game/world/terrain.h"
#include "game/world/tile_chance.h"
#include "game/world/tile_geometry.h"
#include "game/world/tilemap.h"
#include "support/world_fixture.h"

namespace {

TEST(Noise, VanishesOnTheLatticeAndFourLanesMatchOne) {
    for (s32 y = -3; y <= 3; ++y) {
        for (s32 x = -300; x <= 300; x += 7) {
            EXPECT_EQ(noise2(static_cast<f32>(x), static_cast<f32>(y)), 0.0f) << x << "," << y;
        }
    }
    // Lanes straddling cell borders, negative coordinates and the table's wrap at 256.
    for (f32 y : {-0.0076904297f, 0.3f, -17.75f, 255.9f, 1.5e4f}) {
        for (f32 x0 : {-1.001f, -0.25f, 0.0f, 0.97f, 254.6f, -3000.3f}) {
            f32x4 xs{x0, x0 + 0.37f, x0 + 1.01f, x0 + 2.5f};
            f32x4 lanes = noise2x4(xs, y);
            for (std::size_t lane = 0; lane < 4; ++lane) {
                EXPECT_EQ(std::bit_cast<u32>(lanes[lane]), std::bit_cast<u32>(noise2(xs[lane], y)))
                    << xs[lane] << "," << y;
            }
        }
    }
    // The two-dimensional form is the reference algorithm at z = 0.
    EXPECT_EQ(std::bit_cast<u32>(noise(1.3f, -2.7f, 0.0f)), std::bit_cast<u32>(noise2(1.3f, -2.7f)));
}

TEST(Terrain, KnownTilesAndTheGrassThreshold) {
    EXPECT_NEAR(terrain_octave_sum({0, 0}), 0.0006, 0.00005);
    EXPECT_EQ(central_mountain_bump({0, 0}), 0.75f);
    EXPECT_EQ(procedural_terrain_type({0, 0}), TILE_TYPE::GRASS);
    EXPECT_NEAR(terrain_octave_sum({300, 300}), -0.839, 0.0005);
    EXPECT_NEAR(central_mountain_bump({300, 300}), 0.034, 0.0005);
    EXPECT_EQ(procedural_terrain_type({300, 300}), TILE_TYPE::WATER);
    EXPECT_NEAR(terrain_octave_sum({1000, 1000}), -0.267, 0.0005);
    EXPECT_LT(central_mountain_bump({1000, 1000}), 1e-15f);
    EXPECT_EQ(procedural_terrain_type({1000, 1000}), TILE_TYPE::WATER);
    EXPECT_NEAR(terrain_sample_coordinate(-1), -0.0076904, 1e-7);
    // Far out the bump is exactly 0, so the sum alone meets the threshold: 0 itself is grass.
    EXPECT_EQ(central_mountain_bump({100000, 0}), 0.0f);
    EXPECT_EQ(terrain_type_from_noise({100000, 0}, 0.0f), TILE_TYPE::GRASS);
    EXPECT_EQ(terrain_type_from_noise({100000, 0}, -1e-30f), TILE_TYPE::WATER);
}

TEST(TileChance, SeedsAndChancesOfTheDefaultWorld) {
    init_world_tile_chance(1337);
    const u64 expected[] = {
        0, 0x3C86E6201B2ECB4A, 0x1D8C1F17103F8129, 0xFE91580E05503708, 0xD76CC94D51DB3DEF, 0xB872024446EBF3CE};
    for (std::size_t channel = 0; channel < 6; ++channel) {
        EXPECT_EQ(world_generation_seeds.chance_seeds[channel], expected[channel]) << channel;
    }
    EXPECT_NEAR(world_tile_chance({0, 0}, 1), 0.00998, 0.00001);
    for (world_tile tile : {world_tile{-5, 9}, world_tile{1 << 20, -(1 << 21)}}) {
        EXPECT_EQ(world_tile_chance_in_column(world_tile_chance_column(tile.x, 4), tile.y), world_tile_chance(tile, 4));
    }
    EXPECT_EQ(make_generated_block_id(BLOCK_TYPE::TREE, {0, 0}), block_id{0x43D5E81ADB0FE013});
    EXPECT_DEATH(world_tile_chance({0, 0}, 6), "channel");
}

// Counts of one generated chunk.
struct ChunkContent {
    s64 water = 0;
    s64 trees = 0;
    s64 ore = 0;
    s64 bushes = 0;
    s64 cows = 0;
    s64 pigs = 0;
    friend bool operator==(const ChunkContent&, const ChunkContent&) = default;
};

struct Generation : WorldFixture {
    void SetUp() override {
        WorldFixture::SetUp();
        init_world_tile_chance(1337);
    }

    // A chunk as the main thread hands it to a worker, and the worker's job run on it.
    ChunkGenerationWork generate(chunk_key key) {
        Chunk* chunk = init_chunk(key);
        EXPECT_NE(chunk, nullptr);
        chunk->generation_state = ChunkGenerationState::GENERATING_TILES;
        ChunkGenerationWork work = make_chunk_generation_work(chunk, monotonic_seconds());
        run_chunk_generation_job(work);
        return work;
    }

    static ChunkContent content(const Chunk& chunk, EntityStorage& animals) {
        ChunkContent counts;
        for (TILE_TYPE tile : chunk.tiles) counts.water += tile == TILE_TYPE::WATER;
        counts.trees = stored_trees(*chunk.blocks).size();
        counts.ore = stored_iron_ore(*chunk.blocks).size();
        counts.bushes = stored_bushes(*chunk.blocks).size();
        counts.cows = stored_cows(animals).size();
        counts.pigs = stored_pigs(animals).size();
        return counts;
    }
};

TEST_F(Generation, ChunksHoldTheirKnownContent) {
    struct Case {
        chunk_key key;
        ChunkContent expected;
    };
    const Case cases[] = {
        {{0, 0}, {0, 102, 74, 0, 0, 1}},
        {{-1, 2}, {0, 105, 85, 1, 1, 1}},
        {{20, 0}, {633, 31, 36, 1, 0, 0}},
    };
    for (const Case& c : cases) {
        ChunkGenerationWork work = generate(c.key);
        EXPECT_EQ(content(*work.chunk, *work.generated_entities), c.expected) << c.key.x << "," << c.key.y;
        EXPECT_EQ(stored_elves(*work.generated_entities).size(), 0u);
    }
}

// Eight workers at once, as the generation pool runs them: each job touches only its own chunk and
// candidates, so the result is the one a lone worker gets (and the thread sanitizer sees no race).
TEST_F(Generation, WorkersGenerateChunksSideBySide) {
    std::vector<ChunkGenerationWork> jobs;
    std::vector<ChunkContent> alone;
    for (s64 i = 0; i < 8; ++i) {
        ChunkGenerationWork reference = generate({i - 4, 3});
        alone.push_back(content(*reference.chunk, *reference.generated_entities));
    }
    world_fixture_tear_down();
    world_fixture_set_up(ids);
    for (s64 i = 0; i < 8; ++i) {
        Chunk* chunk = init_chunk({i - 4, 3});
        chunk->generation_state = ChunkGenerationState::GENERATING_TILES;
        jobs.push_back(make_chunk_generation_work(chunk, monotonic_seconds()));
    }
    std::vector<std::thread> workers;
    for (ChunkGenerationWork& job : jobs) workers.emplace_back([&job] { run_chunk_generation_job(job); });
    for (std::thread& worker : workers) worker.join();
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        EXPECT_EQ(content(*jobs[i].chunk, *jobs[i].generated_entities), alone[i]) << i;
    }
}

TEST_F(Generation, TilesFollowTheTerrainRuleEverywhere) {
    for (chunk_key key : {chunk_key{0, 0}, chunk_key{20, 0}, chunk_key{-3, -5}, chunk_key{7, -12}}) {
        ChunkGenerationWork work = generate(key);
        for (s64 y = 0; y < chunk_side_tiles; ++y) {
            for (s64 x = 0; x < chunk_side_tiles; ++x) {
                world_tile tile = chunk_tile_to_world_tile(key, {x, y});
                ASSERT_EQ(get_local_tile(*work.chunk, {x, y}), procedural_terrain_type(tile))
                    << tile.x << "," << tile.y;
            }
        }
    }
}

// The placement rules, checked tile by tile over a chunk with both water and land at its edges.
TEST_F(Generation, BlocksAndAnimalsFollowThePlacementRules) {
    ChunkGenerationWork work = generate({20, 0});
    Chunk& chunk = *work.chunk;
    s64 tree_over_ore = 0;
    for (s64 y = 0; y < chunk_side_tiles; ++y) {
        for (s64 x = 0; x < chunk_side_tiles; ++x) {
            world_tile tile = chunk_tile_to_world_tile(chunk.key, {x, y});
            Block* block = find_block_in_storage_by_pos(*chunk.blocks, tile);
            bool next_to_water = false;
            for (s64 dy = -1; dy <= 1; ++dy) {
                for (s64 dx = -1; dx <= 1; ++dx) {
                    if ((dx || dy) && procedural_terrain_type({tile.x + dx, tile.y + dy}) == TILE_TYPE::WATER) {
                        next_to_water = true;
                    }
                }
            }
            bool grass = get_local_tile(chunk, {x, y}) == TILE_TYPE::GRASS;
            bool tree_wanted = grass && world_tile_chance(tile, 1) > 0.9f && !next_to_water;
            bool ore_wanted = grass && world_tile_chance(tile, 5) > 0.9f;
            bool bush_wanted = grass && world_tile_chance(tile, 2) > 0.999f;
            BLOCK_TYPE expected = tree_wanted   ? BLOCK_TYPE::TREE
                                  : ore_wanted  ? BLOCK_TYPE::IRONORE
                                  : bush_wanted ? BLOCK_TYPE::BUSH
                                                : BLOCK_TYPE::NONE;
            ASSERT_EQ(block ? block->block_type : BLOCK_TYPE::NONE, expected) << tile.x << "," << tile.y;
            tree_over_ore += tree_wanted && ore_wanted;
            // Unassigned generated blocks hold their tiles with the marker.
            EXPECT_EQ(get_block_occupant_id(&chunk, tile), block ? block_tile_reserved : block_id{});
        }
    }
    EXPECT_GT(tree_over_ore, 0);
    kind_storage_for_each(*work.generated_entities, [&](Entity& animal) {
        world_tile tile = world_to_tile(animal.p);
        EXPECT_EQ(animal.p, tile_to_world_center(tile));
        EXPECT_FALSE(block_tile_is_occupied(&chunk, tile));
        EXPECT_FALSE(animal.owner_id);
    });
}

TEST_F(Generation, GeneratedIdsComeFromSeedKindAndTile) {
    ChunkGenerationWork work = generate({0, 0});
    // Animals get their ids on the worker, blocks when the main thread integrates the chunk.
    const Entity* pig = find_entity_in_storage_by_id(*work.generated_entities, entity_id{0x45944B5B8B7D8681});
    ASSERT_NE(pig, nullptr);
    EXPECT_EQ(pig->entity_type, ENTITY_TYPE::PIG);
    EXPECT_EQ(world_to_tile(pig->p), (world_tile{2, 22}));
    EXPECT_EQ(find_block_in_storage_by_pos(*work.chunk->blocks, {3, 0})->id, block_id{});

    // The main thread takes the chunk over from the worker before it assigns the ids.
    work.chunk->generation_state = ChunkGenerationState::FINALIZING;
    EXPECT_GE(assign_generated_chunk_block_ids(*work.chunk), 0.0);
    Block* tree = find_block_in_storage_by_pos(*work.chunk->blocks, {3, 0});
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->block_type, BLOCK_TYPE::TREE);
    EXPECT_EQ(tree->id, block_id{0x56DBA6C2A1D09750});
    // Registration turned the reservation into the id and the world finds the block by id.
    EXPECT_EQ(get_block_occupant_id(work.chunk, {3, 0}), tree->id);
    EXPECT_EQ(get_block(tree->id), tree);
    for_each_stored_block(*work.chunk->blocks, [&](Block& block) {
        EXPECT_TRUE(is_generated_block_id(block.id));
        EXPECT_EQ(block.id, make_generated_block_id(block.block_type, block.pos));
    });
    // Counter ids were not touched.
    EXPECT_EQ(ids.next_block_id.load(), 1);
    EXPECT_EQ(ids.next_entity_id.load(), 1);
}

TEST_F(Generation, TheSeedChangesContentButNotTerrain) {
    ChunkGenerationWork first = generate({-1, 2});
    std::vector<block_id> first_ids;
    assign_generated_chunk_block_ids(*first.chunk);
    for_each_stored_block(*first.chunk->blocks, [&](Block& block) { first_ids.push_back(block.id); });
    ChunkContent first_content = content(*first.chunk, *first.generated_entities);
    std::array<TILE_TYPE, chunk_tile_count> first_tiles = first.chunk->tiles;

    // The same chunk generated anew: the stored rows of its objects find the same ids.
    world_fixture_tear_down();
    world_fixture_set_up(ids);
    ChunkGenerationWork again = generate({-1, 2});
    assign_generated_chunk_block_ids(*again.chunk);
    std::vector<block_id> again_ids;
    for_each_stored_block(*again.chunk->blocks, [&](Block& block) { again_ids.push_back(block.id); });
    EXPECT_EQ(again_ids, first_ids);
    EXPECT_EQ(content(*again.chunk, *again.generated_entities), first_content);

    world_fixture_tear_down();
    world_fixture_set_up(ids);
    init_world_tile_chance(42);
    ChunkGenerationWork other = generate({-1, 2});
    EXPECT_EQ(other.chunk->tiles, first_tiles);
    EXPECT_NE(content(*other.chunk, *other.generated_entities), first_content);
    init_world_tile_chance(1337);
}

TEST_F(Generation, OwnedObjectsKeepOrDrawCounterIds) {
    ids.next_block_id = 10;
    ids.next_entity_id = 10;
    Tree ownerless;
    ownerless.pos = {5, -7};
    ownerless.id = block_id{77};
    assign_generated_block_id(ownerless);
    EXPECT_EQ(ownerless.id, make_generated_block_id(BLOCK_TYPE::TREE, {5, -7}));

    Tree owned_without_id;
    owned_without_id.owner_id = player_id{3};
    assign_generated_block_id(owned_without_id);
    EXPECT_EQ(owned_without_id.id, block_id{10});

    Tree owned_with_id;
    owned_with_id.owner_id = player_id{3};
    owned_with_id.id = block_id{500};
    assign_generated_block_id(owned_with_id);
    EXPECT_EQ(owned_with_id.id, block_id{500});
    EXPECT_EQ(ids.next_block_id.load(), 501);

    // Entities: the same three cases, and destroyed candidates keep what they have.
    EntityStorage storage;
    Cow wild;
    wild.p = tile_to_world_center({3, -2});
    Pig tame;
    tame.owner_id = player_id{4};
    Pig dead;
    dead.owner_id = player_id{4};
    dead.lifecycle_state = ENTITY_STATE::DESTROYED;
    entity_storage_add(storage, wild);
    entity_storage_add(storage, tame);
    entity_storage_add(storage, dead);
    assign_generated_entity_ids(&storage);
    assign_generated_entity_ids(nullptr);
    EXPECT_EQ(stored_cows(storage).get({0, 0})->id, make_generated_entity_id(ENTITY_TYPE::COW, {3, -2}));
    EXPECT_EQ(stored_pigs(storage).get({0, 0})->id, entity_id{10});
    EXPECT_EQ(stored_pigs(storage).get({0, 1})->id, entity_id{});
    EXPECT_NE(find_entity_in_storage_by_id(storage, entity_id{10}), nullptr);
}

// The group threads are running, so the dying child starts afresh rather than forking them.
using GenerationDeathTest = Generation;

TEST_F(GenerationDeathTest, AJobWithoutAChunkOnlyTimesAndOneWithoutCandidatesStops) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ChunkGenerationWork work = make_chunk_generation_work(nullptr, 0.0);
    run_chunk_generation_job(work);
    EXPECT_GT(work.worker_end_time_s, 0.0);
    EXPECT_GE(work.worker_end_time_s, work.worker_start_time_s);
    EXPECT_EQ(work.generated_entities->count, 0);

    Chunk* chunk = init_chunk({4, 4});
    EXPECT_TRUE(chunk_generation_matches(chunk, {4, 4}, chunk->generation_serial));
    EXPECT_FALSE(chunk_generation_matches(chunk, {4, 5}, chunk->generation_serial));
    EXPECT_FALSE(chunk_generation_matches(chunk, {4, 4}, chunk->generation_serial + 1));
    EXPECT_FALSE(chunk_generation_matches(nullptr, {4, 4}, chunk->generation_serial));

    ChunkGenerationWork broken = make_chunk_generation_work(chunk, 0.0);
    broken.generated_entities.reset();
    EXPECT_DEATH(generate_chunk(broken), "generated entity storage");
    EXPECT_EQ(chunk->tiles[0], TILE_TYPE::NONE);
}

}  // namespace
