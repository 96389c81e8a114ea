#include "game/behaviour/behaviour_node.h"

#include "game/behaviour/behaviour_leaves.h"
#include "game/behaviour/behaviour_tree.h"
#include "game/entity/elf.h"
#include "game/simulation/task_storage_port.h"
#include "game/task/task.h"

namespace {

// The plain root ticks only its first child and takes over its result; it never marks the child.
BehaviourReturnType update_root(Elf& elf, BehaviourNode& node, f32 dt) {
    if (node.children.empty()) return BehaviourReturnType::FAILURE;
    BehaviourNode* child = node.children.front();
    if (child->hasresolved) return child->result;
    return update_node(elf, child, dt);
}

void resolve(BehaviourNode& child, BehaviourReturnType result) {
    child.hasresolved = true;
    child.result = result;
}

// Children in order until one fails; several may finish within one call.
BehaviourReturnType update_sequence(Elf& elf, BehaviourNode& node, f32 dt) {
    for (BehaviourNode* child : node.children) {
        if (child->hasresolved) {
            if (child->result == BehaviourReturnType::FAILURE) return BehaviourReturnType::FAILURE;
            continue;
        }
        const BehaviourReturnType result = update_node(elf, child, dt);
        if (result == BehaviourReturnType::RUNNING) return result;
        resolve(*child, result);
        if (result == BehaviourReturnType::FAILURE) return result;
    }
    return BehaviourReturnType::SUCCESS;
}

// Children in order until one succeeds.
BehaviourReturnType update_selector(Elf& elf, BehaviourNode& node, f32 dt) {
    for (BehaviourNode* child : node.children) {
        if (child->hasresolved) {
            if (child->result == BehaviourReturnType::SUCCESS) return BehaviourReturnType::SUCCESS;
            continue;
        }
        const BehaviourReturnType result = update_node(elf, child, dt);
        if (result == BehaviourReturnType::RUNNING) return result;
        resolve(*child, result);
        if (result == BehaviourReturnType::SUCCESS) return result;
    }
    return BehaviourReturnType::FAILURE;
}

// The leaves read the worker's current task; the composites do not, so only a leaf looks it up.
BehaviourReturnType update_leaf(Elf& elf, BehaviourNode& node, f32 dt) {
    Task* task = elf.taskid.value != 0 ? get_task(elf.taskid) : nullptr;
    switch (node.type) {
        case BEHAVIOUR_NODE_TYPE::WALK:
            return update_walk_node(elf, static_cast<WalkNode&>(node), task, dt);
        case BEHAVIOUR_NODE_TYPE::BUILD:
            return update_build_node(elf, task, dt);
        case BEHAVIOUR_NODE_TYPE::SOW:
            return update_sow_node(elf, task, dt);
        case BEHAVIOUR_NODE_TYPE::REAP:
            return update_reap_node(elf, task);
        case BEHAVIOUR_NODE_TYPE::GATHER:
            return update_gather_node(elf, task);
        case BEHAVIOUR_NODE_TYPE::SETRECIPE:
            return update_setrecipe_node(elf, task);
        case BEHAVIOUR_NODE_TYPE::CRAFT:
            return update_craft_node(elf, task, dt);
        case BEHAVIOUR_NODE_TYPE::WOODCUT:
            return update_woodcut_node(elf, task);
        case BEHAVIOUR_NODE_TYPE::MINEORE:
            return update_mineore_node(elf, task);
        case BEHAVIOUR_NODE_TYPE::EQUIPTOOL:
            return update_equiptool_node(elf, task);
        case BEHAVIOUR_NODE_TYPE::ITEMPICKUP:
            return update_itempickup_node(elf, task);
        case BEHAVIOUR_NODE_TYPE::ITEMDROP:
            return update_itemdrop_node(elf, task);
        case BEHAVIOUR_NODE_TYPE::ATTACK:
            return update_attack_node(elf, static_cast<AttackNode&>(node), task, dt);
        case BEHAVIOUR_NODE_TYPE::EAT:
            return update_eat_node(elf, task);
        case BEHAVIOUR_NODE_TYPE::SLEEP:
            return update_sleep_node(elf, task);
        default:
            return BehaviourReturnType::FAILURE;  // HaulNode and unknown kinds
    }
}

}  // namespace

BehaviourReturnType update_node(Elf& elf, BehaviourNode* node, f32 dt) {
    if (node == nullptr) return BehaviourReturnType::FAILURE;
    switch (node->type) {
        case BEHAVIOUR_NODE_TYPE::BEHAVIOUR:
            return update_root(elf, *node, dt);
        case BEHAVIOUR_NODE_TYPE::SEQUENCE:
            return update_sequence(elf, *node, dt);
        case BEHAVIOUR_NODE_TYPE::SELECTOR:
            return update_selector(elf, *node, dt);
        default:
            return update_leaf(elf, *node, dt);
    }
}

BehaviourNode* running_leaf(BehaviourNode* node) {
    while (node != nullptr) {
        switch (node->type) {
            case BEHAVIOUR_NODE_TYPE::BEHAVIOUR:
                if (node->children.empty() || node->children.front()->hasresolved) return nullptr;
                node = node->children.front();
                break;
            case BEHAVIOUR_NODE_TYPE::SEQUENCE:
            case BEHAVIOUR_NODE_TYPE::SELECTOR: {
                // The result that ends the composite's tick at a resolved child.
                const BehaviourReturnType ends = node->type == BEHAVIOUR_NODE_TYPE::SEQUENCE
                                                     ? BehaviourReturnType::FAILURE
                                                     : BehaviourReturnType::SUCCESS;
                BehaviourNode* next = nullptr;
                for (BehaviourNode* child : node->children) {
                    if (!child->hasresolved) {
                        next = child;
                        break;
                    }
                    if (child->result == ends) return nullptr;
                }
                node = next;
                break;
            }
            default:
                return node;
        }
    }
    return nullptr;
}

BehaviourNode* running_leaf(BehaviourTree& tree) {
    BehaviourNode* hint = tree.leaf_hint();
    if (hint != nullptr && !hint->hasresolved) return hint;
    BehaviourNode* leaf = running_leaf(tree.get());
    tree.set_leaf_hint(leaf);
    return leaf;
}
