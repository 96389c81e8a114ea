// Elf sleep: choosing the nearest bed an elf may take (ties to the smaller id) among the chunks that
// hold beds, stale and live claims, beds that may not be chosen, starting a sleep, keeping and
// releasing a claim.
#include <gtest/gtest.h>

#include "game/block/bed.h"
#include "game/block/block_lookups.h"
#include "game/block/block_removal.h"
#include "game/block/block_spawn.h"
#include "game/entity/elf_sleep.h"
#include "game/simulation/task_storage_port.h"
#include "game/task/sleep_task.h"
#include "game/task/task_assignment.h"
#include "game/task/task_manager.h"
#include "game/world/tile_geometry.h"
#include "support/task_world.h"

namespace {

constexpr player_id alice{1};
constexpr player_id bob{2};

struct ElfSleepTest : TaskWorldFixture {
    u64 next_bed = 100;

    void SetUp() override {
        TaskWorldFixture::SetUp();
        add_worker_player(alice);
        add_worker_player(bob);
    }
    Bed& bed_at(world_tile tile, player_id owner = alice, u64 id = 0) {
        Chunk& chunk = ready_chunk(chunk_key_of_tile(tile, 0));
        Bed bed;
        bed.id = block_id{id != 0 ? id : next_bed++};
        bed.pos = tile;
        bed.owner_id = owner;
        const BlockSpawnResult placed = attach_block_to_world<Bed>(&chunk, bed);
        EXPECT_TRUE(placed.ok);
        return *get_bed_globally_raw(placed.id);
    }
    Elf& elf_at(world_tile tile, player_id owner = alice) {
        Elf& elf = add_elf(tile, owner);
        elf.p = tile_to_world(tile);
        return elf;
    }
};

TEST_F(ElfSleepTest, TheNearestBedIsChosenAndATieGoesToTheSmallerId) {
    Elf& elf = elf_at({5, 5});
    bed_at({7, 5}, alice, 300);
    bed_at({3, 5}, alice, 200);  // as near, stored later, smaller id
    bed_at({5, 12}, alice, 100);
    bed_at({5, 6}, bob, 50);  // nearest, but not the elf's owner's
    const Bed* chosen = find_available_sleep_bed(&elf);
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(chosen->id.value, 200u);
}

// The search opens only the chunks whose storages hold beds: a chunk that loses its last bed and
// gets one again, and a bed of another chunk, are still found.
TEST_F(ElfSleepTest, BedsRemovedAndPlacedAgainAcrossChunksAreFound) {
    Elf& elf = elf_at({5, 5});
    Bed& near = bed_at({7, 5});
    Bed& far = bed_at({40, 5});
    EXPECT_EQ(find_available_sleep_bed(&elf), &near);
    ASSERT_TRUE(remove_block_from_world(near.pos, near.id));
    EXPECT_EQ(find_available_sleep_bed(&elf), &far);
    Bed& again = bed_at({6, 5});
    EXPECT_EQ(find_available_sleep_bed(&elf), &again);
}

TEST_F(ElfSleepTest, BedsBeingBuiltWalledInOrUnreadyAreNeverChosen) {
    Elf& elf = elf_at({5, 5});
    Bed& building = bed_at({6, 5});
    building.state = BLOCK_STATE::BUILDING;
    Bed& walled = bed_at({10, 10});
    Chunk& chunk = *get_chunk_of_tile({10, 10});
    for (const world_tile side : {world_tile{11, 10}, world_tile{9, 10}, world_tile{10, 11}, world_tile{10, 9}}) {
        chunk.tiles[static_cast<std::size_t>(side.y * 32 + side.x)] = TILE_TYPE::WATER;
    }
    EXPECT_FALSE(sleep_bed_has_access_tile(&walled));
    Bed& far = bed_at({40, 5});
    get_chunk_of_tile({40, 5})->generation_state = ChunkGenerationState::FINALIZING;
    EXPECT_EQ(find_available_sleep_bed(&elf), nullptr);
    get_chunk_of_tile({40, 5})->generation_state = ChunkGenerationState::READY;
    note_chunk_traversal_opened(*get_chunk_of_tile({40, 5}));
    EXPECT_EQ(find_available_sleep_bed(&elf), &far);
}

TEST_F(ElfSleepTest, AStartedSleepClaimsTheBedSoTheNextElfTakesAnother) {
    Elf& first = elf_at({5, 5});
    Elf& second = elf_at({5, 5});
    Bed& near = bed_at({6, 5});
    Bed& other = bed_at({9, 5});
    ASSERT_TRUE(elf_start_sleep(&first));
    EXPECT_EQ(near.sleeping_elf_id, first.id);
    const Task* task = get_task(first.taskid);
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(task->task_type, TASK_TYPE::SLEEPTASK);
    EXPECT_EQ(static_cast<const SleepTask*>(task)->bedid, near.id);
    EXPECT_EQ(task->location, near.pos);
    EXPECT_TRUE(sleep_bed_claim_is_live(&near));
    ASSERT_TRUE(elf_start_sleep(&second));
    EXPECT_EQ(other.sleeping_elf_id, second.id);
    // An elf that already has a task starts no sleep and claims nothing.
    Elf& busy = elf_at({5, 5});
    Bed& spare = bed_at({5, 7});
    busy.taskid = first.taskid;
    EXPECT_FALSE(elf_start_sleep(&busy));
    EXPECT_EQ(spare.sleeping_elf_id.value, 0u);
}

TEST_F(ElfSleepTest, AStaleClaimCountsAsFreeAndIsCleared) {
    Elf& elf = elf_at({5, 5});
    Elf& gone = elf_at({5, 6});
    Bed& bed = bed_at({6, 5});
    bed.sleeping_elf_id = gone.id;  // the claimant has no sleep task
    EXPECT_EQ(find_available_sleep_bed(&elf), &bed);
    EXPECT_EQ(bed.sleeping_elf_id.value, 0u);
    bed.sleeping_elf_id = entity_id{424242};  // no such elf
    EXPECT_FALSE(sleep_bed_claim_is_live(&bed));
    EXPECT_EQ(bed.sleeping_elf_id.value, 0u);
}

TEST_F(ElfSleepTest, AClaimIsKeptTakenAgainOrLostAndReleasedOnlyByItsHolder) {
    Elf& elf = elf_at({5, 5});
    Bed& bed = bed_at({6, 5});
    ASSERT_TRUE(elf_start_sleep(&elf));
    auto* task = static_cast<SleepTask*>(get_task(elf.taskid));
    release_bed_sleep_claim(bed.id, entity_id{777});
    EXPECT_EQ(bed.sleeping_elf_id, elf.id);  // another elf's release changes nothing
    release_bed_sleep_claim(bed.id, elf.id);
    EXPECT_EQ(bed.sleeping_elf_id.value, 0u);
    EXPECT_TRUE(sleep_task_ensure_bed_claim(task, &elf));  // freed in between: claimed again
    EXPECT_EQ(bed.sleeping_elf_id, elf.id);
    release_bed_sleep_claim(bed.id, entity_id{});  // 0 frees it whoever holds it
    EXPECT_EQ(bed.sleeping_elf_id.value, 0u);
    bed.state = BLOCK_STATE::BUILDING;
    EXPECT_FALSE(sleep_task_ensure_bed_claim(task, &elf));
    Elf& stranger = elf_at({5, 6});
    bed.state = BLOCK_STATE::NONE;
    EXPECT_FALSE(sleep_task_ensure_bed_claim(task, &stranger));  // not the task's elf
}

}  // namespace
