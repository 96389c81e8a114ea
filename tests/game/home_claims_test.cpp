// Home chunk claims: the spiral, its refusals, and the owners that chunks carry.
#include <vector>

#include <gtest/gtest.h>

#include "game/world/home_claims.h"
#include "game/world/terrain.h"
#include "game/world/tilemap.h"
#include "support/log_capture.h"
#include "support/world_fixture.h"

namespace {

struct HomeClaimsTest : WorldFixture {
    std::vector<ChunkClaim> stored;  // what the acceptor was handed, refused ones included
    bool refuse = false;
    HomeClaimAcceptor accept = [this](const ChunkClaim& claim) {
        stored.push_back(claim);
        return !refuse;
    };

    void SetUp() override {
        WorldFixture::SetUp();
        reset_home_claims();
    }
    void TearDown() override {
        reset_home_claims();
        WorldFixture::TearDown();
    }
};

TEST_F(HomeClaimsTest, FirstHomesFollowTheSpiral) {
    LogCapture log;
    const chunk_key expected[] = {{20, 0}, {-20, 18}, {3, -30}, {20, 25}, {-33, -6}};
    for (u64 player = 1; player <= 5; ++player) {
        HomeClaimResult result = allocate_home_chunk_claim(player_id{player}, accept);
        ASSERT_TRUE(result.ok);
        EXPECT_EQ(result.claim.key, expected[player - 1]) << player;
        EXPECT_EQ(result.claim.owner_id, player_id{player});
        if (player == 2) {
            EXPECT_EQ(home_claims.next_home_claim_spiral_index, 2);
        }
    }
    EXPECT_EQ(stored.size(), 5u);
    EXPECT_EQ(stored[0].spiral_index, 0);
    EXPECT_EQ(stored[1].spiral_index, 1);
    EXPECT_EQ(home_claims.next_home_claim_spiral_index, stored.back().spiral_index + 1);
    ASSERT_FALSE(log.lines().empty());
    EXPECT_EQ(log.lines()[0], "[Info] [Content] Claimed home chunk (20, 0) for player 1 at spiral index 0.\n");

    // The spiral knows nothing of terrain: the fifth home is all water.
    Chunk* last = init_chunk({-33, -6});
    generate_chunk_tiles(*last);
    for (TILE_TYPE tile : last->tiles) ASSERT_EQ(tile, TILE_TYPE::WATER);
}

TEST_F(HomeClaimsTest, AnExistingClaimComesBackUntouched) {
    HomeClaimResult first = allocate_home_chunk_claim(player_id{7}, accept);
    LogCapture log;
    HomeClaimResult again = allocate_home_chunk_claim(player_id{7}, accept);
    EXPECT_TRUE(again.ok);
    EXPECT_EQ(again.claim.key, first.claim.key);
    EXPECT_EQ(again.claim.spiral_index, first.claim.spiral_index);
    EXPECT_EQ(stored.size(), 1u);
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(HomeClaimsTest, ARefusedStoreEndsTheSearchWithoutMovingOn) {
    refuse = true;
    HomeClaimResult refused = allocate_home_chunk_claim(player_id{1}, accept);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.claim.key, (chunk_key{0, 0}));
    EXPECT_EQ(refused.claim.owner_id, player_id{});
    EXPECT_EQ(stored.size(), 1u);  // no later candidate was tried
    EXPECT_EQ(home_claims.next_home_claim_spiral_index, 0);
    EXPECT_TRUE(home_claims.home_claims_by_player.empty());

    refuse = false;
    HomeClaimResult later = allocate_home_chunk_claim(player_id{1}, accept);
    EXPECT_TRUE(later.ok);
    EXPECT_EQ(later.claim.key, (chunk_key{20, 0}));
}

TEST_F(HomeClaimsTest, AnExhaustedSearchGivesUpAndStartsThereAgain) {
    // Every candidate the search may try is taken already (the loaded claims' negative indexes
    // leave the spiral at 0).
    for (s64 index = 0; index < home_claim_max_candidates; ++index) {
        remember_chunk_claim({home_claim_candidate(index), player_id{static_cast<u64>(index) + 1000}, -1});
    }
    LogCapture log;
    HomeClaimResult result = allocate_home_chunk_claim(player_id{1}, accept);
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(stored.empty());
    EXPECT_EQ(home_claims.next_home_claim_spiral_index, 0);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0],
              "[Error] [Content] Could not find a valid home chunk claim for player 1 after 100000 candidates.\n");
}

TEST_F(HomeClaimsTest, CandidatesKeepOutOfTheCentreAndApart) {
    EXPECT_TRUE(chunk_intersects_reserved_home_center({19, 0}));  // nearest tile exactly 608 away
    EXPECT_FALSE(chunk_intersects_reserved_home_center({20, 0}));
    EXPECT_TRUE(chunk_intersects_reserved_home_center({-19, 0}));  // 577 away
    EXPECT_FALSE(chunk_intersects_reserved_home_center({-20, 0}));
    EXPECT_TRUE(chunk_intersects_reserved_home_center({0, 0}));

    remember_chunk_claim({{40, 40}, player_id{9}, 3});
    EXPECT_FALSE(near_other_home_claim({47, 40}));  // squared distance 49
    EXPECT_TRUE(near_other_home_claim({46, 43}));   // 45
    EXPECT_TRUE(near_other_home_claim({40, 40}));
    EXPECT_TRUE(chunk_home_claim_candidate_valid({47, 40}));
    EXPECT_FALSE(chunk_home_claim_candidate_valid({40, 40}));
    EXPECT_FALSE(chunk_home_claim_candidate_valid({35, 37}));

    const std::pair<f32, s64> rounding[] = {{0.49f, 0}, {-0.5f, -1}, {1.5f, 2}, {2.5f, 3}, {-2.5f, -3}, {-0.49f, 0}};
    for (auto [value, rounded] : rounding) EXPECT_EQ(home_claim_round(value), rounded) << value;
    EXPECT_EQ(home_claim_candidate(0), (chunk_key{20, 0}));
    EXPECT_EQ(home_claim_candidate(1), (chunk_key{-20, 18}));
}

TEST_F(HomeClaimsTest, ChunksCarryTheOwnerOfTheirClaim) {
    Chunk* loaded = init_chunk({25, 25});
    loaded->owner_id = player_id{99};
    apply_chunk_claim_owner(loaded);
    EXPECT_EQ(loaded->owner_id, player_id{});
    apply_chunk_claim_owner(nullptr);

    // A loaded claim moves the spiral past it and owns a loaded chunk; a lower one leaves the spiral.
    remember_chunk_claim({{25, 25}, player_id{4}, 10});
    EXPECT_EQ(loaded->owner_id, player_id{4});
    EXPECT_EQ(home_claims.next_home_claim_spiral_index, 11);
    remember_chunk_claim({{-40, 0}, player_id{5}, 2});
    EXPECT_EQ(home_claims.next_home_claim_spiral_index, 11);
    EXPECT_EQ(init_chunk({-40, 0})->owner_id, player_id{5});
    EXPECT_EQ(home_claims.home_claims_by_chunk.size(), 2u);
    EXPECT_EQ(home_claims.home_claims_by_player.at(player_id{5}).key, (chunk_key{-40, 0}));
}

}  // namespace
