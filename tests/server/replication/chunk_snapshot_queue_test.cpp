// The queue of waiting chunk snapshots: one of a chunk for a player, the players served in turn.
#include <gtest/gtest.h>

#include <vector>

#include "targets/server/adapters/replication/chunk_snapshot_queue.h"

namespace {

std::vector<PendingChunkSnapshot> pop_all(ChunkSnapshotQueue& queue) {
    std::vector<PendingChunkSnapshot> popped;
    while (const std::optional<PendingChunkSnapshot> next = chunk_snapshot_queue_pop(queue)) popped.push_back(*next);
    return popped;
}

// One player asks for its own chunk over and over and for thousands of others; a newcomer who asks
// afterwards is served second.
TEST(ChunkSnapshotQueue, AChunkWaitsOnceForAPlayerAndThePlayersTakeTurns) {
    ChunkSnapshotQueue queue;
    const player_id flooder{1}, newcomer{2};
    for (int i = 0; i < 20000; ++i) chunk_snapshot_queue_push(queue, {{0, 0}, flooder});
    EXPECT_EQ(queue.count, 1);
    for (s64 x = 1; x <= 4900; ++x) EXPECT_TRUE(chunk_snapshot_queue_push(queue, {{x, 40}, flooder}));
    EXPECT_FALSE(chunk_snapshot_queue_push(queue, {{7, 40}, flooder}));
    EXPECT_TRUE(chunk_snapshot_queue_push(queue, {{5, 5}, newcomer}));
    EXPECT_TRUE(chunk_snapshot_queue_holds(queue, newcomer, {5, 5}));
    EXPECT_FALSE(chunk_snapshot_queue_holds(queue, newcomer, {0, 0}));

    const std::vector<PendingChunkSnapshot> first_two{*chunk_snapshot_queue_pop(queue),
                                                      *chunk_snapshot_queue_pop(queue)};
    EXPECT_EQ(first_two[0].player, flooder);
    EXPECT_EQ(first_two[0].key, (chunk_key{0, 0}));
    EXPECT_EQ(first_two[1].player, newcomer);
    // Sent, the chunk may wait again: a new subscription brings a fresh snapshot.
    EXPECT_TRUE(chunk_snapshot_queue_push(queue, {{0, 0}, flooder}));

    // The flooder's own keep their order, and the one asked again comes last.
    const std::vector<PendingChunkSnapshot> rest = pop_all(queue);
    ASSERT_EQ(rest.size(), 4901u);
    for (s64 x = 1; x <= 4900; ++x) EXPECT_EQ(rest[static_cast<std::size_t>(x - 1)].key, (chunk_key{x, 40}));
    EXPECT_EQ(rest.back().key, (chunk_key{0, 0}));
    EXPECT_EQ(queue.count, 0);
    EXPECT_TRUE(queue.turns.empty());
    EXPECT_TRUE(queue.by_player.empty());
}

TEST(ChunkSnapshotQueue, APlayerWhoLeftIsForgottenWithEverythingThatWaitedForIt) {
    ChunkSnapshotQueue queue;
    for (s64 x = 0; x < 3; ++x) {
        chunk_snapshot_queue_push(queue, {{x, 0}, player_id{1}});
        chunk_snapshot_queue_push(queue, {{x, 0}, player_id{2}});
    }
    chunk_snapshot_queue_forget_player(queue, player_id{1});
    chunk_snapshot_queue_forget_player(queue, player_id{9});  // nothing waits for it
    EXPECT_EQ(queue.count, 3);
    for (const PendingChunkSnapshot& popped : pop_all(queue)) EXPECT_EQ(popped.player, player_id{2});
}

}  // namespace
