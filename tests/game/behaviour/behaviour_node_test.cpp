#include <memory>

#include <gtest/gtest.h>

#include "game/behaviour/behaviour_node.h"
#include "game/behaviour/behaviour_trees.h"
#include "game/simulation/task_storage_port.h"
#include "game/task/walk_task.h"
#include "game/world/tile_geometry.h"
#include "support/behaviour_world.h"

namespace {

// Builds a composite of the given kind over fresh children; the tree frees them all.
template <class Composite>
BehaviourTree composite(std::initializer_list<BEHAVIOUR_NODE_TYPE> kinds) {
    auto* node = std::make_unique<Composite>().release();
    for (BEHAVIOUR_NODE_TYPE kind : kinds) {
        BehaviourNode* child = kind == BEHAVIOUR_NODE_TYPE::WALK
                                   ? static_cast<BehaviourNode*>(std::make_unique<WalkNode>().release())
                                   : static_cast<BehaviourNode*>(std::make_unique<HaulNode>().release());
        node->children.push_back(child);
    }
    return BehaviourTree(node, &destroy_behaviour);
}

// A walk to the worker's own tile succeeds at once; a HaulNode always fails; a walk to a tile
// further off runs.
struct BehaviourNodeTest : BehaviourWorldFixture {
    Elf* elf = nullptr;
    void SetUp() override {
        BehaviourWorldFixture::SetUp();
        elf = &add_elf({4, 4}, owner);
        give_task(*elf, make_task<WalkTask>(owner, {4, 4}));
    }
    void walk_far() { get_task(elf->taskid)->location = {10, 4}; }
};

constexpr auto WALK = BEHAVIOUR_NODE_TYPE::WALK;
constexpr auto HAUL = BEHAVIOUR_NODE_TYPE::HAUL;

TEST_F(BehaviourNodeTest, SequenceRunsChildrenThatSucceedInOneCallAndStopsAtAFailure) {
    BehaviourTree all = composite<SequenceNode>({WALK, WALK, WALK});
    EXPECT_EQ(update_node(*elf, all.get(), step), BehaviourReturnType::SUCCESS);
    for (BehaviourNode* child : all.get()->children) {
        EXPECT_TRUE(child->hasresolved);
        EXPECT_EQ(child->result, BehaviourReturnType::SUCCESS);
    }

    BehaviourTree failing = composite<SequenceNode>({WALK, HAUL, WALK});
    EXPECT_EQ(update_node(*elf, failing.get(), step), BehaviourReturnType::FAILURE);
    EXPECT_EQ(failing.get()->children[1]->result, BehaviourReturnType::FAILURE);
    EXPECT_FALSE(failing.get()->children[2]->hasresolved);
    // A recorded failure stands: the sequence fails again without ticking anything.
    EXPECT_EQ(update_node(*elf, failing.get(), step), BehaviourReturnType::FAILURE);
}

TEST_F(BehaviourNodeTest, SequenceResumesAtItsRunningChild) {
    BehaviourTree tree = composite<SequenceNode>({HAUL, WALK});
    tree.get()->children[0]->hasresolved = true;  // as if it had succeeded before
    tree.get()->children[0]->result = BehaviourReturnType::SUCCESS;
    walk_far();
    EXPECT_EQ(update_node(*elf, tree.get(), step), BehaviourReturnType::RUNNING);
    EXPECT_FALSE(tree.get()->children[1]->hasresolved);
    EXPECT_EQ(run(*elf, tree.get(), 2000).result, BehaviourReturnType::SUCCESS);
}

TEST_F(BehaviourNodeTest, SelectorStopsAtTheFirstSuccess) {
    BehaviourTree tree = composite<SelectorNode>({HAUL, WALK, HAUL});
    EXPECT_EQ(update_node(*elf, tree.get(), step), BehaviourReturnType::SUCCESS);
    EXPECT_EQ(tree.get()->children[0]->result, BehaviourReturnType::FAILURE);
    EXPECT_TRUE(tree.get()->children[0]->hasresolved);
    EXPECT_FALSE(tree.get()->children[2]->hasresolved);

    BehaviourTree none = composite<SelectorNode>({HAUL, HAUL});
    EXPECT_EQ(update_node(*elf, none.get(), step), BehaviourReturnType::FAILURE);
}

TEST_F(BehaviourNodeTest, EmptyCompositesAndTheRoot) {
    EXPECT_EQ(update_node(*elf, composite<SequenceNode>({}).get(), step), BehaviourReturnType::SUCCESS);
    EXPECT_EQ(update_node(*elf, composite<SelectorNode>({}).get(), step), BehaviourReturnType::FAILURE);
    EXPECT_EQ(update_node(*elf, composite<BehaviourNode>({}).get(), step), BehaviourReturnType::FAILURE);
    EXPECT_EQ(update_node(*elf, nullptr, step), BehaviourReturnType::FAILURE);

    // The root answers a resolved child's result without ticking it (the walk would succeed).
    BehaviourTree root = composite<BehaviourNode>({WALK});
    root.get()->children[0]->hasresolved = true;
    root.get()->children[0]->result = BehaviourReturnType::FAILURE;
    EXPECT_EQ(update_node(*elf, root.get(), step), BehaviourReturnType::FAILURE);
    EXPECT_FALSE(static_cast<WalkNode*>(root.get()->children[0])->hastargetpos);
}

TEST_F(BehaviourNodeTest, LeavesUnderAKindTheyDoNotServeFail) {
    elf->state = ELF_STATE::IDLE;
    BehaviourTree trees[] = {make_buildbehaviour(false), make_reapbehaviour(false), make_eatbehaviour()};
    for (BehaviourTree& tree : trees) {
        BehaviourNode* leaf = tree.get()->children[0]->children.back();
        EXPECT_EQ(update_node(*elf, leaf, step), BehaviourReturnType::FAILURE);
        EXPECT_EQ(elf->state, ELF_STATE::IDLE);
    }
    // The item leaves set HAULING before they look at the task.
    BehaviourTree haul = make_haulbehaviour();
    EXPECT_EQ(update_node(*elf, haul.get()->children[0]->children[3], step), BehaviourReturnType::FAILURE);
    EXPECT_EQ(elf->state, ELF_STATE::HAULING);

    // Without a task every leaf fails.
    elf->taskid = task_id{};
    BehaviourTree walk = composite<SequenceNode>({WALK});
    EXPECT_EQ(update_node(*elf, walk.get(), step), BehaviourReturnType::FAILURE);
}

// The tree's remembered running leaf is the one a walk from the root finds, tick after tick, as
// leaves resolve and the composites move on (and once nothing runs any more).
TEST_F(BehaviourNodeTest, TheRememberedRunningLeafIsTheOneFoundFromTheRoot) {
    walk_far();
    BehaviourTree trees[] = {composite<SequenceNode>({WALK, WALK, HAUL, WALK}),
                             composite<SelectorNode>({HAUL, WALK, WALK}), composite<BehaviourNode>({WALK})};
    for (BehaviourTree& tree : trees) {
        elf->p = tile_to_world_center({4, 4});
        BehaviourReturnType result = BehaviourReturnType::RUNNING;
        for (int i = 0; i < 2000 && result == BehaviourReturnType::RUNNING; ++i) {
            ASSERT_EQ(running_leaf(tree), running_leaf(tree.get())) << "tick " << i;
            result = update_node(*elf, tree.get(), step);
        }
        EXPECT_NE(result, BehaviourReturnType::RUNNING);
        EXPECT_EQ(running_leaf(tree), running_leaf(tree.get()));
    }
    // Released with the tree.
    trees[0].reset();
    EXPECT_EQ(trees[0].leaf_hint(), nullptr);
}

}  // namespace
