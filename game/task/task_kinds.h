// The task kinds in TASK_TYPE order. Include only where the whole family is walked (the kind maps,
// the template registry): it brings the runtime type information.
#pragma once

#include "game/object/kind_list.h"
#include "game/task/build_task.h"
#include "game/task/buildsite_haul_task.h"
#include "game/task/craft_haul_task.h"
#include "game/task/craft_task.h"
#include "game/task/eat_task.h"
#include "game/task/exchange_deposit_task.h"
#include "game/task/exchange_withdraw_task.h"
#include "game/task/gather_task.h"
#include "game/task/hunt_task.h"
#include "game/task/mine_ore_task.h"
#include "game/task/reap_task.h"
#include "game/task/sleep_task.h"
#include "game/task/sow_task.h"
#include "game/task/stockpile_haul_task.h"
#include "game/task/walk_task.h"
#include "game/task/woodcut_task.h"

using TaskKinds = KindList<BuildTask, BuildsiteHaulTask, CraftHaulTask, CraftTask, ExchangeDepositTask,
                           ExchangeWithdrawTask, GatherTask, HuntTask, ReapTask, SowTask, StockpileHaulTask, WalkTask,
                           WoodCutTask, MineOreTask, EatTask, SleepTask>;
static_assert(TaskKinds::count == TASK_TYPE_COUNT);
