#include "load/load_client.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <thread>

#include "engine/packet/packet.h"
#include "engine/packet/protocol.h"
#include "engine/packet/serializer.h"
#include "game/block/block.h"
#include "game/block/tree.h"
#include "game/entity/entity.h"
#include "game/world/tile_geometry.h"
#include "targets/server/adapters/rpc/rpc_client_ids.h"
#include "targets/server/adapters/rpc/server_events.h"

namespace {

constexpr f64 setup_timeout_s = 300.0;
constexpr f64 elves_timeout_s = 60.0;
// The walls go on a ring this many tiles from home: once it is full, further walls are refused.
constexpr s64 wall_ring_radius = 6;

template <class T>
T read_at(const TestMessage& message, std::size_t offset) {
    T value{};
    if (offset + sizeof(T) <= message.size()) std::memcpy(&value, message.data() + offset, sizeof(T));
    return value;
}

std::optional<RPC_SERVER_ID> event_id(const TestMessage& message) {
    if (message.size() < 3 || message[0] != to_underlying(PACKET_TYPE::RPC_EVENT)) return std::nullopt;
    return static_cast<RPC_SERVER_ID>(read_at<u16>(message, 1));
}

u8 kind_of(const MirrorObject& object) {
    return object.bytes.empty() ? u8{0} : object.bytes[0];
}

template <class R>
R decode(const MirrorObject& object) {
    Packet packet = packet_from_bytes(std::span<const u8>(object.bytes).subspan(1));
    R record;
    packet_read(packet, &record);
    return record;
}

f64 seconds_since(LoadClock::time_point start) {
    return std::chrono::duration<f64>(LoadClock::now() - start).count();
}

struct Tree_Target {
    world_tile tile;
    u64 id = 0;
};

// The client's running state beside the record the run reads.
struct Session {
    explicit Session(LoadClient& owner) : client(owner) {}

    LoadClient& client;
    std::vector<TestMessage> events;  // kept during set-up only
    bool keep_events = true;
    std::deque<LoadClock::time_point> economy_sent;
    std::deque<LoadClock::time_point> timetable_sent;
    std::vector<Tree_Target> trees;
    std::size_t next_tree = 0;
    std::vector<world_tile> wall_ring;
    std::size_t next_wall = 0;

    void answered(std::deque<LoadClock::time_point>& sent) {
        if (sent.empty()) return;
        const f64 ms = seconds_since(sent.front()) * 1000.0;
        sent.pop_front();
        if (client.measuring.load(std::memory_order_relaxed)) client.result.query_ms.push_back(ms);
    }

    void pump(u32 wait_ms = 1) {
        client.connection.poll(wait_ms);
        if (client.measuring.load(std::memory_order_relaxed)) {
            client.result.messages_received += static_cast<s64>(client.connection.inbox().size());
        }
        for (const TestMessage& message : client.connection.inbox()) {
            if (apply_replication_message(client.mirror, message)) continue;
            if (!message.empty() && message[0] == to_underlying(PACKET_TYPE::ERROR)) client.result.error_messages += 1;
            const std::optional<RPC_SERVER_ID> id = event_id(message);
            if (id == RPC_SERVER_ID::ECONOMY_SNAPSHOT) answered(economy_sent);
            if (id == RPC_SERVER_ID::PLAYER_TIMETABLE_SNAPSHOT) answered(timetable_sent);
            if (keep_events) events.push_back(message);
        }
        client.connection.clear_inbox();
    }

    bool wait(const std::function<bool()>& done, f64 timeout_s) {
        const LoadClock::time_point start = LoadClock::now();
        while (!done()) {
            if (seconds_since(start) > timeout_s || client.shared.stop.load()) return false;
            pump();
        }
        return true;
    }

    std::optional<TestMessage> wait_for(const TestMessageMatch& match, f64 timeout_s) {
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
        client.connection.send(packet);
        if (client.measuring.load(std::memory_order_relaxed)) client.result.requests_sent += 1;
    }

    s64 own_elves() const {
        s64 count = 0;
        for (const auto& [key, object] : client.mirror.objects) {
            if (key.object != OBJECT_TYPE::ENTITY || kind_of(object) != to_underlying(ENTITY_TYPE::ELF)) continue;
            if (decode<Entity>(object).owner_id == player_id{client.player}) count += 1;
        }
        return count;
    }

    void find_trees() {
        trees.clear();
        for (const auto& [key, object] : client.mirror.objects) {
            if (key.object != OBJECT_TYPE::BLOCK || kind_of(object) != to_underlying(BLOCK_TYPE::TREE)) continue;
            trees.push_back({decode<Tree>(object).pos, key.id});
        }
        const world_tile home = client.home;
        const auto distance = [home](const Tree_Target& t) {
            return std::max(std::abs(t.tile.x - home.x), std::abs(t.tile.y - home.y));
        };
        std::ranges::sort(trees, {}, distance);
        next_tree = 0;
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
    if (!client.connection.connect(client.plan.port)) return fail("no connection");
    Packet login;
    packet_write(login, PACKET_TYPE::LOGIN_REQUEST);
    packet_write(login, std::string_view(client.name));
    client.connection.send(login);
    const std::optional<TestMessage> reply =
        wait_for([](const TestMessage& m) { return !m.empty() && m[0] == to_underlying(PACKET_TYPE::LOGIN_REPLY); },
                 setup_timeout_s);
    if (!reply || read_at<u8>(*reply, 1) != to_underlying(LOGIN_RESULT::OK)) return fail("login refused");
    client.player = read_at<u64>(*reply, 2);
    const std::optional<TestMessage> camera = wait_for(
        [](const TestMessage& m) { return event_id(m) == RPC_SERVER_ID::CAMERA_POSITION_SNAPSHOT; }, setup_timeout_s);
    if (!camera) return fail("not onboarded");
    client.home = world_to_tile(world_pos{read_at<f32>(*camera, 3), read_at<f32>(*camera, 7)});

    const chunk_key centre = chunk_key_of_tile(client.home);
    const s64 half = client.plan.chunk_side / 2;
    std::set<std::pair<s64, s64>> waiting;
    for (s64 dy = -half; dy < client.plan.chunk_side - half; ++dy) {
        for (s64 dx = -half; dx < client.plan.chunk_side - half; ++dx) {
            rpc(RPC_CLIENT_ID::SUBSCRIBE_CHUNK, centre.x + dx, centre.y + dy);
            waiting.insert({centre.x + dx, centre.y + dy});
        }
    }
    const bool all_ready = wait(
        [&] {
            for (const TestMessage& event : events) {
                if (event_id(event) == RPC_SERVER_ID::CHUNK_READY) {
                    waiting.erase({read_at<s64>(event, 3), read_at<s64>(event, 11)});
                }
            }
            events.clear();
            return waiting.empty();
        },
        setup_timeout_s);
    if (!all_ready) return fail(std::to_string(waiting.size()) + " chunks never ready");

    for (s64 i = 0; i < client.plan.elves_per_client; ++i) rpc(RPC_CLIENT_ID::SPAWN_ELF, client.home);
    const s64 wanted = client.plan.elves_per_client + 1;
    wait([&] { return own_elves() >= wanted; }, elves_timeout_s);
    client.result.elves_seen = own_elves();

    find_trees();
    for (s64 d = -wall_ring_radius; d < wall_ring_radius; ++d) {
        const s64 r = wall_ring_radius;
        const world_tile h = client.home;
        wall_ring.insert(wall_ring.end(),
                         {{h.x + d, h.y - r}, {h.x + r, h.y + d}, {h.x - d, h.y + r}, {h.x - r, h.y - d}});
    }
    keep_events = false;
    events.clear();
    return true;
}

// Every other request is a query; the commands go round a cycle of ten.
void Session::send_next(s64 sequence) {
    if (sequence % 2 == 0) {
        if (sequence % 4 == 0) {
            economy_sent.push_back(LoadClock::now());
            rpc(RPC_CLIENT_ID::GET_ECONOMY_SNAPSHOT);
        } else {
            timetable_sent.push_back(LoadClock::now());
            rpc(RPC_CLIENT_ID::GET_PLAYER_TIMETABLE);
        }
        return;
    }
    const world_tile h = client.home;
    switch ((sequence / 2) % 10) {
        case 0:
        case 5: {
            const f64 stamp = std::round(seconds_since(client.plan.epoch) * 1000.0);
            {
                std::lock_guard lock(client.shared.mutex);
                client.shared.camera_stamps_ms.push_back(stamp);
            }
            rpc(RPC_CLIENT_ID::SAVE_CAMERA_POSITION, vec2{static_cast<f32>(stamp), load_camera_marker_y});
            return;
        }
        case 2:
        case 7:
            rpc(RPC_CLIENT_ID::SPAWN_WALL, wall_ring[next_wall++ % wall_ring.size()]);
            return;
        case 4:
            rpc(RPC_CLIENT_ID::GATHER, world_tile{h.x - 8, h.y - 8}, world_tile{h.x + 8, h.y + 8});
            return;
        case 9:
            rpc(RPC_CLIENT_ID::SPAWN_STOCKPILE, world_tile{h.x - 10, h.y + 2}, world_tile{h.x - 8, h.y + 4});
            return;
        default:
            if (next_tree >= trees.size()) find_trees();
            if (trees.empty()) {
                rpc(RPC_CLIENT_ID::GET_PLAYER_TIMETABLE);
                timetable_sent.push_back(LoadClock::now());
                return;
            }
            const Tree_Target& tree = trees[next_tree++];
            rpc(RPC_CLIENT_ID::SELECT_TREE, tree.tile, tree.id);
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
    for (const auto& [key, object] : client.mirror.objects) {
        if (key.object == OBJECT_TYPE::BLOCK && kind_of(object) == to_underlying(BLOCK_TYPE::WALL)) {
            client.result.walls_seen += 1;
        }
    }
    client.result.connected_at_end = client.connection.connected();
    client.connection.disconnect();
}
