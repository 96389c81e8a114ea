#include "load/load_client.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <optional>
#include <thread>

#include "engine/packet/protocol.h"
#include "game/block/block.h"
#include "game/block/tree.h"
#include "game/entity/entity.h"
#include "game/world/tile_geometry.h"
#include "support/client_mirror.h"
#include "support/game_client.h"
#include "support/server_message.h"
#include "targets/server/adapters/rpc/rpc_client_ids.h"
#include "targets/server/adapters/rpc/server_events.h"

namespace {

constexpr f64 setup_timeout_s = 300.0;
constexpr f64 elves_timeout_s = 60.0;
// The walls go on a ring this many tiles from home: once it is full, further walls are refused.
// The ring keeps a gate in the middle of each side, as a player's would: a closed ring walls in the
// workers standing inside it, who then spend the run failing walks instead of working, and so does
// a single gate where a tree or the water stands just outside it.
constexpr s64 wall_ring_radius = 6;
// A player keeps about this many trees marked for each of its workers and marks more as they are
// felled. One who marked every tree in sight at once would make its queue, and with it every
// frame's work and the server's memory, grow for as long as the run lasts: the workers fell about
// 50 trees a second, the clients could mark 160.
constexpr s64 trees_waiting_per_elf = 2;
// A player makes a stockpile when the last one it made is full, each 2 by 2 tiles, in a row west of
// home. Making one every time would have the stockpiles grow for as long as the run lasts.
constexpr s64 stockpile_spots = 8;

// Whether a mirrored stockpile is this player's and still has a free slot.
bool own_stockpile_with_room(const MirrorObject& object, player_id player) {
    const std::optional<MirrorStockpile> stockpile = mirror_stockpile(object);
    return stockpile && stockpile->owner == player.value && stockpile->current < stockpile->capacity;
}

f64 seconds_since(LoadClock::time_point start) {
    return std::chrono::duration<f64>(LoadClock::now() - start).count();
}

struct Tree_Target {
    world_tile tile;
    u64 id = 0;
};

// The client's connection and running state beside the record the run reads.
struct Session {
    explicit Session(LoadClient& owner) : client(owner) {
        game.watch_arrivals([this](const TestMessage& message) { arrived(message); });
        game.give_up_when([this] { return client.shared.stop.load(); });
    }

    LoadClient& client;
    GameClient game{with_mirror};
    world_tile home{};
    std::deque<LoadClock::time_point> economy_sent;
    std::deque<LoadClock::time_point> timetable_sent;
    std::vector<Tree_Target> trees;
    std::size_t next_tree = 0;
    std::vector<u64> trees_marked;  // selected and, when last looked at, still standing
    s64 next_stockpile = 0;
    std::vector<world_tile> wall_ring;
    std::size_t next_wall = 0;

    bool measuring() const { return client.measuring.load(std::memory_order_relaxed); }

    void answered(std::deque<LoadClock::time_point>& sent) {
        if (sent.empty()) return;
        const f64 ms = seconds_since(sent.front()) * 1000.0;
        sent.pop_front();
        if (measuring()) client.result.query_ms.push_back(ms);
    }

    void arrived(const TestMessage& message) {
        if (measuring()) client.result.messages_received += 1;
        if (!message.empty() && message[0] == to_underlying(PACKET_TYPE::ERROR)) client.result.error_messages += 1;
        if (!message.empty() && message[0] == to_underlying(PACKET_TYPE::DEBUG_GROUP_STATS)) note_group_stats(message);
        const std::optional<RPC_SERVER_ID> id = event_id(message);
        if (id == RPC_SERVER_ID::ECONOMY_SNAPSHOT) answered(economy_sent);
        if (id == RPC_SERVER_ID::PLAYER_TIMETABLE_SNAPSHOT) answered(timetable_sent);
    }

    // A count of groups, then for each its id, chunks, entities and item stacks (eight bytes each).
    void note_group_stats(const TestMessage& message) {
        const auto field = [&](std::size_t index) {
            s64 value = 0;
            std::memcpy(&value, message.data() + 1 + 8 * index, sizeof value);
            return value;
        };
        if (message.size() < 9) return;
        const s64 groups = field(0);
        if (groups < 0 || message.size() != 9 + 32 * static_cast<std::size_t>(groups)) return;
        s64 stacks = 0;
        for (s64 group = 0; group < groups; ++group) stacks += field(1 + 4 * static_cast<std::size_t>(group) + 3);
        client.shared.world_stacks.store(stacks, std::memory_order_relaxed);
    }

    // Once set up, nothing waits on the inbox: what the arrivals told is all the run keeps.
    void pump(u32 wait_ms) {
        game.poll(wait_ms);
        game.connection().clear_inbox();
    }

    template <class... Arguments>
    void send(RPC_CLIENT_ID request, const Arguments&... arguments) {
        game.request(request, arguments...);
        if (measuring()) client.result.requests_sent += 1;
    }

    s64 own_elves() const {
        s64 count = 0;
        for (const auto& [key, object] : game.mirror().objects) {
            if (key.object != OBJECT_TYPE::ENTITY || mirror_kind(object) != to_underlying(ENTITY_TYPE::ELF)) continue;
            if (mirror_record<Entity>(object).owner_id == player_id{game.player()}) count += 1;
        }
        return count;
    }

    void find_trees() {
        trees.clear();
        for (const auto& [key, object] : game.mirror().objects) {
            if (key.object != OBJECT_TYPE::BLOCK || mirror_kind(object) != to_underlying(BLOCK_TYPE::TREE)) continue;
            trees.push_back({mirror_record<Tree>(object).pos, key.id});
        }
        const auto distance = [this](const Tree_Target& t) {
            return std::max(std::abs(t.tile.x - home.x), std::abs(t.tile.y - home.y));
        };
        std::ranges::sort(trees, {}, distance);
        next_tree = 0;
    }

    // Forgets the marked trees that are gone from the mirror (felled, or out of sight); true while
    // fewer stand than the player wants waiting.
    bool wants_more_trees() {
        std::erase_if(trees_marked, [this](u64 id) {
            return !game.mirror().objects.contains(MirrorKey{.object = OBJECT_TYPE::BLOCK, .id = id});
        });
        return static_cast<s64>(trees_marked.size()) < trees_waiting_per_elf * client.result.elves_seen;
    }

    bool has_stockpile_with_room() const {
        const player_id me{game.player()};
        return std::ranges::any_of(game.mirror().objects, [&](const auto& entry) {
            return entry.first.object == OBJECT_TYPE::STOCKPILE && own_stockpile_with_room(entry.second, me);
        });
    }

    void send_timetable_query() {
        timetable_sent.push_back(LoadClock::now());
        send(RPC_CLIENT_ID::GET_PLAYER_TIMETABLE);
    }

    bool set_up();
    void send_next(s64 sequence);
};

bool Session::set_up() {
    LoadClientShared& shared = client.shared;
    auto fail = [&](std::string why) {
        shared.failure = client.name + ": " + std::move(why);
        shared.failed.store(true);
        return false;
    };
    if (!game.connect_from(client.address, client.plan.port)) return fail("no connection");
    const std::optional<GameLogin> login = game.login(client.name, setup_timeout_s);
    if (!login || login->result != LOGIN_RESULT::OK) return fail("login refused");
    const std::optional<world_tile> onboarded = game.wait_for_onboarding(setup_timeout_s);
    if (!onboarded) return fail("not onboarded");
    home = *onboarded;
    if (!game.subscribe_and_wait(chunk_square(chunk_key_of_tile(home), client.plan.chunk_side), setup_timeout_s)) {
        return fail("not every watched chunk was ready");
    }

    for (s64 i = 0; i < client.plan.elves_per_client; ++i) send(RPC_CLIENT_ID::SPAWN_ELF, home);
    const s64 wanted = client.plan.elves_per_client + 1;
    game.wait([&] { return own_elves() >= wanted; }, elves_timeout_s);
    client.result.elves_seen = own_elves();

    find_trees();
    for (s64 d = -wall_ring_radius; d < wall_ring_radius; ++d) {
        const s64 r = wall_ring_radius;
        const world_tile h = home;
        if (d == 0) continue;
        wall_ring.insert(wall_ring.end(),
                         {{h.x + d, h.y - r}, {h.x + r, h.y + d}, {h.x - d, h.y + r}, {h.x - r, h.y - d}});
    }
    game.connection().clear_inbox();
    return true;
}

// Every other request is a query; the commands go round a cycle of ten.
void Session::send_next(s64 sequence) {
    if (sequence % 2 == 0) {
        if (sequence % 4 == 0) {
            economy_sent.push_back(LoadClock::now());
            send(RPC_CLIENT_ID::GET_ECONOMY_SNAPSHOT);
        } else {
            send_timetable_query();
        }
        return;
    }
    const world_tile h = home;
    switch ((sequence / 2) % 10) {
        case 0:
        case 5: {
            const f64 stamp = std::round(seconds_since(client.plan.epoch) * 1000.0);
            {
                std::lock_guard lock(client.shared.mutex);
                client.shared.camera_stamps_ms.push_back(stamp);
            }
            send(RPC_CLIENT_ID::SAVE_CAMERA_POSITION, vec2{static_cast<f32>(stamp), load_camera_marker_y});
            return;
        }
        case 2:
        case 7:
            send(RPC_CLIENT_ID::SPAWN_WALL, wall_ring[next_wall++ % wall_ring.size()]);
            return;
        case 4:
            send(RPC_CLIENT_ID::GATHER, world_tile{h.x - 8, h.y - 8}, world_tile{h.x + 8, h.y + 8});
            return;
        case 9: {
            if (has_stockpile_with_room() || next_stockpile == stockpile_spots) {
                send_timetable_query();
                return;
            }
            const s64 west = 10 + 3 * next_stockpile++;
            send(RPC_CLIENT_ID::SPAWN_STOCKPILE, world_tile{h.x - west, h.y + 2}, world_tile{h.x - west + 2, h.y + 4});
            return;
        }
        default:
            if (!wants_more_trees()) {
                send_timetable_query();
                return;
            }
            if (next_tree >= trees.size()) find_trees();
            if (trees.empty()) {
                send_timetable_query();
                return;
            }
            const Tree_Target& tree = trees[next_tree++];
            send(RPC_CLIENT_ID::SELECT_TREE, tree.tile, tree.id);
            if (std::ranges::find(trees_marked, tree.id) == trees_marked.end()) trees_marked.push_back(tree.id);
            return;
    }
}

}  // namespace

void run_load_client(LoadClient& client) {
    Session session{client};
    if (!session.set_up()) return;
    client.shared.ready.store(true);

    const auto interval = std::chrono::duration_cast<LoadClock::duration>(
        std::chrono::duration<f64>(1.0 / client.plan.requests_per_second));
    LoadClock::time_point next = LoadClock::now();
    s64 sequence = 0;
    while (!client.shared.stop.load()) {
        const LoadClock::time_point now = LoadClock::now();
        // A client that fell far behind its schedule picks it up again instead of sending a burst.
        if (now - next > std::chrono::seconds(1)) next = now;
        while (next <= now) {
            session.send_next(sequence++);
            next += interval;
        }
        session.pump(1);
    }
    client.result.queries_unanswered = static_cast<s64>(session.economy_sent.size() + session.timetable_sent.size());
    for (const auto& [key, object] : session.game.mirror().objects) {
        if (key.object == OBJECT_TYPE::BLOCK && mirror_kind(object) == to_underlying(BLOCK_TYPE::WALL)) {
            client.result.walls_seen += 1;
        }
    }
    client.result.connected_at_end = session.game.connection().connected();
    session.game.disconnect();
}
