#include "engine/packet/protocol.h"

#include <atomic>

#include "engine/format.h"
#include "engine/log.h"
#include "engine/log_file.h"
#include "engine/platform/clock.h"

namespace {

std::atomic<ObjectTypeNamer> object_type_namer{nullptr};

void append_object_type(std::string& out, u8 object_type) {
    ObjectTypeNamer namer = object_type_namer.load();
    const char* name = namer ? namer(object_type) : nullptr;
    if (name) {
        out += name;
    } else {
        append_argument(out, object_type);
    }
}

std::string label_error(Packet& packet) {
    ERROR_CODE code{};
    PACKET_TYPE refused{};
    bool ok = packet_read_checked(packet, &code);
    ok = packet_read_checked(packet, &refused) && ok;
    if (!ok) return "ERROR/Malformed";
    return format("ERROR/%/%", code, refused);
}

std::string label_login_reply(Packet& packet) {
    LOGIN_RESULT result{};
    if (!packet_read_checked(packet, &result)) return "LOGIN_REPLY/Malformed";
    return format("LOGIN_REPLY/%", result);
}

std::string label_replication(Packet& packet) {
    REPLICATION_TYPE replication{};
    if (!packet_read_checked(packet, &replication)) return "REPLICATION/Malformed";
    u8 object_type = 0;
    if (!packet_read(packet, &object_type)) return format("REPLICATION/%", replication);
    std::string label = format("REPLICATION/%/", replication);
    append_object_type(label, object_type);
    return label;
}

}  // namespace

void packet_begin_replication(Packet& packet, REPLICATION_TYPE replication_type, u8 object_type) {
    packet_write(packet, PACKET_TYPE::REPLICATION);
    packet_write(packet, replication_type);
    packet_write(packet, object_type);
}

bool read_message_header_checked(Packet& packet, PACKET_TYPE* type) {
    return packet_read_checked(packet, type);
}

std::string log_peer_string(const PeerDescription* peer) {
    if (!peer) return "peer=null";
    const auto* octets = reinterpret_cast<const u8*>(&peer->host);
    std::string host = format("%.%.%.%", octets[0], octets[1], octets[2], octets[3]);
    return format("%:% outgoing=% incoming=% connect=% data=%", host, peer->port, peer->outgoing_peer_id,
                  peer->incoming_peer_id, peer->connect_id, peer->data);
}

std::string log_connection_line(std::string_view label, const PeerDescription* peer, f64 seconds, s64 frame) {
    return format("[% frame=%] % peer=(%)\n", seconds, frame, label, log_peer_string(peer));
}

void log_connection(std::string_view label, const PeerDescription* peer, s64 frame) {
    if (!log_file_is_open()) return;
    log_info(Log_Flags::TO_FILE_ONLY, "%", log_connection_line(label, peer, monotonic_seconds(), frame));
}

void log_packet(std::string_view label, const PeerDescription* peer, u8 channel, std::span<const u8> bytes, s64 frame) {
    if constexpr (!packet_trace_enabled) return;
    Log_Level level = context_current_logger().level;
    if (!log_file_is_open() || level == Log_Level::NORMAL) return;
    std::string line = format("[% frame=%] % peer=(%) channel=% bytes=% packet=%\n", monotonic_seconds(), frame, label,
                              log_peer_string(peer), channel, bytes.size(), log_packet_label(bytes));
    if (level == Log_Level::VERY_VERBOSE) log_append_hex(line, bytes);
    log_info(Log_Flags::TO_FILE_ONLY, "%", line);
}

void set_packet_label_object_type_namer(ObjectTypeNamer namer) {
    object_type_namer.store(namer);
}

std::string log_packet_label(std::span<const u8> bytes) {
    Packet packet = packet_from_bytes(bytes);
    PACKET_TYPE type{};
    if (!packet_read_checked(packet, &type)) return "Malformed";
    switch (type) {
        case PACKET_TYPE::ERROR:
            return label_error(packet);
        case PACKET_TYPE::LOGIN_REPLY:
            return label_login_reply(packet);
        case PACKET_TYPE::REPLICATION:
            return label_replication(packet);
        default:
            return format("%", type);
    }
}

void log_append_hex(std::string& out, std::span<const u8> bytes) {
    static constexpr char digits[] = "0123456789ABCDEF";
    out += "hex=";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i > 0) out += (i % 32 == 0) ? "\nhex=" : " ";
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 0xF];
    }
    out += '\n';
}
