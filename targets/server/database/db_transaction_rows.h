// Transaction rows: every fill at an exchange is one row of `transactions`, created by the frame
// flush and never changed or deleted. From start-up the main connection keeps a copy of the newest
// `order_book_fills_kept` stored fills of each book (exchange and item kind), the transaction
// cache, from which the market restore of an exchange reads its fills, all that a restored book
// keeps of them. A fill created after the start is not cached: an exchange is restored once a run,
// from what was stored before it, so nothing would read it there.
//
// Main thread, on the main connection; the cache has no lock. A pipelined create of a rolled-back
// batch goes to the write retry list as "create" "transactions".
#pragma once

#include <libpq-fe.h>

#include <optional>
#include <span>
#include <vector>

#include "engine/types.h"
#include "game/exchange/transaction.h"
#include "game/exchange/wall_clock_time.h"
#include "game/object/ids.h"
#include "game/object/object.h"
#include "targets/server/database/db_status.h"

struct Db_Connection;

struct Cached_Transaction {
    block_id exchange_id{};
    Transaction transaction{};
};

struct Db_Created_Transaction {
    Db_Status status;
    transaction_id id{};  // 0 when a blocking create failed
};
// Id 0 takes the next id from the counter first. While the pipeline is active and no frame flush
// runs nothing is sent or logged (ok, with the id). The game time goes as float8 text.
Db_Created_Transaction db_create_transaction(Db_Connection& connection, s64 price, s64 volume, block_id exchange,
                                             ITEM_TYPE item_type, player_id buyer, player_id seller, f64 game_created,
                                             transaction_id id);

struct Db_Transactions {
    Db_Status status;
    std::vector<Transaction> transactions;  // ascending id
};
// The exchange's transactions in id order, from the cache when it is loaded (the newest
// `order_book_fills_kept` of each book stored before the start), else every one by a blocking
// query. A stored row's time is its insert time; a NULL game time reads as -1.0. A row that cannot
// be restored is skipped with a warning and left in the table.
Db_Transactions db_read_transactions(Db_Connection& connection, block_id exchange);

struct Db_Transaction_Cache_Rows {
    Db_Status status;
    std::vector<Cached_Transaction> rows;  // ascending id
};
// The newest `order_book_fills_kept` stored transactions of each book, blocking; the caller installs
// the rows as the cache.
Db_Transaction_Cache_Rows db_read_transaction_cache(Db_Connection& connection);
// Every stored transaction whose game time is at or after `game_created`, blocking, by the index of
// that time: the fills of the days the economy has not closed.
Db_Transaction_Cache_Rows db_read_transactions_since(Db_Connection& connection, f64 game_created);

// A binary timestamptz cell (microseconds since 2000-01-01 00:00 UTC) on the wall-clock scale; none
// for a NULL cell or one of another size.
std::optional<WallClockTime> db_transaction_created_from_postgres(const PGresult* result, s32 row, s32 column);
// The femtoseconds of a timestamptz value on the wall-clock scale.
WallClockTime db_wall_clock_from_postgres_microseconds(s64 microseconds);

std::span<const Cached_Transaction> db_transaction_cache();
// Replaces the cache (a transaction id met twice keeps its first record).
void db_set_transaction_cache(std::vector<Cached_Transaction> rows);
// Empties the cache and gives its memory back.
void db_clear_transaction_cache();
