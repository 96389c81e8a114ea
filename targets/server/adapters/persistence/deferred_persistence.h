// Deferred persistence: the changes that may wait. An entity or a block whose only change advanced
// a running value (position, hunger, timers, growth, build, craft or felling progress) stays out of
// the dirty queues for up to 10 s, so that an idle world writes a few rows a second instead of one
// per animal per frame; the blocks leave through the checkpoint, a bounded number a frame. And the
// contracts touched this frame, written by the flush in the order their supersessions need.
//
// Threads: main thread only.
//
// What must stay true: a deferred object is written at the latest 10 s after its first deferred
// change, or at once when a change that may not wait arrives; each id is held at most once.
#pragma once

#include <vector>

#include "engine/types.h"
#include "game/object/ids.h"

inline constexpr f64 deferred_persist_max_wait_s = 10.0;
inline constexpr s64 generated_block_checkpoint_per_frame = 64;

void defer_entity_persist(entity_id id, f64 now_s);
void forget_deferred_entity(entity_id id);
// Marks dirty every deferred entity that has waited `deferred_persist_max_wait_s` (all with
// `force`); returns the number marked.
s64 release_deferred_entities(bool force, f64 now_s);

void defer_block_persist(block_id id, f64 now_s);
// Marks dirty at most `limit` deferred blocks that have waited long enough, from the cursor (all
// with `force`); returns the number marked.
s64 release_deferred_blocks(s64 limit, bool force, f64 now_s);
s64 deferred_block_cursor();
s64 deferred_block_total();

void queue_player_contract_persist(player_contract_id id);
// The contracts queued since the last take, each before any queued contract that supersedes it.
std::vector<player_contract_id> take_player_contract_persists();

s64 deferred_persistence_count();
void reset_deferred_persistence();
