ALTER TABLE transactions ADD COLUMN IF NOT EXISTS game_created float8;
CREATE TABLE IF NOT EXISTS economy_state (
    id int2 PRIMARY KEY CHECK (id = 1),
    accounting_epoch float8 NOT NULL,
    open_day int8 NOT NULL,
    config_version int8 NOT NULL,
    first_day int8 NOT NULL,
    first_day_partial boolean NOT NULL
);
CREATE TABLE IF NOT EXISTS economy_base_prices (
    item_type int8 PRIMARY KEY REFERENCES item_types(id),
    price int8 NOT NULL CHECK (price > 0)
);
CREATE TABLE IF NOT EXISTS economic_production_events (
    id int8 PRIMARY KEY,
    producer_id int8 NOT NULL REFERENCES users(id),
    game_created float8 NOT NULL,
    game_day int8 NOT NULL,
    location_x int8 NOT NULL,
    location_y int8 NOT NULL,
    kind int8 NOT NULL,
    source_id int8 NOT NULL,
    created timestamptz NOT NULL DEFAULT now()
);
CREATE TABLE IF NOT EXISTS economic_production_lines (
    event_id int8 NOT NULL REFERENCES economic_production_events(id) ON DELETE CASCADE,
    line_index int8 NOT NULL,
    direction int8 NOT NULL,
    item_type int8 NOT NULL REFERENCES item_types(id),
    quantity int8 NOT NULL CHECK (quantity > 0),
    PRIMARY KEY (event_id, line_index)
);
CREATE TABLE IF NOT EXISTS daily_item_prices (
    game_day int8 NOT NULL,
    item_type int8 NOT NULL REFERENCES item_types(id),
    price int8 NOT NULL CHECK (price > 0),
    source int8 NOT NULL,
    eligible_volume int8 NOT NULL,
    quote_depth int8 NOT NULL,
    confidence int8 NOT NULL,
    PRIMARY KEY (game_day, item_type)
);
CREATE TABLE IF NOT EXISTS daily_economy (
    game_day int8 PRIMARY KEY,
    nominal_output int8 NOT NULL,
    nominal_inputs int8 NOT NULL,
    nominal_value_added int8 NOT NULL,
    real_output int8 NOT NULL,
    real_inputs int8 NOT NULL,
    real_value_added int8 NOT NULL,
    event_count int8 NOT NULL,
    gdp_valid boolean NOT NULL,
    partial boolean NOT NULL,
    world_wealth int8 NOT NULL,
    gold_supply int8 NOT NULL,
    wealth_valid boolean NOT NULL
);
CREATE TABLE IF NOT EXISTS daily_player_wealth (
    game_day int8 NOT NULL REFERENCES daily_economy(game_day),
    player_id int8 NOT NULL REFERENCES users(id),
    gold int8 NOT NULL,
    non_gold_value int8 NOT NULL,
    total int8 NOT NULL,
    valid boolean NOT NULL,
    PRIMARY KEY (game_day, player_id)
);
CREATE TABLE IF NOT EXISTS daily_player_wealth_items (
    game_day int8 NOT NULL,
    player_id int8 NOT NULL,
    item_type int8 NOT NULL REFERENCES item_types(id),
    quantity int8 NOT NULL,
    unit_price int8 NOT NULL,
    value int8 NOT NULL,
    price_source int8 NOT NULL,
    PRIMARY KEY (game_day, player_id, item_type),
    FOREIGN KEY (game_day, player_id) REFERENCES daily_player_wealth(game_day, player_id) ON DELETE CASCADE
);
CREATE INDEX IF NOT EXISTS economic_production_events_day ON economic_production_events (game_day);
CREATE INDEX IF NOT EXISTS economic_production_events_producer ON economic_production_events (producer_id);
CREATE INDEX IF NOT EXISTS economic_production_lines_item ON economic_production_lines (item_type);
CREATE INDEX IF NOT EXISTS daily_item_prices_item_day ON daily_item_prices (item_type, game_day);
CREATE INDEX IF NOT EXISTS daily_player_wealth_player_day ON daily_player_wealth (player_id, game_day);
CREATE INDEX IF NOT EXISTS daily_player_wealth_items_player_day ON daily_player_wealth_items (player_id, game_day);
