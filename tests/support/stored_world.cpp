#include "support/stored_world.h"

#include <gtest/gtest.h>

#include "support/server_database.h"

std::string stored_world(const std::string& url) {
    const char* queries[] = {
        "SELECT id, username, starting_bundle_issued FROM users ORDER BY id",
        "SELECT id, block_type, owner_id, x, y, deleted, build_progress, needed_materials FROM blocks "
        "WHERE owner_id IS NOT NULL OR deleted ORDER BY id",
        "SELECT id, owner_id, start_x, start_y, end_x, end_y, capacity FROM stockpiles ORDER BY id",
        "SELECT id, owner_id, exchange_id, item_type, price, volume FROM bid_orders ORDER BY id",
        "SELECT id, owner_id, exchange_id, item_type, price, volume FROM ask_orders ORDER BY id",
        "SELECT id, price, volume, buyer, seller FROM transactions ORDER BY id",
        "SELECT s.owner_id, t.name, sum(s.count) FROM item_stacks s JOIN item_types t ON t.id = s.item_type "
        "WHERE (s.state & 1) = 0 GROUP BY 1, 2 ORDER BY 1, 2",
        "SELECT id, owner_id FROM entities WHERE owner_id IS NOT NULL AND owner_id <> 0 AND NOT deleted ORDER BY id",
        "SELECT id, task_type, owner_id, parent_id FROM tasks ORDER BY id",
    };
    std::string out;
    for (const char* query : queries) out += sql_lines(sql_rows(url, query)) + "--\n";
    return out;
}

void expect_stored_state_sound(const std::string& url, const std::map<u64, s64>& elves_of) {
    EXPECT_EQ(sql_number(url,
                         "SELECT count(*) FROM item_stacks s LEFT JOIN item_slots l ON l.stack_id = s.id "
                         "WHERE l.stack_id IS NULL"),
              0);
    const std::string elves =
        "SELECT owner_id, count(*) FROM entities WHERE entity_type = " + sql_kind_id("entity_types", "Elf") +
        " AND NOT deleted GROUP BY 1 ORDER BY 1";
    std::string elves_each = "1";
    if (!elves_of.empty()) {
        elves_each = "CASE id";
        for (const auto& [player, count] : elves_of) {
            elves_each += " WHEN " + std::to_string(player) + " THEN " + std::to_string(count);
        }
        elves_each += " ELSE 1 END";
    }
    const std::string bundled = "SELECT id, " + elves_each + " FROM users WHERE starting_bundle_issued ORDER BY 1";
    EXPECT_EQ(sql_lines(sql_rows(url, elves)), sql_lines(sql_rows(url, bundled)));
    const s64 players = sql_number(url, "SELECT count(*) FROM users WHERE starting_bundle_issued");
    EXPECT_EQ(sql_number(url, "SELECT coalesce(sum(count), 0) FROM item_stacks WHERE (state & 1) = 0 AND item_type = " +
                                  sql_kind_id("item_types", "Gold")),
              1000 * players);
    expect_exchange_holds_its_promises(
        url, "Gold", "SELECT owner_id, sum(price * volume) FROM bid_orders WHERE volume > 0 GROUP BY 1");
}

void expect_exchange_holds_its_promises(const std::string& url, std::string_view item,
                                        const std::string& promised_by_owner) {
    const std::string kind = sql_kind_id("item_types", item);
    const std::string withdraw = sql_kind_id("task_types", "ExchangeWithdrawTask");
    const std::string unexplained =
        "WITH reserved AS (SELECT s.owner_id AS owner, sum(s.count) AS n FROM item_stacks s JOIN item_slots l ON "
        "l.stack_id = s.id WHERE l.owner_kind = 5 AND s.state = 2 AND s.item_type = " +
        kind + " GROUP BY 1), promised(owner, n) AS (" + promised_by_owner +
        "), withdrawing AS (SELECT owner_id AS owner, sum((data->>'amount')::int8) AS n FROM tasks WHERE task_type = " +
        withdraw + " AND data->>'item_type_name' = '" + std::string(item) +
        "' GROUP BY 1) SELECT coalesce(r.owner, p.owner), coalesce(r.n, 0), coalesce(p.n, 0), coalesce(w.n, 0) FROM "
        "reserved r FULL JOIN promised p ON p.owner = r.owner LEFT JOIN withdrawing w ON w.owner = coalesce(r.owner, "
        "p.owner) WHERE coalesce(r.n, 0) < coalesce(p.n, 0) OR coalesce(r.n, 0) > coalesce(p.n, 0) + coalesce(w.n, 0)";
    EXPECT_EQ(sql_lines(sql_rows(url, unexplained)), "") << item << ": owner, reserved, promised, being withdrawn";
}

std::string owned_blocks_of_type(u64 owner, std::string_view type) {
    return "SELECT id, x, y FROM blocks WHERE NOT deleted AND owner_id = " + std::to_string(owner) +
           " AND block_type = " + sql_kind_id("block_types", type) + " ORDER BY id";
}

s64 felled_trees(const std::string& url) {
    return sql_number(
        url, "SELECT count(*) FROM blocks WHERE deleted AND block_type = " + sql_kind_id("block_types", "Tree"));
}

s64 walls_standing(const std::string& url) {
    return sql_number(url, "SELECT count(*) FROM blocks WHERE NOT deleted AND block_type = " +
                               sql_kind_id("block_types", "Wall") + " AND (state & 4) = 0");
}

s64 tasks_of_type(const std::string& url, s64 type) {
    return sql_number(url, "SELECT count(*) FROM tasks WHERE task_type = " + std::to_string(type));
}
