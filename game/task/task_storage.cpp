#include "game/task/task_storage.h"

bool task_storage_add(TaskStorage& storage, BuildTask record) {
    kind_storage_add(storage, std::move(record));
    return true;
}

bool task_storage_add(TaskStorage& storage, BuildsiteHaulTask record) {
    kind_storage_add(storage, std::move(record));
    return true;
}

bool task_storage_add(TaskStorage& storage, CraftHaulTask record) {
    kind_storage_add(storage, std::move(record));
    return true;
}

bool task_storage_add(TaskStorage& storage, CraftTask record) {
    kind_storage_add(storage, std::move(record));
    return true;
}

bool task_storage_add(TaskStorage& storage, ExchangeDepositTask record) {
    kind_storage_add(storage, std::move(record));
    return true;
}

bool task_storage_add(TaskStorage& storage, ExchangeWithdrawTask record) {
    kind_storage_add(storage, std::move(record));
    return true;
}

bool task_storage_add(TaskStorage& storage, GatherTask record) {
    kind_storage_add(storage, std::move(record));
    return true;
}

bool task_storage_add(TaskStorage& storage, HuntTask record) {
    kind_storage_add(storage, std::move(record));
    return true;
}

bool task_storage_add(TaskStorage& storage, ReapTask record) {
    kind_storage_add(storage, std::move(record));
    return true;
}

bool task_storage_add(TaskStorage& storage, SowTask record) {
    kind_storage_add(storage, std::move(record));
    return true;
}

bool task_storage_add(TaskStorage& storage, StockpileHaulTask record) {
    kind_storage_add(storage, std::move(record));
    return true;
}

bool task_storage_add(TaskStorage& storage, WalkTask record) {
    kind_storage_add(storage, std::move(record));
    return true;
}

bool task_storage_add(TaskStorage& storage, WoodCutTask record) {
    kind_storage_add(storage, std::move(record));
    return true;
}

bool task_storage_add(TaskStorage& storage, MineOreTask record) {
    kind_storage_add(storage, std::move(record));
    return true;
}

bool task_storage_add(TaskStorage& storage, EatTask record) {
    kind_storage_add(storage, std::move(record));
    return true;
}

bool task_storage_add(TaskStorage& storage, SleepTask record) {
    kind_storage_add(storage, std::move(record));
    return true;
}

bool remove_task_from_storage(TaskStorage& storage, task_id id) {
    return kind_storage_remove(storage, id);
}

void reset_task_storage(TaskStorage& storage) {
    kind_storage_reset(storage);
}

Task* find_task_in_storage_by_id(TaskStorage& storage, task_id id) {
    return kind_storage_find(storage, id);
}

const Task* find_task_in_storage_by_id(const TaskStorage& storage, task_id id) {
    return kind_storage_find(storage, id);
}
