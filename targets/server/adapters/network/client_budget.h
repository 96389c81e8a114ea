// A client's budget: what one connection's messages may cost the server, so that no stream of valid
// messages takes the game from the other players. Each frame serves at most
// `client_messages_per_frame` of a client's messages, and the costly kinds draw on allowances that
// refill by the second (the debug game-state query walks the whole world, and costs by its size;
// SPAWN_ELF may search thousands of tiles, and it and SPAWN_ENTITY add an animal or elf worker for
// every frame to step; a contract proposal makes a contract that names another player, who is sent
// it and its changes; an area request or a placement is charged by the tiles it covers, since it
// makes records for each).
// The answers a client's requests and commands are sent are charged by their bytes after they are
// sent, since their size is known only then: a client whose answers have spent its allowance is
// served nothing more until it refills, so a request with a large answer costs what it sends.
// What the budget does not allow waits, in arrival order, in the client's backlog for the next
// frames; a client whose backlog would pass `client_backlog_messages` or `client_backlog_bytes` is
// disconnected, with the reason logged.
//
// The area and answer allowances belong to the player a connection speaks for, or to its address
// while it speaks for none, and the debug-query, entity and proposal allowances to the address, so that
// connecting again, or under another name, does not fill them again. An allowance that has refilled is
// forgotten: it is the same as a new one.
//
// The log lines belong to the address: a client that connects again for every batch of messages
// still costs one line of each kind per interval.
//
// A client that plays as a person does, tens of requests a second with a burst at set-up (a square
// of chunks to watch, its elf workers to spawn), never meets a bound. The bounds are the server's
// limits (game/server_limits.h), read as each message is charged. Meeting one is logged once per
// client per `bound_log_interval_s`, never once per message, and so is a message the server refuses
// to read (empty, malformed, or from a peer that may not send it).
//
// What must stay true: a client's messages are served in the order they came, the backlog's before
// the frame's own; a budget belongs to one connection, and a new connection in the same peer slot
// starts afresh. Main thread only.
#pragma once

#include <deque>
#include <span>
#include <string_view>
#include <vector>

#include "engine/interval_line.h"
#include "engine/packet/protocol.h"
#include "engine/types.h"

typedef struct _ENetPeer ENetPeer;

// Tokens that refill at a steady rate up to a burst; one message of the kind spends one.
struct ClientAllowance {
    f64 tokens = 0;
};

// Made full: a new allowance holds its burst.
struct ClientAllowances {
    ClientAllowance debug_queries;
    ClientAllowance entity_spawns;
    ClientAllowance contract_proposals;
    // The tiles that area requests and placements cover: their cost is the records they make.
    ClientAllowance area_tiles;
    // The bytes of the answers sent; an answer may take it below zero, and nothing is served until
    // it is above again.
    ClientAllowance answer_bytes;
    f64 refilled_s = 0;
};

struct ClientBudget {
    u32 connect_id = 0;
    u64 frame = 0;                        // the dispatch that `served` counts
    s64 served = 0;                       // messages served in that dispatch
    s64 refused_messages = 0;             // since the connection began
    std::deque<std::vector<u8>> backlog;  // oldest first
    s64 backlog_bytes = 0;
};

// The budget of the peer's current connection, made afresh for a connection it has not seen.
ClientBudget& client_budget(ENetPeer* peer);
// Forgets the peer's budget and its backlog (its disconnect).
void forget_client_budget(ENetPeer* peer);
// Forgets every budget and allowance (the host's end, tests).
void reset_client_budgets();
// Forgets the allowances that have refilled; the front end calls it now and then.
void forget_refilled_client_allowances(f64 now_s);
// Every peer with a budget.
std::vector<ENetPeer*> client_budget_peers();

// Whether the message may be served now, in the dispatch `frame`; when it may, it is charged.
// When it may not, the bound it met is logged (once per address per interval).
bool client_budget_charge(ClientBudget& budget, ENetPeer* peer, std::span<const u8> message, u64 frame, f64 now_s);
// What an answer holds of the server besides its bytes until its client acknowledges it: ENet's
// packet and its reliable command. Without it a stream of small answers (a timetable change's are
// 12 and 49 bytes) would cost next to nothing however many of them the server made and sent.
inline constexpr s64 client_answer_overhead_bytes = 128;
// Charges an answer sent to the peer, its bytes and its overhead, to the allowance of whom the peer
// speaks for.
void charge_client_answer(const ENetPeer* peer, s64 bytes);
// Appends a copy of the message to the backlog; false (nothing appended) when it would pass a bound.
bool client_backlog_push(ClientBudget& budget, std::span<const u8> message);
// Takes the oldest message out of a backlog that is not empty.
std::vector<u8> client_backlog_take(ClientBudget& budget);

// Why a client's message was refused before any handler acted on it.
enum class RefusedMessage : u8 { EMPTY, MALFORMED, UNAUTHENTICATED };
// Logs a refused message of the peer's current connection: its first at once, then one line per
// interval with the count of those refused meanwhile, so that a stream of bad messages costs the
// log one line per client per interval.
void log_refused_client_message(ENetPeer* peer, RefusedMessage why, PACKET_TYPE type);
// Messages refused on the peer's current connection so far; 0 for a peer without a budget.
s64 client_refused_messages(ENetPeer* peer);
// Counts a connection of the peer's address let go (a backlog past its bound, output left
// unacknowledged); the connections its line stands for when the line is due, else 0.
s64 client_let_go_line_due(const ENetPeer* peer);
