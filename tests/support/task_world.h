// A task world for one test: the item world with players that have task managers and a timetable
// that says WORK in every hour, helpers that make task records and read back what was journalled,
// and a teardown that empties the players table and the host again.
#pragma once

#include <optional>
#include <vector>

#include "game/simulation/committed_change_journal.h"
#include "game/simulation/player.h"
#include "game/task/task_kinds.h"
#include "support/item_world.h"

struct TaskWorldFixture : ItemWorldFixture {
    void SetUp() override;
    void TearDown() override;

    // A player with an initialised task manager and a timetable of WORK all day.
    Player& add_worker_player(player_id id);
    TaskManager& manager_of(player_id id);

    // A record of the kind from its defaults with a fresh header for the owner (parent 0) at the tile.
    template <class K>
    K make_task(player_id owner, world_tile location) {
        K record;
        init_task_header(record, owner, task_id{});
        record.location = location;
        return record;
    }

    // A stack lying on the ground at the tile (its chunk loaded first).
    item_id spawn_stack(world_tile tile, ITEM_TYPE kind, s64 count, player_id owner = player_id{});
    // Moves the stack into the elf's slots, as a pick-up does.
    void give(const Elf& elf, item_id stack);

    // Every change journalled since the last call (the group journals and the host's, merged as a
    // frame's commit merges them); they are gone from the journals afterwards.
    std::vector<CommittedWorldChange> take_changes();
    // The merged change of that object among `changes`, if any.
    static std::optional<CommittedWorldChange> change_of(const std::vector<CommittedWorldChange>& changes,
                                                         CommittedWorldObjectKind kind, u64 id);
};
