// CommittedChangeJournal: the list of the world changes committed in one frame, at most one entry
// per object and scope, each carrying the strongest operation and the newest revision seen. Every
// piece of game code that changes a world object records the change at once through one of the
// `record_..._committed_change` writers below; after the end barrier the main thread merges the
// eight group journals into the host journal, hands it to the change consumer and empties it.
//
// Threads: a chunk group's journal is written by its own thread inside the chunk-group window and
// by the main thread outside it; the host journal by the main thread only. A group thread opens a
// `GroupJournalScope` for its tick, and while it is open every writer on that thread records into
// that group's journal, whichever group the object belongs to: a task search that reserves a stack
// of another group must not write into a journal that another thread is filling. The merge after
// the barrier folds every journal into the host journal, so which group journal held a change does
// not change what is consumed.
#pragma once

#include <vector>

#include <boost/describe/enum.hpp>
#include <boost/unordered/unordered_flat_map.hpp>

#include "engine/types.h"
#include "game/object/ids.h"

struct Block;
struct ChunkGroup;
struct CraftOrder;
struct Entity;
struct ItemSpawnResult;
struct ItemStack;
struct Player;
struct PlayerContract;
struct Stockpile;
struct Task;
struct Workshop;

enum class CommittedWorldObjectKind : u8 {
    NONE = 0,
    BLOCK = 1,
    ITEM = 2,
    ENTITY = 3,
    TASK = 4,
    TASK_TREE = 5,
    STOCKPILE = 6,
    CRAFT_ORDER = 7,
    PLAYER_CONTRACT = 8,
    PLAYER_TIMETABLE = 9,
    EXCHANGE_ASSETS = 10,
    EXCHANGE_BID_ORDER = 11,
    EXCHANGE_ASK_ORDER = 12,
    EXCHANGE_TRANSACTION = 13,
    ECONOMIC_PRODUCTION = 14,
};
BOOST_DESCRIBE_ENUM(CommittedWorldObjectKind, NONE, BLOCK, ITEM, ENTITY, TASK, TASK_TREE, STOCKPILE, CRAFT_ORDER,
                    PLAYER_CONTRACT, PLAYER_TIMETABLE, EXCHANGE_ASSETS, EXCHANGE_BID_ORDER, EXCHANGE_ASK_ORDER,
                    EXCHANGE_TRANSACTION, ECONOMIC_PRODUCTION)

enum class CommittedWorldOperation : u8 {
    NONE = 0,
    CREATE = 1,
    UPDATE = 2,
    MOVE = 3,
    DESTROY = 4,
};
BOOST_DESCRIBE_ENUM(CommittedWorldOperation, NONE, CREATE, UPDATE, MOVE, DESTROY)

// One change of one world object. `id` is the root task's id for TASK_TREE; `scope_id` is the
// second key part (the workshop's block id for CRAFT_ORDER, 0 for the other kinds the host's
// writers record; the exchange and production writers set their own).
struct CommittedWorldChange {
    CommittedWorldObjectKind kind = CommittedWorldObjectKind::NONE;
    CommittedWorldOperation operation = CommittedWorldOperation::NONE;
    u64 id = 0;
    u64 revision = 0;  // the object's revision after the change; never 0 once journalled
    u64 scope_id = 0;

    friend constexpr bool operator==(const CommittedWorldChange&, const CommittedWorldChange&) = default;
};

// What identifies an entry: no two entries of a journal share it.
struct CommittedChangeKey {
    CommittedWorldObjectKind kind = CommittedWorldObjectKind::NONE;
    u64 id = 0;
    u64 scope_id = 0;

    friend constexpr bool operator==(const CommittedChangeKey&, const CommittedChangeKey&) = default;
};
struct CommittedChangeKeyHash {
    std::size_t operator()(const CommittedChangeKey& key) const noexcept;
};

// Invariants: `index` maps the key of every entry of `changes` to its position and holds nothing
// else; no entry has kind NONE, operation NONE, id 0 or revision 0.
struct CommittedChangeJournal {
    std::vector<CommittedWorldChange> changes;  // in first-recorded order
    boost::unordered_flat_map<CommittedChangeKey, u32, CommittedChangeKeyHash> index;
};

// The operation an entry keeps when a second change of its object arrives: DESTROY over
// everything, then CREATE, then MOVE, else the incoming one (the entry's when the incoming is NONE).
CommittedWorldOperation merge_committed_operation(CommittedWorldOperation entry, CommittedWorldOperation incoming);

// Records one change, merging it into the entry of the same kind, id and scope when there is one
// (that entry keeps its place and takes the larger revision). A revision of 0 is taken as 1. False,
// the journal unchanged, for a null journal, kind NONE, operation NONE or id 0.
bool record_committed_world_change(CommittedChangeJournal* journal, const CommittedWorldChange& change);
// Records every change of `source` into `target`, in source order; refusals are ignored, and a null
// journal does nothing. The source is left as it is.
void merge_committed_change_journal(CommittedChangeJournal* target, const CommittedChangeJournal* source);
// Empties the journal and releases its storage; null does nothing.
void reset_committed_change_journal(CommittedChangeJournal* journal);

// The host journal: what lies outside every group, and the merged group journals once a frame.
// Main thread only.
CommittedChangeJournal& host_change_journal();

// Opened by a chunk-group thread around its tick: while open, the writers on this thread record
// into the group's journal. A nested scope gives the outer one back when it ends; the record must
// not cross threads.
struct GroupJournalScope {
    ChunkGroup* previous = nullptr;

    explicit GroupJournalScope(ChunkGroup& group);
    GroupJournalScope(const GroupJournalScope&) = delete;
    GroupJournalScope& operator=(const GroupJournalScope&) = delete;
    ~GroupJournalScope();
};
// The group and the journal of the scope open on this thread; null when none is.
ChunkGroup* group_scope_group();
CommittedChangeJournal* group_scope_journal();

// Who receives the merged changes of a frame: the persistence and replication consumers of the
// server, installed at start-up. None installed: the changes are counted and dropped (a world
// stepped in a test). The consumer reads `changes` only: the merge leaves the host journal's index
// without the keys that no two journals shared, and nothing may record into it until it is emptied.
using CommittedChangeConsumer = void (*)(const CommittedChangeJournal& journal);
void set_committed_change_consumer(CommittedChangeConsumer consumer);

// Main thread, after the end barrier: merges the eight group journals, in group order and active or
// not, into the host journal and empties them; hands the host journal to the consumer when it is
// not empty; empties it. Returns the number of merged changes handed over.
s64 commit_authoritative_world_changes();

// The writers: each refuses (false) a null object and operation NONE, adjusts the object's revision
// (0 becomes 1; the writers marked "raises" then add 1 on UPDATE, wrapping from the largest value
// to 1), picks the journal of the object's group (the host journal when none is found, or the open
// GroupJournalScope's) and records the change.
//
// Block: raises. Journal of the group of the chunk at the block's tile.
bool record_block_committed_change(Block* block, CommittedWorldOperation operation);
// Item stack: does not raise (callers bump it). Journal of the active group whose id is the pool
// id of the stack's locator.
bool record_item_committed_change(ItemStack* stack, CommittedWorldOperation operation);
// A spawn's result: CREATE or UPDATE as the result says. Refused when not ok, when its operation is
// NONE or unknown, when the stack is gone, and when the result's revision is not 0 and differs from
// the stack's (the stack changed after the spawn).
bool record_item_spawn_committed_change(const ItemSpawnResult& result);
// Entity: raises. Except on DESTROY it first moves the entity's carried stacks to its tile
// (synchronize_authoritative_entity_item_positions). Journal of the active group that the world
// store names for the entity.
bool record_entity_committed_change(Entity* entity, CommittedWorldOperation operation);
// Task: raises. Journal of the group of the task's assigned elf worker, or of `fallback_elf` when
// none is assigned.
bool record_task_committed_change(Task* task, CommittedWorldOperation operation, entity_id fallback_elf);
// A task tree by its root: the revision as given (0 is taken as 1). Host journal.
bool record_task_tree_committed_change(task_id root, CommittedWorldOperation operation, u64 revision);
// Stockpile: does not raise. Journal of the group of the chunk at its start tile.
bool record_stockpile_committed_change(Stockpile* stockpile, CommittedWorldOperation operation);
// Craft order of a workshop: raises; scope_id is the workshop's block id. Journal of the group of
// the chunk at the workshop's tile.
bool record_craft_order_committed_change(Workshop* workshop, CraftOrder* order, CommittedWorldOperation operation);
// Contract: its revision is the next value of the contract change counter. Host journal.
bool record_player_contract_committed_change(PlayerContract* contract, CommittedWorldOperation operation);
// Timetable: UPDATE of the player id; `timetable_revision` 0 becomes 1, not raised (the timetable
// command raises it). Refuses player id 0. Host journal.
bool record_player_timetable_committed_change(Player* player);

// The contract change counter: 1 at start and after a contract reset; main thread only.
u64 next_contract_change_revision();
void reset_contract_change_revision();

// Raises a revision by one, wrapping from the largest value to 1.
constexpr u64 next_revision(u64 revision) {
    return revision + 1 == 0 ? 1 : revision + 1;
}
