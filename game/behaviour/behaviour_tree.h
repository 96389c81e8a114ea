// BehaviourTree: the owning handle of the behaviour tree an elf worker runs for its current task.
// The node kinds are records that begin with a BehaviourNode and are freed whole by the procedure
// that built them, so the handle carries that procedure beside the root.
//
// A tree belongs to one entity alone and never travels by copy: a copy of an entity (a snapshot
// to compare, a template copied into a new entity) comes without a tree, and assigning a copy over
// an entity keeps the tree that entity already runs. Moving an entity moves its tree. The handle is
// touched by the thread that steps the entity's chunk group.
//
// The handle also keeps the leaf last found running (`running_leaf(BehaviourTree&)`), so that a
// walker's step finds it again without reading every node above it. What must stay true: the hint
// is a node of this very tree or null; it goes with the tree on a move and is dropped with it.
#pragma once

#include <utility>

#include "engine/record/describe.h"

struct BehaviourNode;
struct TypeInfo;

// Frees a whole tree, every node of every kind.
using BehaviourTreeRelease = void (*)(BehaviourNode* root);

class BehaviourTree {
public:
    BehaviourTree() = default;
    BehaviourTree(BehaviourNode* root, BehaviourTreeRelease release) : root_(root), release_(release) {}
    ~BehaviourTree() { reset(); }

    BehaviourTree(const BehaviourTree&) {}
    // Keeps the tree this entity runs (above), so a self-assignment is as harmless as any other.
    BehaviourTree& operator=(const BehaviourTree&) { return *this; }  // NOLINT(bugprone-unhandled-self-assignment)
    BehaviourTree(BehaviourTree&& other) noexcept
        : root_(std::exchange(other.root_, nullptr)),
          release_(std::exchange(other.release_, nullptr)),
          leaf_hint_(std::exchange(other.leaf_hint_, nullptr)) {}
    BehaviourTree& operator=(BehaviourTree&& other) noexcept {
        if (this != &other) {
            reset();
            root_ = std::exchange(other.root_, nullptr);
            release_ = std::exchange(other.release_, nullptr);
            leaf_hint_ = std::exchange(other.leaf_hint_, nullptr);
        }
        return *this;
    }

    BehaviourNode* get() const { return root_; }
    explicit operator bool() const { return root_ != nullptr; }

    void reset() {
        leaf_hint_ = nullptr;
        if (root_ != nullptr) release_(std::exchange(root_, nullptr));
        release_ = nullptr;
    }

    BehaviourNode* leaf_hint() const { return leaf_hint_; }
    // `leaf` must be a node of this tree (or null).
    void set_leaf_hint(BehaviourNode* leaf) { leaf_hint_ = leaf; }

private:
    BehaviourNode* root_ = nullptr;
    BehaviourTreeRelease release_ = nullptr;
    BehaviourNode* leaf_hint_ = nullptr;
};

// Runtime state only: it never reaches JSON or the wire, so its type information is opaque.
void custom_type_info(Tag<BehaviourTree>, TypeInfo& info);
