// Home chunk claims: every player owns exactly one home chunk, chosen the first time the player
// needs one and never released. Homes lie on a golden-angle spiral around the origin, outside a
// reserved disc of 608 tiles around tile (0, 0), and at least seven chunks from each other. A claim
// counts only once it is stored; a chunk carries the owner of its claim in `Chunk.owner_id`.
//
// Threads: main thread only (player onboarding and state loading); the group threads never touch
// the claims.
#pragma once

#include <functional>
#include <limits>

#include <boost/unordered/unordered_flat_map.hpp>

#include "engine/record/describe.h"
#include "engine/types.h"
#include "engine/vector_math.h"
#include "game/object/ids.h"

struct Chunk;

struct ChunkClaim {
    chunk_key key{};
    player_id owner_id{};
    s64 spiral_index = 0;  // the spiral index at which the chunk was found
};
constexpr auto describe(Tag<ChunkClaim>) {
    return record("ChunkClaim", member("key", &ChunkClaim::key), member("owner_id", &ChunkClaim::owner_id),
                  member("spiral_index", &ChunkClaim::spiral_index));
}

// Candidates tried per search before giving up.
inline constexpr s64 home_claim_max_candidates = 100000;
// Tiles around (0, 0) that no home may reach into; a nearest tile exactly this far is reserved.
inline constexpr s64 home_claim_reserved_radius_tiles = 608;
// Homes are closer than this many chunks to no other home.
inline constexpr s64 home_claim_min_spacing_chunks = 7;
inline constexpr f32 home_claim_golden_angle_rad = 2.3999631f;
inline constexpr f32 home_claim_base_radius_chunks = 20.0f;
inline constexpr f32 home_claim_radius_step_chunks = 7.0f;
// The largest spiral index a claim may hold: a search that starts one past it still counts its
// candidates without overflowing. A stored claim beyond it is refused when the claims are read.
inline constexpr s64 home_claim_last_spiral_index = std::numeric_limits<s64>::max() - 2 * home_claim_max_candidates;

// Invariant: every claim of `home_claims_by_player` is in `home_claims_by_chunk` under its key, and
// `next_home_claim_spiral_index` is one more than the largest spiral index recorded (0 with none).
// Only `remember_chunk_claim` adds to the tables.
struct HomeClaims {
    boost::unordered_flat_map<player_id, ChunkClaim, std::hash<player_id>> home_claims_by_player;
    boost::unordered_flat_map<chunk_key, ChunkClaim> home_claims_by_chunk;
    s64 next_home_claim_spiral_index = 0;
};

extern HomeClaims home_claims;

// Stores a claim (in the database) and says whether it was written; it logs its own failure.
using HomeClaimAcceptor = std::function<bool(const ChunkClaim&)>;

// Empties both tables and starts the spiral at index 0: before the stored claims are loaded.
void reset_home_claims();

// The player's claim, found on the spiral and accepted when the player has none yet. False with
// an all-zero claim when the acceptor refuses (no later candidate is tried) or when no candidate
// of 100000 is valid; the spiral index is then unchanged.
struct HomeClaimResult {
    ChunkClaim claim{};
    bool ok = false;
};
HomeClaimResult allocate_home_chunk_claim(player_id player, const HomeClaimAcceptor& accept);

// The chunk of spiral index i: angle i * golden angle, radius 20 + 7 * sqrt(i) chunks.
chunk_key home_claim_candidate(s64 spiral_index);
// Nearest integer, halves away from zero.
s64 home_claim_round(f32 value);
// Not reserved, not claimed, not near another claim.
bool chunk_home_claim_candidate_valid(chunk_key key);
// The chunk's nearest tile to (0, 0) lies within 608 tiles of it.
bool chunk_intersects_reserved_home_center(chunk_key key);
// Some claim lies at a squared chunk distance below 49.
bool near_other_home_claim(chunk_key key);

// Records a newly stored or a loaded claim in both tables, moves the spiral past it and gives a
// loaded chunk of its key the claim's owner. The spiral index lies in 0..home_claim_last_spiral_index.
void remember_chunk_claim(const ChunkClaim& claim);
// The chunk's owner becomes the owner of its key's claim, or 0. Null does nothing.
void apply_chunk_claim_owner(Chunk* chunk);
