#include "game/entity/elf_sleep.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "engine/assert.h"
#include "game/block/bed.h"
#include "game/block/block_lookups.h"
#include "game/block/block_storage.h"
#include "game/entity/elf.h"
#include "game/navigation/interaction_path.h"
#include "game/simulation/committed_change_journal.h"
#include "game/simulation/entity_storage_port.h"
#include "game/simulation/personal_tasks.h"
#include "game/simulation/players_table.h"
#include "game/simulation/task_storage_port.h"
#include "game/task/sleep_task.h"
#include "game/task/task_assignment.h"
#include "game/world/tile_geometry.h"
#include "game/world/tilemap.h"

namespace {

bool has_block_state(const Block& block, BLOCK_STATE flag) {
    return (to_underlying(block.state) & to_underlying(flag)) != 0;
}

bool bed_is_standing(const Bed& bed) {
    return !has_block_state(bed, BLOCK_STATE::DESTROYED) && !has_block_state(bed, BLOCK_STATE::BUILDING);
}

// The tests before the path search, in their order; a stale claim is cleared on the way.
bool bed_may_serve(Bed& bed, const Elf& elf) {
    if (bed.owner_id != elf.owner_id || !bed_is_standing(bed)) return false;
    if (sleep_bed_claim_is_live(&bed) || !sleep_bed_has_access_tile(&bed)) return false;
    return get_chunk_group(bed.pos) != nullptr;
}

struct BedCandidate {
    Bed* bed = nullptr;
    f32 distance = 0;
};

// The beds of every READY chunk that pass the tests before the path search. The chunks holding the
// owner's beds are found from the storages that hold any, each checked to be its chunk's; when one
// is not, only the walk over every chunk is sure to see what that walk sees, and it is taken. The
// other players' beds fail the first test, and so have nothing to clear on the way.
void collect_bed_candidates(const Elf& elf, std::vector<BedCandidate>& out) {
    auto visit = [&](Chunk& chunk) {
        if (chunk.generation_state != ChunkGenerationState::READY || !chunk.blocks) return;
        stored_beds(*chunk.blocks).for_each([&](Bed& bed, BucketSlot) {
            if (!bed_may_serve(bed, elf)) return;
            const f32 d = distance(elf.p, tile_to_world(bed.pos));
            // A distance that is no number sorts last rather than breaking the order.
            out.push_back({&bed, std::isnan(d) ? std::numeric_limits<f32>::infinity() : d});
        });
    };
    thread_local std::vector<BlockStorage*> storages;
    thread_local std::vector<Chunk*> chunks;
    collect_storages_with_beds_of(elf.owner_id, storages);
    chunks.clear();
    for (BlockStorage* storage : storages) {
        const Bed* first = nullptr;
        stored_beds(*storage).walk_until([&](Bed& bed, auto) {
            first = &bed;
            return true;
        });
        Chunk* chunk = first != nullptr ? get_chunk(chunk_key_of_tile(first->pos, 0)) : nullptr;
        if (chunk == nullptr || chunk->blocks.get() != storage) {
            for (const std::unique_ptr<Chunk>& any : tilemap.chunks) {
                if (any) visit(*any);
            }
            return;
        }
        chunks.push_back(chunk);
    }
    for (Chunk* chunk : chunks) visit(*chunk);
}

}  // namespace

bool sleep_bed_has_access_tile(const Bed* bed) {
    if (!bed) return false;
    const world_tile p = bed->pos;
    const world_tile sides[] = {{p.x + 1, p.y}, {p.x - 1, p.y}, {p.x, p.y + 1}, {p.x, p.y - 1}};
    for (const world_tile side : sides) {
        if (is_traversable(side)) return true;
    }
    return false;
}

bool sleep_bed_claim_is_live(Bed* bed) {
    if (!bed || bed->sleeping_elf_id.value == 0) return false;
    const Elf* elf = get_elf(bed->sleeping_elf_id);
    const Task* task = elf && elf->taskid.value != 0 ? get_task(elf->taskid) : nullptr;
    if (task && task->task_type == TASK_TYPE::SLEEPTASK) {
        const auto& sleep = static_cast<const SleepTask&>(*task);
        if (sleep.bedid == bed->id && sleep.target_elf_id == elf->id) return true;
    }
    bed->sleeping_elf_id = entity_id{};
    return false;
}

Bed* find_available_sleep_bed(const Elf* elf) {
    if (!elf) return nullptr;
    // The nearest bed (the smaller id among equals) that a path reaches. The path searches, the dear
    // part, run nearest first and stop at the first that succeeds: the bed a search of every
    // candidate would choose. The beds passed over are every one's own business: their tests, and
    // the stale claims cleared on the way, are the same whichever order they are met in.
    thread_local std::vector<BedCandidate> candidates;
    candidates.clear();
    collect_bed_candidates(*elf, candidates);
    std::sort(candidates.begin(), candidates.end(), [](const BedCandidate& a, const BedCandidate& b) {
        if (a.distance != b.distance) return a.distance < b.distance;
        return a.bed->id.value < b.bed->id.value;
    });
    const world_tile from = world_to_tile(elf->p);
    for (const BedCandidate& candidate : candidates) {
        const ChunkGroup* group = get_chunk_group(candidate.bed->pos);
        if (find_interaction_path(from, candidate.bed->pos, group->id, true).ok) return candidate.bed;
    }
    return nullptr;
}

bool elf_start_sleep(Elf* elf) {
    if (!elf || elf->owner_id.value == 0 || elf->taskid.value != 0) return false;
    Player* player = get_player(elf->owner_id);
    if (!player) return false;
    Bed* bed = find_available_sleep_bed(elf);
    if (!bed) return false;
    const block_id bed_id = bed->id;
    bed->sleeping_elf_id = elf->id;
    SleepTask* task = create_authoritative_sleep_task(player, elf, bed);
    if (!task) {
        release_bed_sleep_claim(bed_id, elf->id);
        return false;
    }
    const task_id id = task->id;
    const bool published = record_task_tree_committed_change(id, CommittedWorldOperation::CREATE, 1);
    const bool assigned = task_assign(task, elf);
    if (!assigned) release_bed_sleep_claim(bed_id, elf->id);
    ASSERT(published && assigned, "SleepTask publication failed task=% elf=%", id.value, elf->id.value);
    return published && assigned;
}

bool sleep_task_ensure_bed_claim(SleepTask* task, Elf* elf) {
    if (!task || !elf || task->target_elf_id != elf->id) return false;
    Bed* bed = get_bed_globally_raw(task->bedid);
    if (!bed || !bed_is_standing(*bed) || bed->owner_id != elf->owner_id) return false;
    if (bed->sleeping_elf_id == elf->id) return true;
    if (sleep_bed_claim_is_live(bed)) return false;
    bed->sleeping_elf_id = elf->id;
    return true;
}

void release_bed_sleep_claim(block_id bed_id, entity_id elf) {
    Bed* bed = get_bed_globally_raw(bed_id);
    if (bed && (elf.value == 0 || bed->sleeping_elf_id == elf)) bed->sleeping_elf_id = entity_id{};
}
