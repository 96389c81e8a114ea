// The block lookups of each kind: by chunk and id, by tile, and by id anywhere in the loaded world.
// Each comes as a `_raw` form that also answers a block marked DESTROYED and a plain form that hides
// it; a block still BUILDING is answered by both. A lookup answers the stored record, which stays
// the storage's and keeps its address until that block is removed or its chunk's contents released.
//
// Threads: the main thread, and the chunk-group threads inside the window (they read chunks and
// `block_chunks`, which change only on the main thread outside it). A chunk that a generation
// worker is still filling is never searched: every lookup answers null for it.
//
// What must stay true: a lookup answers null when the chunk concerned is not loaded, when the id
// belongs to a block of another kind, or (by tile) when the tile's occupant is of another kind; the
// tile of a by-chunk lookup only selects the chunk, the block's own `pos` is not compared with it.
#pragma once

#include "engine/vector_math.h"
#include "game/object/ids.h"

struct Bed;
struct Bush;
struct Door;
struct Exchange;
struct IronOre;
struct Tree;
struct Wall;
struct Wheat;
struct Workshop;

Bed* get_bed_from_chunk_raw(world_tile tile, block_id id);
Bed* get_bed_from_chunk(world_tile tile, block_id id);
Bed* get_bed_from_pos_raw(world_tile tile);
Bed* get_bed_from_pos(world_tile tile);
Bed* get_bed_globally_raw(block_id id);
Bed* get_bed_globally(block_id id);
Bush* get_bush_from_chunk_raw(world_tile tile, block_id id);
Bush* get_bush_from_chunk(world_tile tile, block_id id);
Bush* get_bush_from_pos_raw(world_tile tile);
Bush* get_bush_from_pos(world_tile tile);
Bush* get_bush_globally_raw(block_id id);
Bush* get_bush_globally(block_id id);
Door* get_door_from_chunk_raw(world_tile tile, block_id id);
Door* get_door_from_chunk(world_tile tile, block_id id);
Door* get_door_from_pos_raw(world_tile tile);
Door* get_door_from_pos(world_tile tile);
Door* get_door_globally_raw(block_id id);
Door* get_door_globally(block_id id);
Exchange* get_exchange_from_chunk_raw(world_tile tile, block_id id);
Exchange* get_exchange_from_chunk(world_tile tile, block_id id);
Exchange* get_exchange_from_pos_raw(world_tile tile);
Exchange* get_exchange_from_pos(world_tile tile);
Exchange* get_exchange_globally_raw(block_id id);
Exchange* get_exchange_globally(block_id id);
IronOre* get_ironore_from_chunk_raw(world_tile tile, block_id id);
IronOre* get_ironore_from_chunk(world_tile tile, block_id id);
IronOre* get_ironore_from_pos_raw(world_tile tile);
IronOre* get_ironore_from_pos(world_tile tile);
IronOre* get_ironore_globally_raw(block_id id);
IronOre* get_ironore_globally(block_id id);
Tree* get_tree_from_chunk_raw(world_tile tile, block_id id);
Tree* get_tree_from_chunk(world_tile tile, block_id id);
Tree* get_tree_from_pos_raw(world_tile tile);
Tree* get_tree_from_pos(world_tile tile);
Tree* get_tree_globally_raw(block_id id);
Tree* get_tree_globally(block_id id);
Wall* get_wall_from_chunk_raw(world_tile tile, block_id id);
Wall* get_wall_from_chunk(world_tile tile, block_id id);
Wall* get_wall_from_pos_raw(world_tile tile);
Wall* get_wall_from_pos(world_tile tile);
Wall* get_wall_globally_raw(block_id id);
Wall* get_wall_globally(block_id id);
Wheat* get_wheat_from_chunk_raw(world_tile tile, block_id id);
Wheat* get_wheat_from_chunk(world_tile tile, block_id id);
Wheat* get_wheat_from_pos_raw(world_tile tile);
Wheat* get_wheat_from_pos(world_tile tile);
Wheat* get_wheat_globally_raw(block_id id);
Wheat* get_wheat_globally(block_id id);
Workshop* get_workshop_from_chunk_raw(world_tile tile, block_id id);
Workshop* get_workshop_from_chunk(world_tile tile, block_id id);
Workshop* get_workshop_from_pos_raw(world_tile tile);
Workshop* get_workshop_from_pos(world_tile tile);
Workshop* get_workshop_globally_raw(block_id id);
Workshop* get_workshop_globally(block_id id);
