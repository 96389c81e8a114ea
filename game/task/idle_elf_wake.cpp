#include "game/task/idle_elf_wake.h"

#include <algorithm>
#include <vector>

#include <boost/unordered/unordered_flat_map.hpp>
#include <boost/unordered/unordered_flat_set.hpp>

#include "game/entity/elf.h"
#include "game/entity/entity_storage.h"
#include "game/simulation/player.h"
#include "game/simulation/players_table.h"
#include "game/simulation/task_storage_port.h"
#include "game/task/buildsite_haul_task.h"
#include "game/task/craft_haul_task.h"
#include "game/task/task.h"
#include "game/task/task_manager.h"
#include "game/task/task_seeking.h"
#include "game/world/tilemap.h"

namespace {

// An idle, unassigned elf worker that is alive; a dying or destroyed one is never woken.
bool wakeable(const Elf& elf) {
    const bool alive =
        elf.health >= 1 && (to_underlying(elf.lifecycle_state) & to_underlying(ENTITY_STATE::DESTROYED)) == 0;
    return alive && !elf.assigned && elf.state == ELF_STATE::IDLE;
}

// Where each owner's elf workers are stored, in the order of the active groups and of their
// storages: the order a walk over every worker meets them. Kept while no entity storage changed
// and the active groups are the same, so that a command making one player's tasks wakes its
// workers without a walk over every worker of the world.
struct OwnedElfPlace {
    u32 group = 0;  // index in `groups`
    BucketSlot slot{};
};
struct OwnedElfPlaces {
    u64 generation = 0;
    std::vector<ChunkGroup*> groups;
    boost::unordered_flat_map<player_id, std::vector<OwnedElfPlace>, std::hash<player_id>> by_owner;
};

// The places, listed again when they may no longer be true. Main thread, or a group thread under
// the world mutex, like every caller of the wake-ups.
const OwnedElfPlaces& owned_elf_places() {
    static OwnedElfPlaces places;
    const u64 generation = entity_storage_generation();
    if (places.generation == generation && places.groups == tilemap.active_groups) return places;
    places.generation = generation;
    places.groups = tilemap.active_groups;
    for (auto& [owner, list] : places.by_owner) list.clear();
    for (u32 g = 0; g < places.groups.size(); ++g) {
        const ChunkGroup* group = places.groups[g];
        if (!group || !group->entities) continue;
        stored_elves(*group->entities).for_each([&](const Elf& elf, BucketSlot slot) {
            places.by_owner[elf.owner_id].push_back({g, slot});
        });
    }
    boost::unordered::erase_if(places.by_owner, [](const auto& entry) { return entry.second.empty(); });
    return places;
}

// Lifts the haul's task-wide delay. A delay already lifted is left alone: nothing about the haul
// changed, so no memo needs to look at its tree again.
void lift_delay(Task& haul) {
    if (haul.next_assignment_attempt_time == 0.0) return;
    haul.next_assignment_attempt_time = 0.0;
    note_task_offer_change(&haul);
}

// The storage's QUEUED hauls still looking for goods of this kind.
void waiting_hauls(TaskStorage& storage, ITEM_TYPE kind, std::vector<Task*>& out) {
    if (kind == ITEM_TYPE::LOG) {
        kind_array<BuildsiteHaulTask>(storage).for_each([&](BuildsiteHaulTask& haul, BucketSlot) {
            if (haul.state == TASK_STATE::QUEUED && !haul.has_found_item) out.push_back(&haul);
        });
    }
    kind_array<CraftHaulTask>(storage).for_each([&](CraftHaulTask& haul, BucketSlot) {
        if (haul.state == TASK_STATE::QUEUED && haul.item_type == kind && !haul.has_found_item) out.push_back(&haul);
    });
}

}  // namespace

void notify_idle_elf_of_new_task(Player* player) {
    if (!player) return;
    // Each seek may change the queue the next one sees, and a seek never adds or removes elf
    // workers, so the list of the player's workers stays true.
    const OwnedElfPlaces& places = owned_elf_places();
    const auto mine = places.by_owner.find(player->id);
    if (mine == places.by_owner.end()) return;
    // Taken out first, so that nothing a seek reaches could list the places again under the walk.
    thread_local std::vector<Elf*> workers;
    workers.clear();
    for (const OwnedElfPlace& place : mine->second) {
        if (Elf* elf = stored_elves(*places.groups[place.group]->entities).get(place.slot)) workers.push_back(elf);
    }
    for (Elf* elf : workers) {
        if (elf->owner_id == player->id && wakeable(*elf)) elf_seek_task(elf);
    }
}

void notify_idle_elves_of_every_player() {
    // One walk lists the idle elf workers by owner, each owner's in walk order. A seek only ever
    // assigns its own elf worker, so no seek changes which of the others are idle, and seeking the
    // listed workers player by player is what a walk for each player in turn would do.
    thread_local std::vector<Elf*> idle;
    idle.clear();
    for (ChunkGroup* group : tilemap.active_groups) {
        if (!group || !group->entities) continue;
        stored_elves(*group->entities).for_each([](Elf& elf, BucketSlot) {
            if (wakeable(elf)) idle.push_back(&elf);
        });
    }
    if (idle.empty()) return;
    std::ranges::stable_sort(idle, {}, [](const Elf* elf) { return elf->owner_id.value; });
    for_each_player([](Player& player) {
        auto mine =
            std::ranges::equal_range(idle, player.id.value, {}, [](const Elf* elf) { return elf->owner_id.value; });
        for (Elf* elf : mine) {
            if (wakeable(*elf)) elf_seek_task(elf);
        }
    });
}

void notify_idle_korbu_of_available_item(ITEM_TYPE kind) {
    for_each_player([kind](Player& player) {
        if (!player.task_manager || !player.task_manager->tasks) return;
        // A haul is some root's next subtask only in its own tree, which lives in the storage of the
        // manager whose queue holds its root, so the player's own waiting hauls are looked at instead
        // of every root of its queue or every player's hauls. They are gathered afresh for each
        // player: the seeks the last one woke may have taken some.
        thread_local std::vector<Task*> waiting;
        thread_local boost::unordered_flat_set<task_id, std::hash<task_id>> queued;
        waiting.clear();
        waiting_hauls(*player.task_manager->tasks, kind, waiting);
        const std::vector<task_id>& queue = player.task_manager->taskqueue;
        bool queue_read = false;
        bool woken = false;
        for (Task* haul : waiting) {
            // Once the player is to be woken, a haul with no delay to lift needs no look: what the
            // logs cost then follows the delays they lift, not every haul that waits.
            if (woken && haul->next_assignment_attempt_time == 0.0) continue;
            if (!queue_read) {
                queued.clear();
                queued.insert(queue.begin(), queue.end());
                queue_read = true;
            }
            const task_id root = task_offer_root(haul);
            if (!queued.contains(root) || get_next_subtask(root) != haul) continue;
            lift_delay(*haul);
            woken = true;
        }
        if (woken) notify_idle_elf_of_new_task(&player);
    });
}
