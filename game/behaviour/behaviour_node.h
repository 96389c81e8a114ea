// BehaviourNode: one node of the behaviour tree an elf worker runs for its current task, with the
// node kinds (each a record that begins with a BehaviourNode), the tick result and the dispatcher
// `update_node` with the three composite kinds. A node owns its children; a whole tree is freed by
// `destroy_behaviour` (behaviour_trees.h).
//
// Threads: a tree belongs to its elf worker and is ticked only on the thread that steps the
// worker's chunk group, inside the window, under the world mutex of the elf pass (held shared
// while a walker only steers on, see elf_update.h).
//
// What must stay true: `hasresolved` and `result` of a child are written only by its composite
// parent, once, when the child finishes; nothing resets them, so a composite finds its running
// child again by skipping the resolved ones.
#pragma once

#include <vector>

#include <boost/describe/enum.hpp>

#include "engine/types.h"
#include "engine/vector_math.h"
#include "game/navigation/open_tile_memo.h"

struct Elf;
class BehaviourTree;

enum class BehaviourReturnType : u8 {
    SUCCESS = 0,
    FAILURE = 1,
    RUNNING = 2,
};
BOOST_DESCRIBE_ENUM(BehaviourReturnType, SUCCESS, FAILURE, RUNNING)

// The node kinds in the order the dispatcher tests them.
enum class BEHAVIOUR_NODE_TYPE : u8 {
    BEHAVIOUR = 0,  // the plain root: yields its first child's result
    SEQUENCE,
    SELECTOR,
    WALK,
    BUILD,
    SOW,
    REAP,
    GATHER,
    SETRECIPE,
    CRAFT,
    WOODCUT,
    MINEORE,
    EQUIPTOOL,
    ITEMPICKUP,
    ITEMDROP,
    ATTACK,
    EAT,
    SLEEP,
    HAUL,  // has no behaviour: always FAILURE
};
BOOST_DESCRIBE_ENUM(BEHAVIOUR_NODE_TYPE, BEHAVIOUR, SEQUENCE, SELECTOR, WALK, BUILD, SOW, REAP, GATHER, SETRECIPE,
                    CRAFT, WOODCUT, MINEORE, EQUIPTOOL, ITEMPICKUP, ITEMDROP, ATTACK, EAT, SLEEP, HAUL)

struct BehaviourNode {
    BEHAVIOUR_NODE_TYPE type = BEHAVIOUR_NODE_TYPE::BEHAVIOUR;
    std::vector<BehaviourNode*> children;                       // owned, in order
    bool hasresolved = false;                                   // set by the composite parent once the node finished
    BehaviourReturnType result = BehaviourReturnType::SUCCESS;  // meaningful only while resolved

    BehaviourNode() = default;
    BehaviourNode(const BehaviourNode&) = delete;
    BehaviourNode& operator=(const BehaviourNode&) = delete;

protected:
    explicit BehaviourNode(BEHAVIOUR_NODE_TYPE kind) : type(kind) {}
};

// The kinds that add nothing to the head.
template <BEHAVIOUR_NODE_TYPE Kind>
struct PlainBehaviourNode : BehaviourNode {
    PlainBehaviourNode() : BehaviourNode(Kind) {}
};
using SequenceNode = PlainBehaviourNode<BEHAVIOUR_NODE_TYPE::SEQUENCE>;
using SelectorNode = PlainBehaviourNode<BEHAVIOUR_NODE_TYPE::SELECTOR>;
using BuildNode = PlainBehaviourNode<BEHAVIOUR_NODE_TYPE::BUILD>;
using SowNode = PlainBehaviourNode<BEHAVIOUR_NODE_TYPE::SOW>;
using ReapNode = PlainBehaviourNode<BEHAVIOUR_NODE_TYPE::REAP>;
using GatherNode = PlainBehaviourNode<BEHAVIOUR_NODE_TYPE::GATHER>;
using SetRecipeNode = PlainBehaviourNode<BEHAVIOUR_NODE_TYPE::SETRECIPE>;
using CraftNode = PlainBehaviourNode<BEHAVIOUR_NODE_TYPE::CRAFT>;
using WoodCutNode = PlainBehaviourNode<BEHAVIOUR_NODE_TYPE::WOODCUT>;
using MineOreNode = PlainBehaviourNode<BEHAVIOUR_NODE_TYPE::MINEORE>;
using EquipToolNode = PlainBehaviourNode<BEHAVIOUR_NODE_TYPE::EQUIPTOOL>;
using ItemPickupNode = PlainBehaviourNode<BEHAVIOUR_NODE_TYPE::ITEMPICKUP>;
using ItemDropNode = PlainBehaviourNode<BEHAVIOUR_NODE_TYPE::ITEMDROP>;
using EatNode = PlainBehaviourNode<BEHAVIOUR_NODE_TYPE::EAT>;
using SleepNode = PlainBehaviourNode<BEHAVIOUR_NODE_TYPE::SLEEP>;
using HaulNode = PlainBehaviourNode<BEHAVIOUR_NODE_TYPE::HAUL>;

// Walks the worker to its task's current target; the walk's state across steps.
struct WalkNode : BehaviourNode {
    bool hascalculatedpath = false;  // a path for the target is in Elf::path, or the worker stands at the goal
    bool hastargetpos = false;       // target_tile is determined for this walk
    bool hauls = false;              // the task carries a stack, so the worker walks HAULING; set at every tick
    world_tile target_tile{};        // the tile to reach (plain walks) or to interact with
    OpenTileMemo next_tile;          // the path's next tile, found traversable

    WalkNode() : BehaviourNode(BEHAVIOUR_NODE_TYPE::WALK) {}
};

// Chases and strikes the hunt task's animal.
struct AttackNode : BehaviourNode {
    bool hascalculatedpath = false;  // a chase path is in Elf::path
    f32 repath_timer = 0;            // seconds until the chase path may be searched again
    f32 attack_timer = 0;            // seconds gathered towards the next strike
    world_tile last_target_tile{};   // the animal's tile when the chase path was searched
    world_tile path_endpoint{};      // the interaction tile the chase path ends on

    AttackNode() : BehaviourNode(BEHAVIOUR_NODE_TYPE::ATTACK) {}
};

// Ticks the node once for the worker, with the step length in seconds. A null node, a kind the
// dispatcher does not know, and every HaulNode yield FAILURE.
BehaviourReturnType update_node(Elf& elf, BehaviourNode* node, f32 dt);

// The leaf that `update_node` would tick next from `node`, found without ticking anything; null
// when the tick would end at a composite (an empty or finished root, a sequence past a failed
// child, a selector past a successful one, or all children resolved).
BehaviourNode* running_leaf(BehaviourNode* node);
// The same leaf for a whole tree, through the tree's hint when it still holds. A leaf found running
// stays the running one until it resolves: a composite finishes, or moves past a child, only after
// the child on the way to that leaf resolved, and nothing clears `hasresolved`. A leaf that ends the
// tick at the plain root is never marked, but then the tree is released with its hint.
BehaviourNode* running_leaf(BehaviourTree& tree);
