// The calling thread's pseudo-random generator. Every thread starts from the same fixed state and
// none is reseeded, so a thread's draws depend only on how many it has made: a chunk group's
// sequence depends only on the order in which its animals draw.
//
// Threads: each thread has its own state; nothing is shared.
#pragma once

#include "engine/types.h"

// The next 64-bit output; advances the generator once.
u64 random_next_u64();
// Puts the calling thread's generator back to the start state (tests that replay draws).
void random_reset_thread_state();
