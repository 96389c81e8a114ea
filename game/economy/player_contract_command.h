// The four contract commands (propose, accept, reject, break): their constructors, the executor
// that the simulation host's dispatcher calls for kinds PROPOSE_PLAYER_CONTRACT to
// BREAK_PLAYER_CONTRACT, and the result it builds. No reply event is sent: the parties see the
// outcome through the contract changes that were journalled. Every refusal is
// INVALID_PLAYER_CONTRACT, whichever rule refused it.
//
// Main thread only, in the command phase.
#pragma once

#include <span>

#include "game/economy/player_contract.h"
#include "game/object/ids.h"
#include "game/simulation/authoritative_game_command.h"

// A proposal carrying the first min(16, size) terms unchanged (text lengths are clamped when it
// runs); further terms are dropped.
AuthoritativeGameCommand make_propose_player_contract_command(player_id liege, player_id vassal,
                                                              std::span<const PlayerContractTerm> terms,
                                                              player_contract_id supersedes);
AuthoritativeGameCommand make_accept_player_contract_command(player_contract_id contract);
AuthoritativeGameCommand make_reject_player_contract_command(player_contract_id contract);
AuthoritativeGameCommand make_break_player_contract_command(player_contract_id contract);

// The acting player is the proposer or the actor of the transition; the payload names other
// players only as liege and vassal of a proposal. An entry whose player is 0 or unknown is refused
// before any contract is looked at.
AuthoritativeCommandResult execute_authoritative_player_contract_command(const QueuedGameCommand& entry);

// Accepted (count 1, error NONE) or refused (count 0, INVALID_PLAYER_CONTRACT); `subject_id` is the
// given contract id.
AuthoritativeCommandResult make_player_contract_command_result(const QueuedGameCommand& entry, bool ok,
                                                               player_contract_id contract);
