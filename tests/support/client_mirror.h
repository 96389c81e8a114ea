// ClientMirror: the world as a client knows it from replication messages alone. Every object is
// kept as the raw bytes of its latest item, keyed by its object type and id, with the chunk it was
// last shown in (blocks, entities and stacks), so two clients' views of the same chunks can be
// compared byte for byte. UPSERT and UPDATE replace an object (an UPDATE of an unknown id creates
// it), DESTROY removes it, and a DESTROY of an unknown id changes nothing.
//
// Items are delimited by decoding them with the records' own wire readers, since a message carries
// items to its end with no count. One thread uses a mirror.
#pragma once

#include <compare>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "engine/packet/packet.h"
#include "engine/packet/serializer.h"
#include "engine/types.h"
#include "engine/vector_math.h"
#include "game/object/object.h"

struct MirrorKey {
    OBJECT_TYPE object = OBJECT_TYPE::NONE;
    u8 family = 0;  // the order kind for ORDER, whose two kinds number their ids apart; else 0
    u64 id = 0;
    friend auto operator<=>(const MirrorKey&, const MirrorKey&) = default;
};

struct MirrorObject {
    std::vector<u8> bytes;           // the item as the latest message carried it
    std::optional<chunk_key> chunk;  // blocks, entities and stacks: where the item places it
    friend bool operator==(const MirrorObject&, const MirrorObject&) = default;
};

using MirrorObjects = std::map<MirrorKey, MirrorObject>;

// Chunk keys in row order, for sets of watched chunks.
struct ChunkKeyOrder {
    bool operator()(chunk_key a, chunk_key b) const { return a.y != b.y ? a.y < b.y : a.x < b.x; }
};
using ChunkSet = std::set<chunk_key, ChunkKeyOrder>;
// The square of `side` by `side` chunks around the centre (an even side reaches one further back).
ChunkSet chunk_square(chunk_key centre, s64 side);

struct ClientMirror {
    MirrorObjects objects;
    s64 messages_applied = 0;
    s64 items_applied = 0;
    // The first message whose items could not all be read, described; empty while every one could.
    std::string first_fault;
};

// Applies a message. Messages of other types are passed over (false). A replication message is
// applied item by item; an item that cannot be read stops it and is noted in `first_fault`.
bool apply_replication_message(ClientMirror& mirror, std::span<const u8> message);

// The blocks, entities and stacks the mirror places in one of `chunks`.
MirrorObjects mirror_objects_in_chunks(const ClientMirror& mirror, const ChunkSet& chunks);
// The objects of one type, wherever they are.
MirrorObjects mirror_objects_of_type(const ClientMirror& mirror, OBJECT_TYPE object);

// A mirrored block's or entity's kind byte, and its record decoded from the bytes after it.
inline u8 mirror_kind(const MirrorObject& object) {
    return object.bytes.empty() ? u8{0} : object.bytes[0];
}
template <class R>
R mirror_record(const MirrorObject& object) {
    Packet packet = packet_from_bytes(std::span<const u8>(object.bytes).subspan(object.bytes.empty() ? 0 : 1));
    R record;
    packet_read(packet, &record);
    return record;
}

// A mirrored stockpile's head as its item carries it (its slots follow).
struct MirrorStockpile {
    u64 id = 0;
    u64 owner = 0;
    world_tile start{};
    world_tile end{};
    s64 current = 0;
    s64 capacity = 0;
};
// Reads the head from a stockpile item; none when the bytes are cut short or are not a stockpile's.
std::optional<MirrorStockpile> read_mirror_stockpile(Packet& packet);
std::optional<MirrorStockpile> mirror_stockpile(const MirrorObject& object);

// "BLOCK 12 (0,1)" lines of the keys that differ between two views, for a failure message.
std::string describe_mirror_difference(const MirrorObjects& expected, const MirrorObjects& actual);
