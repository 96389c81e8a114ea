#include "game/economy/player_contracts.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <iterator>
#include <limits>
#include <map>
#include <set>

#include <boost/unordered/unordered_flat_map.hpp>

#include "engine/assert.h"
#include "engine/utf8.h"
#include "game/server_limits.h"
#include "game/simulation/committed_change_journal.h"
#include "game/simulation/players_table.h"

namespace {

// By id. A record stays where it is while others are added and removed, as the references handed
// out and the party lists rely on.
std::map<player_contract_id, PlayerContract> contract_table;
std::atomic<s64> next_contract_id{1};

// One player's contracts by id: those still open, which the rules look through, and those that
// ended, of which a player keeps at most `ended_contracts_per_player`. Every contract of the table
// is in the lists of both its parties, but for the retired ones, which are in none.
struct PartyContracts {
    std::set<player_contract_id> open;
    std::set<player_contract_id> ended;
};
boost::unordered_flat_map<player_id, PartyContracts, std::hash<player_id>> parties;
std::vector<RetiredPlayerContract> retired;

bool is_open(CONTRACT_STATUS status) {
    return status == CONTRACT_STATUS::PENDING || status == CONTRACT_STATUS::ACTIVE;
}

// The contract's parties, the vassal only when it is another player.
template <class F>
void for_each_party(const PlayerContract& contract, F&& visit) {
    visit(contract.liege_id);
    if (contract.vassal_id != contract.liege_id) visit(contract.vassal_id);
}

void unindex(const PlayerContract& contract) {
    for_each_party(contract, [&](player_id party) {
        const auto found = parties.find(party);
        if (found == parties.end()) return;
        found->second.open.erase(contract.id);
        found->second.ended.erase(contract.id);
        if (found->second.open.empty() && found->second.ended.empty()) parties.erase(found);
    });
}

// The party's oldest ended contracts past its bound leave both parties' lists; they stay in the
// table, retired, until the rows written of them are safe (the persistence adapter forgets them).
void retire_past_bound(player_id party) {
    const auto limit = static_cast<std::size_t>(server_limits().ended_contracts_per_player);
    for (;;) {
        const auto found = parties.find(party);
        if (found == parties.end() || found->second.ended.size() <= limit) return;
        const player_contract_id oldest = *found->second.ended.begin();
        unindex(contract_table.at(oldest));
        retired.push_back({oldest});
    }
}

void index(const PlayerContract& contract) {
    for_each_party(contract, [&](player_id party) {
        PartyContracts& lists = parties[party];
        (is_open(contract.status) ? lists.open : lists.ended).insert(contract.id);
    });
    if (!is_open(contract.status)) for_each_party(contract, retire_past_bound);
}

s64 clamped_text_length(s64 length) {
    return std::clamp<s64>(length, 0, static_cast<s64>(player_contract_term_text_bytes));
}

bool is_player(player_id id) {
    return get_player(id) != nullptr;
}

// Proposal rules 1 to 4: three players, liege and vassal apart, the proposer one of them.
bool parties_are_valid(player_id proposer, player_id liege, player_id vassal) {
    if (proposer.value == 0 || liege.value == 0 || vassal.value == 0) return false;
    if (liege == vassal) return false;
    if (!is_player(proposer) || !is_player(liege) || !is_player(vassal)) return false;
    return proposer == liege || proposer == vassal;
}

// The contract to be superseded is the ACTIVE one between the same liege and vassal.
bool supersedes_active_between(player_contract_id supersedes, player_id liege, player_id vassal) {
    const PlayerContract* old = get_player_contract(supersedes);
    return old != nullptr && old->status == CONTRACT_STATUS::ACTIVE && old->liege_id == liege &&
           old->vassal_id == vassal;
}

// A term of a stored contract must fit a text column: its kept text is checked before anything is
// made.
bool kept_terms_are_storable(std::span<const PlayerContractTerm> terms) {
    const std::size_t kept = std::min(terms.size(), player_contract_term_limit);
    return std::all_of(terms.begin(), terms.begin() + static_cast<std::ptrdiff_t>(kept),
                       player_contract_term_text_storable);
}

// A PENDING contract the actor is party to; null when it is missing, in another state, or the
// actor is no party.
PlayerContract* party_contract_in(player_id actor, player_contract_id id, CONTRACT_STATUS status) {
    PlayerContract* contract = get_player_contract(id);
    if (contract == nullptr || contract->status != status) return nullptr;
    return player_contract_has_party(actor, *contract) ? contract : nullptr;
}

// Journalled before the contract may retire: a retired contract stays in the table until its rows
// are written, so the change finds it.
void publish_transition(PlayerContract& contract, CONTRACT_STATUS status, const char* what) {
    unindex(contract);
    contract.status = status;
    ASSERT(record_player_contract_committed_change(&contract, CommittedWorldOperation::UPDATE),
           "% player-contract publication failed id=%", what, contract.id.value);
    index(contract);
}

}  // namespace

PlayerContract* get_player_contract(player_contract_id id) {
    const auto found = contract_table.find(id);
    return found == contract_table.end() ? nullptr : &found->second;
}

s64 player_contract_count() {
    return static_cast<s64>(contract_table.size());
}

std::vector<const PlayerContract*> find_player_contracts_with_party(player_id player) {
    std::vector<const PlayerContract*> found;
    const auto lists = parties.find(player);
    if (player.value == 0 || lists == parties.end()) return found;
    std::vector<player_contract_id> ids;
    std::ranges::merge(lists->second.open, lists->second.ended, std::back_inserter(ids));
    found.reserve(ids.size());
    for (player_contract_id id : ids) found.push_back(&contract_table.at(id));
    return found;
}

std::vector<player_contract_id> player_contract_ids_with_party(player_id player) {
    std::vector<player_contract_id> ids;
    for (const PlayerContract* contract : find_player_contracts_with_party(player)) ids.push_back(contract->id);
    return ids;
}

bool add_loaded_player_contract(const PlayerContract& contract) {
    if (contract.id.value == 0 || contract_table.contains(contract.id)) return false;
    index(contract_table.emplace(contract.id, contract).first->second);
    raise_player_contract_id_past(contract.id);
    return true;
}

bool replace_loaded_player_contract(const PlayerContract& contract) {
    PlayerContract* existing = get_player_contract(contract.id);
    if (existing == nullptr) return add_loaded_player_contract(contract);
    unindex(*existing);
    *existing = contract;
    index(*existing);
    return true;
}

std::vector<RetiredPlayerContract>& retired_player_contracts() {
    return retired;
}

void forget_retired_player_contract(player_contract_id id) {
    contract_table.erase(id);
}

PlayerContract* authoritative_propose_player_contract(player_id proposer, player_id liege, player_id vassal,
                                                      std::span<const PlayerContractTerm> terms,
                                                      player_contract_id supersedes) {
    if (!parties_are_valid(proposer, liege, vassal)) return nullptr;
    if (player_contract_pending_duplicate_exists(liege, vassal)) return nullptr;
    if (supersedes.value != 0) {
        if (!supersedes_active_between(supersedes, liege, vassal)) return nullptr;
    } else if (find_active_contract_for_vassal(vassal) != nullptr) {
        return nullptr;
    }
    if (!kept_terms_are_storable(terms)) return nullptr;

    PlayerContract contract;
    contract.id = allocate_player_contract_id();
    contract.liege_id = liege;
    contract.vassal_id = vassal;
    contract.proposed_by = proposer;
    contract.status = CONTRACT_STATUS::PENDING;
    contract.supersedes_contract_id = supersedes;
    player_contract_copy_terms(contract, terms);

    const player_contract_id id = contract.id;
    PlayerContract& stored = contract_table.emplace(id, contract).first->second;
    if (!record_player_contract_committed_change(&stored, CommittedWorldOperation::CREATE)) {
        // The id stays used: it may already have been seen by the journal's counters.
        contract_table.erase(id);
        return nullptr;
    }
    index(stored);
    return &stored;
}

bool authoritative_accept_player_contract(player_id actor, player_contract_id id) {
    PlayerContract* contract = party_contract_in(actor, id, CONTRACT_STATUS::PENDING);
    if (contract == nullptr || contract->proposed_by == actor) return false;
    const PlayerContract* bound = find_active_contract_for_vassal(contract->vassal_id);
    if (bound != nullptr && bound->id != contract->supersedes_contract_id) return false;
    if (player_contract_would_cycle(contract->liege_id, contract->vassal_id)) return false;
    PlayerContract* superseded = nullptr;
    if (contract->supersedes_contract_id.value != 0) {
        if (!supersedes_active_between(contract->supersedes_contract_id, contract->liege_id, contract->vassal_id)) {
            return false;
        }
        superseded = get_player_contract(contract->supersedes_contract_id);
    }
    if (superseded != nullptr) publish_transition(*superseded, CONTRACT_STATUS::SUPERSEDED, "superseded");
    publish_transition(*contract, CONTRACT_STATUS::ACTIVE, "accepted");
    return true;
}

bool authoritative_reject_player_contract(player_id actor, player_contract_id id) {
    PlayerContract* contract = party_contract_in(actor, id, CONTRACT_STATUS::PENDING);
    if (contract == nullptr) return false;
    publish_transition(*contract, CONTRACT_STATUS::REJECTED, "rejected");
    return true;
}

bool authoritative_break_player_contract(player_id actor, player_contract_id id) {
    PlayerContract* contract = party_contract_in(actor, id, CONTRACT_STATUS::ACTIVE);
    if (contract == nullptr) return false;
    publish_transition(*contract, CONTRACT_STATUS::BROKEN, "broken");
    return true;
}

bool player_contract_has_party(player_id player, const PlayerContract& contract) {
    return player.value != 0 && (contract.liege_id == player || contract.vassal_id == player);
}

bool player_contract_participates(player_id player, const PlayerContract* contract) {
    return contract != nullptr && player_contract_has_party(player, *contract);
}

PlayerContract* find_active_contract_for_vassal(player_id vassal) {
    const auto lists = parties.find(vassal);
    if (lists == parties.end()) return nullptr;
    for (player_contract_id id : lists->second.open) {
        PlayerContract& contract = contract_table.at(id);
        if (contract.status == CONTRACT_STATUS::ACTIVE && contract.vassal_id == vassal) return &contract;
    }
    return nullptr;
}

player_id get_active_liege(player_id vassal) {
    const PlayerContract* contract = find_active_contract_for_vassal(vassal);
    return contract == nullptr ? player_id{} : contract->liege_id;
}

PlayerContract* find_pending_contract_between(player_id liege, player_id vassal) {
    if (liege.value == 0 || vassal.value == 0) return nullptr;
    const auto lists = parties.find(liege);
    if (lists == parties.end()) return nullptr;
    for (player_contract_id id : lists->second.open) {
        PlayerContract& contract = contract_table.at(id);
        if (contract.status == CONTRACT_STATUS::PENDING && contract.liege_id == liege && contract.vassal_id == vassal) {
            return &contract;
        }
    }
    return nullptr;
}

bool player_contract_pending_duplicate_exists(player_id liege, player_id vassal) {
    return find_pending_contract_between(liege, vassal) != nullptr;
}

bool player_contract_would_cycle(player_id liege, player_id vassal) {
    if (liege.value == 0 || vassal.value == 0) return false;
    if (liege == vassal) return true;
    const s64 step_limit = player_count() + 1;
    player_id current = liege;
    for (s64 steps = 0;; ++steps) {
        if (current.value == 0) return false;
        if (current == vassal) return true;
        if (steps > step_limit) return true;
        current = get_active_liege(current);
    }
}

player_contract_id allocate_player_contract_id() {
    const s64 id = next_contract_id.fetch_add(1, std::memory_order_relaxed);
    ASSERT(id > 0, "the contract id counter is not positive: %", id);
    return player_contract_id{static_cast<u64>(id)};
}

void raise_player_contract_id_past(player_contract_id seen) {
    if (seen.value >= static_cast<u64>(std::numeric_limits<s64>::max())) return;
    const s64 wanted = static_cast<s64>(seen.value) + 1;
    s64 current = next_contract_id.load(std::memory_order_relaxed);
    while (current < wanted && !next_contract_id.compare_exchange_weak(current, wanted, std::memory_order_relaxed)) {
    }
}

void player_contract_copy_terms(PlayerContract& contract, std::span<const PlayerContractTerm> terms) {
    const std::size_t kept = std::min(terms.size(), player_contract_term_limit);
    contract.term_count = static_cast<s64>(kept);
    for (std::size_t i = 0; i < player_contract_term_limit; ++i) {
        if (i >= kept) {
            contract.terms[i] = PlayerContractTerm{};
            continue;
        }
        contract.terms[i] = terms[i];
        contract.terms[i].text_length = clamped_text_length(terms[i].text_length);
    }
}

std::string player_contract_term_text(const PlayerContractTerm& term) {
    const auto length = static_cast<std::size_t>(clamped_text_length(term.text_length));
    return std::string(reinterpret_cast<const char*>(term.text.data()), length);
}

void player_contract_set_term_text(PlayerContractTerm& term, std::string_view text) {
    term.text.fill(0);
    const std::size_t length = std::min(text.size(), player_contract_term_text_bytes);
    std::memcpy(term.text.data(), text.data(), length);
    term.text_length = static_cast<s64>(length);
}

bool player_contract_term_text_storable(const PlayerContractTerm& term) {
    const std::string text = player_contract_term_text(term);
    return text.find('\0') == std::string::npos && utf8_code_point_count(text).has_value();
}

void reset_player_contract_authoritative_runtime() {
    contract_table.clear();
    parties.clear();
    retired.clear();
    next_contract_id.store(1, std::memory_order_relaxed);
    reset_contract_change_revision();
}
