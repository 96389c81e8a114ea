#include "game/economy/player_contract_command.h"

#include <algorithm>

#include "game/economy/player_contracts.h"
#include "game/simulation/players_table.h"

namespace {

AuthoritativeGameCommand contract_command(AuthoritativeGameCommandKind kind, player_contract_id contract) {
    AuthoritativeGameCommand command{};
    command.kind = kind;
    switch (kind) {
        case AuthoritativeGameCommandKind::ACCEPT_PLAYER_CONTRACT:
            command.accept_player_contract.contract_id = contract;
            break;
        case AuthoritativeGameCommandKind::REJECT_PLAYER_CONTRACT:
            command.reject_player_contract.contract_id = contract;
            break;
        default:
            command.break_player_contract.contract_id = contract;
            break;
    }
    return command;
}

AuthoritativeCommandResult run_proposal(const QueuedGameCommand& entry) {
    const ProposePlayerContractPayload& payload = entry.command.propose_player_contract;
    const s64 count = std::clamp<s64>(payload.term_count, 0, static_cast<s64>(player_contract_term_limit));
    const std::span<const PlayerContractTerm> terms(payload.terms.data(), static_cast<std::size_t>(count));
    const PlayerContract* contract = authoritative_propose_player_contract(
        entry.player_id, payload.liege_id, payload.vassal_id, terms, payload.supersedes_contract_id);
    return make_player_contract_command_result(entry, contract != nullptr,
                                               contract == nullptr ? player_contract_id{} : contract->id);
}

}  // namespace

AuthoritativeGameCommand make_propose_player_contract_command(player_id liege, player_id vassal,
                                                              std::span<const PlayerContractTerm> terms,
                                                              player_contract_id supersedes) {
    AuthoritativeGameCommand command{};
    command.kind = AuthoritativeGameCommandKind::PROPOSE_PLAYER_CONTRACT;
    ProposePlayerContractPayload& payload = command.propose_player_contract;
    payload.liege_id = liege;
    payload.vassal_id = vassal;
    payload.supersedes_contract_id = supersedes;
    const std::size_t kept = std::min(terms.size(), player_contract_term_limit);
    payload.term_count = static_cast<s64>(kept);
    std::copy_n(terms.begin(), kept, payload.terms.begin());
    return command;
}

AuthoritativeGameCommand make_accept_player_contract_command(player_contract_id contract) {
    return contract_command(AuthoritativeGameCommandKind::ACCEPT_PLAYER_CONTRACT, contract);
}

AuthoritativeGameCommand make_reject_player_contract_command(player_contract_id contract) {
    return contract_command(AuthoritativeGameCommandKind::REJECT_PLAYER_CONTRACT, contract);
}

AuthoritativeGameCommand make_break_player_contract_command(player_contract_id contract) {
    return contract_command(AuthoritativeGameCommandKind::BREAK_PLAYER_CONTRACT, contract);
}

AuthoritativeCommandResult execute_authoritative_player_contract_command(const QueuedGameCommand& entry) {
    if (entry.player_id.value == 0 || get_player(entry.player_id) == nullptr) {
        return make_player_contract_command_result(entry, false, player_contract_id{});
    }
    const AuthoritativeGameCommand& command = entry.command;
    switch (command.kind) {
        case AuthoritativeGameCommandKind::PROPOSE_PLAYER_CONTRACT:
            return run_proposal(entry);
        case AuthoritativeGameCommandKind::ACCEPT_PLAYER_CONTRACT: {
            const player_contract_id id = command.accept_player_contract.contract_id;
            return make_player_contract_command_result(entry, authoritative_accept_player_contract(entry.player_id, id),
                                                       id);
        }
        case AuthoritativeGameCommandKind::REJECT_PLAYER_CONTRACT: {
            const player_contract_id id = command.reject_player_contract.contract_id;
            return make_player_contract_command_result(entry, authoritative_reject_player_contract(entry.player_id, id),
                                                       id);
        }
        case AuthoritativeGameCommandKind::BREAK_PLAYER_CONTRACT: {
            const player_contract_id id = command.break_player_contract.contract_id;
            return make_player_contract_command_result(entry, authoritative_break_player_contract(entry.player_id, id),
                                                       id);
        }
        default:
            return make_player_contract_command_result(entry, false, player_contract_id{});
    }
}

AuthoritativeCommandResult make_player_contract_command_result(const QueuedGameCommand& entry, bool ok,
                                                               player_contract_id contract) {
    return make_authoritative_command_outcome(entry, ok, contract.value,
                                              AuthoritativeCommandError::INVALID_PLAYER_CONTRACT);
}
