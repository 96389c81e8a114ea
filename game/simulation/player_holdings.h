// Player holdings: what one player keeps standing in the world by its commands (stockpiles and
// their tiles, fields ordered sown, build sites placed, trees, ore, animals, bushes and wheat marked
// for its workers, the elf workers and animals it spawned, resting exchange orders, withdrawals from the exchanges),
// and the check every such command makes first against the player's share in the server's limits. Every stockpile and
// task tree goes to each login, and every entity is stepped each frame, so no player may keep more than its share
// however long it plays.
//
// The counts are read from the world's own tables (the stockpile table, the task managers, the
// chunk groups' entities, the exchanges' orders), never kept apart from them, so that after a
// restart they are what was loaded.
//
// Main thread only, in the command phase, while the chunk groups wait.
#pragma once

#include <string_view>

#include "engine/types.h"
#include "game/object/ids.h"

struct Exchange;
struct Player;

// Whether the player may keep `more` beside the `kept` it keeps of what the limit named bounds.
// When it may not, meeting the limit is logged at most once per player per interval.
bool player_may_keep(player_id player, std::string_view limit_name, s64 limit, s64 kept, s64 more);

// Fields the player has ordered sown that no elf worker has sown yet: its standing sowings.
s64 player_fields_ordered(const Player& player);
// Walls, beds, workshops and exchanges the player has placed and no elf worker has built yet.
s64 player_build_sites(const Player& player);
// The player's standing orders of one task kind (fellings, minings, hunts, gatherings, reapings,
// exchange withdrawals): roots that no elf worker has finished yet.
template <class TaskKind>
s64 player_tasks_of_kind(const Player& player);
// The live elf workers and animals the player owns in the loaded chunks. A count walks every group,
// so while the command drain holds the counts they are made once and then kept up by
// `note_player_entity_spawned`; the groups step between drains, so the drain lets go of them after.
s64 player_spawned_entities(player_id player);
void note_player_entity_spawned(player_id player);
void hold_player_entity_counts();
void release_player_entity_counts();
// The player's orders resting at the exchange.
s64 player_resting_orders(const Exchange& exchange, player_id player);
