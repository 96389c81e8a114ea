// One replication tick at the size the server is built for: 3,600 animals moving, 32 players over
// real loopback connections, each watching 25 chunks of their own. The second run adds a larger
// world that nobody watches, which a tick must not pay for.
#include <benchmark/benchmark.h>
#include <enet/enet.h>

#include <memory>
#include <vector>

#include "game/entity/entity.h"
#include "game/entity/entity_spawn.h"
#include "game/simulation/entity_storage_port.h"
#include "game/simulation/player.h"
#include "game/simulation/players_table.h"
#include "game/world/chunk.h"
#include "game/world/group_membership.h"
#include "game/world/tile_geometry.h"
#include "game/world/tilemap.h"
#include "targets/server/adapters/network/chunk_subscriptions.h"
#include "targets/server/adapters/network/login.h"
#include "targets/server/adapters/network/player_sessions.h"
#include "targets/server/adapters/persistence/world_change_consumers.h"
#include "targets/server/adapters/replication/replication.h"

namespace {

constexpr s64 watching_players = 32;
constexpr s64 chunks_per_side = 5;  // each player watches a 5 x 5 square of chunks
constexpr s64 moving_animals = 3600;

void make_ready_chunk(chunk_key key) {
    Chunk* chunk = init_chunk(key);
    chunk->tiles.fill(TILE_TYPE::GRASS);
    chunk->generation_state = ChunkGenerationState::FINALIZING;
    add_chunk_to_a_group_or_make_a_new_one(*chunk);
    chunk->generation_state = ChunkGenerationState::READY;
}

// The world, the players and their connections for one benchmark run.
struct ReplicationBenchWorld {
    IdCounters ids;
    ENetHost* server = nullptr;
    std::vector<ENetHost*> clients;
    std::vector<entity_id> animals;

    explicit ReplicationBenchWorld(s64 unwatched_chunks) {
        enet_initialize();
        init_tilemap(tilemap, ids);
        ENetAddress address{};
        enet_address_set_host_ip(&address, "127.0.0.1");
        server = enet_host_create(&address, watching_players, 2, 0, 0);
        for (s64 p = 0; p < watching_players; ++p) {
            chunk_key corner{(p % 8) * chunks_per_side, (p / 8) * chunks_per_side};
            for (s64 y = 0; y < chunks_per_side; ++y) {
                for (s64 x = 0; x < chunks_per_side; ++x) make_ready_chunk({corner.x + x, corner.y + y});
            }
            connect_player(player_id{static_cast<u64>(p + 1)}, corner);
        }
        for (s64 i = 0; i < unwatched_chunks; ++i) make_ready_chunk({-1 - i % 64, -1 - i / 64});
        // The animals stand evenly over the watched chunks.
        for (s64 i = 0; i < moving_animals; ++i) {
            world_tile tile{(i * 7) % (8 * chunks_per_side * 32), ((i * 13) / 40) % (4 * chunks_per_side * 32)};
            EntitySpawnResult cow = spawn_cow(player_id{0}, tile_to_world_center(tile));
            if (cow.ok) animals.push_back(cow.id);
        }
    }

    void connect_player(player_id id, chunk_key corner) {
        Player record = player_defaults();
        record.id = id;
        record.logged_in = true;
        add_player(std::move(record));
        ++logged_in_player_count;
        ENetHost* client = enet_host_create(nullptr, 1, 2, 0, 0);
        clients.push_back(client);
        enet_host_connect(client, &server->address, 2, 0);
        ENetPeer* peer = nullptr;
        while (peer == nullptr) {
            ENetEvent event;
            enet_host_service(client, &event, 1);
            if (enet_host_service(server, &event, 1) > 0 && event.type == ENET_EVENT_TYPE_CONNECT) peer = event.peer;
        }
        bind_server_player_session(id, peer);
        for (s64 y = 0; y < chunks_per_side; ++y) {
            for (s64 x = 0; x < chunks_per_side; ++x) add_chunk_subscription(id, {corner.x + x, corner.y + y});
        }
    }

    // Lets the messages of a tick leave and be taken in, so no queue grows between iterations.
    void drain() {
        enet_host_flush(server);
        for (ENetHost* client : clients) {
            ENetEvent event;
            while (enet_host_service(client, &event, 0) > 0) {
                if (event.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(event.packet);
            }
        }
        ENetEvent event;
        while (enet_host_service(server, &event, 0) > 0) {
        }
    }

    ~ReplicationBenchWorld() {
        for (ENetHost* client : clients) enet_host_destroy(client);
        enet_host_destroy(server);
        reset_chunk_subscriptions();
        reset_server_world_change_consumers();
        reset_replication_state();
        reset_server_player_sessions();
        deinit_authoritative_players();
        logged_in_player_count = 0;
        shutdown_chunk_groups();
        reset_tilemap_chunk_storage();
        reset_tilemap_chunk_group_storage();
        clear_tilemap(tilemap);
        enet_deinitialize();
    }
};

void BM_ReplicationTickOfMovingAnimals(benchmark::State& state) {
    ReplicationBenchWorld world(state.range(0));
    CommittedChangeJournal& journal = pending_replication_journal();
    for (auto _ : state) {
        state.PauseTiming();
        for (entity_id id : world.animals) {
            Entity* animal = get_entity_raw(id);
            animal->p.x += 0.25f;
            record_committed_world_change(&journal, {CommittedWorldObjectKind::ENTITY, CommittedWorldOperation::MOVE,
                                                     id.value, animal->revision + 1, 0});
        }
        state.ResumeTiming();
        send_replication_update();
        state.PauseTiming();
        world.drain();
        state.ResumeTiming();
    }
    state.counters["animals"] = static_cast<f64>(world.animals.size());
    state.counters["chunks"] = static_cast<f64>(tilemap.chunk_table.size());
}
BENCHMARK(BM_ReplicationTickOfMovingAnimals)->Arg(0)->Arg(3200)->Unit(benchmark::kMillisecond);

}  // namespace
