// Where each entity and item stack was last shown to clients: the chunk of the last message that
// carried it. When an object crosses into another chunk, the subscribers of the chunk it left get
// that update too, so no client keeps a ghost of it. Main thread only.
#pragma once

#include <optional>

#include "engine/vector_math.h"
#include "game/object/ids.h"

std::optional<chunk_key> replicated_entity_chunk(entity_id id);
std::optional<chunk_key> replicated_stack_chunk(item_id id);
void note_replicated_entity_chunk(entity_id id, chunk_key key);
void note_replicated_stack_chunk(item_id id, chunk_key key);
void forget_replicated_entity(entity_id id);
void forget_replicated_stack(item_id id);
void reset_replication_tracking();
