#include "game/simulation/committed_change_journal.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <vector>

#include "engine/assert.h"
#include "game/world/chunk_group.h"
#include "game/world/tilemap.h"

namespace {

CommittedChangeJournal host_journal;
CommittedChangeConsumer change_consumer = nullptr;
// The group whose thread this is, while its tick runs; null elsewhere.
thread_local ChunkGroup* thread_group = nullptr;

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

GroupJournalScope::GroupJournalScope(ChunkGroup& group) : previous(thread_group) {
    thread_group = &group;
}

GroupJournalScope::~GroupJournalScope() {
    thread_group = previous;
}

ChunkGroup* group_scope_group() {
    return thread_group;
}

CommittedChangeJournal* group_scope_journal() {
    return thread_group == nullptr ? nullptr : thread_group->committed_changes.get();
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

// Which keys the journals of one commit may hold more than once between them, by a bit of their
// hash: a key whose bit was met only once is in one journal only, so its change goes into the host
// journal as it stands, without a look-up in the host's index. With tens of thousands of changes a
// frame those look-ups missed the cache one after another; the two bit sets fit in it. A key that
// shares its bit with another only takes the look-up it always took. Main thread only.
constexpr std::size_t presence_bit_count = std::size_t{1} << 20;
constexpr std::size_t presence_word_count = presence_bit_count / 64;

struct KeyPresence {
    std::vector<u64> seen = std::vector<u64>(presence_word_count, 0);
    std::vector<u64> repeated = std::vector<u64>(presence_word_count, 0);
};

KeyPresence& commit_presence() {
    static KeyPresence presence;
    return presence;
}

struct PresenceBit {
    std::size_t word;
    u64 bit;
};

PresenceBit presence_bit(const CommittedWorldChange& change) {
    const std::size_t hash =
        CommittedChangeKeyHash{}({change.kind, change.id, change.scope_id}) & (presence_bit_count - 1);
    return {hash / 64, u64{1} << (hash % 64)};
}

void note_keys(KeyPresence& presence, const CommittedChangeJournal& journal) {
    for (const CommittedWorldChange& change : journal.changes) {
        const PresenceBit at = presence_bit(change);
        if ((presence.seen[at.word] & at.bit) != 0) presence.repeated[at.word] |= at.bit;
        presence.seen[at.word] |= at.bit;
    }
}

// Every set bit belongs to a key of the journal given, which holds every key of the commit by now,
// so clearing the words of its keys clears both sets.
void forget_keys(KeyPresence& presence, const CommittedChangeJournal& journal) {
    for (const CommittedWorldChange& change : journal.changes) {
        const PresenceBit at = presence_bit(change);
        presence.seen[at.word] = 0;
        presence.repeated[at.word] = 0;
    }
}

// As `merge_committed_change_journal`, for a change whose key no other journal of the commit holds
// appended without entering the host index.
void merge_into_host(const KeyPresence& presence, const CommittedChangeJournal& source) {
    host_journal.changes.reserve(host_journal.changes.size() + source.changes.size());
    for (const CommittedWorldChange& change : source.changes) {
        const PresenceBit at = presence_bit(change);
        if ((presence.repeated[at.word] & at.bit) != 0) {
            record_committed_world_change(&host_journal, change);
        } else {
            ASSERT(host_journal.changes.size() < journal_entry_limit, "committed change journal overflow");
            host_journal.changes.push_back(change);
        }
    }
}

}  // namespace

// The host journal's index does not hold the keys appended without it; nothing records into the
// host journal between the merge and its clearing here, so nothing looks for them.
s64 commit_authoritative_world_changes() {
    KeyPresence& presence = commit_presence();
    note_keys(presence, host_journal);
    for (const ChunkGroup& group : tilemap.groups) {
        if (group.committed_changes) note_keys(presence, *group.committed_changes);
    }
    for (ChunkGroup& group : tilemap.groups) {
        CommittedChangeJournal* journal = group.committed_changes.get();
        if (journal == nullptr) continue;
        merge_into_host(presence, *journal);
        clear_for_next_frame(*journal);
    }
    forget_keys(presence, host_journal);
    const s64 count = static_cast<s64>(host_journal.changes.size());
    if (count > 0 && change_consumer != nullptr) change_consumer(host_journal);
    clear_for_next_frame(host_journal);
    return count;
}
