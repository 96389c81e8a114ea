#include "targets/server/adapters/network/server_send.h"

#include <enet/enet.h>

#include "engine/log.h"
#include "engine/packet/packet.h"
#include "game/simulation/player.h"
#include "game/simulation/players_table.h"
#include "targets/server/adapters/network/client_budget.h"
#include "targets/server/adapters/network/network_peer.h"
#include "targets/server/adapters/network/player_sessions.h"
#include "targets/server/adapters/network/server_context.h"
#include "targets/server/runtime.h"

namespace {

ENetPacket* make_reliable_packet(std::span<const u8> bytes) {
    return enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE);
}

void count_snapshot_send(s64 bytes) {
    ServerContext& context = server_context();
    if (context.chunk_snapshot_packet_count != nullptr) *context.chunk_snapshot_packet_count += 1;
    if (context.chunk_snapshot_byte_count != nullptr) *context.chunk_snapshot_byte_count += bytes;
}

}  // namespace

bool server_send_packet(ENetPeer* peer, const Packet& packet, u8 channel) {
    if (peer == nullptr) return false;
    const std::span<const u8> bytes = packet_bytes(packet);
    const PeerDescription description = describe_peer(peer);
    log_packet("OUT", &description, channel, bytes, server_runtime.frame_counter);
    ENetPacket* message = make_reliable_packet(bytes);
    if (message == nullptr) return false;
    if (client_host_send(peer, channel, message) != 0) {
        enet_packet_destroy(message);
        return false;
    }
    count_snapshot_send(packet.count);
    if (peer == server_context().answered_peer) charge_client_answer(peer, packet.count);
    return true;
}

void packet_broadcast(const Packet& packet) {
    const std::span<const u8> bytes = packet_bytes(packet);
    ENetPacket* message = nullptr;
    for_each_server_player_session([&](player_id id, ENetPeer* peer) {
        const Player* player = get_player(id);
        if (player == nullptr || !player->logged_in) return;
        if (message == nullptr) {
            message = make_reliable_packet(bytes);
            if (message == nullptr) return;
        }
        const PeerDescription description = describe_peer(peer);
        log_packet("BROADCAST", &description, server_send_channel, bytes, server_runtime.frame_counter);
        client_host_send(peer, server_send_channel, message);
    });
    // ENet frees a packet after its last delivery; one that no peer took is still ours.
    if (message != nullptr && message->referenceCount == 0) enet_packet_destroy(message);
}

bool packet_send_to_player_id(const Packet& packet, player_id id) {
    const Player* player = get_player(id);
    if (player == nullptr || !player->logged_in) return false;
    ENetPeer* peer = server_player_session_peer(player);
    if (peer == nullptr) return false;
    return server_send_packet(peer, packet, server_send_channel);
}

void send_protocol_error(ENetPeer* peer, ERROR_CODE code, PACKET_TYPE failed_type) {
    Packet packet;
    packet_write(packet, PACKET_TYPE::ERROR);
    packet_write(packet, code);
    packet_write(packet, failed_type);
    server_send_packet(peer, packet, server_send_channel);
}

bool server_packet_failed(const Packet& packet, ENetPeer* peer, PACKET_TYPE type) {
    if (!packet.failed) return false;
    log_refused_client_message(peer, RefusedMessage::MALFORMED, type);
    send_protocol_error(peer, ERROR_CODE::MALFORMED_REQUEST, type);
    return true;
}
