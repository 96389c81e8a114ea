#include <vector>

#include <gtest/gtest.h>

#include "game/behaviour/behaviour_trees.h"
#include "game/entity/elf.h"
#include "game/world/tilemap.h"
#include "support/path_world.h"

namespace {

using K = BEHAVIOUR_NODE_TYPE;

// The kinds under the tree's sequence, checking the frame root -> sequence on the way.
std::vector<K> steps_of(const BehaviourTree& tree) {
    std::vector<K> kinds;
    const BehaviourNode* root = tree.get();
    EXPECT_NE(root, nullptr);
    if (root == nullptr) return kinds;
    EXPECT_EQ(root->type, K::BEHAVIOUR);
    EXPECT_EQ(root->children.size(), 1u);
    const BehaviourNode* sequence = root->children.front();
    EXPECT_EQ(sequence->type, K::SEQUENCE);
    for (const BehaviourNode* child : sequence->children) {
        EXPECT_FALSE(child->hasresolved);
        EXPECT_TRUE(child->children.empty());
        kinds.push_back(child->type);
    }
    return kinds;
}

TEST(BehaviourTrees, EveryTaskKindHasItsShape) {
    struct Case {
        TASK_TYPE kind;
        bool tool;
        std::vector<K> steps;
    };
    const Case cases[] = {
        {TASK_TYPE::BUILDTASK, false, {K::WALK, K::BUILD}},
        {TASK_TYPE::BUILDTASK, true, {K::WALK, K::EQUIPTOOL, K::WALK, K::BUILD}},
        {TASK_TYPE::CRAFTTASK, false, {K::WALK, K::SETRECIPE, K::CRAFT}},
        {TASK_TYPE::SOWTASK, false, {K::WALK, K::SOW}},
        {TASK_TYPE::REAPTASK, false, {K::WALK, K::REAP}},
        {TASK_TYPE::GATHERTASK, false, {K::WALK, K::GATHER}},
        {TASK_TYPE::WOODCUTTASK, true, {K::WALK, K::EQUIPTOOL, K::WALK, K::WOODCUT}},
        {TASK_TYPE::MINEORETASK, false, {K::WALK, K::MINEORE}},
        {TASK_TYPE::HUNTTASK, false, {K::ATTACK}},
        {TASK_TYPE::HUNTTASK, true, {K::WALK, K::EQUIPTOOL, K::ATTACK}},
        // The haul kinds never take the prefix, even with a tool.
        {TASK_TYPE::STOCKPILEHAULTASK, true, {K::WALK, K::ITEMPICKUP, K::WALK, K::ITEMDROP}},
        {TASK_TYPE::BUILDSITEHAULTASK, false, {K::WALK, K::ITEMPICKUP, K::WALK, K::ITEMDROP}},
        {TASK_TYPE::CRAFTHAULTASK, false, {K::WALK, K::ITEMPICKUP, K::WALK, K::ITEMDROP}},
        {TASK_TYPE::EXCHANGEDEPOSITTASK, false, {K::WALK, K::ITEMPICKUP, K::WALK, K::ITEMDROP}},
        {TASK_TYPE::EXCHANGEWITHDRAWTASK, true, {K::WALK, K::ITEMDROP}},
        {TASK_TYPE::EATTASK, false, {K::WALK, K::EAT}},
        {TASK_TYPE::SLEEPTASK, false, {K::WALK, K::SLEEP}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        EXPECT_EQ(steps_of(make_task_behaviour(c.kind, c.tool)), c.steps);
    }
    EXPECT_FALSE(make_task_behaviour(TASK_TYPE::WALKTASK, false));
    EXPECT_FALSE(make_task_behaviour(TASK_TYPE::NONE, true));
    EXPECT_FALSE(make_task_behaviour(static_cast<TASK_TYPE>(200), false));
}

TEST(BehaviourTrees, ADestroyedTreeLeavesTheHandleEmpty) {
    BehaviourTree tree = make_craftbehaviour(true);
    tree.reset();
    EXPECT_FALSE(tree);
    destroy_behaviour(nullptr);
}

// Chunk (0, 0) in group 1, chunk (1, 0) east of it in group 2; the tile (31, 5) lies on their border.
struct TreeLocality : ::testing::Test {
    PathWorld world;
    void SetUp() override {
        world.ready_chunk({0, 0});
        world.ready_chunk({1, 0});
        world.join_group({0, 0}, 1);
        world.join_group({1, 0}, 2);
    }
};

TEST_F(TreeLocality, AdjacentTileStaysInTheTilesGroup) {
    EXPECT_EQ(find_worker_local_adjacent_traversable_tile({31, 5}), (world_tile{30, 5}));
    EXPECT_EQ(find_worker_local_adjacent_traversable_tile({5, 5}), (world_tile{6, 5}));
    world.water({6, 5});
    world.wall({4, 5});
    EXPECT_EQ(find_worker_local_adjacent_traversable_tile({5, 5}), (world_tile{5, 6}));
    EXPECT_EQ(find_worker_local_adjacent_traversable_tile({-5, 5}), std::nullopt);  // no chunk
}

TEST_F(TreeLocality, TargetIsLocalOnlyInTheWorkersListedGroup) {
    Elf elf;
    elf.id = entity_id{7};
    EXPECT_FALSE(walk_interaction_target_is_worker_local(&elf, {5, 5}));  // not listed
    register_entity_in_group(elf.id, &tilemap.groups[0]);
    EXPECT_TRUE(walk_interaction_target_is_worker_local(&elf, {5, 5}));
    EXPECT_FALSE(walk_interaction_target_is_worker_local(&elf, {40, 5}));
    EXPECT_FALSE(walk_interaction_target_is_worker_local(&elf, {-40, 5}));
    EXPECT_FALSE(walk_interaction_target_is_worker_local(nullptr, {5, 5}));
    tilemap.entity_groups.erase(elf.id);
}

}  // namespace
