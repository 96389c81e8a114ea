// The work leaves that wear a deposit down: woodcut and mine. Each tick takes a damage point or
// more from the tree or ore; the block turns into items at its own next update.
#include <limits>

#include "engine/log.h"
#include "game/behaviour/behaviour_leaves.h"
#include "game/block/block_lookups.h"
#include "game/block/block_update.h"
#include "game/block/iron_ore.h"
#include "game/block/tree.h"
#include "game/entity/elf.h"
#include "game/entity/elf_queries.h"
#include "game/simulation/committed_change_journal.h"
#include "game/simulation/player.h"
#include "game/simulation/players_table.h"
#include "game/task/task_kinds.h"
#include "game/task/task_storage.h"

namespace {

// The logged context of a woodcut that lost its tree: every task of the worker's owner.
void dump_owner_tasks(const Elf& elf) {
    const Player* player = get_player(elf.owner_id);
    if (player == nullptr || !player->task_manager || !player->task_manager->tasks) return;
    kind_storage_for_each(*player->task_manager->tasks, [](const Task& task) {
        log_info(TASKS | Log_Flags::VERBOSE_ONLY, "woodcut failed context task id=% type=% state=% owner=% location=%",
                 task.id, task.task_type, task.state, task.owner_id, task.location);
    });
}

// One tick's damage: the ability times the tool's multiplier, truncated, at least 1. Both come from
// data files and stored rows, so a product beyond the s32 range (or not a number) saturates instead
// of being converted.
s32 tick_damage(s32 ability, f32 multiplier) {
    constexpr f32 beyond_s32 = 2147483648.0f;  // 2^31, exact in f32
    const f32 product = static_cast<f32>(ability) * multiplier;
    if (!(product >= 1.0f)) return 1;
    if (product >= beyond_s32) return std::numeric_limits<s32>::max();
    return static_cast<s32>(product);
}

// Wear a tree or an ore deposit down by one tick's damage; SUCCESS once it is worked out. A blow
// takes at most the health left, so the subtraction cannot overflow whatever the health was.
template <class Deposit>
BehaviourReturnType wear_down(Elf& elf, Deposit& deposit, const Task& task, s32 ability) {
    const f32 multiplier = equipped_tool_work_rate_multiplier(&elf, task.tool.action, task.tool.minimum_power);
    const s32 damage = tick_damage(ability, multiplier);
    if (damage < deposit.health) {
        deposit.health -= damage;
        record_block_committed_change(&deposit, CommittedWorldOperation::UPDATE);
        return BehaviourReturnType::RUNNING;
    }
    deposit.health = 0;
    deposit.economic_producer_id = task.owner_id;
    record_block_committed_change(&deposit, CommittedWorldOperation::UPDATE);
    // Only listed blocks are updated, and a standing deposit is not listed: without this it would
    // never turn into its items. The blocks update after the entities, so normally in this step.
    schedule_block_update(deposit);
    return BehaviourReturnType::SUCCESS;
}

}  // namespace

BehaviourReturnType update_woodcut_node(Elf& elf, Task* task) {
    WoodCutTask* cut = task_of_kind<WoodCutTask>(task, TASK_TYPE::WOODCUTTASK);
    if (cut == nullptr) return BehaviourReturnType::FAILURE;
    Tree* tree = get_tree_from_chunk(cut->location, cut->treeid);
    if (tree == nullptr) {
        log_warning(TASKS, "woodcut failed: missing tree task=% tree=% location=% elf=%", cut->id, cut->treeid,
                    cut->location, elf.id);
        dump_owner_tasks(elf);
        return BehaviourReturnType::FAILURE;
    }
    elf.state = ELF_STATE::WOODCUTTING;
    return wear_down(elf, *tree, *cut, elf.abilities.woodcutting);
}

BehaviourReturnType update_mineore_node(Elf& elf, Task* task) {
    MineOreTask* mine = task_of_kind<MineOreTask>(task, TASK_TYPE::MINEORETASK);
    if (mine == nullptr) return BehaviourReturnType::FAILURE;
    IronOre* ore = get_ironore_from_chunk(mine->location, mine->oreid);
    if (ore == nullptr) {
        log_warning(TASKS, "mine failed: missing ore task=% ore=% location=% elf=%", mine->id, mine->oreid,
                    mine->location, elf.id);
        return BehaviourReturnType::FAILURE;
    }
    elf.state = ELF_STATE::MINING;
    return wear_down(elf, *ore, *mine, elf.abilities.mining);
}
