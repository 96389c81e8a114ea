#include "support/held_connections.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "engine/platform/clock.h"
#include "support/test_client.h"

void hold_connections(u16 port, const std::string& address, std::size_t count, f64 taken_s,
                      HeldConnectionCounts& counts, const std::atomic<bool>& stop) {
    struct Held {
        std::unique_ptr<TestClient> client;
        std::optional<f64> opened_s;
    };
    std::vector<Held> held(count);
    const f64 started = monotonic_seconds();
    while (!stop.load()) {
        const f64 now = monotonic_seconds();
        s64 open = 0;
        for (Held& each : held) {
            if (each.client) each.client->poll(0);
            if (each.client && each.client->connected()) {
                if (!each.opened_s) each.opened_s = now;
                each.client->clear_inbox();
                counts.longest_open_s.store(std::max(counts.longest_open_s.load(), now - *each.opened_s));
                ++open;
                continue;
            }
            if (each.client && each.client->connecting()) continue;
            if (each.opened_s) counts.closed.fetch_add(1);
            each = Held{std::make_unique<TestClient>(), std::nullopt};
            each.client->connect_from(address, port, {}, 0);
            counts.attempts.fetch_add(1);
        }
        counts.most_open.store(std::max(counts.most_open.load(), open));
        if (open == std::ssize(held) || monotonic_seconds() - started > taken_s) counts.holding.store(true);
        held.front().client->poll(1);
    }
}
