#include "targets/server/adapters/network/client_budget.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

#include <enet/enet.h>
#include <boost/unordered/unordered_flat_map.hpp>

#include "engine/log.h"
#include "engine/packet/protocol.h"
#include "engine/platform/clock.h"
#include "game/server_limits.h"
#include "game/simulation/player_households.h"
#include "game/world/tile_geometry.h"
#include "targets/server/adapters/network/debug_requests.h"
#include "targets/server/adapters/network/login.h"
#include "targets/server/adapters/network/network_peer.h"
#include "targets/server/adapters/rpc/rpc_client_ids.h"

namespace {

boost::unordered_flat_map<ENetPeer*, ClientBudget> budgets;
// By the household of the connection's address, or (for area tiles) by the player it speaks for,
// the high bit clear, while it speaks for one.
boost::unordered_flat_map<u64, ClientAllowances> allowances;

// The lines of one address, whichever of its connections they stand for.
struct AddressLines {
    IntervalLine bound;
    IntervalLine refused;
    IntervalLine let_go;
};
boost::unordered_flat_map<u32, AddressLines> address_lines;

AddressLines& lines_of(const ENetPeer* peer) {
    return address_lines[peer->address.host];
}

// A line with nothing unsaid whose interval is over is the same as a new one.
bool line_spent(const IntervalLine& line, f64 now_s) {
    return line.unsaid == 0 && (!line.said || now_s - line.said_s >= server_limits().bound_log_interval_s);
}

// ANSWER is no message's kind: the answers are charged after they are sent.
enum class CostlyKind : u8 { NONE, DEBUG_QUERY, ENTITY_SPAWN, CONTRACT_PROPOSAL, AREA, ANSWER };

// Debug queries, entity spawns and contract proposals are what every new account would otherwise
// bring afresh: they are the address's, shared by its players. Area tiles and answer bytes are each
// player's own.
u64 allowance_key(const ENetPeer* peer, CostlyKind kind) {
    constexpr u64 player_key_mask = ~(u64{1} << 63);
    const bool own = kind == CostlyKind::AREA || kind == CostlyKind::ANSWER;
    if (const std::optional<player_id> player = peer_player_id(peer); player && own) {
        return player->value & player_key_mask;
    }
    return address_household_key(peer->address.host);
}

// What a message draws on, and how much: read from the bytes alone, since the cost must be known
// before the message is dispatched.
struct MessageCost {
    CostlyKind kind = CostlyKind::NONE;
    f64 units = 0;
};

// The tiles an area request covers, as its executor will read the corners: a stockpile's end
// corner is outside it. An area the executor refuses at once (too short to read, across a chunk
// border, too large) costs one tile, as a placement does.
f64 area_request_tiles(RPC_CLIENT_ID id, std::span<const u8> message) {
    // Two tiles of two s64 each, in the wire's (the host's) byte order, after the type and the id.
    std::array<s64, 4> corners{};
    if (message.size() < 3 + sizeof(corners)) return 1;
    std::memcpy(corners.data(), message.data() + 3, sizeof(corners));
    const world_tile start{corners[0], corners[1]};
    const world_tile end{corners[2], corners[3]};
    if (!area_command_allowed(start, end)) return 1;
    if (id != RPC_CLIENT_ID::SPAWN_STOCKPILE) return static_cast<f64>(area_tile_count(start, end));
    return static_cast<f64>(std::max<s64>(1, std::abs(end.x - start.x) * std::abs(end.y - start.y)));
}

MessageCost message_cost(std::span<const u8> message) {
    if (message.empty()) return {};
    if (message[0] == to_underlying(PACKET_TYPE::DEBUG_QUERY_GAME_STATE)) {
        return {CostlyKind::DEBUG_QUERY, debug_query_cost()};
    }
    if (message[0] != to_underlying(PACKET_TYPE::RPC) || message.size() < 3) return {};
    const auto id = static_cast<RPC_CLIENT_ID>(message[1] | (message[2] << 8));
    switch (id) {
        case RPC_CLIENT_ID::SPAWN_ELF:
        case RPC_CLIENT_ID::SPAWN_ENTITY:
            return {CostlyKind::ENTITY_SPAWN, 1};
        // Each makes a contract that names another player, who is sent it and every change of it.
        case RPC_CLIENT_ID::PROPOSE_PLAYER_CONTRACT:
            return {CostlyKind::CONTRACT_PROPOSAL, 1};
        // The requests that make records for every tile they cover: a block and its build task, a
        // stockpile slot, a wheat and its sowing, a gathering or a reaping.
        case RPC_CLIENT_ID::SPAWN_BED:
        case RPC_CLIENT_ID::SPAWN_EXCHANGE:
        case RPC_CLIENT_ID::SPAWN_WALL:
        case RPC_CLIENT_ID::SPAWN_WORKSHOP:
            return {CostlyKind::AREA, 1};
        case RPC_CLIENT_ID::GATHER:
        case RPC_CLIENT_ID::REAP_WHEATS:
        case RPC_CLIENT_ID::SPAWN_STOCKPILE:
        case RPC_CLIENT_ID::SPAWN_WHEATS:
            return {CostlyKind::AREA, area_request_tiles(id, message)};
        default:
            return {};
    }
}

ClientAllowance& allowance_for(ClientAllowances& allowances, CostlyKind kind) {
    if (kind == CostlyKind::DEBUG_QUERY) return allowances.debug_queries;
    if (kind == CostlyKind::ENTITY_SPAWN) return allowances.entity_spawns;
    if (kind == CostlyKind::CONTRACT_PROPOSAL) return allowances.contract_proposals;
    return allowances.area_tiles;
}

f64 allowance_burst(CostlyKind kind) {
    const ServerLimits& limits = server_limits();
    if (kind == CostlyKind::DEBUG_QUERY) return limits.debug_queries_per_burst;
    if (kind == CostlyKind::ENTITY_SPAWN) return limits.entity_spawns_per_burst;
    if (kind == CostlyKind::CONTRACT_PROPOSAL) return limits.contract_proposals_per_burst;
    return limits.area_tiles_per_burst;
}

f64 allowance_rate(CostlyKind kind) {
    const ServerLimits& limits = server_limits();
    if (kind == CostlyKind::DEBUG_QUERY) return limits.debug_queries_per_s;
    if (kind == CostlyKind::ENTITY_SPAWN) return limits.entity_spawns_per_s;
    if (kind == CostlyKind::CONTRACT_PROPOSAL) return limits.contract_proposals_per_s;
    return limits.area_tiles_per_s;
}

std::string_view allowance_rate_name(CostlyKind kind) {
    if (kind == CostlyKind::DEBUG_QUERY) return "debug_queries_per_s";
    if (kind == CostlyKind::ENTITY_SPAWN) return "entity_spawns_per_s";
    if (kind == CostlyKind::CONTRACT_PROPOSAL) return "contract_proposals_per_s";
    return "area_tiles_per_s";
}

void refill(ClientAllowance& allowance, f64 per_s, f64 burst, f64 elapsed_s) {
    allowance.tokens = std::min(burst, allowance.tokens + per_s * elapsed_s);
}

void refill_allowances(ClientAllowances& allowance, f64 now_s) {
    const ServerLimits& limits = server_limits();
    const f64 elapsed = std::max(0.0, now_s - allowance.refilled_s);
    refill(allowance.debug_queries, limits.debug_queries_per_s, limits.debug_queries_per_burst, elapsed);
    refill(allowance.entity_spawns, limits.entity_spawns_per_s, limits.entity_spawns_per_burst, elapsed);
    refill(allowance.contract_proposals, limits.contract_proposals_per_s, limits.contract_proposals_per_burst, elapsed);
    refill(allowance.area_tiles, limits.area_tiles_per_s, limits.area_tiles_per_burst, elapsed);
    refill(allowance.answer_bytes, limits.answer_bytes_per_s, limits.answer_bytes_per_burst, elapsed);
    allowance.refilled_s = now_s;
}

ClientAllowances& allowances_of(const ENetPeer* peer, CostlyKind kind, f64 now_s) {
    const auto [entry, made] = allowances.try_emplace(allowance_key(peer, kind));
    if (made) {
        entry->second.debug_queries.tokens = server_limits().debug_queries_per_burst;
        entry->second.entity_spawns.tokens = server_limits().entity_spawns_per_burst;
        entry->second.contract_proposals.tokens = server_limits().contract_proposals_per_burst;
        entry->second.area_tiles.tokens = server_limits().area_tiles_per_burst;
        entry->second.answer_bytes.tokens = server_limits().answer_bytes_per_burst;
        entry->second.refilled_s = now_s;
    }
    refill_allowances(entry->second, now_s);
    return entry->second;
}

// Looked up, not made: a client that has no allowances yet has all its answers to spend.
bool answers_spent(const ENetPeer* peer, f64 now_s) {
    const auto found = allowances.find(allowance_key(peer, CostlyKind::ANSWER));
    if (found == allowances.end()) return false;
    refill_allowances(found->second, now_s);
    return found->second.answer_bytes.tokens <= 0;
}

void log_bound_met(ENetPeer* peer, f64 now_s, std::string_view bound, f64 value) {
    const s64 times = interval_line_due(lines_of(peer).bound, now_s, server_limits().bound_log_interval_s);
    if (times == 0) return;
    log_warning(NETWORK,
                "Client %:% meets its bound % = % (% held since the last line); its further messages wait for the "
                "next frames.",
                peer_address_text(peer), peer->address.port, bound, value, times);
}

std::string_view refusal_text(RefusedMessage why) {
    switch (why) {
        case RefusedMessage::EMPTY:
            return "empty";
        case RefusedMessage::MALFORMED:
            return "malformed";
        case RefusedMessage::UNAUTHENTICATED:
            return "unauthenticated";
    }
    return "refused";
}

}  // namespace

ClientBudget& client_budget(ENetPeer* peer) {
    ClientBudget& budget = budgets[peer];
    if (budget.connect_id != peer->connectID) {
        budget = ClientBudget{};
        budget.connect_id = peer->connectID;
    }
    return budget;
}

void forget_client_budget(ENetPeer* peer) {
    budgets.erase(peer);
}

void reset_client_budgets() {
    budgets.clear();
    allowances.clear();
    address_lines.clear();
}

void forget_refilled_client_allowances(f64 now_s) {
    boost::unordered::erase_if(allowances, [&](auto& entry) {
        refill_allowances(entry.second, now_s);
        return entry.second.debug_queries.tokens >= server_limits().debug_queries_per_burst &&
               entry.second.entity_spawns.tokens >= server_limits().entity_spawns_per_burst &&
               entry.second.contract_proposals.tokens >= server_limits().contract_proposals_per_burst &&
               entry.second.area_tiles.tokens >= server_limits().area_tiles_per_burst &&
               entry.second.answer_bytes.tokens >= server_limits().answer_bytes_per_burst;
    });
    boost::unordered::erase_if(address_lines, [&](const auto& entry) {
        const AddressLines& lines = entry.second;
        return line_spent(lines.bound, now_s) && line_spent(lines.refused, now_s) && line_spent(lines.let_go, now_s);
    });
}

std::vector<ENetPeer*> client_budget_peers() {
    std::vector<ENetPeer*> peers;
    peers.reserve(budgets.size());
    for (const auto& [peer, budget] : budgets) peers.push_back(peer);
    return peers;
}

bool client_budget_charge(ClientBudget& budget, ENetPeer* peer, std::span<const u8> message, u64 frame, f64 now_s) {
    if (budget.frame != frame) {
        budget.frame = frame;
        budget.served = 0;
    }
    const ServerLimits& limits = server_limits();
    if (budget.served >= limits.client_messages_per_frame) {
        log_bound_met(peer, now_s, "client_messages_per_frame", static_cast<f64>(limits.client_messages_per_frame));
        return false;
    }
    if (answers_spent(peer, now_s)) {
        log_bound_met(peer, now_s, "answer_bytes_per_s", limits.answer_bytes_per_s);
        return false;
    }
    const MessageCost cost = message_cost(message);
    if (cost.kind != CostlyKind::NONE) {
        ClientAllowance& allowance = allowance_for(allowances_of(peer, cost.kind, now_s), cost.kind);
        // A cost above the burst could never be met; it waits for a full allowance instead.
        const f64 units = std::min(cost.units, allowance_burst(cost.kind));
        if (allowance.tokens < units) {
            log_bound_met(peer, now_s, allowance_rate_name(cost.kind), allowance_rate(cost.kind));
            return false;
        }
        allowance.tokens -= units;
    }
    budget.served += 1;
    return true;
}

void charge_client_answer(const ENetPeer* peer, s64 bytes) {
    allowances_of(peer, CostlyKind::ANSWER, monotonic_seconds()).answer_bytes.tokens -=
        static_cast<f64>(bytes + client_answer_overhead_bytes);
}

bool client_backlog_push(ClientBudget& budget, std::span<const u8> message) {
    const auto bytes = static_cast<s64>(message.size());
    const ServerLimits& limits = server_limits();
    if (static_cast<s64>(budget.backlog.size()) >= limits.client_backlog_messages ||
        budget.backlog_bytes + bytes > limits.client_backlog_bytes) {
        return false;
    }
    budget.backlog.emplace_back(message.begin(), message.end());
    budget.backlog_bytes += bytes;
    return true;
}

std::vector<u8> client_backlog_take(ClientBudget& budget) {
    std::vector<u8> message = std::move(budget.backlog.front());
    budget.backlog.pop_front();
    budget.backlog_bytes -= static_cast<s64>(message.size());
    return message;
}

void log_refused_client_message(ENetPeer* peer, RefusedMessage why, PACKET_TYPE type) {
    const f64 now_s = monotonic_seconds();
    ClientBudget& budget = client_budget(peer);
    budget.refused_messages += 1;
    const s64 times = interval_line_due(lines_of(peer).refused, now_s, server_limits().bound_log_interval_s);
    if (times == 0) return;
    log_warning(NETWORK, "Client %:% sent a refused message (%, type %); % refused since the last line.",
                peer_address_text(peer), peer->address.port, refusal_text(why), type, times);
}

s64 client_refused_messages(ENetPeer* peer) {
    const auto found = budgets.find(peer);
    if (found == budgets.end() || found->second.connect_id != peer->connectID) return 0;
    return found->second.refused_messages;
}

s64 client_let_go_line_due(const ENetPeer* peer) {
    return interval_line_due(lines_of(peer).let_go, monotonic_seconds(), server_limits().bound_log_interval_s);
}
