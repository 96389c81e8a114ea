// IronOre: an ore deposit mined by elf workers; once worked out it turns into iron ore for the
// player who mined it. Touched by the thread that owns its chunk.
#pragma once

#include "game/block/block.h"

struct IronOre : Block {
    s64 material = 4;                  // iron ore it yields when worked out
    player_id economic_producer_id{};  // the player credited with its output, 0 until worked out

    constexpr IronOre() : Block(BLOCK_TYPE::IRONORE) { health = 100; }
};
constexpr auto describe(Tag<IronOre>) {
    return record("IronOre", base<Block>("block"), member("material", &IronOre::material),
                  member("economic_producer_id", &IronOre::economic_producer_id, NoNetworking));
}
