// A client's budget: what one connection's messages may cost the server, so that no stream of valid
// messages takes the game from the other players. Each frame serves at most
// `client_messages_per_frame` of a client's messages, and the costly kinds draw on allowances that
// refill by the second (the debug game-state query walks the whole world; SPAWN_ELF may search
// thousands of tiles, and it and SPAWN_ENTITY add an animal or elf worker for every frame to step).
// What the budget does not allow waits, in arrival order, in the client's backlog for the next
// frames; a client whose backlog would pass `client_backlog_messages` or `client_backlog_bytes` is
// disconnected, with the reason logged.
//
// The allowances belong to the player a connection speaks for, or to its address while it speaks
// for none, so that connecting again does not fill them again. An allowance that has refilled is
// forgotten: it is the same as a new one.
//
// A client that plays as a person does, tens of requests a second with a burst at set-up (a square
// of chunks to watch, its elf workers to spawn), never meets a bound. Meeting one is logged once per
// client per `client_bound_log_interval_s`, never once per message.
//
// What must stay true: a client's messages are served in the order they came, the backlog's before
// the frame's own; a budget belongs to one connection, and a new connection in the same peer slot
// starts afresh. Main thread only.
#pragma once

#include <deque>
#include <span>
#include <string_view>
#include <vector>

#include "engine/types.h"

typedef struct _ENetPeer ENetPeer;

// Messages: the load run's clients send under one a frame, and at set-up a login, 25 subscriptions
// and 31 elf spawns at once, which still fit in one frame.
inline constexpr s64 client_messages_per_frame = 64;
// 16 frames of the budget; with 32 peers at most 32 MiB wait in all.
inline constexpr s64 client_backlog_messages = 1024;
inline constexpr s64 client_backlog_bytes = 1 << 20;
// A debug query walks every chunk, stack and elf worker: a few a second serve a developer or a test
// that polls; 20 a second keep one client's walks to a small share of the main thread.
inline constexpr f64 debug_queries_per_s = 20;
inline constexpr f64 debug_queries_per_burst = 20;
// An elf spawn may search 4,225 tiles; every spawn adds an entity for every frame to step. The load
// run's clients spawn 31 elf workers at once, then none.
inline constexpr f64 entity_spawns_per_s = 8;
inline constexpr f64 entity_spawns_per_burst = 64;
inline constexpr f64 client_bound_log_interval_s = 10;

// Tokens that refill at a steady rate up to a burst; one message of the kind spends one.
struct ClientAllowance {
    f64 tokens = 0;
};

struct ClientAllowances {
    ClientAllowance debug_queries{debug_queries_per_burst};
    ClientAllowance entity_spawns{entity_spawns_per_burst};
    f64 refilled_s = 0;
};

struct ClientBudget {
    u32 connect_id = 0;
    u64 frame = 0;   // the dispatch that `served` counts
    s64 served = 0;  // messages served in that dispatch
    f64 bound_logged_s = -client_bound_log_interval_s;
    std::deque<std::vector<u8>> backlog;  // oldest first
    s64 backlog_bytes = 0;
};

// The budget of the peer's current connection, made afresh for a connection it has not seen.
ClientBudget& client_budget(ENetPeer* peer, f64 now_s);
// Forgets the peer's budget and its backlog (its disconnect).
void forget_client_budget(ENetPeer* peer);
// Forgets every budget and allowance (the host's end, tests).
void reset_client_budgets();
// Forgets the allowances that have refilled; the front end calls it now and then.
void forget_refilled_client_allowances(f64 now_s);
// Every peer with a budget.
std::vector<ENetPeer*> client_budget_peers();

// Whether the message may be served now, in the dispatch `frame`; when it may, it is charged.
// When it may not, the bound it met is logged (once per client per interval).
bool client_budget_charge(ClientBudget& budget, ENetPeer* peer, std::span<const u8> message, u64 frame, f64 now_s);
// Appends a copy of the message to the backlog; false (nothing appended) when it would pass a bound.
bool client_backlog_push(ClientBudget& budget, std::span<const u8> message);
// Takes the oldest message out of a backlog that is not empty.
std::vector<u8> client_backlog_take(ClientBudget& budget);
