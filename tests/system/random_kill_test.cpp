// Kills the real binary with SIGKILL at moments drawn from a seed while a colony works: felling,
// hauling to build sites and the stockpile, gathering generated bushes, sowing and reaping,
// crafting, deposits, bids and asks that trade, cancellations and withdrawals. Most kills come
// within the first seconds after a start, when every block and entity is met for the first time.
// After each kill the stored world, read straight from the database, must be one the game could
// have been in: every kind of goods adds up with where it came from, nothing taken from a
// generated block is there to be taken again, and nothing stored names something missing.
//
// KILL_RUN_SEED sets the seed (fixed by default, so a failure repeats) and KILL_RUN_KILLS the number
// of kills (a few by default; a long run takes 200 or more).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "game/object/object.h"
#include "game/world/tile_geometry.h"
#include "support/colony.h"
#include "support/game_client.h"
#include "support/server_database.h"
#include "support/server_process.h"
#include "support/stored_world.h"
#include "targets/server/adapters/rpc/server_events.h"

namespace {

constexpr s64 logs_of_a_tree = 64;
constexpr s64 logs_of_a_build = 16;  // a wall, an exchange and a woodwork workshop each
constexpr s64 logs_of_an_axe = 2;
// A gathered bush is grown again after 10 s of simulated time; the server simulates no faster than
// the clock runs while it is up. The margin covers the commit times of the two gathers' batches.
constexpr f64 bush_regrowth_s = 10.0;
constexpr f64 commit_time_margin_s = 1.0;
constexpr f64 field_regrowth_s = 12.0;  // a new field on the tile: sown in 2 s, grown in 10
constexpr s64 elves_of_alice = 3;       // the starter elf worker and two spawned

// Under the sanitizers the server runs several times slower, and a few kills show what they look for.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr u64 default_kills = 3;
#else
constexpr u64 default_kills = 6;
#endif

u64 environment_number(const char* name, u64 fallback) {
    const char* text = std::getenv(name);
    return text == nullptr || *text == '\0' ? fallback : std::strtoull(text, nullptr, 10);
}

f64 wall_clock_s() {
    return std::chrono::duration<f64>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// When the server was down: from the kill to the next start's ready line (it simulates nothing
// before that line).
struct Downtime {
    f64 from_s = 0;
    f64 to_s = 0;
};

f64 uptime_between(f64 from_s, f64 to_s, const std::vector<Downtime>& down) {
    f64 up = to_s - from_s;
    for (const Downtime& gap : down) up -= std::max(0.0, std::min(to_s, gap.to_s) - std::max(from_s, gap.from_s));
    return up;
}

std::string kind(std::string_view name) {
    return sql_kind_id("item_types", name);
}

s64 stored_count(const std::string& url, std::string_view item) {
    return sql_number(
        url, "SELECT coalesce(sum(count), 0) FROM item_stacks WHERE (state & 1) = 0 AND item_type = " + kind(item));
}

s64 produced(const std::string& url, s64 production_kind, std::string_view item) {
    return sql_number(url,
                      "SELECT coalesce(sum(l.quantity), 0) FROM economic_production_lines l JOIN "
                      "economic_production_events e ON e.id = l.event_id WHERE l.direction = 1 AND e.kind = " +
                          std::to_string(production_kind) + " AND l.item_type = " + kind(item));
}

// Every log came from a felled tree, and is still a stack, or went into a build or an axe (a
// workshop that is crafting has taken its inputs and not yet made the axe).
void expect_logs_add_up(const std::string& url) {
    const s64 made = logs_of_a_tree * felled_trees(url);
    const s64 stacks = stored_count(url, "Log");
    // A build that has all it needs lists no material any more.
    const s64 built = sql_number(
        url, "SELECT coalesce(sum(" + std::to_string(logs_of_a_build) +
                 " - coalesce((SELECT sum((m->>'amount')::int) FROM jsonb_array_elements(b.needed_materials::jsonb) m "
                 "WHERE m->>'material' = 'Log'), 0)), 0) FROM blocks b WHERE b.owner_id IS NOT NULL AND NOT b.deleted "
                 "AND b.block_type IN (" +
                 sql_kind_id("block_types", "Wall") + ", " + sql_kind_id("block_types", "Exchange") + ", " +
                 sql_kind_id("block_types", "Workshop") + ")");
    const s64 axes = stored_count(url, "Axe") - 1;  // the bundle's
    const s64 crafting =
        sql_number(url, "SELECT count(*) FROM blocks WHERE NOT deleted AND block_type = " +
                            sql_kind_id("block_types", "Workshop") + " AND data::jsonb->>'workshopstate' = 'CRAFTING'");
    EXPECT_EQ(made, stacks + built + logs_of_an_axe * (axes + crafting))
        << "trees felled " << made / logs_of_a_tree << ", log stacks " << stacks << ", in builds " << built
        << ", axes made " << axes << ", crafting " << crafting << "\n"
        << sql_lines(sql_rows(url,
                              "SELECT s.id, s.count, s.state, l.owner_kind, l.owner_key, l.x, l.y FROM item_stacks s "
                              "LEFT JOIN item_slots l ON l.stack_id = s.id WHERE s.item_type = " +
                                  kind("Log") + " ORDER BY s.id"))
        << sql_lines(sql_rows(url,
                              "SELECT id, block_type, state, x, y, needed_materials, deleted FROM blocks WHERE "
                              "owner_id IS NOT NULL OR deleted ORDER BY id"))
        << sql_lines(sql_rows(url, "SELECT id, task_type, state, parent_id, assigned_elf_id, data FROM tasks"));
}

// Each source's production events as "source and tile", in the order they committed: consecutive
// ones of the same source must lie at least `regrowth_s` of the server's running time apart.
void expect_spaced(const std::string& url, const std::string& events, f64 regrowth_s,
                   const std::vector<Downtime>& down) {
    const std::vector<std::string> rows =
        sql_rows(url,
                 "SELECT source_id || ' at ' || location_x || ',' || location_y, extract(epoch FROM created) FROM "
                 "economic_production_events WHERE " +
                     events + " ORDER BY source_id, location_x, location_y, created");
    std::string last_source;
    f64 last_at = 0;
    for (const std::string& row : rows) {
        const std::string source = row.substr(0, row.find('|'));
        const f64 at = std::stod(row.substr(row.find('|') + 1));
        if (source == last_source) {
            EXPECT_GE(uptime_between(last_at, at, down), regrowth_s - commit_time_margin_s)
                << "taken again from " << source;
        }
        last_source = source;
        last_at = at;
    }
}

// A tree felled twice or standing after its felling, a bush gathered again before it could have
// grown, or a field reaped again before it could have been sown and grown, is goods taken twice from
// one source; goods beyond their production events were made twice. A field's id may be handed out
// again once the field is gone (ids follow the stored rows), so fields are told apart by their tile
// and their time, as bushes are.
void expect_nothing_taken_twice(const std::string& url, const std::vector<Downtime>& down) {
    const std::string harvest = "kind = 0";
    const std::string gather = "kind = 1";
    const std::string generated = " AND source_id >= " + std::to_string(u64{1} << 62);
    EXPECT_LE(stored_count(url, "Berry"), produced(url, 1, "Berry"));
    EXPECT_LE(stored_count(url, "ItemWheat"), produced(url, 0, "ItemWheat"));
    EXPECT_EQ(sql_lines(sql_rows(url, "SELECT source_id, count(*) FROM economic_production_events WHERE " + harvest +
                                          generated + " GROUP BY 1 HAVING count(*) > 1")),
              "");
    EXPECT_EQ(sql_number(url,
                         "SELECT count(*) FROM economic_production_events e JOIN blocks b ON b.id = e.source_id "
                         "WHERE NOT b.deleted AND e." +
                             harvest + " AND e.source_id >= " + std::to_string(u64{1} << 62)),
              0);
    expect_spaced(url, harvest + " AND source_id < " + std::to_string(u64{1} << 62), field_regrowth_s, down);
    expect_spaced(url, gather, bush_regrowth_s, down);
}

// No slot, stockpile slot, task, tool or order names a row that is not there.
void expect_nothing_names_the_missing(const std::string& url) {
    const char* dangling[] = {
        "SELECT l.stack_id FROM item_slots l WHERE l.owner_kind = 3 AND NOT EXISTS (SELECT 1 FROM entities e WHERE "
        "e.id = l.owner_key AND NOT e.deleted)",
        "SELECT l.stack_id FROM item_slots l WHERE l.owner_kind = 4 AND NOT EXISTS (SELECT 1 FROM stockpiles p WHERE "
        "p.id = l.owner_key)",
        "SELECT l.stack_id FROM item_slots l WHERE l.owner_kind IN (2, 5) AND NOT EXISTS (SELECT 1 FROM blocks b "
        "WHERE b.id = l.owner_key AND NOT b.deleted)",
        "SELECT s.stockpile_id, s.item_id FROM stockpile_slots s WHERE s.item_id <> 0 AND NOT EXISTS (SELECT 1 FROM "
        "item_stacks i WHERE i.id = s.item_id)",
        "SELECT t.id, k FROM tasks t, unnest(ARRAY['blockid', 'wheatid', 'exchangeid']) k WHERE "
        "coalesce((t.data->>k)::numeric, 0) <> 0 AND NOT EXISTS (SELECT 1 FROM blocks b WHERE NOT b.deleted AND b.id "
        "= (t.data->>k)::numeric)",
        "SELECT t.id FROM tasks t WHERE coalesce((t.data->>'stockpileid')::numeric, 0) <> 0 AND NOT EXISTS (SELECT 1 "
        "FROM stockpiles p WHERE p.id = (t.data->>'stockpileid')::numeric)",
        "SELECT t.id FROM tasks t WHERE t.assigned_elf_id IS NOT NULL AND NOT EXISTS (SELECT 1 FROM entities e WHERE "
        "e.id = t.assigned_elf_id AND NOT e.deleted)",
        "SELECT e.id FROM entities e WHERE NOT e.deleted AND coalesce((e.data::jsonb->>'equipped_tool_id')::numeric, "
        "0) <> 0 AND NOT EXISTS (SELECT 1 FROM item_stacks i WHERE i.id = "
        "(e.data::jsonb->>'equipped_tool_id')::numeric)",
    };
    for (const char* query : dangling) EXPECT_EQ(sql_lines(sql_rows(url, query)), "") << query;
    // What resting asks offer is held at their exchange, as the bids' gold is.
    expect_exchange_holds_its_promises(url, "Log",
                                       "SELECT owner_id, sum(volume) FROM ask_orders WHERE volume > 0 GROUP BY 1");
}

void expect_a_state_the_game_could_have_been_in(const std::string& url, const std::vector<Downtime>& down) {
    expect_stored_state_sound(url, elves_of_alice);
    expect_logs_add_up(url);
    expect_nothing_taken_twice(url, down);
    expect_nothing_names_the_missing(url);
}

// The colony and what it asks for; every request may be refused (a block on a taken tile, an order
// without the goods) and then changes nothing.
struct KillRun {
    std::string url;
    std::mt19937_64 random;
    Colony alice;
    PlacedBlock exchange;  // both stand once the set-up is done
    PlacedBlock workshop;
    std::vector<Downtime> down;

    explicit KillRun(u64 seed) : random(seed) {}

    s64 pick(s64 low, s64 high) { return std::uniform_int_distribution<s64>(low, high)(random); }
    world_tile near_home(s64 reach) { return {alice.home.x + pick(-reach, reach), alice.home.y + pick(-reach, reach)}; }
    world_tile offset(s64 dx, s64 dy) const { return {alice.home.x + dx, alice.home.y + dy}; }
    // An area request over each chunk around home in turn: an area lies within one chunk.
    void over_every_chunk(RPC_CLIENT_ID request) {
        for (const chunk_key key : chunks_around(alice.home)) {
            const world_tile first{key.x * chunk_side_tiles, key.y * chunk_side_tiles};
            alice.client().request(request, first,
                                   world_tile{first.x + chunk_side_tiles - 1, first.y + chunk_side_tiles - 1});
        }
    }

    void ask_for_something() {
        GameClient& client = alice.client();
        const u8 log = to_underlying(ITEM_TYPE::LOG);
        const u8 gold = to_underlying(ITEM_TYPE::GOLD);
        switch (pick(0, 9)) {
            case 0:
                fell_trees_around(client, alice.home, pick(4, 9));
                break;
            case 1:
                client.request(RPC_CLIENT_ID::SPAWN_WALL, near_home(7));
                break;
            case 2: {
                const world_tile corner = near_home(8);
                client.request(RPC_CLIENT_ID::SPAWN_WHEATS, corner, corner);
                break;
            }
            case 3:
                over_every_chunk(RPC_CLIENT_ID::REAP_WHEATS);
                break;
            case 4:
                over_every_chunk(RPC_CLIENT_ID::GATHER);
                break;
            case 5:
                client.request(RPC_CLIENT_ID::CRAFT_ORDER, workshop.id, workshop.tile, u8{1},
                               to_underlying(ITEM_TYPE::AXE), s32{1});
                break;
            case 6: {
                const u8 item = pick(0, 1) == 0 ? gold : log;
                client.request(RPC_CLIENT_ID::EXCHANGE_DEPOSIT, exchange.tile, exchange.id, item, pick(8, 30));
                break;
            }
            case 7: {
                const RPC_CLIENT_ID side = pick(0, 1) == 0 ? RPC_CLIENT_ID::BID_ORDER : RPC_CLIENT_ID::ASK_ORDER;
                const s64 price = pick(2, 4);
                client.request(side, exchange.tile, exchange.id, log, price, pick(1, 3));
                break;
            }
            case 8:
                cancel_an_order();
                break;
            default: {
                const u8 item = pick(0, 1) == 0 ? gold : log;
                client.request(RPC_CLIENT_ID::EXCHANGE_WITHDRAW, exchange.tile, exchange.id, item, pick(1, 10));
                break;
            }
        }
    }

    void cancel_an_order() {
        const bool bid = pick(0, 1) == 0;
        const std::string id = sql_cell(url, std::string("SELECT id FROM ") + (bid ? "bid_orders" : "ask_orders") +
                                                 " WHERE volume > 0 ORDER BY id LIMIT 1");
        if (id.empty()) return;
        alice.client().request(RPC_CLIENT_ID::CANCEL_ORDER, exchange.tile, exchange.id,
                               to_underlying(bid ? ORDER_TYPE::BIDORDER : ORDER_TYPE::ASKORDER),
                               static_cast<u64>(std::stoull(id)));
    }
};

}  // namespace

TEST(RandomKills, EveryKillLeavesAStateTheGameCouldHaveBeenIn) {
    const u64 seed = environment_number("KILL_RUN_SEED", 20261229);
    const u64 kills = environment_number("KILL_RUN_KILLS", default_kills);
    KillRun run(seed);
    SCOPED_TRACE("KILL_RUN_SEED=" + std::to_string(seed));

    // The colony is set up on the first server: two more elf workers, an exchange and a woodwork
    // workshop built, a stockpile, trees to fell, an axe ordered, gold and logs on their way to the
    // exchange and the bushes around home (grown by then) to gather. It is killed at a moment of its
    // own too.
    const std::string& url = run.url;
    {
        TestServer first;
        ASSERT_TRUE(start_ready(first)) << server_output(first);
        run.url = first.database_url;
        ASSERT_TRUE(join(run.alice, first, "alice")) << server_output(first);
        GameClient& client = run.alice.client();
        ASSERT_TRUE(keep_working(client));
        const std::string elves =
            "SELECT count(*) FROM entities WHERE NOT deleted AND entity_type = " + sql_kind_id("entity_types", "Elf");
        for (const world_tile offset : near_offsets) {
            if (sql_number(url, elves) >= elves_of_alice) break;
            client.request(RPC_CLIENT_ID::SPAWN_ELF, run.offset(offset.x, offset.y));
            const s64 before = sql_number(url, elves);
            eventually(
                client, [&] { return sql_number(url, elves) > before; }, 5);
        }
        ASSERT_EQ(sql_number(url, elves), elves_of_alice) << server_output(first);
        const std::optional<PlacedBlock> exchange = place_exchange(run.alice);
        ASSERT_TRUE(exchange) << server_output(first);
        const std::optional<PlacedBlock> workshop = place_near(run.alice, url, RPC_CLIENT_ID::SPAWN_WORKSHOP,
                                                               "Workshop", {{4, 0}, {0, 4}, {-4, 0}, {0, -4}, {4, 4}});
        ASSERT_TRUE(workshop) << server_output(first);
        run.exchange = exchange.value_or(PlacedBlock{});
        run.workshop = workshop.value_or(PlacedBlock{});
        client.request(RPC_CLIENT_ID::SPAWN_STOCKPILE, run.offset(-6, -6), run.offset(-4, -4));
        fell_trees_around(client, run.alice.home, 8);
        const std::string built = "SELECT count(*) FROM blocks WHERE (state & 4) = 0 AND id IN (" +
                                  std::to_string(run.exchange.id) + ", " + std::to_string(run.workshop.id) + ")";
        ASSERT_TRUE(eventually(
            client, [&] { return sql_number(url, built) == 2; }, 120))
            << server_output(first);
        client.request(RPC_CLIENT_ID::CRAFT_ORDER, run.workshop.id, run.workshop.tile, u8{1},
                       to_underlying(ITEM_TYPE::AXE), s32{1});
        client.request(RPC_CLIENT_ID::EXCHANGE_DEPOSIT, run.exchange.tile, run.exchange.id,
                       to_underlying(ITEM_TYPE::GOLD), s64{100});
        client.request(RPC_CLIENT_ID::EXCHANGE_DEPOSIT, run.exchange.tile, run.exchange.id,
                       to_underlying(ITEM_TYPE::LOG), s64{20});
        run.over_every_chunk(RPC_CLIENT_ID::GATHER);
        const f64 after_s = static_cast<f64>(run.pick(0, 3000)) / 1000.0;
        const f64 asked = wall_clock_s();
        client.wait([&] { return wall_clock_s() - asked >= after_s; }, 30);
        run.down.push_back({wall_clock_s(), 0});
        kill_now(first);
    }
    expect_a_state_the_game_could_have_been_in(url, run.down);

    u64 killed = 0;
    for (u64 kill = 1; kill <= kills; ++kill) {
        SCOPED_TRACE("kill " + std::to_string(kill));
        TestServer server;
        ASSERT_TRUE(start_ready(server, url)) << server_output(server);
        const f64 started = wall_clock_s();
        run.down.back().to_s = started;
        // Most moments fall in the first seconds after the start; some let the work run longer, a few
        // long enough for a build, a field or a bush to finish growing between two kills.
        const s64 draw = run.pick(0, 9);
        const s64 after_ms = draw < 6 ? run.pick(0, 1500) : draw < 9 ? run.pick(1500, 8000) : run.pick(8000, 20000);
        const f64 after_s = static_cast<f64>(after_ms) / 1000.0;
        const auto due = [&] { return wall_clock_s() - started >= after_s; };

        run.alice.fresh_client();
        GameClient& client = run.alice.client();
        client.give_up_when(due);
        if (client.connect(server.port) && client.login("alice")) {
            keep_working(client);
            client.subscribe_and_wait(chunks_around(run.alice.home));
            const s64 asks = run.pick(1, 4);
            for (s64 ask = 0; ask < asks && !due(); ++ask) run.ask_for_something();
        }
        client.wait(due, 30);
        run.down.push_back({wall_clock_s(), 0});
        kill_now(server);
        ++killed;
        expect_a_state_the_game_could_have_been_in(url, run.down);
        if (HasFailure()) {
            ADD_FAILURE() << "the server before this kill wrote:\n" << server_output(server);
            break;
        }
    }
    // What the colony got done in all, to tell a run that worked from one that only restarted.
    std::printf(
        "kills=%llu trees=%lld axes=%lld builds=%lld gathers=%lld harvests=%lld transactions=%lld\n",
        static_cast<unsigned long long>(killed), static_cast<long long>(felled_trees(url)),
        static_cast<long long>(stored_count(url, "Axe") - 1),
        static_cast<long long>(sql_number(url,
                                          "SELECT count(*) FROM blocks WHERE owner_id IS NOT NULL AND "
                                          "(state & 4) = 0")),
        static_cast<long long>(sql_number(url, "SELECT count(*) FROM economic_production_events WHERE kind = 1")),
        static_cast<long long>(sql_number(url, "SELECT count(*) FROM economic_production_events WHERE kind = 0")),
        static_cast<long long>(sql_number(url, "SELECT count(*) FROM transactions")));
}
