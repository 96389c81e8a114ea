// The notice that production has queued new work for a player (a haul into a stockpile, a craft
// tree): the player's idle elf workers are asked to seek. Main thread.
#pragma once

struct Player;

void notice_new_production_work(Player* player);
