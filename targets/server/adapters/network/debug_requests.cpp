#include "targets/server/adapters/network/debug_requests.h"

#include <algorithm>
#include <cstring>

#include <enet/enet.h>

#include "engine/bucket_array.h"
#include "engine/log.h"
#include "engine/packet/packet.h"
#include "engine/packet/protocol.h"
#include "engine/platform/clock.h"
#include "game/block/block_storage.h"
#include "game/entity/elf.h"
#include "game/entity/entity_storage.h"
#include "game/item/item_pool.h"
#include "game/object/object.h"
#include "game/server_limits.h"
#include "game/world/chunk.h"
#include "game/world/chunk_group.h"
#include "game/world/tile_geometry.h"
#include "game/world/tilemap.h"
#include "targets/server/adapters/network/client_budget.h"
#include "targets/server/adapters/network/client_lines.h"
#include "targets/server/adapters/network/login.h"
#include "targets/server/adapters/network/network_peer.h"
#include "targets/server/adapters/network/player_sessions.h"
#include "targets/server/adapters/network/server_context.h"
#include "targets/server/adapters/network/server_send.h"
#include "targets/server/chunk_generation/chunk_generation_workers.h"
#include "targets/server/database/db_connection.h"
#include "targets/server/database/db_exec_ddl.h"
#include "targets/server/database/db_id_watermarks.h"
#include "targets/server/database/db_migrations.h"
#include "targets/server/database/db_pipeline.h"
#include "targets/server/persistent_state_load.h"
#include "targets/server/runtime.h"
#include "targets/server/world_reset.h"

namespace {

inline constexpr u32 loopback_network = 127;

struct TileRectangle {
    world_tile min{};
    world_tile max{};

    bool contains(world_tile tile) const {
        return tile.x >= min.x && tile.x <= max.x && tile.y >= min.y && tile.y <= max.y;
    }
};

void add_wheat(DebugGameStateSnapshot& snapshot, const Wheat& wheat) {
    if (snapshot.wheat_count >= static_cast<s64>(debug_wheat_limit)) return;
    snapshot.wheats[static_cast<std::size_t>(snapshot.wheat_count++)] = {
        wheat.pos.x, wheat.pos.y, static_cast<s64>(to_underlying(wheat.wheatstate))};
}

void add_exchange(DebugGameStateSnapshot& snapshot, const Exchange& exchange) {
    if (snapshot.exchange_count >= static_cast<s64>(debug_exchange_limit)) return;
    snapshot.exchanges[static_cast<std::size_t>(snapshot.exchange_count++)] = {exchange.id, exchange.pos.x,
                                                                               exchange.pos.y};
}

void add_item(DebugGameStateSnapshot& snapshot, const ItemStack& stack) {
    if (snapshot.item_count >= static_cast<s64>(debug_item_limit)) return;
    DebugItemEntry& entry = snapshot.items[static_cast<std::size_t>(snapshot.item_count++)];
    entry.owner_id = stack.owner_id;
    entry.count = stack.count;
    const std::string_view name = item_type_name(stack.item_type);
    std::memcpy(entry.item_name.data(), name.data(), std::min(name.size(), debug_item_name_bytes - 1));
}

void add_elf(DebugGameStateSnapshot& snapshot, const Elf& elf) {
    if (snapshot.elf_count >= static_cast<s64>(debug_elf_limit)) return;
    snapshot.korbu[static_cast<std::size_t>(snapshot.elf_count++)] = {elf.id,
                                                                      static_cast<s64>(to_underlying(elf.state))};
}

bool block_listed(const Block& block, const TileRectangle& area) {
    return (to_underlying(block.state) & to_underlying(BLOCK_STATE::DESTROYED)) == 0 && area.contains(block.pos);
}

bool client_may_query(ENetPeer* peer) {
    if (peer_is_loopback(peer)) return true;
    return client_context_valid(make_client_context(peer));
}

// The steps after the in-memory reset: a fresh schema, then the world loaded from it. Each logs its
// own failure.
bool rebuild_world_from_fresh_schema() {
    Db_Connection& connection = db_main_connection();
    for (const std::string_view statement :
         {"DROP SCHEMA public CASCADE", "CREATE SCHEMA public", "GRANT ALL ON SCHEMA public TO public"}) {
        if (!db_exec_ddl(connection, statement)) return false;
    }
    if (const Db_Status migrated = run_migrations(connection); !migrated.ok) {
        log_error(DATABASE, "debug_clear_world: migration failed after schema reset: %", migrated.error);
        return false;
    }
    if (!load_persistent_server_state(true)) {
        log_error(DATABASE, "debug_clear_world: failed to reload fresh persistent state.");
        return false;
    }
    if (!server_load_economy_state()) {
        log_error(DATABASE, "debug_clear_world: failed to initialize fresh economy state.");
        return false;
    }
    if (const Db_Status ids = db_initialize_application_ids(connection, server_runtime.ids); !ids.ok) {
        log_error(DATABASE, "debug_clear_world: failed to initialize application IDs: %", ids.error);
        return false;
    }
    if (!start_server_chunk_generation(chunk_generation_database_url())) {
        log_error(DATABASE, "debug_clear_world: failed to restart chunk-generation database workers.");
        return false;
    }
    return true;
}

}  // namespace

bool peer_is_loopback(const ENetPeer* peer) {
    return peer != nullptr && (ENET_NET_TO_HOST_32(peer->address.host) >> 24) == loopback_network;
}

DebugGameStateSnapshot build_debug_game_state_snapshot(world_tile first_tile, world_tile second_tile,
                                                       player_id owner_id) {
    const TileRectangle area{{std::min(first_tile.x, second_tile.x), std::min(first_tile.y, second_tile.y)},
                             {std::max(first_tile.x, second_tile.x), std::max(first_tile.y, second_tile.y)}};
    DebugGameStateSnapshot snapshot{};
    for (const std::unique_ptr<Chunk>& chunk : tilemap.chunks) {
        // A chunk that its generation worker may still be filling is not read.
        if (!chunk_contents_readable(chunk.get()) || chunk->blocks == nullptr) continue;
        kind_array<Wheat>(*chunk->blocks).for_each([&](const Wheat& wheat, BucketSlot) {
            if (block_listed(wheat, area)) add_wheat(snapshot, wheat);
        });
        kind_array<Exchange>(*chunk->blocks).for_each([&](const Exchange& exchange, BucketSlot) {
            if (block_listed(exchange, area)) add_exchange(snapshot, exchange);
        });
    }
    for (const ChunkGroup* group : tilemap.active_groups) {
        for (const ItemStack& stack : group->item_pool->stacks) {
            if (!has_item_state(stack, ITEM_STATE::DESTROYED) && stack.owner_id == owner_id) add_item(snapshot, stack);
        }
    }
    for (const ChunkGroup* group : tilemap.active_groups) {
        kind_array<Elf>(*group->entities).for_each([&](const Elf& elf, BucketSlot) {
            if (area.contains(world_to_tile(elf.p))) add_elf(snapshot, elf);
        });
    }
    return snapshot;
}

f64 debug_query_cost() {
    auto walked = static_cast<s64>(tilemap.chunks.size());
    for (const ChunkGroup* group : tilemap.active_groups) {
        walked += static_cast<s64>(group->item_pool->stacks.size()) + group->entities->count;
    }
    const auto share = static_cast<f64>(server_limits().debug_query_walk_records);
    return std::max(1.0, static_cast<f64>(walked) / share);
}

void handle_debug_query_game_state(ENetPeer* peer, Packet& packet) {
    world_tile first_tile{};
    world_tile second_tile{};
    player_id owner_id{};
    packet_read(packet, &first_tile.x);
    packet_read(packet, &first_tile.y);
    packet_read(packet, &second_tile.x);
    packet_read(packet, &second_tile.y);
    packet_read(packet, &owner_id);
    if (packet.failed) return;
    // The picture shows every player's goods: only a local developer or a logged-in player sees it.
    if (!client_may_query(peer)) {
        log_refused_client_message(peer, RefusedMessage::UNAUTHENTICATED, PACKET_TYPE::DEBUG_QUERY_GAME_STATE);
        return;
    }
    const DebugGameStateSnapshot snapshot = build_debug_game_state_snapshot(first_tile, second_tile, owner_id);
    Packet reply;
    packet_write(reply, PACKET_TYPE::DEBUG_GAME_STATE_SNAPSHOT);
    pw_bytes(reply, &snapshot, static_cast<s64>(sizeof(snapshot)));
    server_send_packet(peer, reply, 0);
}

void send_debug_group_stats() {
    Packet packet;
    packet_write(packet, PACKET_TYPE::DEBUG_GROUP_STATS);
    packet_write(packet, static_cast<s64>(tilemap.active_groups.size()));
    for (const ChunkGroup* group : tilemap.active_groups) {
        packet_write(packet, static_cast<u64>(group->id.value));
        packet_write(packet, static_cast<s64>(group->chunks.size()));
        packet_write(packet, group->entities->count);
        packet_write(packet, static_cast<s64>(group->item_pool->stacks.size()));
    }
    packet_broadcast(packet);
}

void handle_rpc_debug_clear_world() {
    // Anyone may log in, and this request destroys the database: it is served to local peers only.
    ENetPeer* peer = server_context().network_client.peer;
    if (!peer_is_loopback(peer)) {
        if (const s64 times = client_line_due(peer, RPC_CLIENT_ID::DEBUG_CLEAR_WORLD, 0, monotonic_seconds())) {
            log_warning(DATABASE,
                        "debug_clear_world: dropped the request of a peer that is not local; % dropped from % since "
                        "the last line.",
                        times, peer_address_text(peer));
        }
        return;
    }
    log_info(DATABASE, "debug_clear_world: resetting world state and schema.");
    Db_Connection& connection = db_main_connection();
    const bool pipelined = connection.pipeline_active;
    constexpr std::string_view reason = "debug world reset";
    if (pipelined && !db_sync_barrier_begin(connection, reason)) return;
    reset_world_state();
    const bool rebuilt = rebuild_world_from_fresh_schema();
    if (rebuilt) log_info(DATABASE, "debug_clear_world: reset complete.");
    if (pipelined) db_sync_barrier_end(connection, reason);
    // Half a world (no generation workers, a schema in an unknown state) cannot be played on: stop,
    // so that a supervisor restarts the server from what the database holds.
    if (!rebuilt) server_stop_on_failure();
}
