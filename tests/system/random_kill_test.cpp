// Kills the real binary with SIGKILL at moments drawn from a seed while a colony works: felling,
// mining and hunting, hauling to build sites and the stockpile, gathering generated bushes, sowing
// and reaping, crafting, deposits, and bids and asks that trade between two players, cancellations
// and withdrawals. Most kills come within the first seconds after a start, when every block and
// entity is met for the first time; others come after the database held the server back (its
// backends stopped, a table locked or refusing writes) while a newcomer's login or a chunk's
// generation made the server drain what it had sent, or inside that stall. After each kill the stored world, read
// straight from the database, must be one the game could have been in: every kind of goods adds up
// with where it came from, each player's gold with the trades, nothing taken from a generated block
// or animal is there to be taken again, and nothing stored names something missing. At the end the
// colony must have got each kind of its work done, and no restart may have set a stored row aside.
//
// KILL_RUN_SEED sets the seed (fixed by default, so a failure repeats) and KILL_RUN_KILLS the number
// of kills (a few by default; a long run takes 200 or more).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "game/block/block.h"
#include "game/economy/economic_production_event.h"
#include "game/entity/entity.h"
#include "game/object/object.h"
#include "game/world/tile_geometry.h"
#include "game/world/tilemap.h"
#include "support/colony.h"
#include "support/database_stall.h"
#include "support/game_client.h"
#include "support/server_database.h"
#include "support/server_process.h"
#include "support/stored_world.h"
#include "targets/server/adapters/rpc/server_events.h"

namespace {

constexpr s64 logs_of_a_tree = 64;
constexpr s64 logs_of_a_build = 16;  // a wall, an exchange and a woodwork workshop each
constexpr s64 logs_of_an_axe = 2;
constexpr s64 starting_gold = 1000;
// A gathered bush is grown again after 10 s of simulated time; the server simulates no faster than
// the clock runs while it is up. The margin covers the commit times of the two gathers' batches.
constexpr f64 bush_regrowth_s = 10.0;
constexpr f64 commit_time_margin_s = 1.0;
constexpr f64 field_regrowth_s = 12.0;  // a new field on the tile: sown in 2 s, grown in 10
// The elf workers of each: the starter one and those spawned beside alice's home.
constexpr s64 elves_of_alice = 5;
constexpr s64 elves_of_bob = 3;
// How long the last server may take to finish what the kills left undone.
constexpr f64 work_deadline_s = 240;
// Each round asks again for the cheap work (areas to gather or reap, orders), which is refused
// until there is something to take; the rest only every few rounds.
constexpr f64 work_round_s = 1;
constexpr s64 work_rounds_per_ask = 8;

// Under the sanitizers the server runs several times slower, and a few kills show what they look for.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr u64 default_kills = 3;
#else
constexpr u64 default_kills = 6;
#endif

// A newcomer connects in a stall, where the server may be draining already.
constexpr f64 newcomer_connect_timeout_s = 2;
// The tables a stall locks or refuses: those of the goods and of what names them.
constexpr std::array<std::string_view, 11> stalled_tables = {
    "item_stacks",  "item_slots", "blocks",     "entities", "tasks",          "economic_production_events",
    "transactions", "bid_orders", "ask_orders", "users",    "stockpile_slots"};

u64 environment_number(const char* name, u64 fallback) {
    const char* text = std::getenv(name);
    return text == nullptr || *text == '\0' ? fallback : std::strtoull(text, nullptr, 10);
}

f64 wall_clock_s() {
    return std::chrono::duration<f64>(std::chrono::system_clock::now().time_since_epoch()).count();
}

struct Period {
    f64 from_s = 0;
    f64 to_s = 0;
};

// When the server was down (from a kill to the next start's ready line: it simulates nothing before
// that line), and when the database held it back (what it sent meanwhile committed at the end).
struct Timeline {
    std::vector<Period> down;
    std::vector<Period> stalls;

    f64 uptime_between(f64 from_s, f64 to_s) const {
        f64 up = to_s - from_s;
        for (const Period& gap : down) up -= std::max(0.0, std::min(to_s, gap.to_s) - std::max(from_s, gap.from_s));
        return up;
    }
    // The earliest moment a change committed then can have been made: a change made in a stall
    // commits only at its end, or a little after.
    f64 earliest_made(f64 committed_s, f64 margin_s) const {
        f64 earliest = committed_s;
        for (const Period& stall : stalls) {
            if (committed_s >= stall.from_s && committed_s <= stall.to_s + margin_s) {
                earliest = std::min(earliest, stall.from_s);
            }
        }
        return earliest;
    }
};

std::string kind(std::string_view name) {
    return sql_kind_id("item_types", name);
}

std::string number(ECONOMIC_PRODUCTION_KIND production) {
    return std::to_string(to_underlying(production));
}

const std::string generated = std::to_string(generated_id_bit);

s64 stored_count(const std::string& url, std::string_view item) {
    return sql_number(
        url, "SELECT coalesce(sum(count), 0) FROM item_stacks WHERE (state & 1) = 0 AND item_type = " + kind(item));
}

s64 produced(const std::string& url, ECONOMIC_PRODUCTION_KIND production, std::string_view item) {
    return sql_number(url,
                      "SELECT coalesce(sum(l.quantity), 0) FROM economic_production_lines l JOIN "
                      "economic_production_events e ON e.id = l.event_id WHERE l.direction = 1 AND e.kind = " +
                          number(production) + " AND l.item_type = " + kind(item));
}

s64 events_of(const std::string& url, ECONOMIC_PRODUCTION_KIND production, const std::string& sources) {
    return sql_number(
        url, "SELECT count(*) FROM economic_production_events WHERE kind = " + number(production) + " AND " + sources);
}

// Every log came from a felled tree, and is still a stack, or went into a build or an axe (a
// workshop that is crafting has taken its inputs and not yet made the axe). A trade only moves logs
// between players, and a build takes whoever's logs lie nearest, so logs add up for the world only.
void expect_logs_add_up(const std::string& url) {
    const s64 made = logs_of_a_tree * felled_trees(url);
    EXPECT_EQ(made, produced(url, ECONOMIC_PRODUCTION_KIND::HARVEST, "Log"));
    const s64 stacks = stored_count(url, "Log");
    // A build that has all it needs lists no material any more.
    const s64 built = sql_number(
        url, "SELECT coalesce(sum(" + std::to_string(logs_of_a_build) +
                 " - coalesce((SELECT sum((m->>'amount')::int) FROM jsonb_array_elements(b.needed_materials::jsonb) m "
                 "WHERE m->>'material' = 'Log'), 0)), 0) FROM blocks b WHERE b.owner_id IS NOT NULL AND NOT b.deleted "
                 "AND b.block_type IN (" +
                 sql_kind_id("block_types", "Wall") + ", " + sql_kind_id("block_types", "Exchange") + ", " +
                 sql_kind_id("block_types", "Workshop") + ")");
    const s64 bundles = sql_number(url, "SELECT count(*) FROM users WHERE starting_bundle_issued");
    const s64 axes = stored_count(url, "Axe") - bundles;
    const s64 crafting =
        sql_number(url, "SELECT count(*) FROM blocks WHERE NOT deleted AND block_type = " +
                            sql_kind_id("block_types", "Workshop") + " AND data::jsonb->>'workshopstate' = 'CRAFTING'");
    EXPECT_EQ(made, stacks + built + logs_of_an_axe * (axes + crafting))
        << "trees felled " << made / logs_of_a_tree << ", log stacks " << stacks << ", in builds " << built
        << ", axes made " << axes << ", crafting " << crafting << "\n"
        << sql_lines(sql_rows(url,
                              "SELECT s.id, s.count, s.state, s.owner_id, l.owner_kind, l.owner_key, l.x, l.y FROM "
                              "item_stacks s LEFT JOIN item_slots l ON l.stack_id = s.id WHERE s.item_type = " +
                                  kind("Log") + " ORDER BY s.id"))
        << sql_lines(sql_rows(url,
                              "SELECT id, block_type, state, x, y, needed_materials, deleted FROM blocks WHERE "
                              "owner_id IS NOT NULL OR deleted ORDER BY id"))
        << sql_lines(sql_rows(url, "SELECT id, task_type, state, parent_id, assigned_elf_id, data FROM tasks"));
}

// Gold is only ever given in a bundle and moved by a fill: each player holds the bundle's, plus what
// its sales brought, less what its purchases cost. A fill stored without the gold it moved, or gold
// moved without its fill, shows here; a fill's logs moved on one side only shows in the logs.
void expect_gold_follows_the_trades(const std::string& url) {
    const std::string gold = kind("Gold");
    const std::string unexplained =
        "WITH held AS (SELECT owner_id AS player, sum(count) AS n FROM item_stacks WHERE (state & 1) = 0 AND "
        "item_type = " +
        gold +
        " GROUP BY 1), traded AS (SELECT player, sum(n) AS n FROM (SELECT seller AS player, price * volume AS n FROM "
        "transactions UNION ALL SELECT buyer, -price * volume FROM transactions) t GROUP BY 1) SELECT u.id, "
        "coalesce(h.n, 0), u.starting_bundle_issued, coalesce(t.n, 0) FROM users u LEFT JOIN held h ON h.player = "
        "u.id LEFT JOIN traded t ON t.player = u.id WHERE coalesce(h.n, 0) <> CASE WHEN u.starting_bundle_issued "
        "THEN " +
        std::to_string(starting_gold) + " ELSE 0 END + coalesce(t.n, 0)";
    EXPECT_EQ(sql_lines(sql_rows(url, unexplained)), "")
        << "player, gold held, bundle given, gold its trades brought\n"
        << sql_lines(sql_rows(url, "SELECT id, price, volume, buyer, seller, item_type FROM transactions ORDER BY id"))
        << sql_lines(sql_rows(url,
                              "SELECT s.id, s.count, s.state, s.owner_id, l.owner_kind, l.owner_key FROM item_stacks s "
                              "LEFT JOIN item_slots l ON l.stack_id = s.id WHERE s.item_type = " +
                                  gold + " ORDER BY s.id"));
}

// Nothing in the colony eats berries, wheat, ore or meat: what is stored is what was produced.
void expect_goods_equal_their_production(const std::string& url) {
    using enum ECONOMIC_PRODUCTION_KIND;
    const std::pair<ECONOMIC_PRODUCTION_KIND, std::string_view> goods[] = {
        {GATHER, "Berry"}, {HARVEST, "ItemWheat"}, {MINING, "IronOreItem"}, {HUNTING, "RawMeat"}};
    for (const auto& [production, item] : goods) {
        EXPECT_EQ(stored_count(url, item), produced(url, production, item)) << item;
    }
}

// A generated tree, ore deposit or animal is taken once, and its tombstone is stored with the event
// that took it: an event without one would take it again after a restart, which generates it anew,
// and a tombstone without its event lost the goods.
void expect_generated_sources_taken_once(const std::string& url) {
    struct Source {
        ECONOMIC_PRODUCTION_KIND production;
        std::string rows;   // the table of the source's rows
        std::string kinds;  // the condition on the row's kind
    };
    const std::string block_type = "block_type = ";
    const Source sources[] = {
        {ECONOMIC_PRODUCTION_KIND::HARVEST, "blocks", block_type + sql_kind_id("block_types", "Tree")},
        {ECONOMIC_PRODUCTION_KIND::MINING, "blocks", block_type + sql_kind_id("block_types", "IronOre")},
        {ECONOMIC_PRODUCTION_KIND::HUNTING, "entities",
         "entity_type IN (" + sql_kind_id("entity_types", "Cow") + ", " + sql_kind_id("entity_types", "Pig") + ")"},
    };
    for (const Source& source : sources) {
        const std::string events = "kind = " + number(source.production) + " AND source_id >= " + generated;
        EXPECT_EQ(sql_lines(sql_rows(url, "SELECT e.source_id, count(*) FROM economic_production_events e WHERE " +
                                              events + " GROUP BY 1 HAVING count(*) > 1 OR NOT EXISTS (SELECT 1 FROM " +
                                              source.rows + " r WHERE r.id = e.source_id AND r.deleted)")),
                  "")
            << source.rows << " taken twice or without a tombstone: source, events";
        EXPECT_EQ(sql_number(url, "SELECT count(*) FROM " + source.rows + " WHERE deleted AND " + source.kinds),
                  sql_number(url, "SELECT count(DISTINCT source_id) FROM economic_production_events WHERE " + events))
            << source.rows << " tombstoned, against the sources taken";
    }
}

// Each source's production events as "source and tile", in the order they committed: consecutive
// ones of the same source must lie at least `regrowth_s` of the server's running time apart, from
// the earliest moment the first can have been made.
void expect_spaced(const std::string& url, const std::string& events, f64 regrowth_s, const Timeline& times) {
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
            const f64 last_made = times.earliest_made(last_at, commit_time_margin_s);
            EXPECT_GE(times.uptime_between(last_made, at), regrowth_s - commit_time_margin_s)
                << "taken again from " << source;
        }
        last_source = source;
        last_at = at;
    }
}

// A bush gathered again before it could have grown, or a field reaped again before it could have been
// sown and grown, is goods taken twice from one source. A field's id may be handed out again once the
// field is gone (ids follow the stored rows), so fields are told apart by their tile and their time,
// as bushes are.
void expect_nothing_taken_twice(const std::string& url, const Timeline& times) {
    expect_generated_sources_taken_once(url);
    expect_spaced(url, "kind = " + number(ECONOMIC_PRODUCTION_KIND::HARVEST) + " AND source_id < " + generated,
                  field_regrowth_s, times);
    expect_spaced(url, "kind = " + number(ECONOMIC_PRODUCTION_KIND::GATHER), bush_regrowth_s, times);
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

// What the colony got done, as stored.
struct Work {
    s64 trees = 0;
    s64 walls = 0;
    s64 axes = 0;
    s64 trades = 0;  // between alice and bob
    s64 hunts = 0;
    s64 mines = 0;
    s64 gathers = 0;
    s64 harvests = 0;  // of fields

    bool all_done() const {
        return trees > 0 && walls > 0 && axes > 0 && trades > 0 && hunts > 0 && mines > 0 && gathers > 0 &&
               harvests > 0;
    }
    std::string text() const {
        return "trees=" + std::to_string(trees) + " walls=" + std::to_string(walls) + " axes=" + std::to_string(axes) +
               " trades=" + std::to_string(trades) + " hunts=" + std::to_string(hunts) +
               " mines=" + std::to_string(mines) + " gathers=" + std::to_string(gathers) +
               " harvests=" + std::to_string(harvests);
    }
};

Work work_done(const std::string& url) {
    using enum ECONOMIC_PRODUCTION_KIND;
    Work work;
    work.trees = felled_trees(url);
    work.walls = walls_standing(url);
    work.axes = stored_count(url, "Axe") - sql_number(url, "SELECT count(*) FROM users WHERE starting_bundle_issued");
    work.trades = sql_number(url, "SELECT count(*) FROM transactions WHERE buyer <> seller");
    work.hunts = events_of(url, HUNTING, "true");
    work.mines = events_of(url, MINING, "true");
    work.gathers = events_of(url, GATHER, "true");
    work.harvests = events_of(url, HARVEST, "source_id < " + generated);
    return work;
}

}  // namespace

namespace {

void expect_a_state_the_game_could_have_been_in(const std::string& url, const std::map<u64, s64>& elves,
                                                const Timeline& times) {
    expect_stored_state_sound(url, elves);
    expect_logs_add_up(url);
    expect_gold_follows_the_trades(url);
    expect_goods_equal_their_production(url);
    expect_nothing_taken_twice(url, times);
    expect_nothing_names_the_missing(url);
}

// How a kill comes: straight away, or after the database held the server back while something made
// it drain. The times count from the server's ready line.
struct KillPlan {
    std::optional<DatabaseStall> stall;
    std::string table;
    bool newcomer = false;    // the drain is a newcomer's login, else a far chunk's generation
    f64 stall_at_s = 0;       // the work is asked for until then
    f64 drain_at_s = 0;       // while the database is held back
    f64 stall_ends_at_s = 0;  // the kill comes after it, or at once with the stall left to end
    bool killed_in_stall = false;
    f64 kill_at_s = 0;
};

// The colony and what it asks for; every request may be refused (a block on a taken tile, an order
// without the goods) and then changes nothing. Alice builds, crafts, farms, mines and hunts at her
// home; bob's workers beside it fell trees and bring logs to her exchange, and both trade there.
struct KillRun {
    std::string url;
    std::mt19937_64 random;
    Colony alice;
    Colony bob;
    std::optional<GameClient> newcomer;  // the current server's, when it has one
    PlacedBlock exchange;                // both stand once the set-up is done
    PlacedBlock workshop;
    Timeline times;
    u64 newcomers = 0;

    explicit KillRun(u64 seed) : random(seed) {}

    s64 pick(s64 low, s64 high) { return std::uniform_int_distribution<s64>(low, high)(random); }
    f64 pick_s(s64 low_ms, s64 high_ms) { return static_cast<f64>(pick(low_ms, high_ms)) / 1000.0; }
    world_tile near_home(s64 reach) { return {alice.home.x + pick(-reach, reach), alice.home.y + pick(-reach, reach)}; }
    world_tile offset(s64 dx, s64 dy) const { return {alice.home.x + dx, alice.home.y + dy}; }
    std::map<u64, s64> elves() {
        return {{alice.client().player(), elves_of_alice}, {bob.client().player(), elves_of_bob}};
    }

    // Every wait keeps each client served: a client left unpolled for long is dropped.
    bool wait_all(const std::function<bool()>& done, f64 timeout_s = 60) {
        return alice.client().wait(
            [&] {
                bob.client().poll(0);
                if (newcomer) newcomer->poll(0);
                return done();
            },
            timeout_s, 5);
    }
    void wait_until_s(f64 at_s) {
        wait_all([&] { return wall_clock_s() >= at_s; }, at_s - wall_clock_s() + 30);
    }

    // The player's elf workers, spawned beside alice's home until it has `total` of them: as many as
    // are missing at once, at the next tiles each time (a spawn searches for a free tile near its
    // own, and may find none).
    bool spawn_workers(Colony& colony, s64 total) {
        const std::string elves =
            "SELECT count(*) FROM entities WHERE NOT deleted AND entity_type = " + sql_kind_id("entity_types", "Elf") +
            " AND owner_id = " + std::to_string(colony.client().player());
        std::size_t next = 0;
        for (s64 have = sql_number(url, elves); have < total && next < near_offsets.size();
             have = sql_number(url, elves)) {
            for (s64 missing = total - have; missing > 0 && next < near_offsets.size(); --missing, ++next) {
                colony.client().request(RPC_CLIENT_ID::SPAWN_ELF, offset(near_offsets[next].x, near_offsets[next].y));
            }
            wait_all([&] { return sql_number(url, elves) >= total; }, 5);
        }
        return sql_number(url, elves) == total;
    }

    // What alice's mirror shows of the kinds in the chunks around home, nearest first.
    struct Seen {
        u64 id = 0;
        world_tile tile{};
        s64 distance = 0;
    };
    std::vector<Seen> seen_around_home(OBJECT_TYPE type, std::initializer_list<u8> kinds) {
        std::vector<Seen> seen;
        for (const auto& [key, object] : mirror_objects_in_chunks(alice.client().mirror(), chunks_around(alice.home))) {
            if (key.object != type || std::ranges::find(kinds, mirror_kind(object)) == kinds.end()) continue;
            const world_tile tile = type == OBJECT_TYPE::ENTITY ? world_to_tile(mirror_record<Entity>(object).p)
                                                                : mirror_record<Block>(object).pos;
            seen.push_back({key.id, tile, std::max(std::abs(tile.x - alice.home.x), std::abs(tile.y - alice.home.y))});
        }
        std::ranges::sort(seen, [](const Seen& a, const Seen& b) {
            return a.distance != b.distance ? a.distance < b.distance : a.id < b.id;
        });
        return seen;
    }
    // The `rank`th nearest, or one of the few nearest when none is given: a target taken already is
    // refused, so the draw moves on to others.
    std::optional<Seen> near_target(OBJECT_TYPE type, std::initializer_list<u8> kinds, std::optional<s64> rank = {}) {
        const std::vector<Seen> seen = seen_around_home(type, kinds);
        const std::size_t at = static_cast<std::size_t>(rank.value_or(pick(0, 2)));
        if (at >= seen.size()) return std::nullopt;
        return seen[at];
    }

    void fell(Colony& who, std::optional<s64> rank = {}) {
        if (const auto tree = near_target(OBJECT_TYPE::BLOCK, {to_underlying(BLOCK_TYPE::TREE)}, rank)) {
            who.client().request(RPC_CLIENT_ID::SELECT_TREE, tree->tile, tree->id);
        }
    }
    void mine(std::optional<s64> rank = {}) {
        if (const auto ore = near_target(OBJECT_TYPE::BLOCK, {to_underlying(BLOCK_TYPE::IRONORE)}, rank)) {
            alice.client().request(RPC_CLIENT_ID::SELECT_ORE, ore->tile, ore->id);
        }
    }
    // Gathering and reaping are asked for tile by tile, on the bushes and fields the mirror shows
    // (an area request draws on an allowance by the tiles it covers); one not ready is refused.
    void take_from(RPC_CLIENT_ID request, BLOCK_TYPE type, std::size_t at_most) {
        const std::vector<Seen> seen = seen_around_home(OBJECT_TYPE::BLOCK, {to_underlying(type)});
        for (std::size_t i = 0; i < std::min(at_most, seen.size()); ++i) {
            alice.client().request(request, seen[i].tile, seen[i].tile);
        }
    }
    void gather() { take_from(RPC_CLIENT_ID::GATHER, BLOCK_TYPE::BUSH, 4); }
    void reap() { take_from(RPC_CLIENT_ID::REAP_WHEATS, BLOCK_TYPE::WHEAT, 8); }
    void hunt() {
        const auto animal =
            near_target(OBJECT_TYPE::ENTITY, {to_underlying(ENTITY_TYPE::COW), to_underlying(ENTITY_TYPE::PIG)});
        if (animal) alice.client().request(RPC_CLIENT_ID::SELECT_HUNT_TARGET, animal->id);
    }

    // Fields on the free tiles of a small square near home.
    void sow() {
        const world_tile corner = near_home(8);
        alice.client().request(RPC_CLIENT_ID::SPAWN_WHEATS, corner, world_tile{corner.x + 1, corner.y + 1});
    }

    void trade(Colony& trader, s64 low_price, s64 high_price) {
        const RPC_CLIENT_ID side = pick(0, 1) == 0 ? RPC_CLIENT_ID::BID_ORDER : RPC_CLIENT_ID::ASK_ORDER;
        trader.client().request(side, exchange.tile, exchange.id, to_underlying(ITEM_TYPE::LOG),
                                pick(low_price, high_price), pick(1, 3));
    }

    void deposit(Colony& trader, ITEM_TYPE item, s64 amount) {
        trader.client().request(RPC_CLIENT_ID::EXCHANGE_DEPOSIT, exchange.tile, exchange.id, to_underlying(item),
                                amount);
    }

    void withdraw(Colony& trader) {
        const ITEM_TYPE item = pick(0, 1) == 0 ? ITEM_TYPE::GOLD : ITEM_TYPE::LOG;
        trader.client().request(RPC_CLIENT_ID::EXCHANGE_WITHDRAW, exchange.tile, exchange.id, to_underlying(item),
                                pick(1, 10));
    }

    void cancel_an_order(Colony& trader) {
        const bool bid = pick(0, 1) == 0;
        const std::string id =
            sql_cell(url, std::string("SELECT id FROM ") + (bid ? "bid_orders" : "ask_orders") +
                              " WHERE volume > 0 AND owner_id = " + std::to_string(trader.client().player()) +
                              " ORDER BY id LIMIT 1");
        if (id.empty()) return;
        trader.client().request(RPC_CLIENT_ID::CANCEL_ORDER, exchange.tile, exchange.id,
                                to_underlying(bid ? ORDER_TYPE::BIDORDER : ORDER_TYPE::ASKORDER),
                                static_cast<u64>(std::stoull(id)));
    }

    // Alice's work. A felling or mining takes one target at a time: the workers take their tasks in
    // the order asked, and a wide patch would keep them from everything else for minutes.
    void alice_asks() {
        GameClient& client = alice.client();
        switch (pick(0, 11)) {
            case 0:
                fell(alice);
                break;
            case 1:
                client.request(RPC_CLIENT_ID::SPAWN_WALL, near_home(7));
                break;
            case 2:
                sow();
                break;
            case 3:
                reap();
                break;
            case 4:
                gather();
                break;
            case 5:
                client.request(RPC_CLIENT_ID::CRAFT_ORDER, workshop.id, workshop.tile, u8{1},
                               to_underlying(ITEM_TYPE::AXE), s32{1});
                break;
            case 6:
                deposit(alice, pick(0, 1) == 0 ? ITEM_TYPE::GOLD : ITEM_TYPE::LOG, pick(8, 30));
                break;
            case 7:
                trade(alice, 2, 4);
                break;
            case 8:
                cancel_an_order(alice);
                break;
            case 9:
                withdraw(alice);
                break;
            case 10:
                mine();
                break;
            default:
                hunt();
                break;
        }
    }

    // Bob's gold lies at his own home, where no worker of his can reach the exchange: he sells logs
    // and buys with what they brought.
    void bob_asks() {
        switch (pick(0, 4)) {
            case 0:
                fell(bob);
                break;
            case 1:
                deposit(bob, ITEM_TYPE::LOG, pick(4, 16));
                break;
            case 2:
                trade(bob, 2, 4);
                break;
            case 3:
                cancel_an_order(bob);
                break;
            default:
                withdraw(bob);
                break;
        }
    }

    // Once more each kind of work that the stored world shows none of: the cheap asks every time,
    // the others when `all` holds.
    void ask_for_missing(const Work& work, bool all) {
        GameClient& client = alice.client();
        const u8 log = to_underlying(ITEM_TYPE::LOG);
        if (work.gathers == 0) gather();
        if (work.harvests == 0) reap();
        if (work.trades == 0) {
            client.request(RPC_CLIENT_ID::BID_ORDER, exchange.tile, exchange.id, log, s64{4}, s64{1});
            bob.client().request(RPC_CLIENT_ID::ASK_ORDER, exchange.tile, exchange.id, log, s64{2}, s64{1});
        }
        if (!all) return;
        if (work.trees == 0) fell(alice);
        if (work.walls == 0) client.request(RPC_CLIENT_ID::SPAWN_WALL, near_home(7));
        if (work.axes == 0) {
            client.request(RPC_CLIENT_ID::CRAFT_ORDER, workshop.id, workshop.tile, u8{1}, to_underlying(ITEM_TYPE::AXE),
                           s32{1});
        }
        if (work.trades == 0) {
            deposit(alice, ITEM_TYPE::GOLD, 20);
            deposit(bob, ITEM_TYPE::LOG, 10);
        }
        if (work.hunts == 0) hunt();
        if (work.mines == 0) mine();
        if (work.harvests == 0) {
            sow();
        }
    }

    // Both players on fresh clients; alice's chunks subscribed. Each wait gives up once `due` holds.
    // True when alice is logged in.
    bool come_back(const TestServer& server, const std::function<bool()>& due) {
        alice.fresh_client();
        bob.fresh_client();
        alice.client().give_up_when(due);
        bool alice_in = alice.client().connect(server.port) && alice.client().login("alice").has_value();
        if (alice_in) keep_working(alice.client());
        if (bob.client().connect(server.port)) bob.client().login("bob");
        if (alice_in) alice_in = alice.client().subscribe_and_wait(chunks_around(alice.home));
        return alice_in;
    }

    void ask_for_work(const std::function<bool()>& due) {
        const s64 asks = pick(1, 4);
        for (s64 ask = 0; ask < asks && !due(); ++ask) {
            alice_asks();
            bob_asks();
        }
    }

    KillPlan plan_kill(u64 kill, f64 started_s) {
        KillPlan plan;
        // The first kills hold the database back in each way in turn, so that a short run sees all
        // three; later ones draw, half of them straight kills.
        const s64 draw = kill <= 3 ? static_cast<s64>(kill) : pick(0, 5);
        if (draw >= 1 && draw <= 3) {
            plan.stall = draw == 1   ? DatabaseStall::STOPPED
                         : draw == 2 ? DatabaseStall::LOCKED
                                     : DatabaseStall::REFUSING;
            plan.table = std::string(stalled_tables[static_cast<std::size_t>(pick(0, stalled_tables.size() - 1))]);
            plan.newcomer = pick(0, 1) == 0;
            plan.stall_at_s = started_s + pick_s(0, 2000);
            // A few stalls of a long run last until the server's output has backed up (it writes a
            // few KiB a second, and the socket holds about 200 KiB), so that its flush holds the
            // frames back before the drain. A refusal that long would meet the server's bound on
            // refusals, which stops it on its own.
            const bool long_hold = kill > 3 && plan.stall != DatabaseStall::REFUSING && pick(0, 9) == 0;
            plan.drain_at_s = plan.stall_at_s + (long_hold ? pick_s(30000, 40000) : pick_s(200, 2500));
            plan.stall_ends_at_s = plan.drain_at_s + pick_s(0, 1000);
            // Most kills come within a frame or two of the stall's end, when the drain has committed
            // and the held-back frames have not; a third come inside the stall, a refusal included,
            // when what was refused and every frame behind it are stored nowhere.
            const f64 after_s = pick(0, 1) == 0 ? pick_s(0, 100) : pick_s(100, 1500);
            // The short run's refusal always ends in a kill inside it.
            plan.killed_in_stall = (kill <= 3 && plan.stall == DatabaseStall::REFUSING) || pick(0, 2) == 0;
            plan.kill_at_s = plan.stall_ends_at_s + after_s;
            return plan;
        }
        // Most moments fall in the first seconds after the start; some let the work run longer, a few
        // long enough for a build, a field or a bush to finish growing between two kills.
        const s64 moment = pick(0, 9);
        const s64 after_ms = moment < 6 ? pick(0, 1500) : moment < 9 ? pick(1500, 8000) : pick(8000, 20000);
        plan.kill_at_s = started_s + static_cast<f64>(after_ms) / 1000.0;
        return plan;
    }

    void kill(TestServer& server) {
        times.down.push_back({wall_clock_s(), 0});
        kill_now(server);
    }

    // Holds the database back, makes the server drain, lets the database go on, then kills; or kills
    // in the stall and ends it after.
    void stall_then_kill(TestServer& server, const KillPlan& plan, DatabaseStall how, bool alice_in) {
        const bool newcomer_login = plan.newcomer || !alice_in;
        times.stalls.push_back({wall_clock_s(), 0});
        StalledDatabase stall(url, how, plan.table);
        const auto end_stall = [&] {
            stall.end();
            times.stalls.back().to_s = wall_clock_s();
        };
        wait_until_s(plan.drain_at_s);
        if (newcomer_login) {
            // A connection that does not log in soon is let go, so it is made only now; the server
            // still services clients until it drains.
            newcomer.emplace();
            newcomer->connection().connect(server.port, {}, newcomer_connect_timeout_s);
            newcomer->connection().send(login_packet("newcomer" + std::to_string(++newcomers)));
        } else {
            const chunk_key home = chunk_key_of_tile(alice.home);
            alice.client().request(RPC_CLIENT_ID::SUBSCRIBE_CHUNK, home.x + pick(4, 40), home.y - pick(4, 40));
        }
        if (plan.killed_in_stall) {
            wait_until_s(plan.kill_at_s);
            kill(server);
            end_stall();
        } else {
            wait_until_s(plan.stall_ends_at_s);
            end_stall();
            wait_until_s(plan.kill_at_s);
            kill(server);
        }
        newcomer.reset();
    }
};

std::string stall_name(const KillPlan& plan) {
    if (!plan.stall) return "a straight kill";
    const char* how = *plan.stall == DatabaseStall::STOPPED  ? "backends stopped"
                      : *plan.stall == DatabaseStall::LOCKED ? "locked"
                                                             : "refusing";
    const std::string table = *plan.stall == DatabaseStall::STOPPED ? "" : " (" + plan.table + ")";
    return std::string(how) + table + ", then " + (plan.newcomer ? "a newcomer" : "a far chunk") +
           (plan.killed_in_stall ? ", killed in the stall" : ", killed after it");
}

// The colony is set up on the first server: two more elf workers each for alice and bob (bob's
// beside alice's home), an exchange, a woodwork workshop and a wall placed, a stockpile, a few
// trees to fell, ore to mine, an animal to hunt and a field to sow while the builds wait for
// logs; once the exchange and the workshop stand, an axe ordered, gold and logs brought to the
// exchange and a first trade between the two, and the bushes around home (grown by then) to
// gather. It is killed at a moment of its own too.
void set_up_the_colony(KillRun& run, std::map<u64, s64>& elves) {
    const std::string& url = run.url;
    TestServer first;
    ASSERT_TRUE(start_ready(first)) << server_output(first);
    run.url = first.database_url;
    run.alice.mirrored = true;
    run.alice.fresh_client();
    ASSERT_TRUE(join(run.alice, first, "alice")) << server_output(first);
    ASSERT_TRUE(join(run.bob, first, "bob")) << server_output(first);
    GameClient& client = run.alice.client();
    ASSERT_TRUE(keep_working(client));
    ASSERT_TRUE(client.subscribe_and_wait(chunks_around(run.alice.home))) << server_output(first);
    ASSERT_TRUE(run.spawn_workers(run.alice, elves_of_alice)) << server_output(first);
    ASSERT_TRUE(run.spawn_workers(run.bob, elves_of_bob)) << server_output(first);
    elves = run.elves();
    // The placements below wait on alice's client alone; bob steps away meanwhile.
    ASSERT_TRUE(run.bob.client().disconnect());
    const std::optional<PlacedBlock> exchange = place_exchange(run.alice);
    ASSERT_TRUE(exchange) << server_output(first);
    const std::optional<PlacedBlock> workshop = place_near(run.alice, url, RPC_CLIENT_ID::SPAWN_WORKSHOP, "Workshop",
                                                           {{4, 0}, {0, 4}, {-4, 0}, {0, -4}, {4, 4}});
    ASSERT_TRUE(workshop) << server_output(first);
    run.exchange = exchange.value_or(PlacedBlock{});
    run.workshop = workshop.value_or(PlacedBlock{});
    ASSERT_TRUE(place_near(run.alice, url, RPC_CLIENT_ID::SPAWN_WALL, "Wall", {{5, 5}, {-5, 5}, {5, -5}, {-5, -5}}))
        << server_output(first);
    run.bob.fresh_client();
    ASSERT_TRUE(run.bob.client().connect(first.port) && run.bob.client().login("bob")) << server_output(first);
    client.request(RPC_CLIENT_ID::SPAWN_STOCKPILE, run.offset(-6, -6), run.offset(-4, -4));
    for (s64 rank = 0; rank < 3; ++rank) run.fell(run.alice, rank);
    for (s64 rank = 3; rank < 5; ++rank) run.fell(run.bob, rank);
    for (s64 rank = 0; rank < 2; ++rank) run.mine(rank);
    run.hunt();
    run.sow();
    const std::string built = "SELECT count(*) FROM blocks WHERE (state & 4) = 0 AND id IN (" +
                              std::to_string(run.exchange.id) + ", " + std::to_string(run.workshop.id) + ")";
    ASSERT_TRUE(run.wait_all([&] { return sql_number(url, built) == 2; }, 120)) << server_output(first);
    client.request(RPC_CLIENT_ID::CRAFT_ORDER, run.workshop.id, run.workshop.tile, u8{1}, to_underlying(ITEM_TYPE::AXE),
                   s32{1});
    run.deposit(run.alice, ITEM_TYPE::GOLD, 100);
    run.deposit(run.alice, ITEM_TYPE::LOG, 20);
    // A deposit names a stack of the player's when it is asked for: bob's is asked for again
    // until his first logs lie felled.
    const auto at_exchange = [&](const Colony& trader, std::string_view item) {
        return sql_number(url,
                          "SELECT coalesce(sum(s.count), 0) FROM item_stacks s JOIN item_slots l ON l.stack_id = "
                          "s.id WHERE l.owner_kind = 5 AND s.owner_id = " +
                              std::to_string(trader.connection->player()) + " AND s.item_type = " + kind(item));
    };
    const f64 deadline_s = wall_clock_s() + 120;
    while (at_exchange(run.bob, "Log") == 0 && wall_clock_s() < deadline_s) {
        run.deposit(run.bob, ITEM_TYPE::LOG, 20);
        const f64 asked_s = wall_clock_s();
        run.wait_all([&] { return at_exchange(run.bob, "Log") > 0 || wall_clock_s() - asked_s >= 5; });
    }
    ASSERT_TRUE(run.wait_all([&] { return at_exchange(run.alice, "Gold") > 0 && at_exchange(run.bob, "Log") > 0; },
                             deadline_s - wall_clock_s()))
        << server_output(first);
    const u8 log = to_underlying(ITEM_TYPE::LOG);
    client.request(RPC_CLIENT_ID::BID_ORDER, run.exchange.tile, run.exchange.id, log, s64{4}, s64{2});
    run.bob.client().request(RPC_CLIENT_ID::ASK_ORDER, run.exchange.tile, run.exchange.id, log, s64{2}, s64{2});
    run.gather();
    run.wait_until_s(wall_clock_s() + run.pick_s(0, 3000));
    run.kill(first);
}

// Each kill: a server started on the stored world, the colony set to work again, a stall of the
// database when the plan has one, the kill, and the stored world checked. The kills made.
u64 kill_while_working(KillRun& run, const std::map<u64, s64>& elves, u64 kills) {
    const std::string& url = run.url;
    u64 killed = 0;
    for (u64 kill = 1; kill <= kills; ++kill) {
        TestServer server;
        if (!start_ready(server, url)) {
            ADD_FAILURE() << server_output(server);
            break;
        }
        const f64 started = wall_clock_s();
        run.times.down.back().to_s = started;
        const KillPlan plan = run.plan_kill(kill, started);
        SCOPED_TRACE("kill " + std::to_string(kill) + ": " + stall_name(plan));
        const f64 work_until_s = plan.stall ? plan.stall_at_s : plan.kill_at_s;
        const auto due = [&] { return wall_clock_s() >= work_until_s; };
        const bool alice_in = run.come_back(server, due);
        if (alice_in) run.ask_for_work(due);
        run.wait_until_s(work_until_s);
        run.alice.client().give_up_when({});
        if (plan.stall) {
            run.stall_then_kill(server, plan, *plan.stall, alice_in);
        } else {
            run.kill(server);
        }
        ++killed;
        if (!wait_for_server_backends_gone(url)) {
            ADD_FAILURE() << "the killed server's database connections did not end";
            break;
        }
        expect_a_state_the_game_could_have_been_in(url, elves, run.times);
        // Whatever moment the last server was killed at, this one found nothing the game could not
        // have made.
        EXPECT_EQ(set_aside_lines(server), "");
        if (::testing::Test::HasFailure()) {
            ADD_FAILURE() << "the server before this kill wrote:\n" << server_output(server);
            break;
        }
    }
    return killed;
}

// The last server finishes what the kills left undone, asking again now and then for what is
// still missing, so that a run whose colony did nothing fails; then it is killed too.
void finish_the_work(KillRun& run, const std::map<u64, s64>& elves, Work& work) {
    const std::string& url = run.url;
    TestServer last;
    ASSERT_TRUE(start_ready(last, url)) << server_output(last);
    run.times.down.back().to_s = wall_clock_s();
    const f64 deadline_s = wall_clock_s() + work_deadline_s;
    run.come_back(last, [] { return false; });
    for (s64 round = 0; !work.all_done() && wall_clock_s() < deadline_s; ++round) {
        run.ask_for_missing(work, round % work_rounds_per_ask == 0);
        const f64 asked_s = wall_clock_s();
        run.wait_all(
            [&] {
                if (wall_clock_s() - asked_s >= work_round_s) return true;
                work = work_done(url);
                return work.all_done();
            },
            work_round_s + 30);
    }
    run.kill(last);
    ASSERT_TRUE(wait_for_server_backends_gone(url));
    expect_a_state_the_game_could_have_been_in(url, elves, run.times);
    EXPECT_EQ(set_aside_lines(last), "");
    work = work_done(url);
    EXPECT_TRUE(work.all_done()) << work.text() << "\n" << server_output(last);
}

}  // namespace

TEST(RandomKills, EveryKillLeavesAStateTheGameCouldHaveBeenIn) {
    const u64 seed = environment_number("KILL_RUN_SEED", 20261229);
    const u64 kills = environment_number("KILL_RUN_KILLS", default_kills);
    KillRun run(seed);
    SCOPED_TRACE("KILL_RUN_SEED=" + std::to_string(seed));

    std::map<u64, s64> elves;
    ASSERT_NO_FATAL_FAILURE(set_up_the_colony(run, elves));
    ASSERT_TRUE(wait_for_server_backends_gone(run.url));
    expect_a_state_the_game_could_have_been_in(run.url, elves, run.times);

    const u64 killed = kill_while_working(run, elves, kills);
    Work work = work_done(run.url);
    if (!HasFailure()) finish_the_work(run, elves, work);
    std::printf("kills=%llu %s\n", static_cast<unsigned long long>(killed), work.text().c_str());
}
