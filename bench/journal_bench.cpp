// What the committed-change journal costs per change as the world grows: recording into a journal
// that already holds one entry per object, and merging a group's journal into the host journal.
// Both go through the index by kind, id and scope, so the time per change stays flat from 1,000 to
// 100,000 objects (the argument).
#include <benchmark/benchmark.h>

#include "game/simulation/committed_change_journal.h"

namespace {

// One frame of a busy group: items, entities and blocks, each id once per kind.
CommittedChangeJournal journal_of(s64 objects, u64 first_id) {
    constexpr CommittedWorldObjectKind kinds[] = {CommittedWorldObjectKind::ITEM, CommittedWorldObjectKind::ENTITY,
                                                  CommittedWorldObjectKind::BLOCK};
    CommittedChangeJournal journal;
    for (s64 i = 0; i < objects; ++i) {
        const u64 id = first_id + static_cast<u64>(i) / 3;
        record_committed_world_change(&journal,
                                      {kinds[i % 3], CommittedWorldOperation::UPDATE, id, static_cast<u64>(i) + 1, 0});
    }
    return journal;
}

// Records changes of objects already in the journal, cycling through them: every change is a
// search and a merge, as most changes of a frame are (an elf worker moves every step).
void BM_journal_record_existing(benchmark::State& state) {
    const s64 objects = state.range(0);
    CommittedChangeJournal journal = journal_of(objects, 1);
    const std::vector<CommittedWorldChange> changes = journal.changes;
    std::size_t next = 0;
    for (auto _ : state) {
        CommittedWorldChange change = changes[next];
        change.operation = CommittedWorldOperation::MOVE;
        benchmark::DoNotOptimize(record_committed_world_change(&journal, change));
        next = next + 1 == changes.size() ? 0 : next + 1;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_journal_record_existing)->Arg(1000)->Arg(100000);

// The per-frame commit: eight group journals sharing `objects` changes merged into the host journal,
// which holds a few entries of its own and, as in a running server, the storage of earlier frames.
// A tenth of the group changes are of objects the host journal already holds.
void BM_journal_merge_groups(benchmark::State& state) {
    const s64 objects = state.range(0);
    const s64 per_group = objects / 8;
    std::vector<CommittedChangeJournal> groups;
    for (s64 g = 0; g < 8; ++g) groups.push_back(journal_of(per_group, static_cast<u64>(g * per_group) + 1));
    const CommittedChangeJournal own = journal_of(objects / 10, 1);
    CommittedChangeJournal host;
    for (auto _ : state) {
        state.PauseTiming();
        host.changes.clear();
        host.index.clear();
        merge_committed_change_journal(&host, &own);
        state.ResumeTiming();
        for (const CommittedChangeJournal& group : groups) merge_committed_change_journal(&host, &group);
        benchmark::DoNotOptimize(host.changes.data());
    }
    state.SetItemsProcessed(state.iterations() * per_group * 8);
}
BENCHMARK(BM_journal_merge_groups)->Arg(1000)->Arg(100000);

}  // namespace
