#include "game/behaviour/leaf_production.h"

#include "game/economy/economic_production_recording.h"
#include "game/world/tilemap.h"

economic_event_id record_leaf_production(ECONOMIC_PRODUCTION_KIND kind, player_id producer, world_tile location,
                                         u64 source, ITEM_TYPE item, s64 count) {
    EconomicProductionEvent event;
    event.game_created = -1.0;
    event.producer_id = producer;
    event.location = location;
    event.kind = kind;
    event.source_id = source;
    economy_event_add_line(&event, item, count, ECONOMIC_FLOW_DIRECTION::OUTPUT);
    return record_economic_production_event(get_chunk_group(location), event);
}
