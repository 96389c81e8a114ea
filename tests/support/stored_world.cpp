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

void expect_stored_state_sound(const std::string& url) {
    EXPECT_EQ(sql_number(url,
                         "SELECT count(*) FROM item_stacks s LEFT JOIN item_slots l ON l.stack_id = s.id "
                         "WHERE l.stack_id IS NULL"),
              0);
    const std::string elves =
        "SELECT owner_id, count(*) FROM entities WHERE entity_type = " + sql_kind_id("entity_types", "Elf") +
        " AND NOT deleted GROUP BY 1 ORDER BY 1";
    const std::string bundled = "SELECT id, 1 FROM users WHERE starting_bundle_issued ORDER BY 1";
    EXPECT_EQ(sql_lines(sql_rows(url, elves)), sql_lines(sql_rows(url, bundled)));
    const s64 players = sql_number(url, "SELECT count(*) FROM users WHERE starting_bundle_issued");
    EXPECT_EQ(sql_number(url, "SELECT coalesce(sum(count), 0) FROM item_stacks WHERE (state & 1) = 0 AND item_type = " +
                                  sql_kind_id("item_types", "Gold")),
              1000 * players);
    const std::string reserved_gold =
        "SELECT s.owner_id, sum(s.count) FROM item_stacks s JOIN item_slots l ON l.stack_id = s.id WHERE l.owner_kind "
        "= 5 AND s.state = 2 AND s.item_type = " +
        sql_kind_id("item_types", "Gold") + " GROUP BY 1 ORDER BY 1";
    const std::string promised_gold =
        "SELECT owner_id, sum(price * volume) FROM bid_orders WHERE volume > 0 GROUP BY 1 ORDER BY 1";
    EXPECT_EQ(sql_lines(sql_rows(url, reserved_gold)), sql_lines(sql_rows(url, promised_gold)));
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
