// BlockStorage: the blocks standing in one chunk (its `blocks`): a count and one bucket array per
// block kind in BLOCK_TYPE order (bed, bush, door, exchange, tree, wall, wheat, workshop, iron ore
// last), with an index by id, and the list of the blocks that have work to do in a group step.
//
// Threads: blocks enter and leave a storage only on the main thread outside the chunk-group window,
// or on the generation worker that populates a chunk not yet in the world. Inside the window the
// thread of the chunk's group runs the block updates; a block's own members are written under the
// thread rule of docs/architecture.md. `schedule_block_update` may be called from any thread.
//
// What must stay true:
// - Walks over several kinds go in BLOCK_TYPE order, each array bucket by bucket and slot by slot;
//   that order decides which block a lookup answers when several records match, and the order in
//   which blocks are updated.
// - A stored record keeps its address until it is removed (game/block/block_removal.h) or the
//   storage is reset.
// - A stored block's id changes only through `change_stored_block_id`, which keeps the id index.
//   Ids may repeat (generated blocks carry id 0 until the world assigns theirs); a lookup by id
//   answers the first record in walk order, as a scan would.
// - Every block whose update would change something (a growing bush or wheat field, a worked-out
//   tree or ore deposit) is on the update list: adding a record puts it there when its state calls
//   for it, and whoever later changes such a state calls `schedule_block_update`.
#pragma once

#include <atomic>
#include <mutex>
#include <vector>

#include "engine/types.h"
#include "engine/vector_math.h"
#include "game/block/block_kinds.h"
#include "game/block/block_update_chunks.h"
#include "game/object/ids.h"
#include "game/object/kind_storage.h"

// A listed block: its place, which orders the list as the walk goes, and its record, which keeps its
// address while the block stays stored (a block leaves the list whenever it leaves the storage).
struct ListedBlockUpdate {
    KindStoragePlace place = 0;
    Block* block = nullptr;
};

// The blocks that have something to do in the next group step.
struct alignas(64) BlockUpdateList {
    // Set while `pending` holds places; read first by every step of every chunk, so it shares its
    // cache line with `active`.
    std::atomic<bool> has_pending{false};
    // Ascending by place, so in walk order; each place at most once. The group thread alone
    // touches it and `scratch`, which keeps its storage so a step does not allocate.
    std::vector<ListedBlockUpdate> active;
    std::vector<ListedBlockUpdate> scratch;
    // Places scheduled from any thread, taken into `active` at the start of the chunk's block pass.
    std::mutex pending_mutex;
    std::vector<ListedBlockUpdate> pending;
    // The chunk's bit in its group's set of chunks with block updates, set while either list holds
    // a place; null until the chunk joins a group (a chunk being generated has none). Written by
    // the main thread outside the window only.
    BlockUpdateChunks* chunks = nullptr;
    u32 chunk_position = 0;
};

struct BlockStorage : KindStorage<Block, block_id, Bed, Bush, Door, Exchange, Tree, Wall, Wheat, Workshop, IronOre> {
    BlockUpdateList updates;

    BlockStorage() = default;
    BlockStorage(const BlockStorage&) = delete;
    BlockStorage& operator=(const BlockStorage&) = delete;
    ~BlockStorage();  // leaves the sets of storages holding workshops and beds
};

// Replaces `out` with the storages that hold at least one workshop, in no particular order, so a
// pass over the world's workshops need not open every chunk's storage. A storage joins the set when
// its first workshop is stored and leaves it with its last one, at its reset and when destroyed.
// Any thread.
void collect_storages_with_workshops(std::vector<BlockStorage*>& out);
// Replaces `out` with the storages that hold at least one bed of the player, in no particular order,
// so that a worker's choice of a bed need not open every chunk of the world, nor every player's
// beds. What must stay true: a stored bed's owner is not changed while it is stored (a bed is
// stored with its owner and taken out with it). Any thread.
void collect_storages_with_beds_of(player_id owner, std::vector<BlockStorage*>& out);

// The place of kind K among the storage's arrays (its BLOCK_TYPE value less one), and its tag.
template <class K>
inline constexpr std::size_t block_kind_index =
    kind_storage_detail::kind_index<K, Bed, Bush, Door, Exchange, Tree, Wall, Wheat, Workshop, IronOre>();
template <class K>
inline constexpr BLOCK_TYPE block_kind_of = static_cast<BLOCK_TYPE>(block_kind_index<K> + 1);

// Store the record (moved in) in its kind's array, `count` + 1; always true. Nothing is tested: not
// the id, the kind tag nor the tile; the world's block insertion reserves the tile before and enters
// the id into `block_chunks` after. A record whose state needs updates joins the update list.
bool block_storage_add(BlockStorage& storage, Bed record);
bool block_storage_add(BlockStorage& storage, Bush record);
bool block_storage_add(BlockStorage& storage, Door record);
bool block_storage_add(BlockStorage& storage, Exchange record);
bool block_storage_add(BlockStorage& storage, Tree record);
bool block_storage_add(BlockStorage& storage, Wall record);
bool block_storage_add(BlockStorage& storage, Wheat record);
bool block_storage_add(BlockStorage& storage, Workshop record);
bool block_storage_add(BlockStorage& storage, IronOre record);

// The first record of the kind with that id in storage order, destroyed ones included; id 0 finds a
// block of the kind that has no id yet. Null when none has it.
Bed* find_bed_in_storage_by_id(BlockStorage& storage, block_id id);
Bush* find_bush_in_storage_by_id(BlockStorage& storage, block_id id);
Door* find_door_in_storage_by_id(BlockStorage& storage, block_id id);
Exchange* find_exchange_in_storage_by_id(BlockStorage& storage, block_id id);
IronOre* find_ironore_in_storage_by_id(BlockStorage& storage, block_id id);
Tree* find_tree_in_storage_by_id(BlockStorage& storage, block_id id);
Wall* find_wall_in_storage_by_id(BlockStorage& storage, block_id id);
Wheat* find_wheat_in_storage_by_id(BlockStorage& storage, block_id id);
Workshop* find_workshop_in_storage_by_id(BlockStorage& storage, block_id id);

// The first record of any kind with that id, kinds in BLOCK_TYPE order; null when none has it.
Block* find_block_in_storage_by_id(BlockStorage& storage, block_id id);

// The first record, kinds in BLOCK_TYPE order, whose `pos` is the tile; destroyed blocks and
// blocks without an id included; the chunk's occupancy is not consulted. Null when none.
Block* find_block_in_storage_by_pos(BlockStorage& storage, world_tile tile);

// Destroys every record (what they own goes with them), empties the index and the update list and
// sets `count` to 0. Tile occupancy, `block_chunks` and the runtime state of exchanges and workshops
// are the caller's.
void reset_block_storage(BlockStorage& storage);

// Gives a block of this storage another id (a generated block receiving its deterministic id).
void change_stored_block_id(BlockStorage& storage, Block& block, block_id id);

// Frees the slot of a stored block (the record is destroyed), takes it off the update list and
// lowers `count` unless it is 0. Tile occupancy and `block_chunks` are the caller's
// (`remove_block_from_world` does both). The block must be one of this storage's.
void remove_block_from_storage(BlockStorage& storage, Block& block);

// The kind arrays, for walks in storage order.
inline BucketArray<Bed>& stored_beds(BlockStorage& storage) {
    return kind_array<Bed>(storage);
}
inline BucketArray<Bush>& stored_bushes(BlockStorage& storage) {
    return kind_array<Bush>(storage);
}
inline BucketArray<Door>& stored_doors(BlockStorage& storage) {
    return kind_array<Door>(storage);
}
inline BucketArray<Exchange>& stored_exchanges(BlockStorage& storage) {
    return kind_array<Exchange>(storage);
}
inline BucketArray<Tree>& stored_trees(BlockStorage& storage) {
    return kind_array<Tree>(storage);
}
inline BucketArray<Wall>& stored_walls(BlockStorage& storage) {
    return kind_array<Wall>(storage);
}
inline BucketArray<Wheat>& stored_wheat(BlockStorage& storage) {
    return kind_array<Wheat>(storage);
}
inline BucketArray<Workshop>& stored_workshops(BlockStorage& storage) {
    return kind_array<Workshop>(storage);
}
inline BucketArray<IronOre>& stored_iron_ore(BlockStorage& storage) {
    return kind_array<IronOre>(storage);
}

// Calls visit(block) for every stored block, kinds in BLOCK_TYPE order, each in storage order. The
// visit must not add or remove blocks.
template <class Visit>
void for_each_stored_block(BlockStorage& storage, Visit&& visit) {
    kind_storage_for_each(storage, visit);
}
