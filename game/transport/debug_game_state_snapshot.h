// DebugGameStateSnapshot: the answer to a debug query, a fixed-size picture of a tile rectangle (the
// wheat fields and exchanges in it, the elf workers standing in it) and of one owner's item stacks.
// It travels as its exact 4992-byte memory image, so every record here must stay plain: no padding,
// every byte a value. Entries past a list's count are all zero. Built on the main thread.
#pragma once

#include <array>
#include <type_traits>

#include "engine/record/describe.h"
#include "engine/types.h"
#include "game/object/ids.h"

struct DebugWheatEntry {
    s64 tile_x = 0;
    s64 tile_y = 0;
    s64 wheatstate = 0;  // the wheat's WHEAT_STATE, widened
};
constexpr auto describe(Tag<DebugWheatEntry>) {
    return record("DebugWheatEntry", member("tile_x", &DebugWheatEntry::tile_x),
                  member("tile_y", &DebugWheatEntry::tile_y), member("wheatstate", &DebugWheatEntry::wheatstate));
}

inline constexpr std::size_t debug_item_name_bytes = 32;  // at most 31 name bytes, then zeros

struct DebugItemEntry {
    player_id owner_id{};
    s64 count = 0;
    std::array<u8, debug_item_name_bytes> item_name{};  // the item kind's record name; no length
};
constexpr auto describe(Tag<DebugItemEntry>) {
    return record("DebugItemEntry", member("owner_id", &DebugItemEntry::owner_id),
                  member("count", &DebugItemEntry::count), member("item_name", &DebugItemEntry::item_name));
}

struct DebugElfEntry {
    entity_id id{};
    s64 state = 0;  // the elf's ELF_STATE, widened
};
constexpr auto describe(Tag<DebugElfEntry>) {
    return record("DebugElfEntry", member("id", &DebugElfEntry::id), member("state", &DebugElfEntry::state));
}

struct DebugBlockEntry {
    block_id id{};
    s64 tile_x = 0;
    s64 tile_y = 0;
};
constexpr auto describe(Tag<DebugBlockEntry>) {
    return record("DebugBlockEntry", member("id", &DebugBlockEntry::id), member("tile_x", &DebugBlockEntry::tile_x),
                  member("tile_y", &DebugBlockEntry::tile_y));
}

// The caps of the lists; further matches are passed over.
inline constexpr std::size_t debug_wheat_limit = 64;
inline constexpr std::size_t debug_item_limit = 64;
inline constexpr std::size_t debug_elf_limit = 16;
inline constexpr std::size_t debug_exchange_limit = 4;

struct DebugGameStateSnapshot {
    s64 wheat_count = 0;
    std::array<DebugWheatEntry, debug_wheat_limit> wheats{};
    s64 item_count = 0;
    std::array<DebugItemEntry, debug_item_limit> items{};
    s64 elf_count = 0;
    std::array<DebugElfEntry, debug_elf_limit> korbu{};
    s64 exchange_count = 0;
    std::array<DebugBlockEntry, debug_exchange_limit> exchanges{};
};
constexpr auto describe(Tag<DebugGameStateSnapshot>) {
    return record(
        "DebugGameStateSnapshot", member("wheat_count", &DebugGameStateSnapshot::wheat_count),
        member("wheats", &DebugGameStateSnapshot::wheats), member("item_count", &DebugGameStateSnapshot::item_count),
        member("items", &DebugGameStateSnapshot::items), member("elf_count", &DebugGameStateSnapshot::elf_count),
        member("korbu", &DebugGameStateSnapshot::korbu),
        member("exchange_count", &DebugGameStateSnapshot::exchange_count),
        member("exchanges", &DebugGameStateSnapshot::exchanges));
}
static_assert(sizeof(DebugGameStateSnapshot) == 4992 &&
                  std::has_unique_object_representations_v<DebugGameStateSnapshot>,
              "the debug snapshot travels as its 4992-byte image, with no padding");
