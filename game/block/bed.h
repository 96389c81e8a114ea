// Bed: a block an elf worker sleeps in. Its claim lives only in memory: neither sent to clients
// nor written to JSON. Touched by the thread that owns its chunk.
#pragma once

#include "game/block/block.h"

struct Bed : Block {
    entity_id sleeping_elf_id{};  // the elf worker holding the bed, 0 when free

    constexpr Bed() : Block(BLOCK_TYPE::BED) {}
};
constexpr auto describe(Tag<Bed>) {
    return record("Bed", base<Block>("block"),
                  member("sleeping_elf_id", &Bed::sleeping_elf_id, NoNetworking, JsonIgnore));
}
