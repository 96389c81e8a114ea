DROP TYPE IF EXISTS subscription_status;
CREATE TYPE subscription_status AS ENUM ('incomplete', 'incomplete_expired', 'trialing', 'active', 'past_due', 'canceled', 'unpaid', 'paused');
CREATE TABLE IF NOT EXISTS subscriptions (
    id BIGINT PRIMARY KEY,
    stripe_subscription_id text NOT NULL,
    stripe_checkout_id text NOT NULL,
    status subscription_status NOT NULL
);
CREATE TABLE IF NOT EXISTS users (
    id BIGINT PRIMARY KEY,
    username varchar(20) NOT NULL UNIQUE,
    password text NOT NULL,
    colour int4 NOT NULL DEFAULT -1,
    firstname varchar(255) NOT NULL,
    lastname varchar(255) NOT NULL,
    email varchar(255) NOT NULL,
    subscription_id BIGINT NOT NULL UNIQUE REFERENCES subscriptions(id),
    created timestamptz NOT NULL DEFAULT now(),
    starting_bundle_issued boolean NOT NULL DEFAULT false
);
CREATE TABLE IF NOT EXISTS block_types (
    id BIGSERIAL PRIMARY KEY,
    name TEXT NOT NULL UNIQUE
);
CREATE TABLE IF NOT EXISTS item_types (
    id BIGSERIAL PRIMARY KEY,
    name TEXT NOT NULL UNIQUE
);
CREATE TABLE IF NOT EXISTS entity_types (
    id BIGSERIAL PRIMARY KEY,
    name TEXT NOT NULL UNIQUE
);
CREATE TABLE IF NOT EXISTS blocks (
    id BIGSERIAL PRIMARY KEY,
    block_type BIGINT NOT NULL REFERENCES block_types(id),
    owner_id BIGINT REFERENCES users(id),
    x int8 NOT NULL,
    y int8 NOT NULL,
    health int8 NOT NULL,
    state int8 NOT NULL,
    build_progress float4 NOT NULL,
    needed_materials jsonb,
    data jsonb,
    generated boolean NOT NULL DEFAULT false,
    deleted boolean NOT NULL DEFAULT false,
    generator_version bigint
);
CREATE INDEX IF NOT EXISTS blocks_xy ON blocks (x, y);
CREATE INDEX IF NOT EXISTS blocks_generated_xy ON blocks (generated, x, y);
CREATE TABLE IF NOT EXISTS ask_orders (
    id BIGINT PRIMARY KEY,
    owner_id BIGINT REFERENCES users(id),
    exchange_id BIGINT REFERENCES blocks(id),
    item_type BIGINT REFERENCES item_types(id),
    price int8,
    volume int8,
    created timestamptz NOT NULL DEFAULT now()
);
CREATE TABLE IF NOT EXISTS bid_orders (
    id BIGINT PRIMARY KEY,
    owner_id BIGINT REFERENCES users(id),
    exchange_id BIGINT REFERENCES blocks(id),
    item_type BIGINT REFERENCES item_types(id),
    price int8,
    volume int8,
    created timestamptz NOT NULL DEFAULT now()
);
CREATE TABLE IF NOT EXISTS transactions (
    id BIGINT PRIMARY KEY,
    price int8,
    volume int8,
    exchange_id BIGINT REFERENCES blocks(id),
    item_type BIGINT REFERENCES item_types(id),
    buyer BIGINT REFERENCES users(id),
    seller BIGINT REFERENCES users(id),
    created timestamptz NOT NULL DEFAULT now()
);
CREATE TABLE IF NOT EXISTS entities (
    id BIGSERIAL PRIMARY KEY,
    entity_type BIGINT NOT NULL REFERENCES entity_types(id),
    owner_id BIGINT REFERENCES users(id),
    x float4 NOT NULL,
    y float4 NOT NULL,
    health int8 NOT NULL,
    data jsonb,
    deleted boolean NOT NULL DEFAULT false
);
CREATE INDEX IF NOT EXISTS entities_xy ON entities (x, y);
CREATE INDEX IF NOT EXISTS entities_deleted_xy ON entities (deleted, x, y);
CREATE TABLE IF NOT EXISTS stockpiles (
    id BIGINT PRIMARY KEY,
    owner_id BIGINT REFERENCES users(id),
    start_x int8 NOT NULL,
    start_y int8 NOT NULL,
    end_x int8 NOT NULL,
    end_y int8 NOT NULL,
    "current" int8 NOT NULL,
    capacity int8 NOT NULL
);
CREATE TABLE IF NOT EXISTS stockpile_slots (
    stockpile_id BIGINT NOT NULL REFERENCES stockpiles(id) ON DELETE CASCADE,
    x int8 NOT NULL,
    y int8 NOT NULL,
    item_id int8 NOT NULL DEFAULT 0,
    state int8 NOT NULL,
    PRIMARY KEY (stockpile_id, x, y)
);
CREATE INDEX IF NOT EXISTS stockpiles_owner ON stockpiles (owner_id);
CREATE INDEX IF NOT EXISTS stockpiles_bounds ON stockpiles (start_x, start_y, end_x, end_y);
CREATE INDEX IF NOT EXISTS stockpile_slots_item ON stockpile_slots (item_id);
CREATE TABLE IF NOT EXISTS task_types (
    id BIGSERIAL PRIMARY KEY,
    name TEXT NOT NULL UNIQUE
);
CREATE TABLE IF NOT EXISTS tasks (
    id BIGINT PRIMARY KEY,
    task_type BIGINT NOT NULL REFERENCES task_types(id),
    owner_id BIGINT NOT NULL REFERENCES users(id),
    parent_id BIGINT REFERENCES tasks(id) ON DELETE CASCADE,
    assigned_elf_id BIGINT REFERENCES entities(id) ON DELETE SET NULL,
    state int8 NOT NULL,
    location_x int8 NOT NULL,
    location_y int8 NOT NULL,
    order_index int8 NOT NULL DEFAULT 0,
    data jsonb
);
CREATE INDEX IF NOT EXISTS tasks_owner ON tasks (owner_id);
CREATE INDEX IF NOT EXISTS tasks_parent ON tasks (parent_id);
CREATE INDEX IF NOT EXISTS tasks_type ON tasks (task_type);
CREATE TABLE IF NOT EXISTS item_stacks (
    id BIGINT PRIMARY KEY,
    item_type BIGINT NOT NULL REFERENCES item_types(id),
    count int8 NOT NULL,
    state int8 NOT NULL,
    owner_id bigint NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS item_slots (
    stack_id BIGINT PRIMARY KEY REFERENCES item_stacks(id) ON DELETE CASCADE,
    owner_kind int8 NOT NULL,
    owner_key int8 NOT NULL,
    x int8 NOT NULL,
    y int8 NOT NULL,
    slot_index int8 NOT NULL DEFAULT 0,
    state int8 NOT NULL
);
CREATE INDEX IF NOT EXISTS item_slots_owner ON item_slots (owner_kind, owner_key);
CREATE INDEX IF NOT EXISTS item_slots_xy ON item_slots (x, y);
CREATE TABLE IF NOT EXISTS world_clock (
    id int2 PRIMARY KEY CHECK (id = 1),
    elapsed_game_seconds float8 NOT NULL
);
INSERT INTO world_clock (id, elapsed_game_seconds) VALUES (1, 21600.0) ON CONFLICT (id) DO NOTHING;
-- A development account for local testing only: remove or replace it before any real deployment.
INSERT INTO subscriptions (id, stripe_subscription_id, stripe_checkout_id, status) VALUES (1, 'dev-admin', 'dev-admin', 'active') ON CONFLICT (id) DO NOTHING;
INSERT INTO users (id, username, password, firstname, lastname, email, subscription_id) VALUES (1, 'dev_admin', '', 'Development', 'Administrator', 'dev-admin@example.invalid', 1) ON CONFLICT (username) DO NOTHING;
