#include "game/simulation/personal_tasks.h"

#include "game/block/bed.h"
#include "game/entity/elf.h"
#include "game/simulation/player.h"
#include "game/task/eat_task.h"
#include "game/task/sleep_task.h"
#include "game/task/task_manager.h"

EatTask* create_authoritative_eat_task(Player* player, const Elf* elf, item_id food, world_tile tile) {
    if (!player || !player->task_manager || !elf || food.value == 0) return nullptr;
    EatTask task;
    init_task_header(task, player->id, task_id{});
    task.location = tile;
    task.itemid = food;
    task.target_elf_id = elf->id;
    return task_add_root(player->task_manager.get(), std::move(task));
}

SleepTask* create_authoritative_sleep_task(Player* player, const Elf* elf, const Bed* bed) {
    if (!player || !player->task_manager || !elf || !bed) return nullptr;
    SleepTask task;
    init_task_header(task, player->id, task_id{});
    task.location = bed->pos;
    task.bedid = bed->id;
    task.target_elf_id = elf->id;
    return task_add_root(player->task_manager.get(), std::move(task));
}
