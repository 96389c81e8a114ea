#include "targets/server/adapters/network/login.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>

#include <enet/enet.h>
#include <boost/unordered/unordered_flat_map.hpp>

#include "engine/assert.h"
#include "engine/format.h"
#include "engine/interval_line.h"
#include "engine/log.h"
#include "engine/packet/packet.h"
#include "engine/platform/clock.h"
#include "game/server_limits.h"
#include "game/simulation/game_command_queue.h"
#include "game/simulation/player.h"
#include "game/simulation/player_households.h"
#include "game/simulation/players_table.h"
#include "game/task/task_manager.h"
#include "game/world/home_claims.h"
#include "game/world/tile_geometry.h"
#include "game/world/tilemap.h"
#include "targets/server/adapters/network/chunk_subscriptions.h"
#include "targets/server/adapters/network/initial_state_stream.h"
#include "targets/server/adapters/network/network_peer.h"
#include "targets/server/adapters/network/new_account_allowances.h"
#include "targets/server/adapters/network/onboarding.h"
#include "targets/server/adapters/network/player_sessions.h"
#include "targets/server/adapters/network/server_context.h"
#include "targets/server/adapters/network/server_send.h"
#include "targets/server/adapters/network/world_clock_ticks.h"
#include "targets/server/adapters/persistence/exchange_subscriptions.h"
#include "targets/server/adapters/replication/replication.h"
#include "targets/server/adapters/rpc/server_events.h"
#include "targets/server/database/db_accounts.h"
#include "targets/server/database/db_connection.h"
#include "targets/server/database/persistence_port.h"
#include "targets/server/runtime.h"

constinit s64 logged_in_player_count = 0;

std::optional<player_id> peer_player_id(const ENetPeer* peer) {
    if (peer == nullptr || peer->data == nullptr) return std::nullopt;
    return player_id{static_cast<u64>(reinterpret_cast<std::uintptr_t>(peer->data))};
}

void clear_peer_player_id(ENetPeer* peer) {
    if (peer != nullptr) peer->data = nullptr;
}

static_assert(sizeof(std::uintptr_t) >= sizeof(u64), "a peer's data pointer holds a whole player id");

void set_peer_player_id(ENetPeer* peer, player_id id) {
    ASSERT(id.value != 0, "player 0 never binds a peer");
    peer->data = reinterpret_cast<void*>(static_cast<std::uintptr_t>(id.value));
}

namespace {

// The world position of a chunk's corner plus half a chunk.
vec2 home_chunk_centre(chunk_key key) {
    const world_pos corner = chunk_tile_to_world(key, {});
    const f32 half_chunk = static_cast<f32>(chunk_side_tiles * tile_world_units) / 2.0f;
    return {corner.x + half_chunk, corner.y + half_chunk};
}

// Every answer but a full login's, said once per interval with the count of answers it stands for:
// a client may send refused or repeated logins at its budget, and they must not flood the log.
void note_login_answer(const ENetPeer* peer, LOGIN_RESULT result) {
    static IntervalLine answers_line;
    if (const s64 times = interval_line_due(answers_line, monotonic_seconds(), server_limits().bound_log_interval_s)) {
        log_info(NETWORK, "Login answered % to %; % logins answered without a new session since the last line.", result,
                 peer_address_text(peer), times);
    }
}

void refuse_login(ENetPeer* peer, LOGIN_RESULT result) {
    send_login_reply(peer, result, {}, {});
    note_login_answer(peer, result);
}

void send_login_ok(ENetPeer* peer, const Player& player) {
    send_login_reply(peer, LOGIN_RESULT::OK, player.id, player_login_camera_position(&player));
}

// The account of player 0, the world's own, which owns what no player does. It is loaded with the
// accounts but never plays, so it is refused by name before an insert could collide with it.
inline constexpr std::string_view world_account_username = "gaia";

// Players by user name, for the returning players that most logins are. The players table only grows
// between teardowns, so the index is rebuilt when the table's size or its first record moved, and a
// hit is checked against the record it names. A new account is added to it as it is made, so a new
// name costs no rebuild.
struct PlayerNameIndex {
    boost::unordered_flat_map<std::string, player_id> ids;
    s64 indexed_count = -1;
    const Player* first = nullptr;
};

PlayerNameIndex& player_name_index() {
    static PlayerNameIndex index;
    return index;
}

void note_indexed_table(PlayerNameIndex& index) {
    index.indexed_count = player_count();
    index.first = index.indexed_count > 0 ? player_at(0) : nullptr;
}

Player* find_player_by_name(const std::string& username) {
    PlayerNameIndex& index = player_name_index();
    const s64 count = player_count();
    const Player* first = count > 0 ? player_at(0) : nullptr;
    if (count != index.indexed_count || first != index.first) {
        index.ids.clear();
        // The first record of a name wins, as in the table's own lookup.
        for_each_player([&](const Player& player) { index.ids.try_emplace(player.username, player.id); });
        note_indexed_table(index);
    }
    const auto found = index.ids.find(username);
    if (found == index.ids.end()) return nullptr;
    Player* player = get_player(found->second);
    if (player != nullptr && player->username == username) return player;
    // A record that is not the one indexed: the table was torn down and grew again to the same size
    // and place. The table's own walk answers, and the next lookup rebuilds.
    index.indexed_count = -1;
    return get_player(std::string_view(username));
}

// Whether the name can be an account at all: it can be stored and is not the world's own.
bool name_can_be_account(const std::string& username) {
    return db_username_storable(username) && username != world_account_username;
}

// A new account needs a home chunk, and a world that holds all the chunks it can has no room for
// one: the name is refused rather than given an account that would never be onboarded. Said once
// per interval, not once per login.
bool world_has_room_for_a_home(f64 now_s) {
    static IntervalLine full_line;
    if (static_cast<s64>(tilemap.chunk_table.size()) < tilemap_chunk_limit) return true;
    if (const s64 times = interval_line_due(full_line, now_s, server_limits().bound_log_interval_s)) {
        log_warning(NETWORK, "Login: the world holds % chunks, no room for a new account's home; % new names refused.",
                    tilemap_chunk_limit, times);
    }
    return false;
}

// With `players_logged_in_at_once` logged in the server is full: a login that would take a further
// place has its connection closed without an answer, as a connect to a full server goes unanswered,
// before any account is made for the name. Said once per interval, not once per login.
bool refused_as_full(ENetPeer* peer, f64 now_s) {
    const ServerLimits& limits = server_limits();
    if (logged_in_player_count < limits.players_logged_in_at_once) return false;
    static IntervalLine full_line;
    if (const s64 times = interval_line_due(full_line, now_s, limits.bound_log_interval_s)) {
        log_warning(NETWORK,
                    "Disconnecting client %:%: players_logged_in_at_once = % are logged in; % logins refused since "
                    "the last line.",
                    peer_address_text(peer), peer->address.port, limits.players_logged_in_at_once, times);
    }
    enet_peer_disconnect(peer, 0);
    return true;
}

// Finds the named player, creating the account when there is none. Null when the name cannot be an
// account, the world has no room for its home, the peer's address has made its share of accounts,
// or the insert failed.
Player* find_or_create_player(const std::string& username, const ENetPeer* peer) {
    if (!name_can_be_account(username)) return nullptr;
    if (Player* existing = find_player_by_name(username)) {
        return existing->id == player_id{} ? nullptr : existing;
    }
    const f64 now = monotonic_seconds();
    if (!world_has_room_for_a_home(now) || !new_account_allowed(peer, now)) return nullptr;
    const Db_Created_User created = db_create_user(db_main_connection(), server_runtime.ids, username);
    if (!created.status.ok) {
        log_error(DATABASE, "Login: could not create account '%': %", Untrusted{username}, created.status.error);
        return nullptr;
    }
    spend_new_account_allowance(peer, now);
    Player* player = register_new_player(created.id, username);
    PlayerNameIndex& index = player_name_index();
    index.ids.try_emplace(username, created.id);
    note_indexed_table(index);
    log_info(DATABASE, "Created account '%' (id=%).", Untrusted{username}, created.id);
    return player;
}

// A login of a player whose session still counts among those logged in takes no place of its own,
// so it is answered as ever, the server full or not: OK on the session's own peer, and
// ALREADY_LOGGED_IN from any other. False, nothing sent, for any other login.
bool answer_standing_session(ENetPeer* peer, const std::string& username) {
    Player* player = name_can_be_account(username) ? find_player_by_name(username) : nullptr;
    if (player == nullptr || player->id == player_id{} || !player->logged_in) return false;
    ENetPeer* session = server_player_session_peer(player->id);
    if (session == nullptr) return false;
    if (session != peer) {
        refuse_login(peer, LOGIN_RESULT::ALREADY_LOGGED_IN);
        return true;
    }
    set_peer_player_id(peer, player->id);
    send_login_ok(peer, *player);
    send_world_clock_snapshot(peer);
    note_login_answer(peer, LOGIN_RESULT::OK);
    return true;
}

// A login on a peer that already speaks for a player: answered OK for that player's own name (once
// its initial state is all sent) and refused for any other, before anything is created.
void answer_bound_login(ENetPeer* peer, player_id bound, const std::string& username) {
    Player* player = name_can_be_account(username) ? find_player_by_name(username) : nullptr;
    if (player != nullptr && player->id == bound) {
        // The reply that ends the player's initial state answers this one too: none may come before
        // the whole state.
        if (initial_state_streaming(bound)) return;
        send_login_ok(peer, *player);
        send_world_clock_snapshot(peer);
        note_login_answer(peer, LOGIN_RESULT::OK);
        return;
    }
    refuse_login(peer,
                 name_can_be_account(username) ? LOGIN_RESULT::ALREADY_AUTHENTICATED : LOGIN_RESULT::UNKNOWN_ACCOUNT);
}

// The rest of a full login, once its initial state has been handed over: the reply comes behind
// the whole state, and everyone, the newcomer too, then hears of the arrival.
void finish_full_login(ENetPeer* peer, player_id id) {
    const Player* player = get_player(id);
    if (player == nullptr) return;
    log_info(NETWORK, "% logged in from %:% as player %.", Untrusted{player->username}, peer_address_text(peer),
             peer->address.port, id);
    send_login_ok(peer, *player);
    send_world_clock_snapshot(peer);
    broadcast_rpc_player_login(id);
    ASSERT(announce_server_player_session(id), "a finished login of player % has no session", id);
}

void full_login(ENetPeer* peer, Player& player) {
    const player_id id = player.id;
    set_peer_player_id(peer, id);
    ASSERT(bind_server_player_session(id, peer), "could not bind server player session id=%", id);
    logged_in_player_count += 1;
    player.logged_in = true;
    join_household(id, peer->address.host);
    if (!ensure_player_home_claim_and_starter_state(id)) {
        log_error(CONTENT, "Login: failed to ensure home chunk claim for player %.", id);
    }
    // Only the newcomer is sent the state: the others have it, and hear of the newcomer's arrival
    // and of what its onboarding changes as of any change.
    start_initial_state_stream(peer, id, &finish_full_login);
}

}  // namespace

void handle_login_request(Packet& packet, ENetPeer* peer) {
    std::string username;
    packet_read(packet, &username);
    if (server_packet_failed(packet, peer, PACKET_TYPE::LOGIN_REQUEST)) return;
    if (peer == nullptr || peer->state != ENET_PEER_STATE_CONNECTED) return;

    if (const std::optional<player_id> bound = peer_player_id(peer)) {
        answer_bound_login(peer, *bound, username);
        return;
    }
    if (answer_standing_session(peer, username)) return;
    if (refused_as_full(peer, monotonic_seconds())) return;
    Player* player = find_or_create_player(username, peer);
    if (player == nullptr) {
        refuse_login(peer, LOGIN_RESULT::UNKNOWN_ACCOUNT);
        return;
    }
    full_login(peer, *player);
}

void send_login_reply(ENetPeer* peer, LOGIN_RESULT result, player_id id, vec2 camera) {
    const bool ok = result == LOGIN_RESULT::OK;
    if (!ok) {
        id = {};
        camera = {};
    }
    Packet packet;
    packet_write(packet, PACKET_TYPE::LOGIN_REPLY);
    packet_write(packet, result);
    if (ok) {
        packet_write(packet, id);
        packet_write(packet, camera.x);
        packet_write(packet, camera.y);
    }
    server_send_packet(peer, packet, 0);
}

Player* register_new_player(player_id id, std::string_view username) {
    Player player = player_defaults();
    player.id = id;
    player.username = std::string(username);
    player.colour = {1.0f, 1.0f, 1.0f};
    initialize_player_timetable(&player);
    log_info(NETWORK, "Registered new player id=% username='%' colour=%", id, Untrusted{username},
             format("(%, %, %)", player.colour.x, player.colour.y, player.colour.z));
    player.task_manager = std::make_unique<TaskManager>();
    init_task_manager(*player.task_manager);
    add_player(std::move(player));
    Player* stored = get_player(id);
    ASSERT(stored != nullptr, "new player % was not stored", id);
    if (!player_timetable_persist_authoritative(*stored)) queue_player_timetable_persistence_retry(id);
    return stored;
}

vec2 player_login_camera_position(const Player* player) {
    if (player == nullptr) return {};
    if (player->saved_camera_pos_set) return player->saved_camera_pos;
    const auto claim = home_claims.home_claims_by_player.find(player->id);
    if (claim != home_claims.home_claims_by_player.end()) return home_chunk_centre(claim->second.key);
    return {};
}

void handle_logout_request(ENetPeer* peer) {
    const std::optional<player_id> bound = peer_player_id(peer);
    if (!bound) {
        // Said once per interval: connections that never log in come as fast as a client opens them.
        static IntervalLine anonymous_line;
        const f64 now = monotonic_seconds();
        if (const s64 times = interval_line_due(anonymous_line, now, server_limits().bound_log_interval_s)) {
            log_info(NETWORK, "% clients disconnected before logging in since the last line, the last from %.", times,
                     peer_address_text(peer));
        }
        return;
    }
    const player_id id = *bound;
    clear_peer_player_id(peer);
    // Read before the unbind forgets it: a session whose state was still streaming was never
    // announced, and its end is told to no one.
    const bool announced = server_player_session_announced(id);
    const bool removed = unbind_server_player_session(id, peer);
    Player* player = get_player(id);
    if (player == nullptr) return;
    if (!removed) {
        log_info(NETWORK, "Ignoring disconnect from stale peer for %.", Untrusted{player->username});
        return;
    }
    log_info("% disconnected.", Untrusted{player->username});
    forget_initial_state_stream(id);
    player->logged_in = false;
    if (logged_in_player_count > 0) logged_in_player_count -= 1;
    remove_all_chunk_subscriptions(id);
    forget_player_chunk_snapshots(id);
    server_remove_exchange_subscriptions_for_player(id);
    // After the subscriptions, which find the allowance they forget by the household.
    leave_household(id);
    if (announced) broadcast_rpc_player_logout(id);
}

bool save_player_camera_position(player_id id, vec2 position) {
    // A position that is not finite would be handed out at every later login and stored as is.
    if (!std::isfinite(position.x) || !std::isfinite(position.y)) return false;
    if (Player* player = get_player(id)) {
        player->saved_camera_pos = position;
        player->saved_camera_pos_set = true;
    }
    const Db_Status stored = db_update_player_camera_position(db_main_connection(), id, position);
    if (!stored.ok) {
        log_error(DATABASE, "Failed to persist camera position for player %: %", id, stored.error);
        return false;
    }
    return true;
}
