#include "targets/server/adapters/persistence/deferred_persistence.h"

#include <deque>
#include <utility>

#include <boost/unordered/unordered_flat_map.hpp>
#include <boost/unordered/unordered_flat_set.hpp>

#include "game/economy/player_contract.h"
#include "game/economy/player_contracts.h"
#include "game/simulation/entity_storage_port.h"
#include "game/world/tilemap.h"
#include "targets/server/database/persistence_port.h"

namespace {

// Entities in the order of their first deferred change, which is the order in which they fall due,
// so a release looks only at the entities it marks. An entry whose entity was written or forgotten
// in between no longer matches the table and is passed over.
struct DeferredEntities {
    boost::unordered_flat_map<entity_id, f64, std::hash<entity_id>> since;
    std::deque<std::pair<entity_id, f64>> order;
};

// Deferred blocks: the checkpoint walks this list from its cursor, so a frame costs what it looks
// at and never what the world holds.
struct DeferredBlocks {
    std::vector<block_id> order;
    boost::unordered_flat_map<block_id, f64, std::hash<block_id>> since;
    std::size_t cursor = 0;
};

DeferredEntities deferred_entities;
DeferredBlocks deferred_blocks;
std::vector<player_contract_id> contract_queue;
boost::unordered_flat_set<player_contract_id, std::hash<player_contract_id>> contract_set;

}  // namespace

void defer_entity_persist(entity_id id, f64 now_s) {
    if (deferred_entities.since.try_emplace(id, now_s).second) deferred_entities.order.emplace_back(id, now_s);
}

void forget_deferred_entity(entity_id id) {
    deferred_entities.since.erase(id);
}

s64 release_deferred_entities(bool force, f64 now_s) {
    DeferredEntities& deferred = deferred_entities;
    s64 marked = 0;
    while (!deferred.order.empty()) {
        const auto [id, since] = deferred.order.front();
        if (!force && now_s - since < deferred_persist_max_wait_s) break;
        deferred.order.pop_front();
        auto found = deferred.since.find(id);
        if (found == deferred.since.end() || found->second != since) continue;
        deferred.since.erase(found);
        if (Entity* entity = get_entity_raw(id)) {
            entity_mark_persist_dirty(entity);
            ++marked;
        }
    }
    return marked;
}

void defer_block_persist(block_id id, f64 now_s) {
    if (deferred_blocks.since.try_emplace(id, now_s).second) deferred_blocks.order.push_back(id);
}

s64 release_deferred_blocks(s64 limit, bool force, f64 now_s) {
    DeferredBlocks& blocks = deferred_blocks;
    s64 marked = 0;
    // Young entries are stepped over, so a frame looks at a bounded number of entries: what it
    // marks, plus a few times that of blocks that changed less than the wait ago.
    const std::size_t budget = force ? blocks.order.size() : static_cast<std::size_t>(limit) * 4;
    std::size_t visited = 0;
    while (visited < budget && !blocks.order.empty() && (force || marked < limit)) {
        if (blocks.cursor >= blocks.order.size()) blocks.cursor = 0;
        ++visited;
        const block_id id = blocks.order[blocks.cursor];
        auto found = blocks.since.find(id);
        if (!force && found != blocks.since.end() && now_s - found->second < deferred_persist_max_wait_s) {
            ++blocks.cursor;
            continue;
        }
        blocks.since.erase(id);
        blocks.order[blocks.cursor] = blocks.order.back();
        blocks.order.pop_back();
        if (Block* block = get_block_raw(id)) {
            block_mark_persist_dirty(block);
            ++marked;
        }
    }
    return marked;
}

s64 deferred_block_cursor() {
    return static_cast<s64>(deferred_blocks.cursor);
}

s64 deferred_block_total() {
    return static_cast<s64>(deferred_blocks.order.size());
}

void queue_player_contract_persist(player_contract_id id) {
    if (id.value != 0 && contract_set.insert(id).second) contract_queue.push_back(id);
}

std::vector<player_contract_id> take_player_contract_persists() {
    std::vector<player_contract_id> ordered;
    boost::unordered_flat_set<player_contract_id, std::hash<player_contract_id>> placed;
    // A superseded contract goes before the one that replaces it, whatever order the journal gave.
    // Chains are short (a contract supersedes one other), so a walk up each chain suffices.
    for (player_contract_id id : contract_queue) {
        std::vector<player_contract_id> chain;
        player_contract_id at = id;
        while (at.value != 0 && contract_set.contains(at) && !placed.contains(at)) {
            chain.push_back(at);
            placed.insert(at);
            const PlayerContract* contract = get_player_contract(at);
            at = contract != nullptr ? contract->supersedes_contract_id : player_contract_id{};
        }
        ordered.insert(ordered.end(), chain.rbegin(), chain.rend());
    }
    contract_queue.clear();
    contract_set.clear();
    return ordered;
}

s64 deferred_persistence_count() {
    return static_cast<s64>(deferred_entities.since.size() + deferred_blocks.order.size() + contract_queue.size());
}

void reset_deferred_persistence() {
    deferred_entities = {};
    deferred_blocks = {};
    contract_queue.clear();
    contract_set.clear();
}
