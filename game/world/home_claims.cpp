#include "game/world/home_claims.h"

#include <algorithm>
#include <cmath>

#include "engine/log.h"
#include "game/world/chunk.h"
#include "game/world/tile_geometry.h"
#include "game/world/tilemap.h"

HomeClaims home_claims;

void reset_home_claims() {
    home_claims.home_claims_by_player.clear();
    home_claims.home_claims_by_chunk.clear();
    home_claims.next_home_claim_spiral_index = 0;
}

s64 home_claim_round(f32 value) {
    if (value >= 0.0f) return static_cast<s64>(std::floor(value + 0.5f));
    return -static_cast<s64>(std::floor(0.5f - value));
}

chunk_key home_claim_candidate(s64 spiral_index) {
    f32 angle = static_cast<f32>(spiral_index) * home_claim_golden_angle_rad;
    f32 root = static_cast<f32>(std::sqrt(static_cast<f64>(static_cast<f32>(std::max<s64>(spiral_index, 0)))));
    f32 radius = home_claim_base_radius_chunks + home_claim_radius_step_chunks * root;
    f32 cosine = static_cast<f32>(std::cos(static_cast<f64>(angle)));
    f32 sine = static_cast<f32>(std::sin(static_cast<f64>(angle)));
    return {home_claim_round(cosine * radius), home_claim_round(sine * radius)};
}

bool chunk_intersects_reserved_home_center(chunk_key key) {
    TileBounds bounds = chunk_tile_bounds(key);
    s64 nearest_x = std::min(std::max<s64>(0, bounds.first.x), bounds.last.x);
    s64 nearest_y = std::min(std::max<s64>(0, bounds.first.y), bounds.last.y);
    f32 dx = static_cast<f32>(nearest_x - 0);
    f32 dy = static_cast<f32>(nearest_y - 0);
    f32 radius = static_cast<f32>(home_claim_reserved_radius_tiles);
    return dx * dx + dy * dy <= radius * radius;
}

bool near_other_home_claim(chunk_key key) {
    // Only chunks within 6 on each axis can lie at a squared distance below 49, so the claims by
    // chunk of that square are looked up instead of walking every player's claim. A chunk entry
    // counts only while it is its owner's current claim, which is what walking the players sees.
    constexpr s64 reach = home_claim_min_spacing_chunks - 1;
    constexpr s64 limit = home_claim_min_spacing_chunks * home_claim_min_spacing_chunks;
    for (s64 dy = -reach; dy <= reach; ++dy) {
        for (s64 dx = -reach; dx <= reach; ++dx) {
            if (dx * dx + dy * dy >= limit) continue;
            auto found = home_claims.home_claims_by_chunk.find(chunk_key{key.x + dx, key.y + dy});
            if (found == home_claims.home_claims_by_chunk.end()) continue;
            auto owner = home_claims.home_claims_by_player.find(found->second.owner_id);
            if (owner != home_claims.home_claims_by_player.end() && owner->second.key == found->first) return true;
        }
    }
    return false;
}

bool chunk_home_claim_candidate_valid(chunk_key key) {
    if (chunk_intersects_reserved_home_center(key)) return false;
    if (home_claims.home_claims_by_chunk.contains(key)) return false;
    return !near_other_home_claim(key);
}

void remember_chunk_claim(const ChunkClaim& claim) {
    home_claims.home_claims_by_player.insert_or_assign(claim.owner_id, claim);
    home_claims.home_claims_by_chunk.insert_or_assign(claim.key, claim);
    if (claim.spiral_index >= home_claims.next_home_claim_spiral_index)
        home_claims.next_home_claim_spiral_index = claim.spiral_index + 1;
    if (Chunk* chunk = get_chunk(claim.key)) chunk->owner_id = claim.owner_id;
}

void apply_chunk_claim_owner(Chunk* chunk) {
    if (!chunk) return;
    auto found = home_claims.home_claims_by_chunk.find(chunk->key);
    chunk->owner_id = found == home_claims.home_claims_by_chunk.end() ? player_id{} : found->second.owner_id;
}

HomeClaimResult allocate_home_chunk_claim(player_id player, const HomeClaimAcceptor& accept) {
    if (auto existing = home_claims.home_claims_by_player.find(player);
        existing != home_claims.home_claims_by_player.end()) {
        return {existing->second, true};
    }
    s64 index = home_claims.next_home_claim_spiral_index;
    for (s64 tried = 0; tried < home_claim_max_candidates; ++tried, ++index) {
        chunk_key key = home_claim_candidate(index);
        if (!chunk_home_claim_candidate_valid(key)) continue;
        ChunkClaim claim{key, player, index};
        if (!accept(claim)) return {};
        remember_chunk_claim(claim);
        log_info(CONTENT, "Claimed home chunk % for player % at spiral index %.", key, player, index);
        return {claim, true};
    }
    log_error(CONTENT, "Could not find a valid home chunk claim for player % after % candidates.", player,
              home_claim_max_candidates);
    return {};
}
