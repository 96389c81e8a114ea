// What the colony-scale benchmarks build their worlds from, placed straight into the world without
// the spawn paths. Main thread, before a benchmark's timed loop, with the world's groups waiting.
#pragma once

#include "engine/vector_math.h"
#include "game/object/ids.h"

struct IdCounters;

// A healthy elf worker of `owner` standing on the centre of `tile`, in the group of its chunk.
entity_id add_bench_elf(IdCounters& ids, world_tile tile, player_id owner);
