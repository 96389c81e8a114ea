#include "targets/server/adapters/network/network_front_end.h"

#include <cstring>

#include <enet/enet.h>

#include "engine/interval_line.h"
#include "engine/log.h"
#include "engine/packet/packet.h"
#include "engine/packet/protocol.h"
#include "engine/platform/clock.h"
#include "game/server_limits.h"
#include "targets/server/adapters/network/camera_saves.h"
#include "targets/server/adapters/network/client_budget.h"
#include "targets/server/adapters/network/frame_temporary_storage.h"
#include "targets/server/adapters/network/login.h"
#include "targets/server/adapters/network/network_peer.h"
#include "targets/server/adapters/network/server_context.h"
#include "targets/server/adapters/network/server_send.h"
#include "targets/server/runtime.h"

namespace {

ServerNetworkHandlers handlers;

struct ReceiveQueue {
    std::vector<QueuedServerPacket> entries;
    u64 generation = 0;  // of the frame storage holding the entries' copies
};

ReceiveQueue queue;
u64 dispatches = 0;  // the number of the dispatch under way, for the client budgets
f64 allowances_swept_s = 0;
constexpr f64 allowance_sweep_interval_s = 10;

// One buffer reused for every dispatched message, so a message costs no heap allocation once the
// buffer has grown to the frame's largest. One that a rare huge message grew is given back.
Packet dispatch_packet;
constexpr s64 dispatch_buffer_kept_bytes = 1 << 20;

// When the connection in each peer slot was first seen without a login, by the slot's index.
struct LoginClock {
    u32 connect_id = 0;
    f64 first_seen_s = 0;
};
std::vector<LoginClock> login_clocks;

// Connections come as fast as a client opens them, logged in or not: the lines that stand for them
// are said once per interval, with their count.
IntervalLine connect_line;
IntervalLine login_time_out_line;

void handle_connect(ENetPeer* peer) {
    const PeerDescription description = describe_peer(peer);
    log_connection("CONNECT", &description, server_runtime.frame_counter);
    // ENet keeps the slot's user data when it places a new connection in it.
    if (peer->data != nullptr) clear_peer_player_id(peer);
    if (const s64 times = interval_line_due(connect_line, monotonic_seconds(), server_limits().bound_log_interval_s)) {
        log_info(NETWORK, "A new client connected from %:%; % connections since the last line.",
                 peer_address_text(peer), peer->address.port, times);
    }
}

void close_for_login_time_out(ENetPeer* peer, f64 now_s) {
    enet_peer_disconnect(peer, 0);
    const ServerLimits& limits = server_limits();
    if (const s64 times = interval_line_due(login_time_out_line, now_s, limits.bound_log_interval_s)) {
        log_warning(NETWORK,
                    "Disconnecting client %:%: no login within login_timeout_s = % s; % such connections closed since "
                    "the last line.",
                    peer_address_text(peer), peer->address.port, limits.login_timeout_s, times);
    }
}

void handle_receive(ENetPeer* peer, u8 channel, ENetPacket* message) {
    const std::span<const u8> bytes{message->data, message->dataLength};
    const PeerDescription description = describe_peer(peer);
    log_packet("IN", &description, channel, bytes, server_runtime.frame_counter);
    // An empty message too waits for the dispatch: its answer must come after those of the
    // client's earlier messages, and it costs the budget as any message does.
    queue_server_packet(peer, bytes.data(), static_cast<s64>(bytes.size()));
}

void handle_disconnect(ENetPeer* peer) {
    const PeerDescription description = describe_peer(peer);
    log_connection("DISCONNECT", &description, server_runtime.frame_counter);
    for (QueuedServerPacket& entry : queue.entries) {
        if (entry.peer == peer) entry.sender_gone = true;
    }
    forget_client_budget(peer);
    if (handlers.logout != nullptr) handlers.logout(peer);
}

// Messages of a connection that has ended (or is ending, thrown out by a world reset) act on
// nothing: their peer slot may already hold another client.
bool sender_still_connected(const QueuedServerPacket& entry) {
    return !entry.sender_gone && peer_on_connection(entry.peer, entry.connect_id);
}

void load_dispatch_packet(std::span<const u8> bytes) {
    packet_clear(dispatch_packet);
    pw_bytes(dispatch_packet, bytes.data(), static_cast<s64>(bytes.size()));
}

void dispatch_by_type(PACKET_TYPE type, Packet& packet, ENetPeer* peer) {
    switch (type) {
        case PACKET_TYPE::LOGIN_REQUEST:
            if (handlers.login_request != nullptr) handlers.login_request(packet, peer);
            break;
        case PACKET_TYPE::REPLICATION:
            if (handlers.replication != nullptr) handlers.replication(packet);
            break;
        case PACKET_TYPE::RPC: {
            const ScopedAnsweredPeer answered(peer);
            if (handlers.rpc != nullptr) handlers.rpc(packet, peer);
            break;
        }
        case PACKET_TYPE::DEBUG_QUERY_GAME_STATE: {
            const ScopedAnsweredPeer answered(peer);
            if (handlers.debug_query_game_state != nullptr) handlers.debug_query_game_state(peer, packet);
            break;
        }
        default:
            // INPUT, the server-to-client types and unknown values are ignored without a word.
            return;
    }
}

void dispatch_message(std::span<const u8> bytes, ENetPeer* peer) {
    if (bytes.empty()) {
        log_refused_client_message(peer, RefusedMessage::EMPTY, PACKET_TYPE::NONE);
        send_protocol_error(peer, ERROR_CODE::MALFORMED_REQUEST, PACKET_TYPE::NONE);
        return;
    }
    load_dispatch_packet(bytes);
    PACKET_TYPE type = PACKET_TYPE::NONE;
    if (!read_message_header_checked(dispatch_packet, &type)) {
        log_refused_client_message(peer, RefusedMessage::MALFORMED, PACKET_TYPE::NONE);
        return;
    }
    // A handler that refused the message has counted it already; one message is one refusal.
    const s64 refused_before = client_refused_messages(peer);
    dispatch_by_type(type, dispatch_packet, peer);
    if (dispatch_packet.failed && client_refused_messages(peer) == refused_before) {
        log_refused_client_message(peer, RefusedMessage::MALFORMED, type);
    }
}

// A client whose backlog would pass its bounds is let go: its messages come faster than any budget
// serves them. Its further messages are dropped with the connection, and its player is logged out
// at once, as a world reset does, so that it may log in again on a new connection without waiting
// for the old one's end (the logout of the later disconnect then finds no player).
void throw_out(ENetPeer* peer, ClientBudget& budget) {
    const ServerLimits& limits = server_limits();
    if (const s64 times = client_let_go_line_due(peer)) {
        log_warning(NETWORK,
                    "Disconnecting client %:%: more than % messages or % bytes wait beyond its budget of % messages a "
                    "frame; % connections of its address let go since the last line.",
                    peer_address_text(peer), peer->address.port, limits.client_backlog_messages,
                    limits.client_backlog_bytes, limits.client_messages_per_frame, times);
    }
    budget.backlog.clear();
    budget.backlog_bytes = 0;
    enet_peer_disconnect(peer, 0);
    if (handlers.logout != nullptr) handlers.logout(peer);
}

// A client that does not acknowledge what it is sent (it stopped reading, or drops the server's
// packets) would have ENet hold every reply and snapshot for it until the connection times out. One
// whose output waiting for acknowledgement passes its bound is let go at once, its queues freed with
// the connection, and its player logged out as at any disconnect.
void let_go_of_unacknowledging_peers() {
    ENetHost* host = server_client_host();
    if (host == nullptr) return;
    const s64 bound = server_limits().peer_unacknowledged_output_bytes;
    for (std::size_t i = 0; i < host->peerCount; ++i) {
        ENetPeer* peer = &host->peers[i];
        if (peer->state != ENET_PEER_STATE_CONNECTED) continue;
        const s64 waiting = peer_unacknowledged_output_bytes(peer, bound);
        if (waiting <= bound) continue;
        if (const s64 times = client_let_go_line_due(peer)) {
            log_warning(NETWORK,
                        "Disconnecting client %:%: more than % bytes of its output wait unacknowledged "
                        "(peer_unacknowledged_output_bytes); % connections of its address let go since the last "
                        "line.",
                        peer_address_text(peer), peer->address.port, bound, times);
        }
        handle_disconnect(peer);
        enet_peer_disconnect_now(peer, 0);
    }
}

// What waited from earlier frames goes first, as far as each client's budget allows.
void serve_backlogs(f64 now_s) {
    for (ENetPeer* peer : client_budget_peers()) {
        ClientBudget& budget = client_budget(peer);
        while (!budget.backlog.empty() && peer_on_connection(peer, budget.connect_id)) {
            if (!client_budget_charge(budget, peer, budget.backlog.front(), dispatches, now_s)) break;
            dispatch_message(client_backlog_take(budget), peer);
        }
        if (!peer_on_connection(peer, budget.connect_id)) forget_client_budget(peer);
    }
}

// A message of this frame is served at once unless its client has messages waiting or has spent its
// budget; then it waits behind them.
void serve_or_hold(const QueuedServerPacket& entry, f64 now_s) {
    if (!sender_still_connected(entry)) return;
    ClientBudget& budget = client_budget(entry.peer);
    const std::span<const u8> bytes{entry.data, static_cast<std::size_t>(entry.count)};
    if (budget.backlog.empty() && client_budget_charge(budget, entry.peer, bytes, dispatches, now_s)) {
        dispatch_message(bytes, entry.peer);
        return;
    }
    if (!client_backlog_push(budget, bytes)) throw_out(entry.peer, budget);
}

}  // namespace

ServerNetworkHandlers& server_network_handlers() {
    return handlers;
}

const std::vector<QueuedServerPacket>& queued_server_packets() {
    return queue.entries;
}

void process_network(const ENetEvent& event) {
    switch (event.type) {
        case ENET_EVENT_TYPE_CONNECT:
            handle_connect(event.peer);
            break;
        case ENET_EVENT_TYPE_RECEIVE:
            handle_receive(event.peer, event.channelID, event.packet);
            // The queue holds its own copy.
            enet_packet_destroy(event.packet);
            break;
        case ENET_EVENT_TYPE_DISCONNECT:
            handle_disconnect(event.peer);
            break;
        default:
            break;
    }
}

void queue_server_packet(ENetPeer* peer, const u8* bytes, s64 count) {
    if (count < 0 || peer == nullptr) return;
    // Copies from before the last end of frame are gone with the storage that held them.
    if (queue.generation != frame_temporary_generation()) {
        queue.entries.clear();
        queue.generation = frame_temporary_generation();
    }
    u8* copy = nullptr;
    if (count > 0) {
        copy = static_cast<u8*>(frame_temporary_allocate(count));
        std::memcpy(copy, bytes, static_cast<std::size_t>(count));
    }
    queue.entries.push_back(QueuedServerPacket{peer, copy, count, peer->connectID, false});
}

void close_connections_past_login_time_out(ENetHost* host, f64 now_s) {
    if (host == nullptr) return;
    login_clocks.resize(host->peerCount);
    for (std::size_t slot = 0; slot < host->peerCount; ++slot) {
        ENetPeer* peer = &host->peers[slot];
        LoginClock& clock = login_clocks[slot];
        if (peer->state != ENET_PEER_STATE_CONNECTED || peer_player_id(peer).has_value()) {
            clock = LoginClock{};
        } else if (clock.connect_id != peer->connectID) {
            clock = LoginClock{peer->connectID, now_s};
        } else if (now_s - clock.first_seen_s >= server_limits().login_timeout_s) {
            close_for_login_time_out(peer, now_s);
            clock = LoginClock{};
        }
    }
}

void process_server_commands() {
    if (queue.generation != frame_temporary_generation()) queue.entries.clear();
    ++dispatches;
    const f64 now = monotonic_seconds();
    if (now - allowances_swept_s >= allowance_sweep_interval_s) {
        forget_refilled_client_allowances(now);
        allowances_swept_s = now;
    }
    let_go_of_unacknowledging_peers();
    serve_backlogs(now);
    // By index: a handler may end connections (a world reset), which marks entries but adds none.
    for (std::size_t i = 0; i < queue.entries.size(); ++i) serve_or_hold(queue.entries[i], now);
    write_moved_camera_positions();
    queue.entries.clear();
    queue.entries.shrink_to_fit();
    if (dispatch_packet.allocated > dispatch_buffer_kept_bytes) dispatch_packet = Packet{};
}

void handle_replication(Packet& packet) {
    REPLICATION_TYPE type = REPLICATION_TYPE::NONE;
    if (!packet_read_checked(packet, &type)) return;
    if (type == REPLICATION_TYPE::UPDATE) handle_replication_update(packet);
}

void handle_replication_update(Packet& packet) {
    u8 object_type = 0;
    packet_read(packet, &object_type);
}
