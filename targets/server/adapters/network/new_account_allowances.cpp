#include "targets/server/adapters/network/new_account_allowances.h"

#include <algorithm>

#include <enet/enet.h>
#include <boost/unordered/unordered_flat_map.hpp>

#include "engine/interval_line.h"
#include "engine/log.h"
#include "game/server_limits.h"
#include "targets/server/adapters/network/network_peer.h"

namespace {

struct NewAccountAllowance {
    f64 accounts = 0;  // whole accounts left, and the part of the next one refilled
    f64 refilled_s = 0;
    IntervalLine refusal_line;
};

// By the peer's IPv4 address as ENet keeps it.
boost::unordered_flat_map<u32, NewAccountAllowance> allowances;
// The accounts each address made since the server started.
struct RunShare {
    s64 made = 0;
    IntervalLine refusal_line;
};
boost::unordered_flat_map<u32, RunShare> run_shares;
f64 swept_s = 0;
constexpr f64 sweep_interval_s = 10;

void refill(NewAccountAllowance& allowance, f64 now_s) {
    const ServerLimits& limits = server_limits();
    const f64 elapsed_s = std::max(0.0, now_s - allowance.refilled_s);
    allowance.accounts =
        std::min(limits.new_accounts_per_address_burst, allowance.accounts + elapsed_s / limits.new_account_interval_s);
    allowance.refilled_s = now_s;
}

void forget_refilled(f64 now_s) {
    if (now_s - swept_s < sweep_interval_s) return;
    swept_s = now_s;
    boost::unordered::erase_if(allowances, [&](auto& entry) {
        refill(entry.second, now_s);
        return entry.second.accounts >= server_limits().new_accounts_per_address_burst;
    });
}

bool run_share_left(const ENetPeer* peer, f64 now_s) {
    const auto found = run_shares.find(peer->address.host);
    const ServerLimits& limits = server_limits();
    if (found == run_shares.end() || found->second.made < limits.new_accounts_per_address_per_run) return true;
    if (const s64 times = interval_line_due(found->second.refusal_line, now_s, limits.bound_log_interval_s)) {
        log_warning(NETWORK,
                    "Address % meets its bound new_accounts_per_address_per_run = % until the server restarts: % new "
                    "names refused.",
                    peer_address_text(peer), limits.new_accounts_per_address_per_run, times);
    }
    return false;
}

}  // namespace

bool new_account_allowed(const ENetPeer* peer, f64 now_s) {
    if (!run_share_left(peer, now_s)) return false;
    forget_refilled(now_s);
    const auto found = allowances.find(peer->address.host);
    if (found == allowances.end()) return true;
    NewAccountAllowance& allowance = found->second;
    refill(allowance, now_s);
    if (allowance.accounts >= 1) return true;
    const ServerLimits& limits = server_limits();
    if (const s64 times = interval_line_due(allowance.refusal_line, now_s, limits.bound_log_interval_s)) {
        log_warning(NETWORK,
                    "Address % meets its bound new_accounts_per_address_burst = %, then one every % s: % new names "
                    "refused.",
                    peer_address_text(peer), limits.new_accounts_per_address_burst, limits.new_account_interval_s,
                    times);
    }
    return false;
}

void spend_new_account_allowance(const ENetPeer* peer, f64 now_s) {
    const auto [entry, made] = allowances.try_emplace(peer->address.host);
    NewAccountAllowance& allowance = entry->second;
    if (made) {
        allowance.accounts = server_limits().new_accounts_per_address_burst;
        allowance.refilled_s = now_s;
    }
    refill(allowance, now_s);
    allowance.accounts = std::max(0.0, allowance.accounts - 1);
    run_shares[peer->address.host].made += 1;
}

void reset_new_account_allowances() {
    allowances.clear();
    run_shares.clear();
    swept_s = 0;
}
