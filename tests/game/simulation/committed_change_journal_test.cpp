// The committed-change journal: the merge rule, refusals, scopes as part of the key, the writers'
// revisions and journal choice, the group thread's own journal (production events included), and
// the per-frame commit.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "game/block/block.h"
#include "game/economy/economic_production_recording.h"
#include "game/economy/player_contract.h"
#include "game/simulation/committed_change_journal.h"
#include "game/simulation/host_lifecycle.h"
#include "game/simulation/player.h"
#include "game/task/task.h"
#include "game/world/chunk_group.h"
#include "game/world/tilemap.h"
#include "support/world_fixture.h"

namespace {

using enum CommittedWorldOperation;
using Kind = CommittedWorldObjectKind;

CommittedWorldChange change(CommittedWorldOperation operation, u64 revision, u64 id = 7, Kind kind = Kind::ITEM,
                            u64 scope = 0) {
    return {kind, operation, id, revision, scope};
}

TEST(CommittedChangeJournal, ChangesOfOneObjectMergeIntoTheStrongestOperationAndNewestRevision) {
    struct Case {
        std::vector<CommittedWorldOperation> operations;
        CommittedWorldOperation merged;
    };
    const Case cases[] = {
        {{CREATE, MOVE, UPDATE}, CREATE}, {{UPDATE, DESTROY}, DESTROY}, {{DESTROY, CREATE}, DESTROY},
        {{UPDATE, MOVE}, MOVE},           {{MOVE, UPDATE}, MOVE},       {{UPDATE, UPDATE}, UPDATE},
        {{CREATE, DESTROY}, DESTROY},     {{MOVE, CREATE}, CREATE},
    };
    for (const Case& c : cases) {
        CommittedChangeJournal journal;
        u64 revision = 5;
        for (CommittedWorldOperation operation : c.operations) {
            EXPECT_TRUE(record_committed_world_change(&journal, change(operation, revision)));
            revision = revision == 5 ? 9 : 6;  // the newest is not always the last
        }
        ASSERT_EQ(journal.changes.size(), 1u);
        EXPECT_EQ(journal.changes[0].operation, c.merged);
        EXPECT_EQ(journal.changes[0].revision, 9u);
    }
    EXPECT_EQ(merge_committed_operation(UPDATE, NONE), UPDATE);
}

TEST(CommittedChangeJournal, RevisionZeroIsOneAndNeverLowersAnEntry) {
    CommittedChangeJournal journal;
    EXPECT_TRUE(record_committed_world_change(&journal, change(UPDATE, 0)));
    EXPECT_EQ(journal.changes[0].revision, 1u);
    record_committed_world_change(&journal, change(UPDATE, 4));
    record_committed_world_change(&journal, change(UPDATE, 0));
    EXPECT_EQ(journal.changes[0].revision, 4u);
    // Revisions compare unsigned: the largest value is the newest.
    record_committed_world_change(&journal, change(UPDATE, ~u64{0}));
    EXPECT_EQ(journal.changes[0].revision, ~u64{0});
}

TEST(CommittedChangeJournal, RefusesIncompleteChangesAndKeysByKindIdAndScope) {
    CommittedChangeJournal journal;
    EXPECT_FALSE(record_committed_world_change(nullptr, change(UPDATE, 1)));
    EXPECT_FALSE(record_committed_world_change(&journal, change(UPDATE, 1, 0)));
    EXPECT_FALSE(record_committed_world_change(&journal, change(NONE, 1)));
    EXPECT_FALSE(record_committed_world_change(&journal, change(UPDATE, 1, 7, Kind::NONE)));
    EXPECT_TRUE(journal.changes.empty());

    record_committed_world_change(&journal, change(CREATE, 1, 3, Kind::CRAFT_ORDER, 100));
    record_committed_world_change(&journal, change(UPDATE, 2, 3, Kind::CRAFT_ORDER, 200));
    record_committed_world_change(&journal, change(UPDATE, 2, 3, Kind::BLOCK));
    record_committed_world_change(&journal, change(DESTROY, 3, 3, Kind::CRAFT_ORDER, 100));
    ASSERT_EQ(journal.changes.size(), 3u);
    EXPECT_EQ(journal.changes[0], change(DESTROY, 3, 3, Kind::CRAFT_ORDER, 100));
    EXPECT_EQ(journal.changes[1], change(UPDATE, 2, 3, Kind::CRAFT_ORDER, 200));
}

TEST(CommittedChangeJournal, MergingKeepsTargetPlacesAndAppendsInSourceOrder) {
    CommittedChangeJournal target, source;
    record_committed_world_change(&target, change(UPDATE, 1, 1));
    record_committed_world_change(&target, change(UPDATE, 1, 2));
    record_committed_world_change(&source, change(CREATE, 1, 3));
    record_committed_world_change(&source, change(DESTROY, 5, 1));
    record_committed_world_change(&source, change(UPDATE, 1, 4));
    merge_committed_change_journal(&target, &source);
    merge_committed_change_journal(&target, nullptr);
    std::vector<u64> ids;
    for (const CommittedWorldChange& entry : target.changes) ids.push_back(entry.id);
    EXPECT_EQ(ids, (std::vector<u64>{1, 2, 3, 4}));
    EXPECT_EQ(target.changes[0], change(DESTROY, 5, 1));
    EXPECT_EQ(source.changes.size(), 3u);

    reset_committed_change_journal(&target);
    EXPECT_TRUE(target.changes.empty());
    EXPECT_TRUE(target.index.empty());
    record_committed_world_change(&target, change(UPDATE, 1, 1));  // the index was emptied too
    EXPECT_EQ(target.changes.size(), 1u);
}

struct CommitTest : WorldFixture {
    static inline std::vector<CommittedWorldChange> consumed;
    static inline s64 consumer_calls = 0;

    static void consume(const CommittedChangeJournal& journal) {
        ++consumer_calls;
        consumed = journal.changes;
    }

    void SetUp() override {
        WorldFixture::SetUp();
        consumed.clear();
        consumer_calls = 0;
        set_committed_change_consumer(&consume);
    }
    void TearDown() override {
        reset_authoritative_host();
        set_committed_change_consumer(nullptr);
        WorldFixture::TearDown();
    }
};

TEST_F(CommitTest, WritersRaiseRevisionsAndPickTheObjectsJournal) {
    Chunk& chunk = ready_chunk({0, 0});
    Block block;
    block.id = block_id{11};
    block.pos = {3, 3};
    block.revision = 0;
    EXPECT_TRUE(record_block_committed_change(&block, UPDATE));
    EXPECT_EQ(block.revision, 2u);  // 0 becomes 1, then the update
    Block created;
    created.id = block_id{12};
    created.pos = {-40, 3};  // no chunk: the host journal
    created.revision = 0;
    EXPECT_TRUE(record_block_committed_change(&created, CREATE));
    EXPECT_EQ(created.revision, 1u);
    EXPECT_FALSE(record_block_committed_change(&created, NONE));
    EXPECT_FALSE(record_block_committed_change(nullptr, UPDATE));

    ASSERT_EQ(chunk.group->committed_changes->changes.size(), 1u);
    EXPECT_EQ(chunk.group->committed_changes->changes[0], change(UPDATE, 2, 11, Kind::BLOCK));
    ASSERT_EQ(host_change_journal().changes.size(), 1u);
    EXPECT_EQ(host_change_journal().changes[0], change(CREATE, 1, 12, Kind::BLOCK));

    Player player;
    EXPECT_FALSE(record_player_timetable_committed_change(&player));  // id 0
    player.id = player_id{4};
    player.timetable_revision = 0;
    EXPECT_TRUE(record_player_timetable_committed_change(&player));
    EXPECT_EQ(player.timetable_revision, 1u);
    EXPECT_TRUE(record_task_tree_committed_change(task_id{9}, CREATE, 0));
    EXPECT_EQ(host_change_journal().changes.back(), change(CREATE, 1, 9, Kind::TASK_TREE));

    // The host's own entries come first, then the groups' in group order.
    EXPECT_EQ(commit_authoritative_world_changes(), 4);
    EXPECT_EQ(consumer_calls, 1);
    ASSERT_EQ(consumed.size(), 4u);
    EXPECT_EQ(consumed[0].id, 12u);
    EXPECT_EQ(consumed[3].id, 11u);
    EXPECT_TRUE(host_change_journal().changes.empty());
    EXPECT_TRUE(chunk.group->committed_changes->changes.empty());

    EXPECT_EQ(commit_authoritative_world_changes(), 0);
    EXPECT_EQ(consumer_calls, 1);
}

TEST_F(CommitTest, AGroupThreadWritesOnlyItsOwnJournal) {
    Chunk& near = ready_chunk({0, 0});
    Chunk& far = ready_chunk({5, 5});  // not a neighbour: another group
    ASSERT_NE(near.group, far.group);
    Task task;
    task.id = task_id{3};
    Block block;
    block.id = block_id{8};
    block.pos = {5 * 32 + 1, 5 * 32 + 1};  // in the far chunk
    EconomicProductionEvent felled;
    felled.producer_id = player_id{4};
    ASSERT_TRUE(economy_event_add_line(&felled, ITEM_TYPE::LOG, 16, ECONOMIC_FLOW_DIRECTION::OUTPUT));
    economic_event_id produced{};
    {
        GroupJournalScope scope(*near.group);
        EXPECT_TRUE(record_block_committed_change(&block, UPDATE));
        EXPECT_TRUE(record_task_committed_change(&task, CREATE, entity_id{}));
        produced = record_economic_production_event(far.group, felled);  // handed the far group
    }
    EXPECT_EQ(near.group->committed_changes->changes.size(), 3u);
    EXPECT_TRUE(far.group->committed_changes->changes.empty());
    EXPECT_TRUE(host_change_journal().changes.empty());
    EXPECT_EQ(task.revision, 1u);
    // The event waits in the group whose journal names it as the scope.
    ASSERT_NE(produced, economic_event_id{});
    EXPECT_EQ(near.group->committed_changes->changes.back(),
              change(CREATE, 1, produced.value, Kind::ECONOMIC_PRODUCTION, near.group->id.value));
    ASSERT_EQ(near.group->economic_events.size(), 1u);
    EXPECT_EQ(near.group->economic_events[0].id, produced);
    EXPECT_TRUE(far.group->economic_events.empty());

    record_block_committed_change(&block, UPDATE);  // the scope is closed: the block's own group
    EXPECT_EQ(far.group->committed_changes->changes.size(), 1u);
    EXPECT_EQ(commit_authoritative_world_changes(), 3);  // a block, a task and an event entry
    ASSERT_EQ(consumed.size(), 3u);
    EXPECT_EQ(consumed[0], change(UPDATE, 3, 8, Kind::BLOCK));
}

// The commit skips the host index for keys that only one journal holds; on random journals with
// keys shared between them, within one and across many, it must hand over what merging every
// journal in turn into an empty one gives.
TEST_F(CommitTest, TheCommitHandsOverWhatMergingEveryJournalInTurnGives) {
    std::mt19937 random(17);
    const CommittedWorldOperation operations[] = {CREATE, UPDATE, MOVE, DESTROY};
    const auto random_change = [&] {
        const bool shared = random() % 4 == 0;  // from a few keys, so they repeat across journals
        const u64 id = shared ? 1 + random() % 40 : 1000 + random() % 1000000;
        const Kind kind = static_cast<Kind>(1 + random() % 4);
        return change(operations[random() % 4], random() % 5, id, kind, random() % 8 == 0 ? 3 : 0);
    };
    for (s64 round = 0; round < 20; ++round) {
        CommittedChangeJournal expected;
        const s64 host_count = static_cast<s64>(random() % 30);
        for (s64 i = 0; i < host_count; ++i) record_committed_world_change(&host_change_journal(), random_change());
        merge_committed_change_journal(&expected, &host_change_journal());
        for (ChunkGroup& group : tilemap.groups) {
            const s64 count = static_cast<s64>(random() % 400);
            for (s64 i = 0; i < count; ++i)
                record_committed_world_change(group.committed_changes.get(), random_change());
        }
        for (ChunkGroup& group : tilemap.groups)
            merge_committed_change_journal(&expected, group.committed_changes.get());

        consumed.clear();
        EXPECT_EQ(commit_authoritative_world_changes(), static_cast<s64>(expected.changes.size()));
        EXPECT_EQ(consumed, expected.changes) << "round " << round;
    }
}

TEST_F(CommitTest, ContractRevisionsCountUpUntilReset) {
    PlayerContract contract;
    contract.id = player_contract_id{2};
    reset_contract_change_revision();
    EXPECT_TRUE(record_player_contract_committed_change(&contract, CREATE));
    EXPECT_TRUE(record_player_contract_committed_change(&contract, UPDATE));
    EXPECT_EQ(host_change_journal().changes[0], change(CREATE, 2, 2, Kind::PLAYER_CONTRACT));
    reset_contract_change_revision();
    EXPECT_EQ(next_contract_change_revision(), 1u);
}

}  // namespace
