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

using MirrorEntry = std::pair<MirrorKey, MirrorObject>;

template <class Match>
std::optional<MirrorEntry> find_object(const GameClient& client, OBJECT_TYPE object, Match match) {
    for (const auto& entry : mirror_objects_of_type(client.mirror(), object)) {
        if (match(entry.second)) return entry;
    }
    return std::nullopt;
}

s64 tile_distance(world_tile a, world_tile b) {
    return std::max(std::abs(a.x - b.x), std::abs(a.y - b.y));
}

// The player who sets the colony to work, with the chunks it watches and what its mirror shows.
struct Builder {
    GameClient client{with_mirror};
    world_tile elf_tile{};
    ChunkSet watched;

    // Every request must leave; whether the server took it shows in the mirror.
    void send(RPC_CLIENT_ID request, const auto&... arguments) { EXPECT_TRUE(client.request(request, arguments...)); }

    bool watches(const MirrorObject& object) const { return object.chunk && watched.contains(*object.chunk); }
    std::optional<MirrorEntry> block_at(BLOCK_TYPE type, world_tile tile) const {
        return find_object(client, OBJECT_TYPE::BLOCK, [&](const MirrorObject& o) {
            return mirror_kind(o) == to_underlying(type) && mirror_record<Block>(o).pos == tile;
        });
    }
    bool occupied(world_tile tile) const {
        return find_object(client, OBJECT_TYPE::BLOCK,
                           [&](const MirrorObject& o) { return mirror_record<Block>(o).pos == tile; })
            .has_value();
    }
    std::optional<MirrorEntry> nearest_tree() const;
    // Terrain is not replicated, so a placement is tried on the next tile until the block appears.
    std::optional<world_tile> place(BLOCK_TYPE type, world_tile near, const std::function<void(world_tile)>& request);
    // A stack of the kind, held by that kind of holder (NONE: by any).
    bool sees_goods(ITEM_TYPE type, OWNER_KIND holder) const;
    // The build has received some of its logs.
    bool supplied(BLOCK_TYPE type, world_tile tile) const {
        const std::optional<MirrorEntry> block = block_at(type, tile);
        return block && mirror_record<Block>(block->second).needed_materials[0].amount < block_logs_needed;
    }
};

std::optional<MirrorEntry> Builder::nearest_tree() const {
    std::optional<MirrorEntry> nearest;
    for (const auto& [key, object] : mirror_objects_of_type(client.mirror(), OBJECT_TYPE::BLOCK)) {
        if (mirror_kind(object) != to_underlying(BLOCK_TYPE::TREE) || !watches(object)) continue;
        if (!nearest || tile_distance(mirror_record<Tree>(object).pos, elf_tile) <
                            tile_distance(mirror_record<Tree>(nearest->second).pos, elf_tile)) {
            nearest = std::pair{key, object};
        }
    }
    return nearest;
}

std::optional<world_tile> Builder::place(BLOCK_TYPE type, world_tile near,
                                         const std::function<void(world_tile)>& request) {
    for (s64 step = 0; step < 12; ++step) {
        const world_tile tile{near.x + step % 4, near.y + step / 4};
        if (occupied(tile)) continue;
        request(tile);
        if (client.wait([&] { return block_at(type, tile).has_value(); }, 1.5)) return tile;
    }
    return std::nullopt;
}

bool Builder::sees_goods(ITEM_TYPE type, OWNER_KIND holder) const {
    return find_object(client, OBJECT_TYPE::ITEMSTACK,
                       [&](const MirrorObject& o) {
                           Packet packet = packet_from_bytes(o.bytes);
                           ItemStack stack;
                           ItemSlot slot;
                           packet_read(packet, &stack);
                           packet_read(packet, &slot);
                           return stack.item_type == type && (holder == OWNER_KIND::NONE || slot.owner.kind == holder);
                       })
        .has_value();
}

// The builds of the colony, across the border to the next chunk east.
struct Works {
    world_tile wall;
    world_tile workshop;
    world_tile exchange;
};

std::optional<Works> lay_out_works(Builder& builder, s64 border_x) {
    const world_tile elf = builder.elf_tile;
    const std::optional<world_tile> wall = builder.place(
        BLOCK_TYPE::WALL, {border_x - 4, elf.y + 3}, [&](world_tile t) { builder.send(RPC_CLIENT_ID::SPAWN_WALL, t); });
    const std::optional<world_tile> workshop = builder.place(
        BLOCK_TYPE::WORKSHOP, {border_x, elf.y + 3},
        [&](world_tile t) { builder.send(RPC_CLIENT_ID::SPAWN_WORKSHOP, t, to_underlying(WORKSHOP_TYPE::WOODWORK)); });
    const std::optional<world_tile> exchange =
        builder.place(BLOCK_TYPE::EXCHANGE, {border_x, elf.y - 4},
                      [&](world_tile t) { builder.send(RPC_CLIENT_ID::SPAWN_EXCHANGE, t); });
    const auto no_stockpile = [&] {
        return mirror_objects_of_type(builder.client.mirror(), OBJECT_TYPE::STOCKPILE).empty();
    };
    for (s64 dy = 0; dy < 8 && no_stockpile(); ++dy) {
        builder.send(RPC_CLIENT_ID::SPAWN_STOCKPILE, world_tile{border_x + 4, elf.y + dy},
                     world_tile{border_x + 6, elf.y + dy + 2});
        builder.client.wait([&] { return !no_stockpile(); }, 1.5);
    }
    if (!wall || !workshop || !exchange || no_stockpile()) return std::nullopt;
    return Works{*wall, *workshop, *exchange};
}

// The colony at work: the tree felled, its logs carried off and delivered to the builds across the
// border, and the hunted animal (if any) turned into meat. Each seen at least once: the goods move on.
void expect_the_colony_at_work(Builder& builder, const MirrorKey& tree, const Works& works, bool hunting) {
    bool logs_carried = false;
    bool meat = !hunting;
    bool building = false;
    const bool working = builder.client.wait(
        [&] {
            logs_carried = logs_carried || builder.sees_goods(ITEM_TYPE::LOG, OWNER_KIND::ENTITY);
            meat = meat || builder.sees_goods(ITEM_TYPE::RAWMEAT, OWNER_KIND::NONE);
            building = building || builder.supplied(BLOCK_TYPE::WALL, works.wall) ||
                       builder.supplied(BLOCK_TYPE::WORKSHOP, works.workshop) ||
                       builder.supplied(BLOCK_TYPE::EXCHANGE, works.exchange);
            return !builder.client.mirror().objects.contains(tree) && logs_carried && meat && building;
        },
        colony_timeout_s);
    EXPECT_TRUE(working) << "tree standing " << builder.client.mirror().objects.contains(tree) << ", logs carried "
                         << logs_carried << ", meat " << meat << ", logs delivered to a build " << building;
    EXPECT_EQ(builder.client.mirror().first_fault, "");
}

// A trade the late joiner sees under way: gold carried to the exchange and a bid for logs, each
// answered by the exchange.
void trade(Builder& builder, world_tile exchange_tile) {
    const u64 exchange = builder.block_at(BLOCK_TYPE::EXCHANGE, exchange_tile)->first.id;
    builder.send(RPC_CLIENT_ID::SUBSCRIBE_TO_EXCHANGE, exchange_tile, exchange);
    builder.send(RPC_CLIENT_ID::EXCHANGE_DEPOSIT, exchange_tile, exchange, to_underlying(ITEM_TYPE::GOLD), s64{10});
    builder.send(RPC_CLIENT_ID::BID_ORDER, exchange_tile, exchange, to_underlying(ITEM_TYPE::LOG), s64{1}, s64{2});
    EXPECT_TRUE(builder.client.wait(
        [&] {
            return std::ranges::count_if(builder.client.connection().inbox(),
                                         event_of(RPC_SERVER_ID::EXCHANGE_ACTION_RESULT)) == 2;
        },
        10));
}

// Chunk objects of the watched chunks, and the stockpiles and tasks that everyone is sent.
MirrorObjects view(const ClientMirror& mirror, const ChunkSet& watched) {
    MirrorObjects objects = mirror_objects_in_chunks(mirror, watched);
    objects.merge(mirror_objects_of_type(mirror, OBJECT_TYPE::STOCKPILE));
    objects.merge(mirror_objects_of_type(mirror, OBJECT_TYPE::TASK));
    return objects;
}

// An idle client's messages in arrival order: world objects only before its first chunk-ready
// event, all in that chunk.
void expect_only_its_home(const std::vector<TestMessage>& arrivals) {
    const auto first_ready = std::ranges::find_if(arrivals, event_of(RPC_SERVER_ID::CHUNK_READY));
    ASSERT_NE(first_ready, arrivals.end());
    const std::optional<chunk_key> home = read_ready_chunk(*first_ready);
    s64 world_object_messages = 0;
    for (auto arrival = arrivals.begin(); arrival != arrivals.end(); ++arrival) {
        ClientMirror alone;
        if (!apply_replication_message(alone, *arrival) || !is_world_object(static_cast<OBJECT_TYPE>((*arrival)[2]))) {
            continue;
        }
        world_object_messages += 1;
        EXPECT_LT(arrival, first_ready) << "a world object after the home chunk's snapshot";
        for (const auto& [key, object] : alone.objects) EXPECT_EQ(object.chunk, home);
    }
    EXPECT_GT(world_object_messages, 0);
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
    Builder builder;
    const std::optional<world_tile> onboarded = join(builder.client, server.port, "builder");
    ASSERT_TRUE(onboarded) << server_output(server);
    builder.elf_tile = *onboarded;
    const chunk_key home = chunk_key_of_tile(builder.elf_tile);
    builder.watched = chunk_square(home, 3);
    ASSERT_TRUE(builder.client.subscribe_and_wait(builder.watched, onboarding_timeout_s)) << server_output(server);

    // The tree nearest the elf worker, and work laid out across the border to the next chunk east.
    const std::optional<MirrorEntry> tree = builder.nearest_tree();
    ASSERT_TRUE(tree) << "no tree in the watched chunks";
    builder.send(RPC_CLIENT_ID::SELECT_TREE, mirror_record<Tree>(tree->second).pos, tree->first.id);
    // Two more workers share the colony's work, so that it gets done in a bounded time.
    for (int i = 0; i < 2; ++i) builder.send(RPC_CLIENT_ID::SPAWN_ELF, builder.elf_tile);
    const std::optional<Works> works = lay_out_works(builder, (home.x + 1) * level_tiles_per_chunk_side[0]);
    ASSERT_TRUE(works) << builder.client.mirror().first_fault << server_output(server);
    const std::optional<MirrorEntry> wild_animal = find_object(
        builder.client, OBJECT_TYPE::ENTITY,
        [&](const MirrorObject& o) { return mirror_kind(o) != to_underlying(ENTITY_TYPE::ELF) && builder.watches(o); });
    if (wild_animal) builder.send(RPC_CLIENT_ID::SELECT_HUNT_TARGET, wild_animal->first.id);
    expect_the_colony_at_work(builder, tree->first, *works, wild_animal.has_value());
    trade(builder, works->exchange);

    // A late joiner watching the same chunks: its snapshots, and what follows them, come to equal the
    // builder's mirror. The colony and the wild animals keep moving, so both must have taken in the
    // same tick: the views are compared until they agree, with a deadline.
    GameClient late{with_mirror};
    ASSERT_TRUE(join(late, server.port, "latecomer")) << server_output(server);
    ASSERT_TRUE(late.subscribe_and_wait(builder.watched, onboarding_timeout_s)) << server_output(server);
    const auto same = [&] {
        builder.client.poll();
        late.poll();
        return view(builder.client.mirror(), builder.watched) == view(late.mirror(), builder.watched);
    };
    EXPECT_TRUE(late.wait(same, 10)) << describe_mirror_difference(view(builder.client.mirror(), builder.watched),
                                                                   view(late.mirror(), builder.watched));
    EXPECT_EQ(late.mirror().first_fault, "");

    idle.poll();
    expect_only_its_home(idle_arrivals);
}

}  // namespace
