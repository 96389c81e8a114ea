// Loading the persistent state: brings the main thread's tables into line with the database at
// start-up and after the world is cleared, in a fixed order (world clock, start-up caches, players
// from the accounts, home claims, player contracts, stockpiles, tasks), since tasks are restored
// into the task managers of players that must exist first. Chunks, blocks, entities and stacks are
// not loaded here: they come in with each chunk's hydration.
//
// Threads: main thread, with the main connection out of pipeline mode and the generation workers
// stopped.
#pragma once

#include "engine/types.h"
#include "engine/vector_math.h"

// With `reset_first`, every table the load fills (and the sessions, persistence state, chunk
// waiters and pending starter states) is emptied before the first read. False at the first read
// that fails, after its error line; what the earlier reads loaded stays.
bool load_persistent_server_state(bool reset_first);

// A packed 0xRRGGBBAA account colour as the player's colour; the low byte is ignored.
vec3 decode_packed_colour(u32 packed);

// The economy state (days, prices, open day) through the main connection. False stops start-up.
bool server_load_economy_state();
