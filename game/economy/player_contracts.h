// The contract table and the contract rules: every PlayerContract of the server by id, and the four
// transitions between its states (propose, accept, reject, break) with the rules that keep a
// vassal to at most one ACTIVE contract and the chains of lieges free of loops. Each transition
// that succeeds journals one PLAYER_CONTRACT change per contract it changed; a refusal changes
// nothing, logs nothing and answers none or false.
//
// Each player's contracts are listed by party, so that no rule or login walks the whole table. Every
// PENDING and ACTIVE contract is kept; of those that ended (any other status), a player keeps its
// newest `ended_contracts_per_player` (server_limits.h), by id: an older one retires, leaves the
// lists of both its parties, and stays in the table only until the persistence adapter has seen its
// rows written, so that a player others name in contract after contract costs a bounded memory and
// login. A retired contract is final: no rule changes it again.
//
// Main thread only: game commands, login, the world reset and the start-up load. The id counter is
// atomic; nothing else here is. A reference from the table stays valid until a contract is added
// or removed.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/types.h"
#include "game/economy/player_contract.h"
#include "game/object/ids.h"

// The stored contract with that id, or null.
PlayerContract* get_player_contract(player_contract_id id);
// The number of contracts in the table.
s64 player_contract_count();
// The contracts in which the player is liege or vassal, lowest id first (what a player is sent at
// login).
std::vector<const PlayerContract*> find_player_contracts_with_party(player_id player);
// Their ids, in the same order (what a login streams, reading each as it goes).
std::vector<player_contract_id> player_contract_ids_with_party(player_id player);

// A stored contract read back at start-up: refused (false) for id 0 and an id already in the
// table; the id counter is raised past it.
bool add_loaded_player_contract(const PlayerContract& contract);
// The same, but a contract already in the table is replaced by it, listed by its new state.
bool replace_loaded_player_contract(const PlayerContract& contract);

// A contract retired past a party's bound: still in the table, listed for no player. `batch` and
// `noted` are the persistence adapter's: the write that must commit before it is forgotten.
struct RetiredPlayerContract {
    player_contract_id id{};
    u64 batch = 0;
    bool noted = false;
};
// The contracts retired and not yet forgotten, oldest first.
std::vector<RetiredPlayerContract>& retired_player_contracts();
// Takes a retired contract out of the table; nothing for an id that is not there.
void forget_retired_player_contract(player_contract_id id);

// Refused (none) unless the proposer, liege and vassal are distinct-enough players (liege and
// vassal differ, the proposer is one of them), no PENDING contract joins the same liege and
// vassal, the superseded contract (when given) is the ACTIVE one between them or else the vassal
// is free, and every kept term's text is well-formed UTF-8 without a byte 0. The first 16 terms are
// kept. The new contract is PENDING.
PlayerContract* authoritative_propose_player_contract(player_id proposer, player_id liege, player_id vassal,
                                                      std::span<const PlayerContractTerm> terms,
                                                      player_contract_id supersedes);
// Only the party that did not propose accepts a PENDING contract, and only when the vassal's
// ACTIVE contract (if any) is the one it supersedes, which then becomes SUPERSEDED, and when the
// new bond makes no loop of lieges.
bool authoritative_accept_player_contract(player_id actor, player_contract_id id);
// Either party of a PENDING contract, the proposer withdrawing its own proposal included.
bool authoritative_reject_player_contract(player_id actor, player_contract_id id);
// Either party of an ACTIVE contract. Breaking has no other effect.
bool authoritative_break_player_contract(player_id actor, player_contract_id id);

// The player id is not 0 and is the contract's liege or vassal.
bool player_contract_has_party(player_id player, const PlayerContract& contract);
// The same for a contract that may be null.
bool player_contract_participates(player_id player, const PlayerContract* contract);
// The ACTIVE contract whose vassal is the player; null when none.
PlayerContract* find_active_contract_for_vassal(player_id vassal);
// The liege of that contract, or 0.
player_id get_active_liege(player_id vassal);
// A PENDING contract with exactly this liege and vassal; null when none or either id is 0.
PlayerContract* find_pending_contract_between(player_id liege, player_id vassal);
bool player_contract_pending_duplicate_exists(player_id liege, player_id vassal);
// Whether binding the vassal to the liege would close a loop: walking up from the liege through
// the ACTIVE lieges reaches the vassal, or takes more steps than there are players plus one (only
// stored data that already loops can do that).
bool player_contract_would_cycle(player_id liege, player_id vassal);

// The next contract id; a counter that is not positive stops the server.
player_contract_id allocate_player_contract_id();
// Makes sure no id at or below `seen` is handed out again.
void raise_player_contract_id_past(player_contract_id seen);

// The first min(16, size) terms copied whole, each `text_length` clamped into 0 to 256; the rest
// zero.
void player_contract_copy_terms(PlayerContract& contract, std::span<const PlayerContractTerm> terms);
// The first `text_length` bytes (clamped into 0 to 256) of the term's text.
std::string player_contract_term_text(const PlayerContractTerm& term);
// All 256 text bytes zeroed, the first min(size, 256) bytes of `text` copied, `text_length` set.
void player_contract_set_term_text(PlayerContractTerm& term, std::string_view text);
// Whether the term's text (as `player_contract_term_text` gives it) can be stored: well-formed
// UTF-8 holding no byte 0.
bool player_contract_term_text_storable(const PlayerContractTerm& term);

// Empties the table and sets the id counter and the contract change counter back to 1.
void reset_player_contract_authoritative_runtime();
