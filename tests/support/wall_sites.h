// A world of many task trees made the way a player makes one: a logged-in player stands wall build
// sites, each a block and a build task with its haul, over the ready chunks it watches. Nobody brings
// the logs they wait for, so they stay as they are. Used by the large-world login test and the login
// benchmark. One thread uses it.
#pragma once

#include "engine/types.h"
#include "support/client_mirror.h"
#include "support/game_client.h"

// Asks for a wall on every tile of the chunks, row by row, a frame's budget of requests at a time and
// each round ended by an answered request, so that neither the area allowance's backlog nor the
// output to the player piles up; stops once `wanted_tasks` tasks are in the player's mirror or the
// tiles run out. Tiles that are not free ground are refused, as is every site past the player's
// share. Then waits until the mirror's task count holds still and answers it (the player must be
// made `with_mirror`).
s64 stand_wall_sites(GameClient& player, const ChunkSet& chunks, s64 wanted_tasks);
