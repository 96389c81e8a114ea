// Replication against the real binary, judged by what clients can rebuild from it. A player sets a
// colony to fell, haul, build, craft, hunt and trade across a chunk border through requests alone,
// keeping a mirror from the replication messages; a late joiner watching the same chunks must
// arrive at the same objects, byte for byte. A client that watches nothing is sent no world object
// beyond its home chunk's snapshot.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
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
#include "support/game_client.h"
#include "support/server_message.h"
#include "support/server_process.h"
#include "targets/server/adapters/rpc/rpc_client_ids.h"
#include "targets/server/adapters/rpc/server_events.h"

namespace {

// Generating a home chunk and its neighbours takes a while on a loaded machine.
constexpr f64 onboarding_timeout_s = 60.0;
constexpr f64 colony_timeout_s = 60.0;

bool is_world_object(OBJECT_TYPE object) {
    return object == OBJECT_TYPE::BLOCK || object == OBJECT_TYPE::ENTITY || object == OBJECT_TYPE::ITEMSTACK ||
           object == OBJECT_TYPE::CRAFTORDER;
}

// Logs in and waits for the camera that onboarding places on the starter elf worker: its tile.
std::optional<world_tile> join(GameClient& client, u16 port, std::string_view name) {
    if (!client.connect(port)) return std::nullopt;
    return client.login_and_onboard(name, onboarding_timeout_s);
}

template <class Match>
std::optional<std::pair<MirrorKey, MirrorObject>> find_object(const GameClient& client, OBJECT_TYPE object,
                                                              Match match) {
    for (const auto& entry : mirror_objects_of_type(client.mirror(), object)) {
        if (match(entry.second)) return entry;
    }
    return std::nullopt;
}

s64 tile_distance(world_tile a, world_tile b) {
    return std::max(std::abs(a.x - b.x), std::abs(a.y - b.y));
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

    // The idle client keeps every message in arrival order, for the check at the end.
    GameClient idle;
    std::vector<TestMessage> idle_arrivals;
    idle.watch_arrivals([&](const TestMessage& message) { idle_arrivals.push_back(message); });
    ASSERT_TRUE(join(idle, server.port, "idler")) << server_output(server);
    GameClient builder{with_mirror};
    const std::optional<world_tile> onboarded = join(builder, server.port, "builder");
    ASSERT_TRUE(onboarded) << server_output(server);
    const world_tile elf_tile = *onboarded;
    const chunk_key home = chunk_key_of_tile(elf_tile);
    const ChunkSet watched = chunk_square(home, 3);
    ASSERT_TRUE(builder.subscribe_and_wait(watched, onboarding_timeout_s)) << server_output(server);
    // Every request must leave; whether the server took it shows in the mirror.
    const auto send = [&](RPC_CLIENT_ID request, const auto&... arguments) {
        EXPECT_TRUE(builder.request(request, arguments...));
    };

    // The tree nearest the elf worker, and work laid out across the border to the next chunk east.
    auto is_tree = [&](const MirrorObject& o) {
        return mirror_kind(o) == to_underlying(BLOCK_TYPE::TREE) && o.chunk && watched.contains(*o.chunk);
    };
    auto tree = find_object(builder, OBJECT_TYPE::BLOCK, is_tree);
    ASSERT_TRUE(tree) << "no tree in the watched chunks";
    for (const auto& [key, object] : mirror_objects_of_type(builder.mirror(), OBJECT_TYPE::BLOCK)) {
        if (!is_tree(object)) continue;
        if (tile_distance(mirror_record<Tree>(object).pos, elf_tile) <
            tile_distance(mirror_record<Tree>(tree->second).pos, elf_tile)) {
            tree = std::pair{key, object};
        }
    }
    const world_tile tree_tile = mirror_record<Tree>(tree->second).pos;
    const s64 border_x = (home.x + 1) * level_tiles_per_chunk_side[0];
    send(RPC_CLIENT_ID::SELECT_TREE, tree_tile, tree->first.id);
    // Two more workers share the colony's work, so that it gets done in a bounded time.
    for (int i = 0; i < 2; ++i) send(RPC_CLIENT_ID::SPAWN_ELF, elf_tile);

    // Terrain is not replicated, so a placement is tried on the next tile until the block appears.
    auto block_at = [&](BLOCK_TYPE type, world_tile tile) {
        return find_object(builder, OBJECT_TYPE::BLOCK, [&](const MirrorObject& o) {
            return mirror_kind(o) == to_underlying(type) && mirror_record<Block>(o).pos == tile;
        });
    };
    auto occupied = [&](world_tile tile) {
        return find_object(builder, OBJECT_TYPE::BLOCK,
                           [&](const MirrorObject& o) { return mirror_record<Block>(o).pos == tile; })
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
                                                      [&](world_tile t) { send(RPC_CLIENT_ID::SPAWN_WALL, t); });
    const std::optional<world_tile> workshop_tile =
        place(BLOCK_TYPE::WORKSHOP, {border_x, elf_tile.y + 3},
              [&](world_tile t) { send(RPC_CLIENT_ID::SPAWN_WORKSHOP, t, to_underlying(WORKSHOP_TYPE::WOODWORK)); });
    const std::optional<world_tile> exchange_tile =
        place(BLOCK_TYPE::EXCHANGE, {border_x, elf_tile.y - 4},
              [&](world_tile t) { send(RPC_CLIENT_ID::SPAWN_EXCHANGE, t); });
    ASSERT_TRUE(wall_tile && workshop_tile && exchange_tile) << builder.mirror().first_fault << server_output(server);
    for (s64 dy = 0; dy < 8 && mirror_objects_of_type(builder.mirror(), OBJECT_TYPE::STOCKPILE).empty(); ++dy) {
        send(RPC_CLIENT_ID::SPAWN_STOCKPILE, world_tile{border_x + 4, elf_tile.y + dy},
             world_tile{border_x + 6, elf_tile.y + dy + 2});
        builder.wait([&] { return !mirror_objects_of_type(builder.mirror(), OBJECT_TYPE::STOCKPILE).empty(); }, 1.5);
    }
    ASSERT_FALSE(mirror_objects_of_type(builder.mirror(), OBJECT_TYPE::STOCKPILE).empty()) << server_output(server);

    const auto wild_animal = find_object(builder, OBJECT_TYPE::ENTITY, [&](const MirrorObject& o) {
        return mirror_kind(o) != to_underlying(ENTITY_TYPE::ELF) && o.chunk && watched.contains(*o.chunk);
    });
    if (wild_animal) send(RPC_CLIENT_ID::SELECT_HUNT_TARGET, wild_animal->first.id);
    // The colony at work: the tree felled, its logs carried off and delivered to the builds across the
    // border, and the hunted animal turned into meat.
    auto goods = [&](ITEM_TYPE type, OWNER_KIND holder) {
        return find_object(builder, OBJECT_TYPE::ITEMSTACK,
                           [&](const MirrorObject& o) {
                               Packet packet = packet_from_bytes(o.bytes);
                               ItemStack stack;
                               ItemSlot slot;
                               packet_read(packet, &stack);
                               packet_read(packet, &slot);
                               return stack.item_type == type &&
                                      (holder == OWNER_KIND::NONE || slot.owner.kind == holder);
                           })
            .has_value();
    };
    auto supplied = [&](BLOCK_TYPE type, world_tile tile) {
        auto block = block_at(type, tile);
        return block && mirror_record<Block>(block->second).needed_materials[0].amount < block_logs_needed;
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
            return !builder.mirror().objects.contains(tree->first) && logs_carried && meat && building;
        },
        colony_timeout_s);
    EXPECT_TRUE(working) << "tree standing " << builder.mirror().objects.contains(tree->first) << ", logs carried "
                         << logs_carried << ", meat " << meat << ", logs delivered to a build " << building;
    EXPECT_EQ(builder.mirror().first_fault, "");

    // Then a trade, which the late joiner sees under way: gold carried to the exchange and a bid for
    // logs, each answered by the exchange.
    const u64 exchange = block_at(BLOCK_TYPE::EXCHANGE, *exchange_tile)->first.id;
    send(RPC_CLIENT_ID::SUBSCRIBE_TO_EXCHANGE, *exchange_tile, exchange);
    send(RPC_CLIENT_ID::EXCHANGE_DEPOSIT, *exchange_tile, exchange, to_underlying(ITEM_TYPE::GOLD), s64{10});
    send(RPC_CLIENT_ID::BID_ORDER, *exchange_tile, exchange, to_underlying(ITEM_TYPE::LOG), s64{1}, s64{2});
    EXPECT_TRUE(builder.wait(
        [&] {
            return std::ranges::count_if(builder.connection().inbox(),
                                         event_of(RPC_SERVER_ID::EXCHANGE_ACTION_RESULT)) == 2;
        },
        10));

    // A late joiner watching the same chunks: its snapshots, and what follows them, come to equal the
    // builder's mirror. The colony and the wild animals keep moving, so both must have taken in the
    // same tick: the views are compared until they agree, with a deadline.
    GameClient late{with_mirror};
    ASSERT_TRUE(join(late, server.port, "latecomer")) << server_output(server);
    ASSERT_TRUE(late.subscribe_and_wait(watched, onboarding_timeout_s)) << server_output(server);
    // Chunk objects of the watched chunks, and the stockpiles and tasks that everyone is sent.
    auto view = [&](const ClientMirror& mirror) {
        MirrorObjects objects = mirror_objects_in_chunks(mirror, watched);
        objects.merge(mirror_objects_of_type(mirror, OBJECT_TYPE::STOCKPILE));
        objects.merge(mirror_objects_of_type(mirror, OBJECT_TYPE::TASK));
        return objects;
    };
    auto same = [&] {
        builder.poll();
        late.poll();
        return view(builder.mirror()) == view(late.mirror());
    };
    EXPECT_TRUE(late.wait(same, 10)) << describe_mirror_difference(view(builder.mirror()), view(late.mirror()));
    EXPECT_EQ(late.mirror().first_fault, "");

    // The idle client: world objects only before its first chunk-ready event, all in that chunk.
    idle.poll();
    const auto first_ready = std::ranges::find_if(idle_arrivals, event_of(RPC_SERVER_ID::CHUNK_READY));
    ASSERT_NE(first_ready, idle_arrivals.end());
    const std::optional<chunk_key> idle_home = read_ready_chunk(*first_ready);
    s64 world_object_messages = 0;
    for (auto arrival = idle_arrivals.begin(); arrival != idle_arrivals.end(); ++arrival) {
        ClientMirror alone;
        if (!apply_replication_message(alone, *arrival) || !is_world_object(static_cast<OBJECT_TYPE>((*arrival)[2]))) {
            continue;
        }
        world_object_messages += 1;
        EXPECT_LT(arrival, first_ready) << "a world object after the home chunk's snapshot";
        for (const auto& [key, object] : alone.objects) EXPECT_EQ(object.chunk, idle_home);
    }
    EXPECT_GT(world_object_messages, 0);
}

}  // namespace
