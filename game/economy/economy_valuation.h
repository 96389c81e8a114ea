// Valuing holdings: a player's wealth (the player's stacks at the day's prices, gold at face
// value) and the world's wealth with its gold supply, from the economy's copies of the live item
// stacks. Stacks without an owner count for nobody. Exact: a kind without a price, or a value
// outside the s64 range, makes the measure not valid.
//
// Main thread only: it reads the economy runtime's holdings.
#pragma once

#include <vector>

#include "engine/types.h"
#include "game/economy/economic_price.h"
#include "game/economy/economic_wealth.h"
#include "game/object/ids.h"

struct EconomyWorldWealth {
    s64 world_wealth = 0;  // what could be priced, even when not valid; 0 when it does not fit
    s64 gold_supply = 0;   // all player-owned gold
    bool valid = false;
};
EconomyWorldWealth economy_world_wealth(const std::vector<EconomicItemPrice>& prices);

// The owner's wealth: one line per non-gold kind held, in the order of the kinds' values. When not valid,
// `non_gold_value` and `total` are 0 while gold and the lines keep what was computed.
EconomicWealthSnapshot economy_build_wealth(player_id owner, s64 day, ECONOMIC_PRICE_STATUS status,
                                            const std::vector<EconomicItemPrice>& prices);
// The wealth of each of the owners, in their order, as `economy_build_wealth` gives it, in one walk
// over the holdings: a close values every player without walking the holdings once per player.
std::vector<EconomicWealthSnapshot> economy_build_wealth_of_owners(const std::vector<player_id>& owners, s64 day,
                                                                   ECONOMIC_PRICE_STATUS status,
                                                                   const std::vector<EconomicItemPrice>& prices);
// A copy that owns its own lines.
EconomicWealthSnapshot economy_copy_wealth(const EconomicWealthSnapshot& snapshot);
// Lets the lines go and sets every field to zero.
void economy_deinit_wealth(EconomicWealthSnapshot& snapshot);
