CREATE INDEX IF NOT EXISTS transactions_book_id ON transactions (exchange_id, item_type, id);
CREATE INDEX IF NOT EXISTS transactions_game_created ON transactions (game_created);
