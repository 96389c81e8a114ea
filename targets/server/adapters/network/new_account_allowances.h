// The allowance of new accounts an address may create: `new_accounts_per_address_burst` at once,
// then one more for every `new_account_interval_s`, kept by the address across its connections.
// Every new account takes a home chunk of the world's 4,096 and a starter elf worker for every frame
// to step, and arrives with full allowances of its own (spawns, debug queries, chunks to bring), so
// without it one address could fill the world and take those allowances over and over.
//
// A refused address is said once per `bound_log_interval_s` with the count of its refusals. An
// allowance that has refilled is forgotten: it is the same as a new one, so the table holds only the
// addresses that made an account lately.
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
