#include "targets/server/adapters/replication/replication_tracking.h"

#include <boost/unordered/unordered_flat_map.hpp>

namespace {

boost::unordered_flat_map<entity_id, chunk_key, std::hash<entity_id>> entity_chunks;
boost::unordered_flat_map<item_id, chunk_key, std::hash<item_id>> stack_chunks;

template <class Map, class Id>
std::optional<chunk_key> find_in(const Map& map, Id id) {
    auto found = map.find(id);
    if (found == map.end()) return std::nullopt;
    return found->second;
}

}  // namespace

std::optional<chunk_key> replicated_entity_chunk(entity_id id) {
    return find_in(entity_chunks, id);
}

std::optional<chunk_key> replicated_stack_chunk(item_id id) {
    return find_in(stack_chunks, id);
}

void note_replicated_entity_chunk(entity_id id, chunk_key key) {
    entity_chunks[id] = key;
}

void note_replicated_stack_chunk(item_id id, chunk_key key) {
    stack_chunks[id] = key;
}

void forget_replicated_entity(entity_id id) {
    entity_chunks.erase(id);
}

void forget_replicated_stack(item_id id) {
    stack_chunks.erase(id);
}

void reset_replication_tracking() {
    entity_chunks.clear();
    stack_chunks.clear();
}
