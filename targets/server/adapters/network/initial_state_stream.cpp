#include "targets/server/adapters/network/initial_state_stream.h"

#include <algorithm>
#include <vector>

#include <enet/enet.h>

#include "engine/bucket_array.h"
#include "engine/packet/packet.h"
#include "game/economy/player_contracts.h"
#include "game/production/stockpile.h"
#include "game/server_limits.h"
#include "game/simulation/player.h"
#include "game/simulation/players_table.h"
#include "game/simulation/task_storage_port.h"
#include "game/task/task.h"
#include "game/task/task_kinds.h"
#include "game/task/task_manager.h"
#include "game/task/task_storage.h"
#include "targets/server/adapters/network/network_peer.h"
#include "targets/server/adapters/network/player_sessions.h"
#include "targets/server/adapters/network/server_send.h"
#include "targets/server/adapters/persistence/pending_destroys.h"
#include "targets/server/adapters/replication/replication_batches.h"
#include "targets/server/adapters/replication/replication_items.h"
#include "targets/server/adapters/rpc/server_events.h"

namespace {

enum class StreamStep : u8 { PLAYERS, CONTRACTS, STOCKPILES, TASKS, DONE };

// Where the task trees go on from: the owner's place in the players table, and the next root's
// kind and slot in that owner's storage. Slots stay where they are while others are added and
// removed, so the place holds across frames without holding any record.
struct TaskCursor {
    std::size_t owner = 0;
    std::size_t kind = 0;
    BucketSlot place{};
};

struct InitialStateStream {
    ENetPeer* peer = nullptr;
    u32 connect_id = 0;
    player_id player{};
    InitialStateFinish finish = nullptr;
    StreamStep step = StreamStep::PLAYERS;
    std::size_t next_player = 0;
    // The newcomer's contracts as they stood when their step began, lowest id first; one made later
    // reaches the newcomer as any change does.
    std::vector<player_contract_id> contracts;
    std::size_t next_contract = 0;
    bool contracts_listed = false;
    // The stockpiles as they stood when their step began, by id: the table keeps no order to resume
    // in. One made later reaches the newcomer as any change does.
    std::vector<stockpile_id> stockpiles;
    std::size_t next_stockpile = 0;
    TaskCursor tasks;
};

std::vector<InitialStateStream> streams;
std::size_t first_turn = 0;
// What the streams may still write in this frame: the logins of the frame's requests take their
// first slices from it, and the streams advanced after them the rest.
s64 frame_bytes_left = initial_state_bytes_per_frame;

// The messages of one slice, to the newcomer alone, and the bytes the slice may still write.
struct Slice {
    ReplicationOutbox outbox;
    Packet item;
    player_id player{};
    s64 room = 0;

    bool full() const { return room <= 0; }
    Packet& begin_item() {
        packet_clear(item);
        return item;
    }
    void add(OBJECT_TYPE object) {
        replication_append_to_player(outbox, player, REPLICATION_TYPE::UPSERT, object, packet_bytes(item));
        room -= item.count;
    }
};

void stream_players(Slice& slice, InitialStateStream& stream) {
    for (; stream.next_player < static_cast<std::size_t>(player_count()); ++stream.next_player) {
        if (slice.full()) return;
        write_player_item(slice.begin_item(), *player_at(stream.next_player));
        slice.add(OBJECT_TYPE::PLAYER);
    }
    stream.step = StreamStep::CONTRACTS;
}

// The first of the newcomer's contracts that the slice has room for go in one snapshot, which
// every login gets (also one with no contract), and each of the rest in an upsert of its own, so
// that no number of contracts is ever one message. After every player record that went before.
void list_contracts(Slice& slice, InitialStateStream& stream) {
    stream.contracts = player_contract_ids_with_party(stream.player);
    stream.contracts_listed = true;
    const auto fits = static_cast<std::size_t>(std::max<s64>(slice.room, 0)) / sizeof(PlayerContract);
    std::vector<PlayerContract> first;
    for (; stream.next_contract < std::min(fits, stream.contracts.size()); ++stream.next_contract) {
        if (const PlayerContract* contract = get_player_contract(stream.contracts[stream.next_contract])) {
            first.push_back(*contract);
        }
    }
    const Packet snapshot = pack_rpc_player_contract_snapshot(first);
    server_send_packet(stream.peer, snapshot);
    slice.room -= snapshot.count;
}

void stream_contracts(Slice& slice, InitialStateStream& stream) {
    replication_flush_all(slice.outbox);
    if (!stream.contracts_listed) list_contracts(slice, stream);
    for (; stream.next_contract < stream.contracts.size(); ++stream.next_contract) {
        if (slice.full()) return;
        const PlayerContract* contract = get_player_contract(stream.contracts[stream.next_contract]);
        if (contract == nullptr) continue;
        const Packet upsert = pack_rpc_player_contract_upsert(*contract);
        server_send_packet(stream.peer, upsert);
        slice.room -= upsert.count;
    }
    stream.contracts = {};
    stream.step = StreamStep::STOCKPILES;
    for (const Stockpile* stockpile : list_stockpiles()) stream.stockpiles.push_back(stockpile->id);
    std::ranges::sort(stream.stockpiles, {}, &stockpile_id::value);
}

void stream_stockpiles(Slice& slice, InitialStateStream& stream) {
    for (; stream.next_stockpile < stream.stockpiles.size(); ++stream.next_stockpile) {
        if (slice.full()) return;
        const Stockpile* stockpile = get_stockpile(stream.stockpiles[stream.next_stockpile]);
        if (stockpile == nullptr || has_pending_server_destroy(PendingDestroyKind::STOCKPILE, stockpile->id.value)) {
            continue;
        }
        write_stockpile_item(slice.begin_item(), *stockpile);
        slice.add(OBJECT_TYPE::STOCKPILE);
    }
    stream.stockpiles = {};
    stream.step = StreamStep::TASKS;
}

// Children before their parent, so that a client meets every child a record names first. A task
// whose destroy has been replicated stays in its storage until its row is gone, and is not sent:
// the newcomer would never hear of its end.
void stream_tree(Slice& slice, const Task& task, s32 depth = 0) {
    if (depth > 64 || has_pending_server_destroy(PendingDestroyKind::TASK, task.id.value)) return;
    for (task_id child : task.children) {
        if (const Task* record = get_task(child)) stream_tree(slice, *record, depth + 1);
    }
    if (write_task_item(slice.begin_item(), task, REPLICATION_TYPE::UPSERT)) slice.add(OBJECT_TYPE::TASK);
}

// The trees whose roots lie at or after the place; false when the slice filled before the last.
template <class K>
bool stream_roots(Slice& slice, const BucketArray<K>& records, BucketSlot& place) {
    for (; place.bucket < records.bucket_count(); ++place.bucket, place.slot = 0) {
        for (; place.slot < BucketArray<K>::bucket_slots; ++place.slot) {
            if (slice.full()) return false;
            const K* task = records.get(place);
            if (task != nullptr && task->parent_id.value == 0) stream_tree(slice, *task);
        }
    }
    return true;
}

// True once every tree of the storage has been written.
bool stream_storage(Slice& slice, const TaskStorage& storage, TaskCursor& cursor) {
    bool paused = false;
    std::size_t kind = 0;
    for_each_kind(TaskKinds{}, [&]<class K>(Tag<K>) {
        const std::size_t this_kind = kind++;
        if (paused || this_kind < cursor.kind) return;
        if (this_kind > cursor.kind) {
            cursor.kind = this_kind;
            cursor.place = {};
        }
        paused = !stream_roots(slice, kind_array<K>(storage), cursor.place);
    });
    return !paused;
}

void stream_tasks(Slice& slice, InitialStateStream& stream) {
    TaskCursor& cursor = stream.tasks;
    for (; cursor.owner < static_cast<std::size_t>(player_count()); cursor = {cursor.owner + 1, 0, {}}) {
        if (slice.full()) return;
        const Player* owner = player_at(cursor.owner);
        if (!owner->task_manager || !owner->task_manager->tasks) continue;
        if (!stream_storage(slice, *owner->task_manager->tasks, cursor)) return;
    }
    stream.step = StreamStep::DONE;
}

void stream_slice(Slice& slice, InitialStateStream& stream) {
    while (!slice.full() && stream.step != StreamStep::DONE) {
        switch (stream.step) {
            case StreamStep::PLAYERS:
                stream_players(slice, stream);
                break;
            case StreamStep::CONTRACTS:
                stream_contracts(slice, stream);
                break;
            case StreamStep::STOCKPILES:
                stream_stockpiles(slice, stream);
                break;
            case StreamStep::TASKS:
                stream_tasks(slice, stream);
                break;
            case StreamStep::DONE:
                break;
        }
    }
    replication_flush_all(slice.outbox);
}

bool still_in_session(const InitialStateStream& stream) {
    return peer_on_connection(stream.peer, stream.connect_id) &&
           server_player_session_peer(stream.player) == stream.peer;
}

// What the client may be sent now: what its waiting output leaves of the stream's share.
s64 room_for(const InitialStateStream& stream) {
    const s64 share = std::min(initial_state_in_flight_bytes, server_limits().peer_unacknowledged_output_bytes / 4);
    return share - peer_unacknowledged_output_bytes(stream.peer, share);
}

// Sends up to `budget` bytes of the stream; the bytes it wrote. True in `ended` once the stream is
// done or its session is gone, and it must be dropped.
s64 advance(InitialStateStream& stream, s64 budget, bool& ended) {
    ended = !still_in_session(stream);
    if (ended) return 0;
    Slice slice;
    slice.player = stream.player;
    slice.room = std::min(budget, room_for(stream));
    if (slice.full()) return 0;
    const s64 room = slice.room;
    stream_slice(slice, stream);
    ended = stream.step == StreamStep::DONE;
    if (ended) stream.finish(stream.peer, stream.player);
    return room - slice.room;
}

}  // namespace

void start_initial_state_stream(ENetPeer* peer, player_id player, InitialStateFinish finish) {
    forget_initial_state_stream(player);
    InitialStateStream stream;
    stream.peer = peer;
    stream.connect_id = peer->connectID;
    stream.player = player;
    stream.finish = finish;
    bool ended = false;
    frame_bytes_left -= advance(stream, std::max<s64>(frame_bytes_left, 0), ended);
    if (!ended) streams.push_back(std::move(stream));
}

void advance_initial_state_streams() {
    const s64 budget = frame_bytes_left;
    frame_bytes_left = initial_state_bytes_per_frame;
    if (streams.empty()) return;
    // A finish only sends: it starts and ends no stream, so the list changes only here.
    std::vector<InitialStateStream> turn;
    turn.swap(streams);
    s64 left = budget;
    const std::size_t first = first_turn++ % turn.size();
    for (std::size_t i = 0; i < turn.size(); ++i) {
        InitialStateStream& stream = turn[(first + i) % turn.size()];
        bool ended = false;
        if (left > 0) left -= advance(stream, left, ended);
        if (!ended) streams.push_back(std::move(stream));
    }
}

bool initial_state_streaming(player_id player) {
    return std::ranges::any_of(streams, [&](const InitialStateStream& stream) { return stream.player == player; });
}

void forget_initial_state_stream(player_id player) {
    std::erase_if(streams, [&](const InitialStateStream& stream) { return stream.player == player; });
}

void reset_initial_state_streams() {
    streams.clear();
    first_turn = 0;
    frame_bytes_left = initial_state_bytes_per_frame;
}
