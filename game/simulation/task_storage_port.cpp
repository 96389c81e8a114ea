#include "game/simulation/task_storage_port.h"

#include "game/simulation/player.h"
#include "game/simulation/players_table.h"
#include "game/task/task_manager.h"
#include "game/task/task_storage.h"

Task* get_task(task_id id) {
    Task* found = nullptr;
    const std::size_t count = static_cast<std::size_t>(player_count());
    for (std::size_t i = 0; i < count && found == nullptr; ++i) {
        Player* player = player_at(i);
        if (!player->task_manager || !player->task_manager->tasks) continue;
        found = find_task_in_storage_by_id(*player->task_manager->tasks, id);
    }
    return found;
}
