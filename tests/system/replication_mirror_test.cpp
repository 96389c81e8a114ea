// Replication against the real binary, judged by what clients can rebuild from it. A player sets a
// colony to fell, haul, build, craft, hunt and trade across a chunk border through requests alone,
// keeping a mirror from the replication messages; a late joiner watching the same chunks must
// arrive at the same objects, byte for byte. A client that watches nothing is sent no world object
// beyond its home chunk's snapshot.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/packet/packet.h"
#include "engine/packet/protocol.h"
#include "engine/packet/serializer.h"
#include "game/block/block_materials.h"
#include "game/block/tree.h"
#include "game/block/wall.h"
#include "game/entity/entity.h"
#include "game/exchange/exchange.h"
#include "game/item/item_slot.h"
#include "game/item/item_stack.h"
#include "game/production/workshop.h"
#include "game/world/tile_geometry.h"
#include "support/client_mirror.h"
#include "support/server_process.h"
#include "support/test_client.h"
#include "targets/server/adapters/rpc/rpc_client_ids.h"
#include "targets/server/adapters/rpc/server_events.h"

namespace {

using Clock = std::chrono::steady_clock;

// Generating a home chunk and its neighbours takes a while on a loaded machine.
constexpr f64 onboarding_timeout_s = 60.0;
constexpr f64 colony_timeout_s = 60.0;

template <class T>
T read_at(const TestMessage& message, std::size_t offset) {
    T value{};
    if (offset + sizeof(T) <= message.size()) std::memcpy(&value, message.data() + offset, sizeof(T));
    return value;
}

bool is_event(const TestMessage& message, RPC_SERVER_ID id) {
    return message.size() >= 3 && message[0] == to_underlying(PACKET_TYPE::RPC_EVENT) &&
           read_at<u16>(message, 1) == to_underlying(id);
}

bool is_world_object(OBJECT_TYPE object) {
    return object == OBJECT_TYPE::BLOCK || object == OBJECT_TYPE::ENTITY || object == OBJECT_TYPE::ITEMSTACK ||
           object == OBJECT_TYPE::CRAFTORDER;
}

f64 seconds_since(Clock::time_point start) {
    return std::chrono::duration<f64>(Clock::now() - start).count();
}

// Decodes a mirrored block or entity item (its kind byte, then the record).
template <class R>
R decode(const MirrorObject& object) {
    Packet packet = packet_from_bytes(std::span<const u8>(object.bytes).subspan(1));
    R record;
    packet_read(packet, &record);
    return record;
}

// One client with its mirror; every other message is kept for the test to look at.
struct Watcher {
    TestClient client;
    ClientMirror mirror;
    std::vector<TestMessage> events;
    // Every message of world objects, in arrival order, with the number of events that came before it.
    std::vector<std::pair<std::size_t, TestMessage>> world_object_messages;

    void pump() {
        client.poll(1);
        for (const TestMessage& message : client.inbox()) {
            if (!apply_replication_message(mirror, message)) {
                events.push_back(message);
                continue;
            }
            const auto object = static_cast<OBJECT_TYPE>(message[2]);
            if (is_world_object(object)) world_object_messages.emplace_back(events.size(), message);
        }
        client.clear_inbox();
    }

    bool wait(const std::function<bool()>& done, f64 timeout_s) {
        const Clock::time_point start = Clock::now();
        while (!done()) {
            if (seconds_since(start) > timeout_s) return false;
            pump();
        }
        return true;
    }

    std::optional<TestMessage> wait_for_event(const TestMessageMatch& match, f64 timeout_s) {
        std::optional<TestMessage> found;
        wait(
            [&] {
                for (const TestMessage& event : events) {
                    if (match(event)) found = event;
                }
                return found.has_value();
            },
            timeout_s);
        return found;
    }

    template <class... Arguments>
    void rpc(RPC_CLIENT_ID request, const Arguments&... arguments) {
        Packet packet;
        packet_write(packet, PACKET_TYPE::RPC);
        packet_write(packet, to_underlying(request));
        (packet_write(packet, arguments), ...);
        ASSERT_TRUE(client.send(packet));
    }

    // Logs in and waits for the camera that onboarding places on the starter elf worker.
    std::optional<world_pos> log_in(u16 port, std::string_view name) {
        if (!client.connect(port)) return std::nullopt;
        Packet packet;
        packet_write(packet, PACKET_TYPE::LOGIN_REQUEST);
        packet_write(packet, name);
        if (!client.send(packet)) return std::nullopt;
        std::optional<TestMessage> reply = wait_for_event(
            [](const TestMessage& m) { return !m.empty() && m[0] == to_underlying(PACKET_TYPE::LOGIN_REPLY); },
            onboarding_timeout_s);
        if (!reply || read_at<u8>(*reply, 1) != to_underlying(LOGIN_RESULT::OK)) return std::nullopt;
        std::optional<TestMessage> camera =
            wait_for_event([](const TestMessage& m) { return is_event(m, RPC_SERVER_ID::CAMERA_POSITION_SNAPSHOT); },
                           onboarding_timeout_s);
        if (!camera) return std::nullopt;
        return world_pos{read_at<f32>(*camera, 3), read_at<f32>(*camera, 7)};
    }

    bool chunk_ready(chunk_key key) const {
        for (const TestMessage& event : events) {
            if (is_event(event, RPC_SERVER_ID::CHUNK_READY) && read_at<s64>(event, 3) == key.x &&
                read_at<s64>(event, 11) == key.y) {
                return true;
            }
        }
        return false;
    }

    bool subscribe(const ChunkSet& chunks) {
        for (chunk_key key : chunks) rpc(RPC_CLIENT_ID::SUBSCRIBE_CHUNK, key.x, key.y);
        return wait([&] { return std::ranges::all_of(chunks, [&](chunk_key key) { return chunk_ready(key); }); },
                    onboarding_timeout_s);
    }

    template <class Match>
    std::optional<std::pair<MirrorKey, MirrorObject>> find(OBJECT_TYPE object, Match match) const {
        for (const auto& entry : mirror_objects_of_type(mirror, object)) {
            if (match(entry.second)) return entry;
        }
        return std::nullopt;
    }
};

u8 kind_of(const MirrorObject& object) {
    return object.bytes.empty() ? u8{0} : object.bytes[0];
}

s64 tile_distance(world_tile a, world_tile b) {
    return std::max(std::abs(a.x - b.x), std::abs(a.y - b.y));
}

ChunkSet around(chunk_key centre) {
    ChunkSet chunks;
    for (s64 dy = -1; dy <= 1; ++dy) {
        for (s64 dx = -1; dx <= 1; ++dx) chunks.insert({centre.x + dx, centre.y + dy});
    }
    return chunks;
}

struct RunningServer {
    TestServer server;
    RunningServer() {
        EXPECT_TRUE(start_test_server(server));
        EXPECT_TRUE(wait_for_server_ready(server)) << server_output(server);
    }
    // How the stop ends is the lifecycle tests' concern; here it must only end.
    ~RunningServer() { EXPECT_TRUE(stop_test_server(server, SIGTERM).has_value()) << server_output(server); }
};

TEST(ReplicationMirror, ALateJoinerSeesTheColonyAsItsBuilderMirroredItAndAnIdleClientSeesOnlyItsHome) {
    RunningServer running;
    TestServer& server = running.server;

    Watcher idle;
    ASSERT_TRUE(idle.log_in(server.port, "idler")) << server_output(server);
    Watcher builder;
    std::optional<world_pos> camera = builder.log_in(server.port, "builder");
    ASSERT_TRUE(camera) << server_output(server);
    const world_tile elf_tile = world_to_tile(*camera);
    const chunk_key home = chunk_key_of_tile(elf_tile);
    const ChunkSet watched = around(home);
    ASSERT_TRUE(builder.subscribe(watched)) << server_output(server);

    // The tree nearest the elf worker, and work laid out across the border to the next chunk east.
    auto is_tree = [&](const MirrorObject& o) {
        return kind_of(o) == to_underlying(BLOCK_TYPE::TREE) && o.chunk && watched.contains(*o.chunk);
    };
    auto tree = builder.find(OBJECT_TYPE::BLOCK, is_tree);
    ASSERT_TRUE(tree) << "no tree in the watched chunks";
    for (const auto& [key, object] : mirror_objects_of_type(builder.mirror, OBJECT_TYPE::BLOCK)) {
        if (!is_tree(object)) continue;
        if (tile_distance(decode<Tree>(object).pos, elf_tile) <
            tile_distance(decode<Tree>(tree->second).pos, elf_tile)) {
            tree = std::pair{key, object};
        }
    }
    const world_tile tree_tile = decode<Tree>(tree->second).pos;
    const s64 border_x = (home.x + 1) * level_tiles_per_chunk_side[0];
    builder.rpc(RPC_CLIENT_ID::SELECT_TREE, tree_tile, tree->first.id);
    // Two more workers share the colony's work, so that it gets done in a bounded time.
    for (int i = 0; i < 2; ++i) builder.rpc(RPC_CLIENT_ID::SPAWN_ELF, elf_tile);

    // Terrain is not replicated, so a placement is tried on the next tile until the block appears.
    auto block_at = [&](BLOCK_TYPE type, world_tile tile) {
        return builder.find(OBJECT_TYPE::BLOCK, [&](const MirrorObject& o) {
            return kind_of(o) == to_underlying(type) && decode<Block>(o).pos == tile;
        });
    };
    auto occupied = [&](world_tile tile) {
        return builder.find(OBJECT_TYPE::BLOCK, [&](const MirrorObject& o) { return decode<Block>(o).pos == tile; })
            .has_value();
    };
    auto place = [&](BLOCK_TYPE type, world_tile near, const std::function<void(world_tile)>& request) {
        for (s64 step = 0; step < 12; ++step) {
            const world_tile tile{near.x + step % 4, near.y + step / 4};
            if (occupied(tile)) continue;
            request(tile);
            if (builder.wait([&] { return block_at(type, tile).has_value(); }, 1.5)) return std::optional(tile);
        }
        return std::optional<world_tile>();
    };
    const std::optional<world_tile> wall_tile = place(BLOCK_TYPE::WALL, {border_x - 4, elf_tile.y + 3},
                                                      [&](world_tile t) { builder.rpc(RPC_CLIENT_ID::SPAWN_WALL, t); });
    const std::optional<world_tile> workshop_tile = place(
        BLOCK_TYPE::WORKSHOP, {border_x, elf_tile.y + 3},
        [&](world_tile t) { builder.rpc(RPC_CLIENT_ID::SPAWN_WORKSHOP, t, to_underlying(WORKSHOP_TYPE::WOODWORK)); });
    const std::optional<world_tile> exchange_tile =
        place(BLOCK_TYPE::EXCHANGE, {border_x, elf_tile.y - 4},
              [&](world_tile t) { builder.rpc(RPC_CLIENT_ID::SPAWN_EXCHANGE, t); });
    ASSERT_TRUE(wall_tile && workshop_tile && exchange_tile) << builder.mirror.first_fault << server_output(server);
    for (s64 dy = 0; dy < 8 && mirror_objects_of_type(builder.mirror, OBJECT_TYPE::STOCKPILE).empty(); ++dy) {
        builder.rpc(RPC_CLIENT_ID::SPAWN_STOCKPILE, world_tile{border_x + 4, elf_tile.y + dy},
                    world_tile{border_x + 6, elf_tile.y + dy + 2});
        builder.wait([&] { return !mirror_objects_of_type(builder.mirror, OBJECT_TYPE::STOCKPILE).empty(); }, 1.5);
    }
    ASSERT_FALSE(mirror_objects_of_type(builder.mirror, OBJECT_TYPE::STOCKPILE).empty()) << server_output(server);

    const auto wild_animal = builder.find(OBJECT_TYPE::ENTITY, [&](const MirrorObject& o) {
        return kind_of(o) != to_underlying(ENTITY_TYPE::ELF) && o.chunk && watched.contains(*o.chunk);
    });
    if (wild_animal) builder.rpc(RPC_CLIENT_ID::SELECT_HUNT_TARGET, wild_animal->first.id);
    // The colony at work: the tree felled, its logs carried off and delivered to the builds across the
    // border, and the hunted animal turned into meat.
    auto goods = [&](ITEM_TYPE type, OWNER_KIND holder) {
        return builder
            .find(OBJECT_TYPE::ITEMSTACK,
                  [&](const MirrorObject& o) {
                      Packet packet = packet_from_bytes(o.bytes);
                      ItemStack stack;
                      ItemSlot slot;
                      packet_read(packet, &stack);
                      packet_read(packet, &slot);
                      return stack.item_type == type && (holder == OWNER_KIND::NONE || slot.owner.kind == holder);
                  })
            .has_value();
    };
    auto supplied = [&](BLOCK_TYPE type, world_tile tile) {
        auto block = block_at(type, tile);
        return block && decode<Block>(block->second).needed_materials[0].amount < block_logs_needed;
    };
    // Each seen at least once: the goods move on.
    bool logs_carried = false;
    bool meat = !wild_animal;
    bool building = false;
    const bool working = builder.wait(
        [&] {
            logs_carried = logs_carried || goods(ITEM_TYPE::LOG, OWNER_KIND::ENTITY);
            meat = meat || goods(ITEM_TYPE::RAWMEAT, OWNER_KIND::NONE);
            building = building || supplied(BLOCK_TYPE::WALL, *wall_tile) ||
                       supplied(BLOCK_TYPE::WORKSHOP, *workshop_tile) || supplied(BLOCK_TYPE::EXCHANGE, *exchange_tile);
            return !builder.mirror.objects.contains(tree->first) && logs_carried && meat && building;
        },
        colony_timeout_s);
    EXPECT_TRUE(working) << "tree standing " << builder.mirror.objects.contains(tree->first) << ", logs carried "
                         << logs_carried << ", meat " << meat << ", logs delivered to a build " << building;
    EXPECT_EQ(builder.mirror.first_fault, "");

    // Then a trade, which the late joiner sees under way: gold carried to the exchange and a bid for
    // logs, each answered by the exchange.
    const u64 exchange = block_at(BLOCK_TYPE::EXCHANGE, *exchange_tile)->first.id;
    builder.rpc(RPC_CLIENT_ID::SUBSCRIBE_TO_EXCHANGE, *exchange_tile, exchange);
    builder.rpc(RPC_CLIENT_ID::EXCHANGE_DEPOSIT, *exchange_tile, exchange, to_underlying(ITEM_TYPE::GOLD), s64{10});
    builder.rpc(RPC_CLIENT_ID::BID_ORDER, *exchange_tile, exchange, to_underlying(ITEM_TYPE::LOG), s64{1}, s64{2});
    EXPECT_TRUE(builder.wait(
        [&] {
            return std::ranges::count_if(builder.events, [](const TestMessage& m) {
                       return is_event(m, RPC_SERVER_ID::EXCHANGE_ACTION_RESULT);
                   }) == 2;
        },
        10));

    // A late joiner watching the same chunks: its snapshots, and what follows them, come to equal the
    // builder's mirror. The colony and the wild animals keep moving, so both must have taken in the
    // same tick: the views are compared until they agree, with a deadline.
    Watcher late;
    ASSERT_TRUE(late.log_in(server.port, "latecomer")) << server_output(server);
    ASSERT_TRUE(late.subscribe(watched)) << server_output(server);
    // Chunk objects of the watched chunks, and the stockpiles and tasks that everyone is sent.
    auto view = [&](const ClientMirror& mirror) {
        MirrorObjects objects = mirror_objects_in_chunks(mirror, watched);
        objects.merge(mirror_objects_of_type(mirror, OBJECT_TYPE::STOCKPILE));
        objects.merge(mirror_objects_of_type(mirror, OBJECT_TYPE::TASK));
        return objects;
    };
    auto same = [&] {
        builder.pump();
        late.pump();
        return view(builder.mirror) == view(late.mirror);
    };
    EXPECT_TRUE(late.wait(same, 10)) << describe_mirror_difference(view(builder.mirror), view(late.mirror));
    EXPECT_EQ(late.mirror.first_fault, "");

    // The idle client: world objects only before its first chunk-ready event, all in that chunk.
    idle.pump();
    ASSERT_FALSE(idle.world_object_messages.empty());
    std::optional<chunk_key> idle_home;
    std::size_t first_ready = idle.events.size();
    for (std::size_t i = 0; i < idle.events.size(); ++i) {
        if (is_event(idle.events[i], RPC_SERVER_ID::CHUNK_READY)) {
            idle_home = chunk_key{read_at<s64>(idle.events[i], 3), read_at<s64>(idle.events[i], 11)};
            first_ready = i;
            break;
        }
    }
    ASSERT_TRUE(idle_home);
    for (const auto& [events_before, message] : idle.world_object_messages) {
        EXPECT_LE(events_before, first_ready) << "a world object after the home chunk's snapshot";
        ClientMirror alone;
        apply_replication_message(alone, message);
        for (const auto& [key, object] : alone.objects) EXPECT_EQ(object.chunk, idle_home);
    }
}

}  // namespace
