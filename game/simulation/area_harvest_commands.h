// The area harvest commands: a rectangle of tiles in one chunk, scanned row by row, where every
// eligible tile gets one root task of the acting player: wheat sown on free grass, berries gathered
// from grown bushes, grown wheat reaped. Any player's bush or wheat qualifies.
//
// Main thread only, in the command phase, while the chunk groups wait.
#pragma once

#include "game/simulation/authoritative_game_command.h"

struct Bush;
struct GatherTask;
struct Player;
struct ReapTask;
struct SowTask;
struct Wheat;

AuthoritativeGameCommand make_sow_wheat_area_command(world_tile start, world_tile end);
AuthoritativeGameCommand make_gather_berry_area_command(world_tile start, world_tile end);
AuthoritativeGameCommand make_reap_wheat_area_command(world_tile start, world_tile end);

// Accepted with the first target as subject and the number of tasks as count. An area whose
// corners lie near the ends of the coordinate range is refused as INVALID_AREA. Each stops at the
// player's room for tasks of its kind (fields ordered sown, gatherings, reapings), and a player with
// no room left is PLAYER_LIMIT_REACHED.
AuthoritativeCommandResult execute_authoritative_sow_wheat_area(const QueuedGameCommand& entry);
AuthoritativeCommandResult execute_authoritative_gather_berry_area(const QueuedGameCommand& entry);
// Makes no chunk test: an area in a chunk not loaded finds no wheat (NO_VALID_TARGETS).
AuthoritativeCommandResult execute_authoritative_reap_wheat_area(const QueuedGameCommand& entry);

// The stored roots, or null without a player, its task manager or (gather, reap) the target.
// Neither records nor wakes; the caller does.
SowTask* create_authoritative_sow_task(Player* player, world_tile tile, block_id wheat);
GatherTask* create_authoritative_gather_task(Player* player, const Bush* bush);
ReapTask* create_authoritative_reap_task(Player* player, const Wheat* wheat);
