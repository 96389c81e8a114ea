#include "targets/server/adapters/network/network_front_end.h"

#include <cstring>

#include <enet/enet.h>

#include "engine/log.h"
#include "engine/packet/packet.h"
#include "engine/packet/protocol.h"
#include "targets/server/adapters/network/frame_temporary_storage.h"
#include "targets/server/adapters/network/login.h"
#include "targets/server/adapters/network/network_peer.h"
#include "targets/server/adapters/network/server_send.h"
#include "targets/server/runtime.h"

namespace {

ServerNetworkHandlers handlers;

struct ReceiveQueue {
    std::vector<QueuedServerPacket> entries;
    u64 generation = 0;  // of the frame storage holding the entries' copies
};

ReceiveQueue queue;

// One buffer reused for every dispatched message, so a message costs no heap allocation once the
// buffer has grown to the frame's largest. One that a rare huge message grew is given back.
Packet dispatch_packet;
constexpr s64 dispatch_buffer_kept_bytes = 1 << 20;

void handle_connect(ENetPeer* peer) {
    const PeerDescription description = describe_peer(peer);
    log_connection("CONNECT", &description, server_runtime.frame_counter);
    // ENet keeps the slot's user data when it places a new connection in it.
    if (peer->data != nullptr) clear_peer_player_id(peer);
    log_info(NETWORK, "A new client connected from %:%", peer_address_text(peer), peer->address.port);
}

void handle_receive(ENetPeer* peer, u8 channel, ENetPacket* message) {
    const std::span<const u8> bytes{message->data, message->dataLength};
    const PeerDescription description = describe_peer(peer);
    log_packet("IN", &description, channel, bytes, server_runtime.frame_counter);
    if (bytes.empty()) {
        log_warning(NETWORK, "Dropping malformed network packet.");
        send_protocol_error(peer, ERROR_CODE::MALFORMED_REQUEST, PACKET_TYPE::NONE);
        return;
    }
    queue_server_packet(peer, bytes.data(), static_cast<s64>(bytes.size()));
}

void handle_disconnect(ENetPeer* peer) {
    const PeerDescription description = describe_peer(peer);
    log_connection("DISCONNECT", &description, server_runtime.frame_counter);
    for (QueuedServerPacket& entry : queue.entries) {
        if (entry.peer == peer) entry.sender_gone = true;
    }
    if (handlers.logout != nullptr) handlers.logout(peer);
}

// Messages of a connection that has ended (or is ending, thrown out by a world reset) act on
// nothing: their peer slot may already hold another client.
bool sender_still_connected(const QueuedServerPacket& entry) {
    return !entry.sender_gone && peer_on_connection(entry.peer, entry.connect_id);
}

void load_dispatch_packet(const QueuedServerPacket& entry) {
    packet_clear(dispatch_packet);
    pw_bytes(dispatch_packet, entry.data, entry.count);
}

void dispatch_by_type(PACKET_TYPE type, Packet& packet, ENetPeer* peer) {
    switch (type) {
        case PACKET_TYPE::LOGIN_REQUEST:
            if (handlers.login_request != nullptr) handlers.login_request(packet, peer);
            break;
        case PACKET_TYPE::REPLICATION:
            if (handlers.replication != nullptr) handlers.replication(packet);
            break;
        case PACKET_TYPE::RPC:
            if (handlers.rpc != nullptr) handlers.rpc(packet, peer);
            break;
        case PACKET_TYPE::DEBUG_QUERY_GAME_STATE:
            if (handlers.debug_query_game_state != nullptr) handlers.debug_query_game_state(peer, packet);
            break;
        default:
            // INPUT, the server-to-client types and unknown values are ignored without a word.
            return;
    }
    if (packet.failed) log_warning(NETWORK, "Dropped malformed packet of type %.", type);
}

void dispatch_entry(const QueuedServerPacket& entry) {
    if (!sender_still_connected(entry)) return;
    load_dispatch_packet(entry);
    PACKET_TYPE type = PACKET_TYPE::NONE;
    if (!read_message_header_checked(dispatch_packet, &type)) {
        log_warning(NETWORK, "Dropping malformed packet before packet type.");
        return;
    }
    dispatch_by_type(type, dispatch_packet, entry.peer);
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
    if (count <= 0 || peer == nullptr) return;
    // Copies from before the last end of frame are gone with the storage that held them.
    if (queue.generation != frame_temporary_generation()) {
        queue.entries.clear();
        queue.generation = frame_temporary_generation();
    }
    auto* copy = static_cast<u8*>(frame_temporary_allocate(count));
    std::memcpy(copy, bytes, static_cast<std::size_t>(count));
    queue.entries.push_back(QueuedServerPacket{peer, copy, count, peer->connectID, false});
}

void process_server_commands() {
    if (queue.generation != frame_temporary_generation()) queue.entries.clear();
    // By index: a handler may end connections (a world reset), which marks entries but adds none.
    for (std::size_t i = 0; i < queue.entries.size(); ++i) dispatch_entry(queue.entries[i]);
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
