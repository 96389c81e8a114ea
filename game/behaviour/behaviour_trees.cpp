#include "game/behaviour/behaviour_trees.h"

#include <memory>
#include <utility>

#include "game/entity/elf.h"
#include "game/world/tilemap.h"

namespace {

template <class Node>
BehaviourNode* new_node() {
    return std::make_unique<Node>().release();
}

template <class Node>
void free_node(BehaviourNode* node) {
    std::unique_ptr<Node> owned(static_cast<Node*>(node));
}

void append(BehaviourNode& parent, BehaviourNode* child) {
    parent.children.push_back(child);
}

// root -> sequence -> [prefix?, steps...]
template <class... Steps>
BehaviourTree build_tree(bool takes_tool, bool needs_tool) {
    BehaviourNode* root = new_node<BehaviourNode>();
    BehaviourNode* sequence = new_node<SequenceNode>();
    append(*root, sequence);
    if (takes_tool) append_tool_acquisition(*sequence, needs_tool);
    (append(*sequence, new_node<Steps>()), ...);
    return BehaviourTree(root, &destroy_behaviour);
}

}  // namespace

BehaviourTree make_buildbehaviour(bool needs_tool) {
    return build_tree<WalkNode, BuildNode>(true, needs_tool);
}
BehaviourTree make_craftbehaviour(bool needs_tool) {
    return build_tree<WalkNode, SetRecipeNode, CraftNode>(true, needs_tool);
}
BehaviourTree make_sowbehaviour(bool needs_tool) {
    return build_tree<WalkNode, SowNode>(true, needs_tool);
}
BehaviourTree make_reapbehaviour(bool needs_tool) {
    return build_tree<WalkNode, ReapNode>(true, needs_tool);
}
BehaviourTree make_gatherbehaviour(bool needs_tool) {
    return build_tree<WalkNode, GatherNode>(true, needs_tool);
}
BehaviourTree make_woodcutbehaviour(bool needs_tool) {
    return build_tree<WalkNode, WoodCutNode>(true, needs_tool);
}
BehaviourTree make_mineorebehaviour(bool needs_tool) {
    return build_tree<WalkNode, MineOreNode>(true, needs_tool);
}
// No walk: the attack moves the worker itself.
BehaviourTree make_huntbehaviour(bool needs_tool) {
    return build_tree<AttackNode>(true, needs_tool);
}
// Two walks: to the stack, then to the destination; each advances the haul state once.
BehaviourTree make_haulbehaviour() {
    return build_tree<WalkNode, ItemPickupNode, WalkNode, ItemDropNode>(false, false);
}
BehaviourTree make_exchange_withdraw_behaviour() {
    return build_tree<WalkNode, ItemDropNode>(false, false);
}
BehaviourTree make_eatbehaviour() {
    return build_tree<WalkNode, EatNode>(false, false);
}
BehaviourTree make_sleepbehaviour() {
    return build_tree<WalkNode, SleepNode>(false, false);
}

BehaviourTree make_task_behaviour(TASK_TYPE kind, bool needs_tool) {
    switch (kind) {
        case TASK_TYPE::BUILDTASK:
            return make_buildbehaviour(needs_tool);
        case TASK_TYPE::CRAFTTASK:
            return make_craftbehaviour(needs_tool);
        case TASK_TYPE::SOWTASK:
            return make_sowbehaviour(needs_tool);
        case TASK_TYPE::REAPTASK:
            return make_reapbehaviour(needs_tool);
        case TASK_TYPE::GATHERTASK:
            return make_gatherbehaviour(needs_tool);
        case TASK_TYPE::WOODCUTTASK:
            return make_woodcutbehaviour(needs_tool);
        case TASK_TYPE::MINEORETASK:
            return make_mineorebehaviour(needs_tool);
        case TASK_TYPE::HUNTTASK:
            return make_huntbehaviour(needs_tool);
        case TASK_TYPE::STOCKPILEHAULTASK:
        case TASK_TYPE::BUILDSITEHAULTASK:
        case TASK_TYPE::CRAFTHAULTASK:
        case TASK_TYPE::EXCHANGEDEPOSITTASK:
            return make_haulbehaviour();
        case TASK_TYPE::EXCHANGEWITHDRAWTASK:
            return make_exchange_withdraw_behaviour();
        case TASK_TYPE::EATTASK:
            return make_eatbehaviour();
        case TASK_TYPE::SLEEPTASK:
            return make_sleepbehaviour();
        default:
            return {};
    }
}

void append_tool_acquisition(BehaviourNode& sequence, bool needs_tool) {
    if (!needs_tool) return;
    append(sequence, new_node<WalkNode>());
    append(sequence, new_node<EquipToolNode>());
}

void destroy_behaviour(BehaviourNode* node) {
    if (node == nullptr) return;
    for (BehaviourNode* child : node->children) destroy_behaviour(child);
    node->children.clear();
    switch (node->type) {
        case BEHAVIOUR_NODE_TYPE::BEHAVIOUR:
            return free_node<BehaviourNode>(node);
        case BEHAVIOUR_NODE_TYPE::SEQUENCE:
            return free_node<SequenceNode>(node);
        case BEHAVIOUR_NODE_TYPE::SELECTOR:
            return free_node<SelectorNode>(node);
        case BEHAVIOUR_NODE_TYPE::WALK:
            return free_node<WalkNode>(node);
        case BEHAVIOUR_NODE_TYPE::BUILD:
            return free_node<BuildNode>(node);
        case BEHAVIOUR_NODE_TYPE::SOW:
            return free_node<SowNode>(node);
        case BEHAVIOUR_NODE_TYPE::REAP:
            return free_node<ReapNode>(node);
        case BEHAVIOUR_NODE_TYPE::GATHER:
            return free_node<GatherNode>(node);
        case BEHAVIOUR_NODE_TYPE::SETRECIPE:
            return free_node<SetRecipeNode>(node);
        case BEHAVIOUR_NODE_TYPE::CRAFT:
            return free_node<CraftNode>(node);
        case BEHAVIOUR_NODE_TYPE::WOODCUT:
            return free_node<WoodCutNode>(node);
        case BEHAVIOUR_NODE_TYPE::MINEORE:
            return free_node<MineOreNode>(node);
        case BEHAVIOUR_NODE_TYPE::EQUIPTOOL:
            return free_node<EquipToolNode>(node);
        case BEHAVIOUR_NODE_TYPE::ITEMPICKUP:
            return free_node<ItemPickupNode>(node);
        case BEHAVIOUR_NODE_TYPE::ITEMDROP:
            return free_node<ItemDropNode>(node);
        case BEHAVIOUR_NODE_TYPE::ATTACK:
            return free_node<AttackNode>(node);
        case BEHAVIOUR_NODE_TYPE::EAT:
            return free_node<EatNode>(node);
        case BEHAVIOUR_NODE_TYPE::SLEEP:
            return free_node<SleepNode>(node);
        case BEHAVIOUR_NODE_TYPE::HAUL:
            return free_node<HaulNode>(node);
    }
}

bool walk_interaction_target_is_worker_local(const Elf* elf, world_tile target) {
    if (elf == nullptr) return false;
    const ChunkGroup* group = get_chunk_group(target);
    if (group == nullptr) return false;
    const auto found = tilemap.entity_groups.find(elf->id);
    return found != tilemap.entity_groups.end() && found->second == group->id;
}

std::optional<world_tile> find_worker_local_adjacent_traversable_tile(world_tile tile) {
    const ChunkGroup* group = get_chunk_group(tile);
    if (group == nullptr) return std::nullopt;
    constexpr world_tile offsets[] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
    for (world_tile offset : offsets) {
        const world_tile neighbour = tile + offset;
        const ChunkGroup* other = get_chunk_group(neighbour);
        if (other != nullptr && other->id == group->id && is_traversable(neighbour)) return neighbour;
    }
    return std::nullopt;
}
