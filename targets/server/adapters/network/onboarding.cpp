#include "targets/server/adapters/network/onboarding.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>

#include <boost/unordered/unordered_flat_map.hpp>

#include "engine/interval_line.h"
#include "engine/interval_line_table.h"
#include "engine/log.h"
#include "engine/platform/clock.h"
#include "game/object/object.h"
#include "game/server_limits.h"
#include "game/simulation/entity_spawn_command.h"
#include "game/simulation/game_command_queue.h"
#include "game/simulation/player.h"
#include "game/simulation/players_table.h"
#include "game/simulation/starting_bundle.h"
#include "game/world/chunk.h"
#include "game/world/home_claims.h"
#include "game/world/tile_geometry.h"
#include "game/world/tilemap.h"
#include "targets/server/adapters/network/client_lines.h"
#include "targets/server/adapters/network/login.h"
#include "targets/server/adapters/network/network_peer.h"
#include "targets/server/adapters/network/player_sessions.h"
#include "targets/server/adapters/network/server_context.h"
#include "targets/server/adapters/rpc/server_events.h"
#include "targets/server/chunk_generation/chunk_generation_workers.h"
#include "targets/server/database/db_accounts.h"
#include "targets/server/database/db_chunk_claims.h"
#include "targets/server/database/db_connection.h"
#include "targets/server/database/db_pipeline.h"

namespace {

inline constexpr s64 home_search_max_ring = 4;
inline constexpr s64 chunk_search_max_ring = 16;
inline constexpr s64 spawn_point_search_max_ring = 32;
inline constexpr local_tile chunk_search_centre{16, 16};

// Runs `step` inside a synchronous barrier when the main connection is pipelined (read once, before
// the step), so that its statements are blocking and its answer known at once. False when the
// barrier could not begin or end, or the step failed; the barrier is ended after a failed step too.
template <class Step>
bool run_in_barrier(std::string_view reason, Step&& step) {
    Db_Connection& connection = db_main_connection();
    const bool pipelined = connection.pipeline_active;
    if (pipelined && !db_sync_barrier_begin(connection, reason)) return false;
    const bool ok = step(connection);
    const bool ended = !pipelined || db_sync_barrier_end(connection, reason);
    return ok && ended;
}

// The cells of the square ring of `radius` around `centre`, row by row (y, then x, ascending).
template <class Visit>
bool visit_ring(vec2l centre, s64 radius, Visit&& visit) {
    for (s64 y = centre.y - radius; y <= centre.y + radius; ++y) {
        const bool edge_row = y == centre.y - radius || y == centre.y + radius;
        const s64 step = (edge_row || radius == 0) ? 1 : 2 * radius;
        for (s64 x = centre.x - radius; x <= centre.x + radius; x += step) {
            if (visit(vec2l{x, y})) return true;
        }
    }
    return false;
}

bool chunk_ready(const Chunk* chunk) {
    return chunk != nullptr && chunk->generation_state == ChunkGenerationState::READY;
}

bool tile_ready_and_traversable(world_tile tile) {
    return chunk_ready(get_chunk_of_tile(tile)) && is_traversable(tile);
}

world_pos tile_centre(world_tile tile) {
    return tile_to_world_center(tile);
}

// The durable bundle flag read inside a barrier: none when the barrier or the read failed, with the
// read's error (a barrier says its own failure).
struct BundleFlagRead {
    std::optional<bool> issued;
    std::string error;
};

BundleFlagRead read_bundle_flag(player_id player, std::string_view reason) {
    Db_Bundle_Flag flag;
    const bool barrier_ok = run_in_barrier(reason, [&](Db_Connection& connection) {
        flag = db_starting_bundle_issued(connection, player);
        return true;
    });
    if (!barrier_ok) return {};
    if (!flag.status.ok) return {.issued = std::nullopt, .error = flag.status.error};
    return {.issued = flag.issued, .error = {}};
}

// The tries of a starter step that the entry's line is due for, or 0 while its interval lasts: a
// step that cannot be done now (a database that is down, a spawn refused) is tried every frame.
s64 starter_retry_line_due(PendingStarterState& entry) {
    return interval_line_due(entry.retry_line, monotonic_seconds(), server_limits().bound_log_interval_s);
}

// The players whose flag write has failed and been reported since their bundle was given.
std::vector<player_id>& failed_markers() {
    static std::vector<player_id> players;
    return players;
}

void mark_bundle_flag_pending(player_id player) {
    std::vector<player_id>& markers = pending_starting_bundle_markers();
    if (std::ranges::find(markers, player) == markers.end()) markers.push_back(player);
}

// Gives the bundle once the durable flag was read unset. The flag is written by the frame's flush,
// in the batch that queues the rows of the elf worker and the goods: a barrier or drain in between
// (another player's flag read or home claim, a chunk queued for generation) would otherwise commit
// the flag in a batch of its own, and a crash before the next batch would leave a player whose
// bundle is recorded but was never stored.
// False when the goods could not be laid; the caller says so.
bool give_starting_bundle(player_id player, world_tile tile) {
    if (!issue_authoritative_starting_bundle(player, tile)) return false;
    mark_bundle_flag_pending(player);
    return true;
}

bool spawn_starter_elf(PendingStarterState& entry, world_tile tile) {
    const AuthoritativeCommandResult result = execute_starter_elf_spawn(entry.player, tile);
    if (!result.accepted) {
        if (const s64 tries = starter_retry_line_due(entry)) {
            log_error(CONTENT, "Starter Elf spawn failed for player % at %: % (% tries since the last line)",
                      entry.player, tile, result.error, tries);
        }
        // A spawn that could not be taken back has left its elf worker standing: a retry must not
        // spawn another, only lay the bundle.
        if (result.error == AuthoritativeCommandError::ROLLBACK_FAILED) {
            entry.elf_spawned = true;
            entry.elf_tile = tile;
        }
        return false;
    }
    entry.elf_spawned = true;
    entry.elf_tile = tile;
    return true;
}

// A refused spawn is said once per player per interval, with the count of refusals it stands for:
// a client may ask again and again. The count of refusals the line is due for, or 0. A player's
// line goes once it has logged out and its interval is over.
s64 spawn_refusal_line_due(player_id player) {
    static IntervalLineTable<player_id> lines;
    const f64 now_s = monotonic_seconds();
    const f64 interval_s = server_limits().bound_log_interval_s;
    return interval_line_due(
        interval_line_of(lines, player, now_s, interval_s, [](player_id key) { return !player_logged_in(key); }), now_s,
        interval_s);
}

void place_camera_on(player_id player, world_tile tile) {
    const world_pos position = tile_centre(tile);
    save_player_camera_position(player, position);
    if (ENetPeer* peer = server_player_session_peer(player)) send_rpc_camera_position_snapshot(peer, position);
}

}  // namespace

std::vector<PendingStarterState>& pending_starter_states() {
    static std::vector<PendingStarterState> states;
    return states;
}

std::vector<player_id>& pending_starting_bundle_markers() {
    static std::vector<player_id> markers;
    return markers;
}

void reset_onboarding_state() {
    pending_starter_states().clear();
    pending_starting_bundle_markers().clear();
    failed_markers().clear();
}

bool ensure_player_home_claim_and_starter_state(player_id player) {
    HomeClaimResult claimed;
    const bool ok = run_in_barrier("home chunk claim", [&](Db_Connection& connection) {
        claimed = allocate_home_chunk_claim(player, [&](const ChunkClaim& claim) {
            const Db_Status stored = db_insert_chunk_claim(connection, claim);
            if (!stored.ok) {
                log_error(DATABASE, "Failed to persist home chunk claim owner=% key=% spiral_index=%: %",
                          claim.owner_id, claim.key, claim.spiral_index, stored.error);
            }
            return stored.ok;
        });
        return claimed.ok;
    });
    if (!ok) return false;
    queue_starter_state_if_needed(player, claimed.claim.key);
    return true;
}

void queue_starter_state_if_needed(player_id player, chunk_key home_key) {
    std::vector<PendingStarterState>& states = pending_starter_states();
    if (std::ranges::any_of(states, [&](const PendingStarterState& s) { return s.player == player; })) return;
    states.push_back({.player = player, .home_key = home_key});
    ensure_server_chunk_generation(home_key, player, true);
}

void process_pending_starter_states() {
    std::vector<PendingStarterState>& states = pending_starter_states();
    std::size_t index = 0;
    while (index < states.size()) {
        if (issue_starter_state_if_possible(states[index])) {
            states[index] = states.back();
            states.pop_back();
        } else {
            ++index;
        }
    }
}

bool issue_starter_state_if_possible(PendingStarterState& entry) {
    Player* player = get_player(entry.player);
    // The in-memory flag saves the read: an earlier attempt or a SPAWN_ELF gave the bundle.
    if (player != nullptr && player->starting_bundle_issued) return true;
    // The durable flag is read once per entry, not once per frame: nothing else writes it meanwhile.
    if (!entry.bundle_flag_read) {
        const BundleFlagRead read = read_bundle_flag(entry.player, "starter-state read");
        if (!read.issued) {
            if (read.error.empty()) return false;
            if (const s64 tries = starter_retry_line_due(entry)) {
                log_error(DATABASE, "Starter state check failed for player %: % (% tries since the last line)",
                          entry.player, read.error, tries);
            }
            return false;
        }
        if (*read.issued) {
            if (player != nullptr) player->starting_bundle_issued = true;
            return true;
        }
        entry.bundle_flag_read = true;
    }
    if (!entry.elf_spawned) {
        const std::optional<world_tile> tile = find_starter_spawn_tile_near_home(entry.home_key);
        if (!tile) return false;
        if (!spawn_starter_elf(entry, *tile)) return false;
    }
    if (!give_starting_bundle(entry.player, entry.elf_tile)) {
        if (const s64 tries = starter_retry_line_due(entry)) {
            log_error(ITEMS, "Starting bundle in-memory commit failed for player % at % (% tries since the last line)",
                      entry.player, entry.elf_tile, tries);
        }
        return false;
    }
    place_camera_on(entry.player, entry.elf_tile);
    return true;
}

std::optional<world_tile> find_starter_spawn_tile_near_home(chunk_key home_key) {
    // Home is searched first, and only once it is READY: a home still generating is no reason to
    // place the elf worker in a neighbour that happened to be ready sooner.
    if (!chunk_ready(ensure_server_chunk_generation(home_key, player_id{}, false))) return std::nullopt;
    if (std::optional<world_tile> home = find_traversable_tile_in_ready_chunk(home_key)) return home;
    for (s64 radius = 1; radius <= home_search_max_ring; ++radius) {
        bool ring_complete = true;
        std::optional<world_tile> found;
        visit_ring(home_key, radius, [&](chunk_key key) {
            const Chunk* chunk = ensure_server_chunk_generation(key, player_id{}, false);
            if (!chunk_ready(chunk)) {
                ring_complete = false;
                return false;
            }
            found = find_traversable_tile_in_ready_chunk(key);
            return found.has_value();
        });
        if (found) return found;
        if (!ring_complete) return std::nullopt;
    }
    return std::nullopt;
}

std::optional<world_tile> find_traversable_tile_in_ready_chunk(chunk_key key) {
    if (!chunk_ready(get_chunk(key))) return std::nullopt;
    std::optional<world_tile> found;
    for (s64 radius = 0; radius <= chunk_search_max_ring && !found; ++radius) {
        visit_ring(chunk_search_centre, radius, [&](local_tile local) {
            if (local.x < 0 || local.y < 0 || local.x >= chunk_side_tiles || local.y >= chunk_side_tiles) return false;
            const world_tile tile = chunk_tile_to_world_tile(key, local);
            if (is_traversable(tile)) found = tile;
            return found.has_value();
        });
    }
    return found;
}

bool issue_starting_bundle_if_needed(player_id player, world_tile tile) {
    Player* record = get_player(player);
    if (record == nullptr) return false;
    if (record->starting_bundle_issued) return true;
    const BundleFlagRead read = read_bundle_flag(player, "starting-bundle read");
    if (!read.issued) {
        if (!read.error.empty())
            log_error(DATABASE, "Starting bundle check failed for player %: %", player, read.error);
        return false;
    }
    if (*read.issued) {
        get_player(player)->starting_bundle_issued = true;
        return true;
    }
    if (!give_starting_bundle(player, tile)) {
        log_error(ITEMS, "Starting bundle in-memory commit failed for player % at %", player, tile);
        return false;
    }
    return true;
}

s64 flush_pending_starting_bundle_markers() {
    std::vector<player_id>& markers = pending_starting_bundle_markers();
    s64 written = 0;
    std::size_t index = 0;
    while (index < markers.size()) {
        const Db_Status marked = db_mark_starting_bundle_issued(db_main_connection(), markers[index]);
        if (marked.ok) {
            std::erase(failed_markers(), markers[index]);
            markers.erase(markers.begin() + static_cast<std::ptrdiff_t>(index));
            ++written;
        } else {
            // Said once per player: the pass runs every frame until the write is taken.
            if (std::ranges::find(failed_markers(), markers[index]) == failed_markers().end()) {
                log_warning(DATABASE, "Starting bundle issuance marker failed for player %: %", markers[index],
                            marked.error);
                failed_markers().push_back(markers[index]);
            }
            ++index;
        }
    }
    return written;
}

std::optional<world_tile> find_player_spawn_tile(player_id player) {
    const world_tile spawn_point = spawn_spiral_offset(static_cast<s64>(player.value % 64));
    std::optional<world_tile> found;
    for (s64 radius = 0; radius <= spawn_point_search_max_ring && !found; ++radius) {
        visit_ring(spawn_point, radius, [&](world_tile tile) {
            if (tile_ready_and_traversable(tile)) found = tile;
            return found.has_value();
        });
    }
    return found;
}

void handle_rpc_spawn_elf(world_tile cursor_tile) {
    const player_id player = server_context().network_client.id;
    std::optional<world_tile> spawn = cursor_tile;
    if (!tile_ready_and_traversable(cursor_tile)) spawn = find_player_spawn_tile(player);
    if (!spawn) {
        if (const s64 times = spawn_refusal_line_due(player)) {
            const world_tile spawn_point = spawn_spiral_offset(static_cast<s64>(player.value % 64));
            log_warning(CONTENT,
                        "[Server SpawnElf] cursor tile % invalid and no generated traversable spawn tile near % for "
                        "player % (% refused since the last line)",
                        cursor_tile, spawn_point, player, times);
        }
        return;
    }
    // Said once per interval for the sender's address, as every request's own line.
    ENetPeer* peer = server_context().network_client.peer;
    if (const s64 times = client_line_due(peer, RPC_CLIENT_ID::SPAWN_ELF, 0, monotonic_seconds())) {
        log_info(
            "[Server SpawnElf] request: player=%, cursor=%, spawn=%, chunk=%, world_center=%; % requests from % since "
            "the last line",
            player, cursor_tile, *spawn, chunk_key_of_tile(*spawn), tile_centre(*spawn), times,
            peer_address_text(peer));
    }
    enqueue_authoritative_game_command(player, make_spawn_entity_command(ENTITY_TYPE::ELF, *spawn));
    issue_starting_bundle_if_needed(player, *spawn);
}
