#include "targets/server/adapters/network/client_lines.h"

#include <enet/enet.h>
#include <boost/unordered/unordered_flat_map.hpp>

#include "engine/interval_line.h"
#include "engine/interval_line_table.h"
#include "game/server_limits.h"

namespace {

struct ClientLines {
    // By the address in the high half, then the request and the line.
    boost::unordered_flat_map<u64, IntervalLine> lines;
    f64 swept_s = 0;
};

ClientLines& client_lines() {
    static ClientLines lines;
    return lines;
}

u64 line_key(const ENetPeer* peer, RPC_CLIENT_ID request, u8 line) {
    const u64 address = peer == nullptr ? 0 : peer->address.host;
    return address << 32 | u64{to_underlying(request)} << 8 | line;
}

// At most once per interval: a line with nothing unsaid whose interval is over is the same as a new
// one, so the table holds the addresses of about the last interval.
void forget_spent_lines(ClientLines& table, f64 now_s, f64 interval_s) {
    if (now_s - table.swept_s < interval_s && now_s >= table.swept_s) return;
    table.swept_s = now_s;
    boost::unordered::erase_if(table.lines, [&](const auto& entry) {
        return entry.second.unsaid == 0 && interval_line_over(entry.second, now_s, interval_s);
    });
}

}  // namespace

s64 client_line_due(const ENetPeer* peer, RPC_CLIENT_ID request, u8 line, f64 now_s) {
    const f64 interval_s = server_limits().bound_log_interval_s;
    ClientLines& table = client_lines();
    forget_spent_lines(table, now_s, interval_s);
    return interval_line_due(table.lines[line_key(peer, request, line)], now_s, interval_s);
}

void reset_client_lines() {
    client_lines() = {};
}

s64 client_line_count() {
    return static_cast<s64>(client_lines().lines.size());
}
