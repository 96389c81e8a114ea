// BuildsiteHaulTask: bring one log to the build site of `blockid`; a child of a BuildTask, put
// back to QUEUED until the block needs no more logs.
// Held in its owner's task manager like every task (see task.h).
#pragma once

#include "game/task/task.h"

struct BuildsiteHaulTask : Task {
    HAUL_STATE haul_state = HAUL_STATE::START;
    bool has_found_item = false;
    item_id itemid{};  // the stack reserved or carried for the site
    block_id blockid{};

    constexpr BuildsiteHaulTask() : Task(TASK_TYPE::BUILDSITEHAULTASK) {}
};
constexpr auto describe(Tag<BuildsiteHaulTask>) {
    return record(
        "BuildsiteHaulTask", base<Task>("task"), member("haul_state", &BuildsiteHaulTask::haul_state, JsonIgnore),
        member("has_found_item", &BuildsiteHaulTask::has_found_item, JsonIgnore),
        member("itemid", &BuildsiteHaulTask::itemid, JsonIgnore), member("blockid", &BuildsiteHaulTask::blockid));
}
