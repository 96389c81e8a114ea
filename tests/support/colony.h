// A colony of the restart tests: one player's client and home on a running server, and the steps
// that set it to work through requests alone (felling, placing a block or an exchange, resting
// bids), each waiting until its effect is stored or seen. Test thread only.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/types.h"
#include "engine/vector_math.h"
#include "support/client_mirror.h"
#include "support/game_client.h"
#include "support/server_process.h"
#include "targets/server/adapters/rpc/rpc_client_ids.h"

struct Colony {
    world_tile home{};
    std::optional<GameClient> connection{std::in_place};
    bool mirrored = false;  // its clients keep the world their replication messages tell

    GameClient& client() { return *connection; }
    // A client of its own for the next server.
    void fresh_client() { mirrored ? connection.emplace(with_mirror) : connection.emplace(); }
};

struct PlacedBlock {
    u64 id = 0;
    world_tile tile{};
};

// The world seed of a server started without one; generated blocks' ids follow from it.
inline constexpr u64 default_world_seed = 1337;

// Tiles beside home where a block may stand, tried in turn.
extern const std::vector<world_tile> near_offsets;

// Waits for a condition read from the database, asked every 20 ms rather than in a busy loop; the
// client polls meanwhile so the server's messages do not pile up.
bool eventually(GameClient& client, const std::function<bool()>& done, f64 timeout_s = 60);
// The home chunk and its eight neighbours.
ChunkSet chunks_around(world_tile tile);

// A started server on a fresh database (or the given one), ready for clients.
bool start_ready(TestServer& server, std::optional<std::string> url = std::nullopt);
// Kills the server at once, as a power cut would.
void kill_now(TestServer& server);
// The lines in which the server set a stored row aside (one the game could not have made, left in
// its table), one a line; empty when it set none aside, as after any stop or kill of play.
std::string set_aside_lines(const TestServer& server);
// Logs in and waits for onboarding; the colony's home is the starter elf worker's tile.
bool join(Colony& colony, const TestServer& server, std::string_view name);
// Logs in again on a restarted server and waits until the colony's chunks are back.
bool rejoin(Colony& colony, const TestServer& server, std::string_view name);

// A working day that does not end: the clock stands at 09:00.
bool keep_working(GameClient& client);
// A night that does not end: elf workers rest and nothing they hold moves.
bool keep_resting(GameClient& client);
// Two debug round trips: the second query is read in a later frame than the first, so every request
// sent before the first has been carried out.
bool settle(GameClient& client);

// Marks every tree within `radius` tiles of the tile for felling; requests for tiles without a tree
// are refused by the server and change nothing.
void fell_trees_around(GameClient& client, world_tile centre, s64 radius);
// The owner's first stored block of the kind.
std::optional<PlacedBlock> first_placed(const std::string& url, u64 owner, std::string_view type);
// Asks for the block at each candidate tile in turn until one is stored; some tiles hold trees or
// water.
std::optional<PlacedBlock> place_near(Colony& colony, const std::string& url, RPC_CLIENT_ID request,
                                      std::string_view type, const std::vector<world_tile>& offsets);
// Calls the request for the exchange until it stands: the debug picture lists the exchanges.
std::optional<PlacedBlock> place_exchange(Colony& colony);
// Gold at the exchange, then bids that rest: nobody offers logs.
bool rest_bids(Colony& colony, const std::string& url, const PlacedBlock& exchange);
// The exchange's book of bids as the server answers for it, best first: each order's id, owner,
// price and volume. (Its time is kept to the microsecond the database holds.)
std::optional<std::string> bid_book(GameClient& client, const PlacedBlock& exchange);
