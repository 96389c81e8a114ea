#include "game/behaviour/hunt_targets.h"

#include <boost/unordered/unordered_flat_map.hpp>

#include "game/entity/entity.h"
#include "game/simulation/entity_storage_port.h"
#include "game/simulation/player.h"
#include "game/simulation/players_table.h"
#include "game/task/task_storage.h"
#include "game/world/tilemap.h"

namespace {

boost::unordered_flat_map<entity_id, HuntTargetCopy, std::hash<entity_id>> copies;

void copy_target(const HuntTask& hunt) {
    if (!task_is_active(&hunt) || hunt.target.value == 0) return;
    const Entity* animal = get_entity(hunt.target);
    const auto group = tilemap.entity_groups.find(hunt.target);
    if (animal == nullptr || group == tilemap.entity_groups.end()) return;
    copies[hunt.target] = {animal->p, entity_is_huntable(animal), group->second};
}

}  // namespace

void snapshot_hunt_targets() {
    copies.clear();
    for_each_player([](Player& player) {
        if (!player.task_manager || !player.task_manager->tasks) return;
        kind_array<HuntTask>(*player.task_manager->tasks).for_each([](const HuntTask& hunt, BucketSlot) {
            copy_target(hunt);
        });
    });
}

const HuntTargetCopy* find_hunt_target_copy(entity_id animal) {
    const auto found = copies.find(animal);
    return found == copies.end() ? nullptr : &found->second;
}

void reset_hunt_targets() {
    copies.clear();
}
