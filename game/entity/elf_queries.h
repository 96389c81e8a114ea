// Elf queries: the small questions other pieces ask about elf workers: a new elf's name, the tool
// it holds and that tool's work rate, whether it carries goods, and the elf nearest a tile.
//
// Threads: the tool and cargo queries run on the elf's chunk-group thread inside the window and on
// the main thread; generate_elf_name and get_closest_elf on the main thread.
#pragma once

#include <string>

#include "engine/types.h"
#include "engine/vector_math.h"

struct Elf;
struct ItemStack;
enum class TOOL_ACTION : u8;

inline constexpr std::size_t elf_name_count = 27;

// One of the 27 names, chosen by the calling thread's random generator.
std::string generate_elf_name();
// The name for a random value: index value modulo 27.
std::string elf_name_for_random(u64 value);
// The live tool stack the elf holds itself; with an action other than NONE it must also offer that
// action at least at `minimum_power`. Null otherwise.
ItemStack* equipped_tool(const Elf* elf, TOOL_ACTION action, s32 minimum_power);
// The equipped tool's multiplier for the action (at least 1), or 1 without a fitting tool.
f32 equipped_tool_work_rate_multiplier(const Elf* elf, TOOL_ACTION action, s32 minimum_power);
// Whether the elf holds a live stack other than its equipped tool.
bool elf_has_cargo(const Elf* elf);
// The elf of the tile's chunk group nearest the tile's corner, whatever its lifecycle state (the
// first met in storage order on a tie); null when the tile has no group or the group no elf.
Elf* get_closest_elf(world_tile tile);
