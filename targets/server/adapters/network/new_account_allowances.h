// The allowance of new accounts an address may create: `new_accounts_per_address_burst` at once,
// then one more for every `new_account_interval_s`, kept by the address across its connections, and
// never more than `new_accounts_per_address_per_run` until the server restarts.
// Every new account takes a home chunk of the world's 4,096 and a starter elf worker for every frame
// to step, and arrives with full allowances of its own (spawns, debug queries, chunks to bring), so
// without it one address could fill the world and take those allowances over and over.
//
// A refused address is said once per `bound_log_interval_s` with the count of its refusals. An
// allowance that has refilled is forgotten: it is the same as a new one, so the table holds only the
// addresses that made an account lately. What each address made in the run is kept for the run: one
// count per address that made an account, and every account takes one of the world's 4,096 chunks
// for its home, so that table stays small.
//
// Main thread only.
#pragma once

#include "engine/types.h"

typedef struct _ENetPeer ENetPeer;

// Whether the peer's address may create an account now. Changes nothing but the count of its
// refusals: the account is drawn only once it is made (`spend_new_account_allowance`).
bool new_account_allowed(const ENetPeer* peer, f64 now_s);
// Draws one account from the address's allowance.
void spend_new_account_allowance(const ENetPeer* peer, f64 now_s);
// Forgets every allowance (tests).
void reset_new_account_allowances();
