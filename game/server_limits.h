// The server's limits: what one connection, one address, one name or one player may make the server
// do or keep, so that no client takes the game from the others. Every limit has a default that no
// ordinary player meets (nor the load run's clients); an operator changes them with one JSON file
// read at start-up (`--limits FILE` or KORBU_SERVER_LIMITS), whose members replace the defaults they
// name. Tests set their own through `set_server_limits`.
//
// Costs are counted in what they cost: tiles, rows and bytes, not messages. Meeting a limit gets an
// answer the protocol already has and at most one log line per client per `bound_log_interval_s`.
//
// Written on the main thread before any other thread starts (or by a test between runs); any thread
// may read it afterwards.
#pragma once

#include <string>
#include <string_view>

#include "engine/log_writer.h"
#include "engine/record/describe.h"
#include "engine/types.h"

struct ServerLimits {
    // One client's messages. The load run's clients send under one a frame, and at set-up a login,
    // 25 subscriptions and 31 elf spawns at once, which still fit in one frame.
    s64 client_messages_per_frame = 64;
    // 16 frames of the budget. Only connections of an address's share wait, so the sum over the
    // connection table grows with the addresses a sender holds, not with its messages.
    s64 client_backlog_messages = 1024;
    s64 client_backlog_bytes = 1 << 20;
    // A debug query walks every chunk, stack and elf worker: one of the allowance pays for a walk of
    // up to `debug_query_walk_records` of them, and a query of a larger world costs one for each
    // such share (a test's world holds hundreds, the load run's some 8,000 after ten minutes).
    f64 debug_queries_per_s = 20;
    f64 debug_queries_per_burst = 20;
    s64 debug_query_walk_records = 16384;
    // An elf spawn may search 4,225 tiles; every spawn adds an entity for every frame to step.
    f64 entity_spawns_per_s = 8;
    f64 entity_spawns_per_burst = 64;
    // Contract proposals: each makes a contract of 4.7 KB that names another player, who is sent it
    // and its end (a player proposes a few in a session; the load run's clients none). At the rate,
    // the named player is sent some 9 KB a second because of one address's proposals.
    f64 contract_proposals_per_s = 1;
    f64 contract_proposals_per_burst = 16;
    // The tiles that area commands (stockpiles, fields sown, gathers, reaps, ...) may cover: a whole
    // chunk is 1,024 tiles.
    f64 area_tiles_per_s = 2048;
    f64 area_tiles_per_burst = 8192;
    // The bytes of the answers a player's requests have the server send (an order book is tens of
    // kilobytes for a request of 27 bytes; the load run's clients are answered a few kilobytes a
    // second). A player that has spent them waits, as at any other allowance, until they refill.
    f64 answer_bytes_per_s = 256 * 1024;
    f64 answer_bytes_per_burst = 1 << 20;

    // Connections: a client that has not logged in by then is disconnected, and one address holds
    // at most this many of the host's connection slots (enough for a household).
    f64 login_timeout_s = 5;
    s64 connections_per_address = 4;
    // The players logged in at once, and the slots of the client host's connection table, far more:
    // a CONNECT takes a slot before its sender has shown it reads the answer (a forged source
    // address never does), so the table must hold what such senders keep half-open within the
    // handshake deadline, and still have room for newcomers. A connection that has not finished its
    // handshake by `handshake_timeout_s` is dropped (an honest one takes a round trip). At most
    // 4,095, what the network library numbers.
    s64 players_logged_in_at_once = 32;
    s64 connection_slots = 1024;
    f64 handshake_timeout_s = 2;
    // New accounts an address may create: a few at once, then one per interval, kept across its
    // connections so that one address cannot fill the world; and at most this many until the server
    // restarts, however long it runs.
    f64 new_accounts_per_address_burst = 4;
    f64 new_account_interval_s = 60;
    s64 new_accounts_per_address_per_run = 16;

    // ENet: the largest packet a client may send (its largest message, a contract proposal of 16
    // terms, is 4,643 bytes; most are below a hundred), the data a peer may have waiting for
    // reassembly, and the output the server may queue for a peer that does not acknowledge it before
    // the peer is disconnected (a login's initial state goes out only as fast as it is acknowledged,
    // the snapshots of a 16 by 16 square of fresh chunks are 2.3 MB, and snapshots go out two a frame).
    s64 client_packet_bytes = 8192;
    s64 client_waiting_data_bytes = 64 * 1024;
    s64 peer_unacknowledged_output_bytes = 8 << 20;

    // What a player keeps standing, so that the initial state a login sends stays bounded too.
    s64 stockpiles_per_player = 64;
    s64 stockpile_tiles_per_player = 8192;
    s64 fields_per_player = 4096;
    // Walls, beds, workshops and exchanges placed and not yet built (the load run's clients stand 44
    // walls each at most, waiting for logs).
    s64 build_sites_per_player = 4096;
    // Elf workers and animals: every one is stepped each frame. An address's share counts every
    // account that last logged in from it, logged in or not, so that accounts logging in one after
    // another bring no fresh share; four full players, so that a household of a few never meets it.
    s64 spawned_entities_per_player = 256;
    s64 spawned_entities_per_address = 1024;
    s64 resting_orders_per_player = 256;
    // Contracts a player is party to that have ended (rejected, broken, expired, superseded), kept in
    // memory and sent at its login, newest first; every pending and active one is always kept. A
    // player of the game ends a few in a session.
    s64 ended_contracts_per_player = 64;
    // Trees, ore and animals a player has marked to be felled, mined or hunted, and bushes and wheat
    // to be gathered and reaped, that no elf worker has done yet: each is a task tree that every
    // login is sent and every idle worker of the player looks through. A whole chunk of fields is
    // 1,024 tiles.
    s64 tree_fellings_per_player = 1024;
    s64 ore_minings_per_player = 1024;
    s64 hunts_per_player = 256;
    s64 gatherings_per_player = 4096;
    s64 reapings_per_player = 4096;
    // Withdrawals from the exchanges that no elf worker has carried out yet: each is a task tree
    // like those above, one however much it carries, so only a player asking again and again keeps
    // many (the load run's clients withdraw nothing).
    s64 withdrawal_hauls_per_player = 256;

    // Chunks a player watches and brings at once: a 16 by 16 square (the load clients watch 5 by 5).
    s64 subscription_chunks_per_player = 256;
    // Chunks not loaded that a player's subscriptions may bring into the world: each is generated and
    // stored, and a player panning over new ground brings a few a second (the load clients bring 25
    // at once, then none).
    f64 subscription_chunks_brought_per_s = 16;
    f64 subscription_chunks_brought_per_burst = 64;
    // Of the world's 4,096 chunks, those new names may not take: a home and its ring for 113
    // newcomers, or a home alone for 1,024.
    s64 chunks_kept_for_homes = 1024;

    // The node port: the events one frame services, how often one peer is sent the membership list
    // in answer to its HELLO, and how often a list it sends is merged (a node sends one, in answer to
    // a HELLO; merging a full one costs thousands of look-ups and dials).
    s64 node_events_per_frame = 256;
    f64 node_membership_answer_interval_s = 1;
    f64 node_membership_merge_interval_s = 1;
    // The node port's doors, as the client port's: the connections one address holds (nodes on one
    // machine share it, one or two for each pair of them), the time a connection has to have its HELLO
    // accepted, and the output a peer may leave unacknowledged (a full membership list is 1.4 MB,
    // sent at most once a second on one connection).
    s64 node_connections_per_address = 8;
    f64 node_hello_timeout_s = 5;
    s64 node_unacknowledged_output_bytes = 8 << 20;

    // The database: how long it may go on refusing the frames' rows (each try rolled back) before
    // the server stops with code 1, so that a supervisor starts it again from the last committed
    // frame; a passing failure (a lock time-out, a conflict) is over within a try or two.
    f64 database_refusal_s = 30;

    // One line per client (or node) per interval for every bound met and every bad message.
    f64 bound_log_interval_s = 10;

    // The log folder: a file is begun anew once it passes log_file_bytes (at least 64 KiB), and the
    // folder keeps log_files_kept of the server's files, the one in use included. The load run's
    // server writes 16 to 70 MB a minute.
    s64 log_file_bytes = log_file_bytes_default;
    s64 log_files_kept = log_files_kept_default;
};

constexpr auto describe(Tag<ServerLimits>) {
    return record("ServerLimits", member("client_messages_per_frame", &ServerLimits::client_messages_per_frame),
                  member("client_backlog_messages", &ServerLimits::client_backlog_messages),
                  member("client_backlog_bytes", &ServerLimits::client_backlog_bytes),
                  member("debug_queries_per_s", &ServerLimits::debug_queries_per_s),
                  member("debug_queries_per_burst", &ServerLimits::debug_queries_per_burst),
                  member("debug_query_walk_records", &ServerLimits::debug_query_walk_records),
                  member("entity_spawns_per_s", &ServerLimits::entity_spawns_per_s),
                  member("entity_spawns_per_burst", &ServerLimits::entity_spawns_per_burst),
                  member("contract_proposals_per_s", &ServerLimits::contract_proposals_per_s),
                  member("contract_proposals_per_burst", &ServerLimits::contract_proposals_per_burst),
                  member("area_tiles_per_s", &ServerLimits::area_tiles_per_s),
                  member("area_tiles_per_burst", &ServerLimits::area_tiles_per_burst),
                  member("answer_bytes_per_s", &ServerLimits::answer_bytes_per_s),
                  member("answer_bytes_per_burst", &ServerLimits::answer_bytes_per_burst),
                  member("login_timeout_s", &ServerLimits::login_timeout_s),
                  member("connections_per_address", &ServerLimits::connections_per_address),
                  member("players_logged_in_at_once", &ServerLimits::players_logged_in_at_once),
                  member("connection_slots", &ServerLimits::connection_slots),
                  member("handshake_timeout_s", &ServerLimits::handshake_timeout_s),
                  member("new_accounts_per_address_burst", &ServerLimits::new_accounts_per_address_burst),
                  member("new_account_interval_s", &ServerLimits::new_account_interval_s),
                  member("new_accounts_per_address_per_run", &ServerLimits::new_accounts_per_address_per_run),
                  member("client_packet_bytes", &ServerLimits::client_packet_bytes),
                  member("client_waiting_data_bytes", &ServerLimits::client_waiting_data_bytes),
                  member("peer_unacknowledged_output_bytes", &ServerLimits::peer_unacknowledged_output_bytes),
                  member("stockpiles_per_player", &ServerLimits::stockpiles_per_player),
                  member("stockpile_tiles_per_player", &ServerLimits::stockpile_tiles_per_player),
                  member("fields_per_player", &ServerLimits::fields_per_player),
                  member("build_sites_per_player", &ServerLimits::build_sites_per_player),
                  member("spawned_entities_per_player", &ServerLimits::spawned_entities_per_player),
                  member("spawned_entities_per_address", &ServerLimits::spawned_entities_per_address),
                  member("resting_orders_per_player", &ServerLimits::resting_orders_per_player),
                  member("ended_contracts_per_player", &ServerLimits::ended_contracts_per_player),
                  member("tree_fellings_per_player", &ServerLimits::tree_fellings_per_player),
                  member("ore_minings_per_player", &ServerLimits::ore_minings_per_player),
                  member("hunts_per_player", &ServerLimits::hunts_per_player),
                  member("gatherings_per_player", &ServerLimits::gatherings_per_player),
                  member("reapings_per_player", &ServerLimits::reapings_per_player),
                  member("withdrawal_hauls_per_player", &ServerLimits::withdrawal_hauls_per_player),
                  member("subscription_chunks_per_player", &ServerLimits::subscription_chunks_per_player),
                  member("subscription_chunks_brought_per_s", &ServerLimits::subscription_chunks_brought_per_s),
                  member("subscription_chunks_brought_per_burst", &ServerLimits::subscription_chunks_brought_per_burst),
                  member("chunks_kept_for_homes", &ServerLimits::chunks_kept_for_homes),
                  member("node_events_per_frame", &ServerLimits::node_events_per_frame),
                  member("node_membership_answer_interval_s", &ServerLimits::node_membership_answer_interval_s),
                  member("node_membership_merge_interval_s", &ServerLimits::node_membership_merge_interval_s),
                  member("node_connections_per_address", &ServerLimits::node_connections_per_address),
                  member("node_hello_timeout_s", &ServerLimits::node_hello_timeout_s),
                  member("node_unacknowledged_output_bytes", &ServerLimits::node_unacknowledged_output_bytes),
                  member("database_refusal_s", &ServerLimits::database_refusal_s),
                  member("bound_log_interval_s", &ServerLimits::bound_log_interval_s),
                  member("log_file_bytes", &ServerLimits::log_file_bytes),
                  member("log_files_kept", &ServerLimits::log_files_kept));
}

// The most connection slots the network library numbers.
inline constexpr s64 connection_slots_most = 4095;

const ServerLimits& server_limits();
void set_server_limits(const ServerLimits& limits);

// One of two forms: the limits (ok), or the one error (not ok) that names the file and what is wrong.
struct ServerLimitsRead {
    bool ok = false;
    ServerLimits limits;
    std::string error;
};

// Reads a limits file: a JSON object whose members replace the defaults they name. A key that names
// no limit, a value of the wrong kind, and a limit that is not positive are refused, so that a
// mistyped file never starts a server with a limit other than the one meant; so is a log file bound
// below 64 KiB, whose files would hold a few hundred lines each, and more connection slots than the
// network library numbers.
ServerLimitsRead read_server_limits_file(std::string_view path);
ServerLimitsRead parse_server_limits(std::string_view text, std::string_view source);
