// MessageForger: hostile messages for a server under attack. Each is a well-formed client request,
// login, debug query or node message carrying extreme values (limits, NaNs, odd text, counts past
// what follows), then perhaps cut short, lengthened or overwritten after its header. One seeded
// generator makes them all, so a seed replays a run message for message. One thread uses a forger.
#pragma once

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "engine/packet/packet.h"
#include "engine/types.h"
#include "engine/vector_math.h"
#include "game/transport/debug_game_state_snapshot.h"
#include "support/request_layouts.h"
#include "support/test_client.h"

class MessageForger {
public:
    MessageForger(u64 seed, world_tile home);
    u64 below(u64 bound);
    bool one_in(u64 n);
    // Ids and tiles of things that exist (players, elf workers, exchanges, fields), so that requests
    // also reach the rules behind the lookups.
    void learn(u64 id);
    void learn(world_tile tile);
    void learn(const DebugGameStateSnapshot& snapshot);
    // A request of the table, in one of its forms.
    TestMessage request(const RequestLayout& layout);
    // A request id outside the table, or no id at all.
    TestMessage request_without_table_id();
    TestMessage login(std::string_view name);
    // A login that no reader can take: a count beyond the limit or beyond the bytes, or none.
    TestMessage broken_login();
    TestMessage debug_query();
    // Any type byte, the unhandled ones and the server's own among them, with any body.
    TestMessage any_type();
    TestMessage hello(std::string_view self_id, u16 own_port);
    TestMessage membership(u16 own_port);
    TestMessage heartbeat();
    TestMessage node_rpc();
    // Names that a server may refuse or must store and read back intact.
    std::string odd_name();

private:
    static TestMessage bytes_of(const Packet& packet);
    // Kept whole most of the time, so the handlers behind the reader see the extreme values;
    // otherwise cut short, lengthened, or with bytes after the header overwritten.
    TestMessage mutated(TestMessage message, std::size_t header);
    u64 id();
    s64 extreme_s64();
    s64 extreme_count();
    template <class F>
    F extreme_float();
    // Near the good player's home a quarter of the time, so requests reach the world it plays in.
    s64 coordinate(s64 home, s64 scale);
    void write_tile(Packet& packet);
    // Chunks near home stay within a few chunks and the others far outside any world, so that a long
    // run does not generate an ever larger world.
    void write_chunk(Packet& packet);
    void write_terms(Packet& packet);
    void write_timetable(Packet& packet);
    void write_field(Packet& packet, RequestField field);
    // A few ids and endpoints over and over, so the node list is tried at its edges without growing
    // past what a run can reach.
    std::string node_id();
    std::string odd_text();
    void write_endpoint(Packet& packet, u16 own_port);
    std::mt19937_64 random_;
    world_tile home_;
    std::vector<u64> known_ids_;
    std::vector<world_tile> known_tiles_;
};
