#include "game/simulation/committed_change_journal.h"

#include <algorithm>
#include <limits>

#include "engine/assert.h"
#include "game/world/chunk_group.h"
#include "game/world/tilemap.h"

namespace {

CommittedChangeJournal host_journal;
CommittedChangeConsumer change_consumer = nullptr;
// The journal of the group whose thread this is, while its tick runs; null elsewhere.
thread_local CommittedChangeJournal* thread_group_journal = nullptr;

u64 mix(u64 value) {
    value ^= value >> 33;
    value *= 0xff51afd7ed558ccdull;
    value ^= value >> 33;
    value *= 0xc4ceb9fe1a85ec53ull;
    value ^= value >> 33;
    return value;
}

// A journal of one frame never comes near this; keeping the positions in 32 bits halves the index.
constexpr std::size_t journal_entry_limit = std::numeric_limits<u32>::max();

}  // namespace

std::size_t CommittedChangeKeyHash::operator()(const CommittedChangeKey& key) const noexcept {
    const u64 kind = to_underlying(key.kind);
    return static_cast<std::size_t>(mix(key.id ^ mix(key.scope_id + (kind << 56))));
}

CommittedWorldOperation merge_committed_operation(CommittedWorldOperation entry, CommittedWorldOperation incoming) {
    using enum CommittedWorldOperation;
    if (entry == DESTROY || incoming == DESTROY) return DESTROY;
    if (entry == CREATE || incoming == CREATE) return CREATE;
    if (entry == MOVE || incoming == MOVE) return MOVE;
    return incoming == NONE ? entry : incoming;
}

bool record_committed_world_change(CommittedChangeJournal* journal, const CommittedWorldChange& change) {
    if (journal == nullptr || change.kind == CommittedWorldObjectKind::NONE ||
        change.operation == CommittedWorldOperation::NONE || change.id == 0) {
        return false;
    }
    CommittedWorldChange copy = change;
    if (copy.revision == 0) copy.revision = 1;
    const CommittedChangeKey key{copy.kind, copy.id, copy.scope_id};
    const auto [entry, inserted] = journal->index.try_emplace(key, static_cast<u32>(journal->changes.size()));
    if (inserted) {
        ASSERT(journal->changes.size() < journal_entry_limit, "committed change journal overflow");
        journal->changes.push_back(copy);
        return true;
    }
    CommittedWorldChange& existing = journal->changes[entry->second];
    existing.operation = merge_committed_operation(existing.operation, copy.operation);
    existing.revision = std::max(existing.revision, copy.revision);
    return true;
}

void merge_committed_change_journal(CommittedChangeJournal* target, const CommittedChangeJournal* source) {
    if (target == nullptr || source == nullptr || target == source) return;
    // One growth for the whole merge, not a rehash of the index halfway through it.
    const std::size_t most = target->changes.size() + source->changes.size();
    target->changes.reserve(most);
    target->index.reserve(most);
    for (const CommittedWorldChange& change : source->changes) record_committed_world_change(target, change);
}

void reset_committed_change_journal(CommittedChangeJournal* journal) {
    if (journal == nullptr) return;
    journal->changes = {};
    journal->index = {};
}

CommittedChangeJournal& host_change_journal() {
    return host_journal;
}

GroupJournalScope::GroupJournalScope(ChunkGroup& group) : previous(thread_group_journal) {
    thread_group_journal = group.committed_changes.get();
}

GroupJournalScope::~GroupJournalScope() {
    thread_group_journal = previous;
}

CommittedChangeJournal* group_scope_journal() {
    return thread_group_journal;
}

void set_committed_change_consumer(CommittedChangeConsumer consumer) {
    change_consumer = consumer;
}

namespace {

// Empties a journal that is filled again next frame: its storage is kept, so a busy world does not
// grow its journals from nothing every frame.
void clear_for_next_frame(CommittedChangeJournal& journal) {
    journal.changes.clear();
    journal.index.clear();
}

}  // namespace

s64 commit_authoritative_world_changes() {
    for (ChunkGroup& group : tilemap.groups) {
        CommittedChangeJournal* journal = group.committed_changes.get();
        if (journal == nullptr) continue;
        merge_committed_change_journal(&host_journal, journal);
        clear_for_next_frame(*journal);
    }
    const s64 count = static_cast<s64>(host_journal.changes.size());
    if (count > 0 && change_consumer != nullptr) change_consumer(host_journal);
    clear_for_next_frame(host_journal);
    return count;
}
