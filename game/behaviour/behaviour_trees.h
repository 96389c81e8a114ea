// The behaviour trees per task kind: every tree is a plain root over one SequenceNode whose
// children are the optional tool-acquisition prefix (a walk to the claimed tool and its equip)
// and the kind's steps. Builders hand the new tree over as an owning BehaviourTree handle, which
// frees it whole with `destroy_behaviour`. Also the two locality tests that the walk and the
// exchange withdrawal use.
//
// Threads: a tree is built, ticked and freed on the thread that steps its elf worker's chunk group
// (the main thread outside the window, for a pause). The locality tests read the world store's
// chunk table and entity table, under the world mutex inside the window.
#pragma once

#include <optional>

#include "engine/vector_math.h"
#include "game/behaviour/behaviour_node.h"
#include "game/behaviour/behaviour_tree.h"
#include "game/object/object.h"

struct Elf;

BehaviourTree make_buildbehaviour(bool needs_tool);
BehaviourTree make_craftbehaviour(bool needs_tool);
BehaviourTree make_sowbehaviour(bool needs_tool);
BehaviourTree make_reapbehaviour(bool needs_tool);
BehaviourTree make_gatherbehaviour(bool needs_tool);
BehaviourTree make_woodcutbehaviour(bool needs_tool);
BehaviourTree make_mineorebehaviour(bool needs_tool);
BehaviourTree make_huntbehaviour(bool needs_tool);
BehaviourTree make_haulbehaviour();
BehaviourTree make_exchange_withdraw_behaviour();
BehaviourTree make_eatbehaviour();
BehaviourTree make_sleepbehaviour();
// The tree of a task kind (the builders above; the haul kinds never take the prefix); an empty
// handle for WALKTASK, NONE and any other value, which have no tree.
BehaviourTree make_task_behaviour(TASK_TYPE kind, bool needs_tool);

// Appends a WalkNode and an EquipToolNode to the node's children when needs_tool is set.
void append_tool_acquisition(BehaviourNode& sequence, bool needs_tool);
// Frees the node and everything below it, children first in list order. Null does nothing.
void destroy_behaviour(BehaviourNode* node);

// Whether the target tile's chunk group is the group the world store places the elf in.
bool walk_interaction_target_is_worker_local(const Elf* elf, world_tile target);
// The first side neighbour ((x+1, y), (x-1, y), (x, y+1), (x, y-1)) in the tile's own chunk group
// that is traversable; none when the tile is in no group or no neighbour qualifies.
std::optional<world_tile> find_worker_local_adjacent_traversable_tile(world_tile tile);
