// EconomicProductionEvent: one act of production (a felled tree, worked-out ore, a harvest, a
// gather, a hunt, a craft) with the goods it made and, for a craft, consumed. Blocks, elf workers
// and workshops record events on the chunk-group thread that owns them; the economy accepts them on
// the main thread after the groups ran.
#pragma once

#include <array>

#include <boost/describe/enum.hpp>

#include "engine/distinct.h"
#include "engine/record/describe.h"
#include "engine/types.h"
#include "engine/vector_math.h"
#include "game/object/ids.h"
#include "game/object/object.h"

// Event ids come from one counter shared by every thread.
struct economic_event_id : Distinct<economic_event_id, u64> {
    using Distinct::Distinct;
};

enum class ECONOMIC_PRODUCTION_KIND : u8 {
    HARVEST = 0,
    GATHER = 1,
    MINING = 2,
    HUNTING = 3,
    CRAFTING = 4,
};
BOOST_DESCRIBE_ENUM(ECONOMIC_PRODUCTION_KIND, HARVEST, GATHER, MINING, HUNTING, CRAFTING)

// A craft has INPUT lines for what it consumed and OUTPUT lines for what it made; every other kind
// of production has OUTPUT lines only.
enum class ECONOMIC_FLOW_DIRECTION : u8 {
    INPUT = 0,
    OUTPUT = 1,
};
BOOST_DESCRIBE_ENUM(ECONOMIC_FLOW_DIRECTION, INPUT, OUTPUT)

struct EconomicProductionLine {
    ITEM_TYPE item_type = ITEM_TYPE::NONE;
    s64 quantity = 0;  // 1 or more
    ECONOMIC_FLOW_DIRECTION direction = ECONOMIC_FLOW_DIRECTION::INPUT;
};
constexpr auto describe(Tag<EconomicProductionLine>) {
    return record("EconomicProductionLine", member("item_type", &EconomicProductionLine::item_type),
                  member("quantity", &EconomicProductionLine::quantity),
                  member("direction", &EconomicProductionLine::direction));
}

inline constexpr std::size_t economic_production_line_limit = 32;

struct EconomicProductionEvent {
    economic_event_id id{};   // 0 until recorded
    player_id producer_id{};  // the player credited; never 0 in a recorded event
    f64 game_created = -1.0;  // world-clock seconds; a negative value means "when it is recorded"
    world_tile location{};    // the tile of the producing block or entity
    ECONOMIC_PRODUCTION_KIND kind = ECONOMIC_PRODUCTION_KIND::HARVEST;
    u64 source_id = 0;   // the producing block, entity or workshop
    s32 line_count = 0;  // 0 to 32; only these lines mean anything
    std::array<EconomicProductionLine, economic_production_line_limit> lines{};
};
constexpr auto describe(Tag<EconomicProductionEvent>) {
    return record(
        "EconomicProductionEvent", member("id", &EconomicProductionEvent::id),
        member("producer_id", &EconomicProductionEvent::producer_id),
        member("game_created", &EconomicProductionEvent::game_created),
        member("location", &EconomicProductionEvent::location), member("kind", &EconomicProductionEvent::kind),
        member("source_id", &EconomicProductionEvent::source_id),
        member("line_count", &EconomicProductionEvent::line_count), member("lines", &EconomicProductionEvent::lines));
}
