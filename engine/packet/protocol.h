// The message protocol of the client and node hosts: the first bytes of every message and the
// enumerations they carry, and the network diagnostics (the connection line, the peer description,
// the per-packet trace with its labels and hex dump).
//
// One network packet carries exactly one message and a message is exactly one packet: there is no
// length prefix, version, checksum or trailer, and a reader knows where a field ends only from its
// type. Every client-host message begins with a PACKET_TYPE byte, every node message with a
// NODE_PACKET_TYPE byte. A header value outside its enumeration is no error here: the dispatcher
// ignores types it has no handler for.
//
// The network library stays above the engine: a peer is described by plain values. Main thread only
// (the front end and the send primitives); the log calls hand their lines to the logger's queue.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include <boost/describe/enum.hpp>

#include "engine/packet/packet.h"
#include "engine/types.h"

enum class PACKET_TYPE : u8 {
    NONE = 0,
    ERROR = 1,
    LOGIN_REQUEST = 2,
    LOGIN_REPLY = 3,
    REPLICATION = 4,
    INPUT = 5,
    DEBUG_GROUP_STATS = 6,
    DEBUG_QUERY_GAME_STATE = 7,
    DEBUG_GAME_STATE_SNAPSHOT = 8,
    RPC = 9,
    RPC_EVENT = 10,
};
BOOST_DESCRIBE_ENUM(PACKET_TYPE, NONE, ERROR, LOGIN_REQUEST, LOGIN_REPLY, REPLICATION, INPUT, DEBUG_GROUP_STATS,
                    DEBUG_QUERY_GAME_STATE, DEBUG_GAME_STATE_SNAPSHOT, RPC, RPC_EVENT)

enum class REPLICATION_TYPE : u8 {
    NONE = 0,
    UPSERT = 1,
    UPDATE = 2,
    DESTROY = 3,
};
BOOST_DESCRIBE_ENUM(REPLICATION_TYPE, NONE, UPSERT, UPDATE, DESTROY)

// The code of an ERROR message; only MALFORMED_REQUEST is ever sent.
enum class ERROR_CODE : u8 {
    NONE = 0,
    MALFORMED_REQUEST = 1,
};
BOOST_DESCRIBE_ENUM(ERROR_CODE, NONE, MALFORMED_REQUEST)

enum class LOGIN_RESULT : u8 {
    NONE = 0,
    OK = 1,
    UNKNOWN_ACCOUNT = 2,
    ALREADY_LOGGED_IN = 3,
    ALREADY_AUTHENTICATED = 4,
};
BOOST_DESCRIBE_ENUM(LOGIN_RESULT, NONE, OK, UNKNOWN_ACCOUNT, ALREADY_LOGGED_IN, ALREADY_AUTHENTICATED)

enum class NODE_PACKET_TYPE : u8 {
    NONE = 0,
    HELLO = 1,
    MEMBERSHIP = 2,
    HEARTBEAT = 3,
    NODE_RPC = 4,
};
BOOST_DESCRIBE_ENUM(NODE_PACKET_TYPE, NONE, HELLO, MEMBERSHIP, HEARTBEAT, NODE_RPC)

// The three header bytes of a replication message: REPLICATION, the replication type and the
// object type. Callers begin with an empty packet.
void packet_begin_replication(Packet& packet, REPLICATION_TYPE replication_type, u8 object_type);

// The object model's OBJECT_TYPE lives above the engine; any one-byte enumeration passes.
template <class ObjectType>
    requires(std::is_enum_v<ObjectType> && sizeof(ObjectType) == 1)
void packet_begin_replication(Packet& packet, REPLICATION_TYPE replication_type, ObjectType object_type) {
    packet_begin_replication(packet, replication_type, static_cast<u8>(object_type));
}

// The message type byte; fails only when the message has no byte at all.
bool read_message_header_checked(Packet& packet, PACKET_TYPE* type);

// A network peer as the diagnostics print it.
struct PeerDescription {
    u32 host = 0;  // IPv4 address as the network library keeps it: network byte order in memory
    u16 port = 0;
    u16 outgoing_peer_id = 0;
    u16 incoming_peer_id = 0;
    u32 connect_id = 0;
    const void* data = nullptr;  // the peer's user-data slot
};

// "peer=null" for no peer, else "host:port outgoing=% incoming=% connect=% data=%".
std::string log_peer_string(const PeerDescription* peer);

// The connection line of a connect or disconnect event ("CONNECT", "DISCONNECT") in frame `frame`,
// for the log file only: nothing is written while the log file is closed.
void log_connection(std::string_view label, const PeerDescription* peer, s64 frame);
// "[seconds frame=%] label peer=(...)\n", the seconds since the process started.
std::string log_connection_line(std::string_view label, const PeerDescription* peer, f64 seconds, s64 frame);

// The per-packet trace ("IN", "OUT", "BROADCAST"). Switched off when the server is built, so a call
// returns at once; with it on, it writes to the log file at the verbose level and adds the hex dump
// at the very verbose level.
inline constexpr bool packet_trace_enabled = false;
void log_packet(std::string_view label, const PeerDescription* peer, u8 channel, std::span<const u8> bytes, s64 frame);

// Names an OBJECT_TYPE byte for the replication label, or returns null for a value without a name.
// The object model lives above the engine, so the server installs its names at start-up; until
// then the byte shows as its number.
using ObjectTypeNamer = const char* (*)(u8 object_type);
void set_packet_label_object_type_namer(ObjectTypeNamer namer);

// A short label of a message read from its header bytes, such as "REPLICATION/UPSERT/BLOCK";
// "Malformed" when there is no byte at all.
std::string log_packet_label(std::span<const u8> bytes);

// "hex=" and each byte as two upper-case digits separated by spaces, a new "hex=" line before every
// 32nd byte, and a final line feed; "hex=\n" for no bytes.
void log_append_hex(std::string& out, std::span<const u8> bytes);
