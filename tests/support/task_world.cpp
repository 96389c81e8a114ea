#include "support/task_world.h"

#include "game/item/item_move.h"
#include "game/item/item_spawn.h"
#include "game/simulation/host_lifecycle.h"
#include "game/simulation/players_table.h"
#include "game/task/task_manager.h"
#include "game/world/tile_geometry.h"

namespace {

std::vector<CommittedWorldChange>* taken = nullptr;

void take(const CommittedChangeJournal& journal) {
    if (taken != nullptr) taken->insert(taken->end(), journal.changes.begin(), journal.changes.end());
}

}  // namespace

void TaskWorldFixture::SetUp() {
    ItemWorldFixture::SetUp();
    set_committed_change_consumer(&take);
}

void TaskWorldFixture::TearDown() {
    set_committed_change_consumer(nullptr);
    reset_authoritative_host();
    deinit_authoritative_players();
    ItemWorldFixture::TearDown();
}

Player& TaskWorldFixture::add_worker_player(player_id id) {
    Player player = player_defaults();
    player.id = id;
    player.timetable.schema_version = player_timetable_schema_version;
    player.timetable.slots.fill(ELF_TIMETABLE_ACTIVITY::WORK);
    player.task_manager = std::make_unique<TaskManager>();
    init_task_manager(*player.task_manager);
    Player* stored = ::add_player(std::move(player));
    EXPECT_NE(stored, nullptr);
    return *stored;
}

TaskManager& TaskWorldFixture::manager_of(player_id id) {
    Player* player = get_player(id);
    EXPECT_TRUE(player != nullptr && player->task_manager);
    return *player->task_manager;
}

item_id TaskWorldFixture::spawn_stack(world_tile tile, ITEM_TYPE kind, s64 count, player_id owner) {
    group_of(chunk_key_of_tile(tile));
    const ItemSpawnResult result = spawn_item_in_world(kind, tile, count, owner);
    EXPECT_TRUE(result.ok);
    return result.id;
}

void TaskWorldFixture::give(const Elf& elf, item_id stack) {
    EXPECT_TRUE(transfer_item_between_owners(stack, entity_item_owner(elf.id), std::nullopt));
}

std::vector<CommittedWorldChange> TaskWorldFixture::take_changes() {
    std::vector<CommittedWorldChange> changes;
    taken = &changes;
    commit_authoritative_world_changes();
    taken = nullptr;
    return changes;
}

std::optional<CommittedWorldChange> TaskWorldFixture::change_of(const std::vector<CommittedWorldChange>& changes,
                                                                CommittedWorldObjectKind kind, u64 id) {
    for (const CommittedWorldChange& change : changes) {
        if (change.kind == kind && change.id == id) return change;
    }
    return std::nullopt;
}
