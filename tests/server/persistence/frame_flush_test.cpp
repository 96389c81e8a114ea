// The persistence frame against a real server: what one frame's changes put into one batch (a
// felled tree's tombstone with its logs, an entity with the stack it holds), what may wait and
// for how long, the checkpoint of changed generated blocks, destroys that leave storage only once
// their rows are gone, and writes the database refuses for a while.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/platform/clock.h"
#include "game/block/block_kinds.h"
#include "game/block/block_model.h"
#include "game/block/block_spawn.h"
#include "game/economy/economic_production_recording.h"
#include "game/economy/economy_daily_close.h"
#include "game/economy/economy_event_acceptance.h"
#include "game/economy/economy_persistence_port.h"
#include "game/economy/economy_runtime.h"
#include "game/economy/economy_snapshot.h"
#include "game/economy/player_contract.h"
#include "game/economy/player_contracts.h"
#include "game/entity/entity_storage.h"
#include "game/exchange/exchange_assets.h"
#include "game/exchange/exchange_runtime.h"
#include "game/exchange/order_book.h"
#include "game/exchange/order_cancellation.h"
#include "game/exchange/order_ids.h"
#include "game/exchange/order_placement.h"
#include "game/item/item_owner.h"
#include "game/item/item_pool.h"
#include "game/item/item_spawn.h"
#include "game/production/stockpile.h"
#include "game/server_limits.h"
#include "game/simulation/committed_change_journal.h"
#include "game/simulation/entity_storage_port.h"
#include "game/simulation/player.h"
#include "game/simulation/players_table.h"
#include "game/simulation/world_clock.h"
#include "game/task/build_site_repair.h"
#include "game/task/build_task.h"
#include "game/task/eat_task.h"
#include "game/task/sleep_task.h"
#include "game/task/task_manager.h"
#include "game/world/chunk_lifecycle_port.h"
#include "game/world/generated_ids.h"
#include "support/economy_world.h"
#include "support/row_world.h"
#include "support/server_database.h"
#include "support/stored_world.h"
#include "support/test_database.h"
#include "targets/server/adapters/persistence/chunk_hydration.h"
#include "targets/server/adapters/persistence/deferred_persistence.h"
#include "targets/server/adapters/persistence/pending_destroys.h"
#include "targets/server/adapters/persistence/persistence_frame.h"
#include "targets/server/adapters/persistence/persistence_state.h"
#include "targets/server/adapters/persistence/world_change_consumers.h"
#include "targets/server/database/db_chunk_prefetch.h"
#include "targets/server/database/db_pipeline.h"
#include "targets/server/frame_loop.h"
#include "targets/server/runtime.h"

namespace {

constexpr chunk_key key{0, 0};
constexpr player_id owner{1};
using Kind = CommittedWorldObjectKind;
using Op = CommittedWorldOperation;

struct PersistenceFrameTest : RowWorldFixture {
    ChunkGroup* group = nullptr;

    void SetUp() override {
        RowWorldFixture::SetUp();
        reset_server_persistence_state();
        add_player(owner);
        group = ready_chunk(key).group;
        ASSERT_TRUE(db_async_start(db));
    }
    void TearDown() override {
        reset_server_persistence_state();
        RowWorldFixture::TearDown();
    }

    void consume(std::initializer_list<CommittedWorldChange> changes) {
        CommittedChangeJournal journal;
        for (const CommittedWorldChange& change : changes) record_committed_world_change(&journal, change);
        consume_committed_world_changes(journal);
    }
    // The database side of one frame: destroys advanced, the flush, its batch answered.
    void frame() {
        retry_pending_server_destroys();
        // The test's frames follow one another faster than the database is tried again after a
        // roll-back.
        db.rewrite_after = 0;
        db_flush_frame();
        db_async_drain(db);
    }
    // Frames until the condition holds; false when it does not within the rounds.
    template <class Condition>
    bool frames_until(Condition condition, s32 rounds = 8) {
        for (s32 round = 0; round < rounds; ++round) {
            frame();
            if (condition()) return true;
        }
        return false;
    }

    Entity& add_cow(u64 id) {
        Cow cow;
        cow.id = entity_id{id};
        cow.owner_id = owner;
        cow.p = make_vec2(64.0f, 64.0f);
        cow.health = 80;
        entity_storage_add(*group->entities, cow);
        register_entity_in_group(cow.id, group);
        return *get_entity_raw(cow.id);
    }
    template <class K>
    K& add_generated(world_tile tile, BLOCK_TYPE kind) {
        K block{};
        block.id = make_generated_block_id(kind, tile);
        block.pos = tile;
        block.health = 30;
        EXPECT_TRUE(insert_block_into_world_storage<K>(get_chunk(key), std::move(block)));
        return *static_cast<K*>(get_block_raw(make_generated_block_id(kind, tile)));
    }
    item_id add_logs(s64 count, const ItemOwner& holder, world_tile tile, s64 slot = 0) {
        ItemStack stack = create_item_stack(ITEM_TYPE::LOG, count, item_id{}, owner);
        EXPECT_TRUE(attach_item_stack_mutation(&stack, holder, tile, slot).ok);
        return stack.id;
    }
    void refuse_stacks_of_count(s64 count) {
        sql("CREATE OR REPLACE FUNCTION refuse_count() RETURNS trigger AS $$ BEGIN IF NEW.count = " +
            std::to_string(count) +
            " THEN RAISE EXCEPTION 'refused stack %', NEW.id; END IF; RETURN NEW; END $$ LANGUAGE plpgsql");
        sql("CREATE TRIGGER stacks_refuse BEFORE INSERT OR UPDATE ON item_stacks FOR EACH ROW EXECUTE FUNCTION "
            "refuse_count()");
    }
    std::string count_of(const std::string& query) { return value("SELECT count(*) FROM " + query); }
};

TEST_F(PersistenceFrameTest, FelledTreeTombstoneAndItsLogsCommitTogetherAndTheTreeLeavesStorageAfter) {
    refuse_stacks_of_count(13);
    Tree& tree = add_generated<Tree>({3, 3}, BLOCK_TYPE::TREE);
    const block_id tree_id = tree.id;
    const item_id logs = add_logs(13, chunk_group_item_owner(group->id), {3, 3});
    add_block_state(tree, BLOCK_STATE::DESTROYED);
    consume({{Kind::BLOCK, Op::DESTROY, tree_id.value, 2, 0}, {Kind::ITEM, Op::CREATE, logs.value, 1, 0}});
    const std::string tombstone = "blocks WHERE deleted AND id = " + std::to_string(tree_id.value);
    const std::string stack = "item_stacks WHERE id = " + std::to_string(logs.value);

    frame();
    // The refused stack rolled the frame back: neither half is stored, and the tree waits.
    EXPECT_EQ(count_of(tombstone), "0");
    EXPECT_EQ(count_of(stack), "0");
    EXPECT_NE(get_block_raw(tree_id), nullptr);
    EXPECT_FALSE(persistence_everything_saved());

    get_item_raw(logs)->count = 12;
    ASSERT_TRUE(frames_until([&] { return get_block_raw(tree_id) == nullptr; }));
    EXPECT_EQ(count_of(tombstone), "1");
    EXPECT_EQ(value("SELECT count FROM " + stack), "12");
    EXPECT_EQ(pending_server_destroy_count(), 0);
    EXPECT_TRUE(persistence_everything_saved());
}

TEST_F(PersistenceFrameTest, EntityIsWrittenWithTheStackItHoldsAndNeitherLandsAlone) {
    refuse_stacks_of_count(13);
    Entity& cow = add_cow(40);
    const item_id carried = add_logs(13, entity_item_owner(cow.id), world_to_tile(cow.p));
    // Only the stack changed in this frame; its holder goes with it.
    consume({{Kind::ITEM, Op::CREATE, carried.value, 1, 0}});
    frame();
    EXPECT_EQ(count_of("entities WHERE id = 40"), "0");

    get_item_raw(carried)->count = 5;
    ASSERT_TRUE(frames_until([&] { return persistence_everything_saved(); }));
    EXPECT_EQ(count_of("entities WHERE id = 40"), "1");
    EXPECT_EQ(count_of("item_slots WHERE stack_id = " + std::to_string(carried.value)), "1");
}

constexpr player_id buyer = owner, seller{2};
constexpr const char* stored_gold =
    "SELECT coalesce(sum(count), 0) FROM item_stacks WHERE item_type = (SELECT id FROM item_types WHERE name = "
    "'Gold')";

// An exchange where the buyer holds 100 gold and the seller 10 logs, stored, the journal consumed
// as the frame consumes it.
struct PersistenceTradeTest : PersistenceFrameTest {
    Exchange* exchange = nullptr;

    void SetUp() override {
        PersistenceFrameTest::SetUp();
        add_player(seller);
        set_committed_change_consumer(&consume_committed_world_changes);
        const BlockSpawnResult spawned = spawn_exchange(owner, {10, 10});
        ASSERT_TRUE(spawned.ok);
        exchange = static_cast<Exchange*>(get_block_raw(spawned.id));
        ASSERT_TRUE(record_block_committed_change(exchange, Op::CREATE));
        ASSERT_TRUE(credit_exchange_asset(exchange, buyer, ITEM_TYPE::GOLD, 100));
        ASSERT_TRUE(credit_exchange_asset(exchange, seller, ITEM_TYPE::LOG, 10));
        ASSERT_TRUE(frames_until_saved());
        ASSERT_EQ(value(stored_gold), "100");
    }
    void TearDown() override {
        set_committed_change_consumer(nullptr);
        PersistenceFrameTest::TearDown();
    }
    bool frames_until_saved() {
        return frames_until([&] {
            commit_authoritative_world_changes();
            return persistence_everything_saved();
        });
    }
    // The frame's flush without waiting for its answers.
    static void flush_without_answers() {
        commit_authoritative_world_changes();
        db_flush_frame();
    }
};

// A book keeps its newest fills alone, and a frame's every fill until the frame has been consumed:
// one bid that takes forty asks has all forty stored and projected, and the fills of many frames
// after it leave the book with the newest sixteen of them.
TEST_F(PersistenceTradeTest, ABookKeepsItsNewestFillsAndStoresEveryFill) {
    ASSERT_TRUE(credit_exchange_asset(exchange, buyer, ITEM_TYPE::GOLD, 1000));
    ASSERT_TRUE(credit_exchange_asset(exchange, seller, ITEM_TYPE::LOG, 200));
    const OrderBook& logs = *get_orderbook(exchange, ITEM_TYPE::LOG);
    auto sell_and_buy = [&](s64 units) {
        for (s64 i = 0; i < units; ++i)
            ASSERT_EQ(exchange_place_ask(exchange, seller, ITEM_TYPE::LOG, 1, 1), EXCHANGE_ACTION_RESULT::OK);
        ASSERT_EQ(exchange_place_bid(exchange, buyer, ITEM_TYPE::LOG, 1, units), EXCHANGE_ACTION_RESULT::OK);
        ASSERT_TRUE(frames_until_saved());
    };
    sell_and_buy(40);
    EXPECT_EQ(count_of("transactions"), "40");
    EXPECT_EQ(economy_runtime().trades.size(), 40u);
    EXPECT_EQ(logs.fillbook.size(), order_book_fills_kept);
    for (int frame = 0; frame < 30; ++frame) {
        sell_and_buy(3);
        ASSERT_EQ(logs.fillbook.size(), order_book_fills_kept) << "frame " << frame;
    }
    std::string kept;
    for (const Transaction& fill : logs.fillbook) kept += (kept.empty() ? "" : ",") + std::to_string(fill.id.value);
    EXPECT_EQ(kept, value("SELECT string_agg(id::text, ',' ORDER BY id) FROM (SELECT id FROM transactions ORDER BY id "
                          "DESC LIMIT 16) newest"));
    EXPECT_EQ(count_of("transactions"), "130");
}

TEST_F(PersistenceTradeTest, TradeStoresItsStacksOrdersAndTransactionTogether) {
    auto frame_with_changes = [&] {
        commit_authoritative_world_changes();
        frame();
    };
    const std::string gold = stored_gold;

    sql("CREATE FUNCTION refuse_trade() RETURNS trigger AS $$ BEGIN RAISE EXCEPTION 'refused'; END $$ LANGUAGE "
        "plpgsql");
    sql("CREATE TRIGGER transactions_refuse BEFORE INSERT ON transactions FOR EACH ROW EXECUTE FUNCTION "
        "refuse_trade()");
    ASSERT_EQ(exchange_place_ask(exchange, seller, ITEM_TYPE::LOG, 5, 10), EXCHANGE_ACTION_RESULT::OK);
    ASSERT_EQ(exchange_place_bid(exchange, buyer, ITEM_TYPE::LOG, 5, 4), EXCHANGE_ACTION_RESULT::OK);
    frame_with_changes();
    // The refused fill rolled back the frame: the order rows and the gold are as they were.
    EXPECT_EQ(count_of("transactions"), "0");
    EXPECT_EQ(count_of("ask_orders"), "0");
    EXPECT_EQ(value(gold), "100");

    sql("DROP TRIGGER transactions_refuse ON transactions");
    ASSERT_TRUE(frames_until_saved());
    EXPECT_EQ(value("SELECT string_agg(price || 'x' || volume, ',') FROM transactions"), "5x4");
    EXPECT_EQ(value("SELECT volume FROM ask_orders"), "6");
    EXPECT_EQ(count_of("bid_orders"), "0");
    EXPECT_EQ(value(gold), "100");
    EXPECT_EQ(value("SELECT sum(s.count) FROM item_stacks s JOIN item_slots sl ON sl.stack_id = s.id WHERE "
                    "s.owner_id = 2 AND s.item_type = (SELECT id FROM item_types WHERE name = 'Gold')"),
              "20");
}

// The create of a bid rolls back after the update of its fill was sent in a later batch: the create
// is sent again, with the volume memory holds. The lock holds the first batch until the second is
// queued behind it.
TEST_F(PersistenceTradeTest, ACreateRolledBackAfterAnUpdateOfItsOrderWentIsSentAgain) {
    sql("CREATE FUNCTION refuse_bid() RETURNS trigger AS $$ BEGIN RAISE EXCEPTION 'refused'; END $$ LANGUAGE "
        "plpgsql");
    sql("CREATE TRIGGER bids_refuse BEFORE INSERT ON bid_orders FOR EACH ROW EXECUTE FUNCTION refuse_bid()");
    sql("BEGIN");
    sql("LOCK TABLE bid_orders IN ACCESS EXCLUSIVE MODE");
    ASSERT_EQ(exchange_place_bid(exchange, buyer, ITEM_TYPE::LOG, 5, 10), EXCHANGE_ACTION_RESULT::OK);
    flush_without_answers();
    ASSERT_EQ(exchange_place_ask(exchange, seller, ITEM_TYPE::LOG, 5, 4), EXCHANGE_ACTION_RESULT::OK);
    flush_without_answers();
    sql("COMMIT");
    ASSERT_TRUE(db_async_drain(db));
    EXPECT_EQ(count_of("bid_orders"), "0");

    sql("DROP TRIGGER bids_refuse ON bid_orders");
    ASSERT_TRUE(frames_until_saved());
    EXPECT_EQ(value("SELECT price || 'x' || volume FROM bid_orders"), "5x6");
    EXPECT_EQ(value("SELECT string_agg(price || 'x' || volume, ',') FROM transactions"), "5x4");
    EXPECT_EQ(value(stored_gold), "100");
}

TEST_F(PersistenceFrameTest, RunningValueChangesWaitUpToTheirLimitWhileOthersGoInTheirFrame) {
    struct Case {
        const char* change;
        void (*apply)(Entity&);
        bool written_at_once;
    };
    const Case cases[] = {
        {"position", [](Entity& e) { e.p.x += 5.0f; }, false},
        {"health", [](Entity& e) { e.health -= 7; }, true},
        {"owner", [](Entity& e) { e.owner_id = player_id{2}; }, true},
    };
    add_player(player_id{2});
    u64 id = 50;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        Entity& cow = add_cow(++id);
        const std::string row = "entities WHERE id = " + std::to_string(id);
        consume({{Kind::ENTITY, Op::CREATE, id, 1, 0}});
        frame();
        ASSERT_EQ(count_of(row), "1");
        c.apply(cow);
        cow.p.y += 1.0f;  // every step moves as well
        consume({{Kind::ENTITY, Op::UPDATE, id, 2, 0}});
        frame();
        EXPECT_EQ(value("SELECT y FROM " + row), c.written_at_once ? "65" : "64");
        if (c.written_at_once) continue;
        // Short of the wait nothing is released; at the wait the row follows with its newest value.
        const f64 now = monotonic_seconds();
        EXPECT_EQ(release_deferred_entities(false, now), 0);
        cow.p.y += 1.0f;
        EXPECT_EQ(release_deferred_entities(false, now + deferred_persist_max_wait_s), 1);
        frame();
        EXPECT_EQ(value("SELECT y FROM " + row), "66");
    }
    EXPECT_TRUE(persistence_everything_saved());
}

TEST_F(PersistenceFrameTest, BuildProgressWaitsWhileADeliveredLogGoesInItsFrame) {
    Wall wall;
    wall.id = block_id{80};
    wall.owner_id = owner;
    wall.pos = {12, 12};
    wall.state = BLOCK_STATE::BUILDING;
    wall.needed_materials[0] = {ITEM_TYPE::LOG, 4};
    ASSERT_TRUE(insert_block_into_world_storage<Wall>(get_chunk(key), std::move(wall)));
    Block& site = *get_block_raw(block_id{80});
    consume({{Kind::BLOCK, Op::CREATE, 80, 1, 0}});
    frame();
    const std::string row = "SELECT build_progress || '/' || needed_materials::text FROM blocks WHERE id = 80";
    const std::string stored = value(row);
    ASSERT_FALSE(stored.empty());

    site.build_progress = 0.5f;
    consume({{Kind::BLOCK, Op::UPDATE, 80, 2, 0}});
    frame();
    EXPECT_EQ(value(row), stored);

    site.needed_materials[0].amount = 3;
    consume({{Kind::BLOCK, Op::UPDATE, 80, 3, 0}});
    frame();
    EXPECT_NE(value(row), stored);
    EXPECT_EQ(value("SELECT build_progress FROM blocks WHERE id = 80"), "0.5");
}

// A block just loaded from its row, or generated without one, and changed at once in what may not
// wait: the change goes in its frame, with the goods it moved, whatever the consumer saw before the
// start. (A wall's delivered log, a generated bush gathered, a workshop's craft started.)
TEST_F(PersistenceFrameTest, TheFirstChangeOfALoadedOrGeneratedBlockIsWrittenInItsFrame) {
    Wall stored_wall;
    stored_wall.id = block_id{81};
    stored_wall.owner_id = owner;
    stored_wall.pos = {14, 14};
    stored_wall.state = BLOCK_STATE::BUILDING;
    stored_wall.needed_materials[0] = {ITEM_TYPE::LOG, 16};
    Workshop stored_workshop;
    stored_workshop.id = block_id{82};
    stored_workshop.owner_id = owner;
    stored_workshop.pos = {16, 14};
    ASSERT_TRUE(insert_block_into_world_storage<Wall>(get_chunk(key), Wall(stored_wall)));
    ASSERT_TRUE(insert_block_into_world_storage<Workshop>(get_chunk(key), Workshop(stored_workshop)));
    consume({{Kind::BLOCK, Op::CREATE, 81, 1, 0}, {Kind::BLOCK, Op::CREATE, 82, 1, 0}});
    frame();
    ASSERT_EQ(count_of("blocks WHERE id IN (81, 82)"), "2");

    // A new process: the world and the consumer know nothing; the chunk is made and hydrated anew,
    // with a generated bush that has no row.
    db_async_drain(db);
    restart();
    reset_server_world_change_consumers();
    add_player(owner);
    Chunk& chunk = ready_chunk(key);
    chunk.generation_state = ChunkGenerationState::FINALIZING;
    Bush grown;
    grown.id = make_generated_block_id(BLOCK_TYPE::BUSH, {20, 20});
    grown.pos = {20, 20};
    grown.bushstate = BUSH_STATE::GROWN;
    ASSERT_TRUE(insert_block_into_world_storage<Bush>(&chunk, std::move(grown)));
    Db_Connection worker;
    ASSERT_TRUE(db_connect(worker, test_database_url()).ok);
    ChunkHydrationResults hydration;
    db_prefetch_chunk_rows(worker, key, nullptr, hydration);
    db_disconnect(worker);
    finalize_generated_chunk(chunk, hydration);
    chunk.generation_state = ChunkGenerationState::READY;
    group = chunk.group;

    Block* wall = get_block_raw(block_id{81});
    auto* workshop = static_cast<Workshop*>(get_block_raw(block_id{82}));
    auto* bush = static_cast<Bush*>(get_block_raw(make_generated_block_id(BLOCK_TYPE::BUSH, {20, 20})));
    ASSERT_TRUE(wall && workshop && bush);
    const auto row_of = [&](block_id id) {
        return value("SELECT needed_materials::text || data FROM blocks WHERE id = " + std::to_string(id.value));
    };
    const std::string loaded[] = {row_of(wall->id), row_of(workshop->id), row_of(bush->id)};
    wall->needed_materials[0].amount = 0;
    workshop->workshopstate = WORKSHOP_STATE::CRAFTING;
    bush->bushstate = BUSH_STATE::IDLE;
    bush->material -= 8;
    consume({{Kind::BLOCK, Op::UPDATE, wall->id.value, 2, 0},
             {Kind::BLOCK, Op::UPDATE, workshop->id.value, 2, 0},
             {Kind::BLOCK, Op::UPDATE, bush->id.value, 2, 0}});
    frame();
    EXPECT_NE(row_of(wall->id), loaded[0]);
    EXPECT_NE(row_of(workshop->id), loaded[1]);
    EXPECT_NE(row_of(bush->id), loaded[2]);
    EXPECT_EQ(deferred_block_total(), 0);
}

TEST_F(PersistenceFrameTest, ChangedGeneratedBlocksAreCheckpointedAFewAFrameOnceTheyHaveWaited) {
    constexpr s64 bushes = 100;
    for (s64 i = 0; i < bushes; ++i) add_generated<Bush>({i % 32, i / 32}, BLOCK_TYPE::BUSH);
    // An untouched generated tree has no row, and one whose growth alone changed is not written in
    // its frame.
    add_generated<Tree>({5, 20}, BLOCK_TYPE::TREE);
    note_stored_chunk_blocks(*get_chunk(key));
    for (s64 i = 0; i < bushes; ++i) {
        Bush& bush = *static_cast<Bush*>(get_block_raw(make_generated_block_id(BLOCK_TYPE::BUSH, {i % 32, i / 32})));
        bush.growthprogress = 0.5f;
        consume({{Kind::BLOCK, Op::UPDATE, bush.id.value, 2, 0}});
    }
    checkpoint_generated_blocks();
    frame();
    EXPECT_EQ(count_of("blocks"), "0");

    const f64 later = monotonic_seconds() + deferred_persist_max_wait_s;
    EXPECT_EQ(release_deferred_blocks(generated_block_checkpoint_per_frame, false, later),
              generated_block_checkpoint_per_frame);
    EXPECT_EQ(release_deferred_blocks(generated_block_checkpoint_per_frame, false, later),
              bushes - generated_block_checkpoint_per_frame);
    EXPECT_EQ(deferred_block_total(), 0);
    frame();
    EXPECT_EQ(count_of("blocks WHERE generated AND NOT deleted"), std::to_string(bushes));
}

TEST_F(PersistenceFrameTest, DestroyedStacksLeaveStorageOnlyOnceTheirRowIsGone) {
    const item_id stored = add_logs(3, chunk_group_item_owner(group->id), {6, 6});
    consume({{Kind::ITEM, Op::CREATE, stored.value, 1, 0}});
    frame();
    ASSERT_EQ(count_of("item_stacks WHERE id = " + std::to_string(stored.value)), "1");
    const item_id never_stored = add_logs(4, chunk_group_item_owner(group->id), {7, 7});

    for (item_id id : {stored, never_stored}) {
        set_item_state(*get_item_raw(id), ITEM_STATE::DESTROYED);
        consume({{Kind::ITEM, Op::DESTROY, id.value, 2, 0}});
    }
    // The stack that has no row leaves at once; the other only after its delete committed.
    retry_pending_server_destroys();
    EXPECT_EQ(get_item_raw(never_stored), nullptr);
    EXPECT_NE(get_item_raw(stored), nullptr);
    ASSERT_TRUE(frames_until([&] { return get_item_raw(stored) == nullptr; }));
    EXPECT_EQ(count_of("item_stacks"), "0");
    EXPECT_TRUE(persistence_everything_saved());
}

TEST_F(PersistenceFrameTest, DestroyedEntitiesLeaveTheirRowsAsTheirKindNeeds) {
    struct Case {
        const char* what;
        u64 id;
        bool stored_first;
        bool first_row_refused;
        const char* rows_after;  // rows of the id, and how many of them are marked deleted
    };
    const Case cases[] = {
        {"never stored", 70, false, false, "0/0"},
        {"stored", 71, true, false, "0/0"},
        // A world-generated animal keeps a tombstone, or its chunk would bring it back; also when
        // the batch of its first row rolled back, and its hunt comes before that row is written again.
        {"generated, never stored", generated_id_bit | 72, false, false, "1/1"},
        {"generated, first row rolled back", generated_id_bit | 73, true, true, "1/1"},
    };
    sql("CREATE FUNCTION refuse_live_cow() RETURNS trigger AS $$ BEGIN IF NEW.health = 13 AND NOT NEW.deleted THEN "
        "RAISE EXCEPTION 'refused entity %', NEW.id; END IF; RETURN NEW; END $$ LANGUAGE plpgsql");
    sql("CREATE TRIGGER entities_refuse BEFORE INSERT OR UPDATE ON entities FOR EACH ROW EXECUTE FUNCTION "
        "refuse_live_cow()");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Entity& cow = add_cow(c.id);
        if (c.first_row_refused) cow.health = 13;
        if (c.stored_first) {
            consume({{Kind::ENTITY, Op::CREATE, c.id, 1, 0}});
            frame();
            ASSERT_EQ(count_of("entities WHERE id = " + std::to_string(static_cast<s64>(c.id))),
                      c.first_row_refused ? "0" : "1");
        }
        cow.lifecycle_state = ENTITY_STATE::DESTROYED;
        consume({{Kind::ENTITY, Op::DESTROY, c.id, 2, 0}});
        ASSERT_TRUE(frames_until([&] { return get_entity_raw(entity_id{c.id}) == nullptr; }));
        const std::string id = std::to_string(static_cast<s64>(c.id));
        EXPECT_EQ(value("SELECT count(*) || '/' || count(*) FILTER (WHERE deleted) FROM entities WHERE id = " + id),
                  c.rows_after);
    }
    EXPECT_TRUE(persistence_everything_saved());
}

// While the database is behind, a frame holds its rows back, and the production events of its
// changes with them: a drain or barrier before they go must not store a harvest whose goods it
// does not hold, which a restart would record again when the bush or tree is taken from again.
TEST_F(PersistenceFrameTest, AProductionEventCommitsWithItsFrameWhileTheDatabaseIsBehind) {
    ScopedEconomy economy;
    economy_initialize_runtime(0.0, 1, {}, 0, false);
    install_server_persistence_hooks();
    EconomicProductionEvent event;
    event.id = economic_event_id{8};
    event.producer_id = owner;
    event.game_created = 100.0;
    event.kind = ECONOMIC_PRODUCTION_KIND::HARVEST;
    ASSERT_TRUE(economy_event_add_line(&event, ITEM_TYPE::LOG, 3, ECONOMIC_FLOW_DIRECTION::OUTPUT));

    db.output_backpressure = true;
    ASSERT_TRUE(economy_accept_production_event(event, true));
    db_flush_frame();
    ASSERT_TRUE(db_async_drain(db));
    EXPECT_EQ(count_of("economic_production_events"), "0");
    EXPECT_FALSE(persistence_everything_saved());

    frame();
    EXPECT_EQ(count_of("economic_production_lines WHERE event_id = 8"), "1");
    EXPECT_TRUE(persistence_everything_saved());
    set_committed_change_consumer(nullptr);
    set_economy_persistence_hooks({});
    set_chunk_lifecycle_hooks({});
}

// While the database is behind, the publish phase holds every game row back, those of the periodic
// sweeps too: a drain before the next flush (a chunk queued for generation, an account made) must
// find neither half of a change stored. A wall's delivered log used up beside the stack it came
// from; a meal that healed an animal beside the berries it ate.
TEST_F(PersistenceFrameTest, ThePublishPhaseHoldsEveryRowBackWhileTheDatabaseIsBehind) {
    Wall site;
    site.id = block_id{83};
    site.owner_id = owner;
    site.pos = {16, 16};
    site.state = BLOCK_STATE::BUILDING;
    site.needed_materials[0] = {ITEM_TYPE::LOG, 4};
    ASSERT_TRUE(insert_block_into_world_storage<Wall>(get_chunk(key), std::move(site)));
    Block& wall = *get_block_raw(block_id{83});
    const item_id log = add_logs(1, chunk_group_item_owner(group->id), {16, 16});
    Entity& cow = add_cow(45);
    ItemStack meal = create_item_stack(ITEM_TYPE::BERRY, 3, item_id{}, owner);
    ASSERT_TRUE(attach_item_stack_mutation(&meal, entity_item_owner(cow.id), world_to_tile(cow.p), 0).ok);
    const item_id berries = meal.id;
    consume({{Kind::BLOCK, Op::CREATE, 83, 1, 0},
             {Kind::ITEM, Op::CREATE, log.value, 1, 0},
             {Kind::ENTITY, Op::CREATE, 45, 1, 0},
             {Kind::ITEM, Op::CREATE, berries.value, 1, 0}});
    frame();
    const std::string stored =
        "SELECT (SELECT needed_materials::text FROM blocks WHERE id = 83) || ' ' || (SELECT "
        "count(*) FROM item_stacks WHERE id = " +
        std::to_string(log.value) +
        ") || ' ' || (SELECT health FROM entities WHERE id = 45) || ' ' || (SELECT count FROM "
        "item_stacks WHERE id = " +
        std::to_string(berries.value) + ")";
    const std::string before = value(stored);
    ASSERT_FALSE(before.empty());

    wall.needed_materials[0].amount = 3;
    set_item_state(*get_item_raw(log), ITEM_STATE::DESTROYED);
    cow.health += 10;
    get_item_raw(berries)->count = 2;
    consume({{Kind::BLOCK, Op::UPDATE, 83, 2, 0},
             {Kind::ITEM, Op::DESTROY, log.value, 2, 0},
             {Kind::ENTITY, Op::UPDATE, 45, 2, 0},
             {Kind::ITEM, Op::UPDATE, berries.value, 2, 0}});
    // Long enough since the start that every periodic sweep falls due in this frame.
    server_runtime.server_time += 1000.0;
    db.output_backpressure = true;
    server_publish_frame();
    ASSERT_TRUE(db_async_drain(db));
    EXPECT_EQ(value(stored), before);

    ASSERT_TRUE(frames_until([&] { return persistence_everything_saved(); }));
    EXPECT_EQ(value(stored), "[{\"amount\": 3, \"material\": \"Log\"}] 0 90 2");
}

TEST_F(PersistenceFrameTest, RefusedProductionEventIsWrittenAgainFromTheEconomy) {
    ScopedEconomy economy;
    economy_initialize_runtime(0.0, 1, {}, 0, false);
    install_server_persistence_hooks();
    sql("CREATE FUNCTION refuse_event() RETURNS trigger AS $$ BEGIN RAISE EXCEPTION 'refused'; END $$ LANGUAGE "
        "plpgsql");
    sql("CREATE TRIGGER events_refuse BEFORE INSERT ON economic_production_events FOR EACH ROW EXECUTE FUNCTION "
        "refuse_event()");
    EconomicProductionEvent event;
    event.id = economic_event_id{7};
    event.producer_id = owner;
    event.game_created = 100.0;
    event.kind = ECONOMIC_PRODUCTION_KIND::HARVEST;
    ASSERT_TRUE(economy_event_add_line(&event, ITEM_TYPE::LOG, 3, ECONOMIC_FLOW_DIRECTION::OUTPUT));
    ASSERT_TRUE(economy_accept_production_event(event, true));
    frame();
    EXPECT_EQ(count_of("economic_production_events"), "0");
    EXPECT_FALSE(persistence_everything_saved());

    // The stop's flush writes it as a frame's does: the stop has no later frame to leave it to.
    sql("DROP TRIGGER events_refuse ON economic_production_events");
    db_flush_frame_at_stop();
    ASSERT_TRUE(db_async_drain(db));
    EXPECT_TRUE(persistence_everything_saved());
    EXPECT_EQ(count_of("economic_production_lines WHERE event_id = 7"), "1");
    set_committed_change_consumer(nullptr);
    set_economy_persistence_hooks({});
    set_chunk_lifecycle_hooks({});
}

// A day's economy with one harvest on day 1 and the economy_state row the start-up writes.
struct PersistenceDayCloseTest : PersistenceFrameTest {
    ScopedEconomy economy;

    void SetUp() override {
        PersistenceFrameTest::SetUp();
        sql("INSERT INTO economy_state(id, accounting_epoch, open_day, config_version, first_day, first_day_partial) "
            "VALUES (1, 0, 1, 1, 1, false)");
        economy_initialize_runtime(0.0, 1, {}, 0, false);
        install_server_persistence_hooks();
        EconomicProductionEvent event;
        event.id = economic_event_id{9};
        event.producer_id = owner;
        event.game_created = 100.0;
        event.kind = ECONOMIC_PRODUCTION_KIND::HARVEST;
        ASSERT_TRUE(economy_event_add_line(&event, ITEM_TYPE::LOG, 3, ECONOMIC_FLOW_DIRECTION::OUTPUT));
        ASSERT_TRUE(economy_accept_production_event(event, true));
    }
    void TearDown() override {
        set_committed_change_consumer(nullptr);
        set_economy_persistence_hooks({});
        set_chunk_lifecycle_hooks({});
        PersistenceFrameTest::TearDown();
    }
    // The stored event, closed days and open day.
    std::string stored() {
        return count_of("economic_production_lines WHERE event_id = 9") + " " + count_of("daily_economy") + " " +
               value("SELECT open_day FROM economy_state");
    }
};

// The day closes at the frame's start, while the harvest it counts waits for the flush: a drain
// before the flush must not store the day without it, nor the open day moved on past it.
TEST_F(PersistenceDayCloseTest, AClosedDayCommitsWithTheEventsItCountsWhileTheDatabaseIsBehind) {
    db.output_backpressure = true;
    economy_advance_day(world_clock_day_seconds + 1.0);
    db_flush_frame();
    ASSERT_TRUE(db_async_drain(db));
    EXPECT_EQ(stored(), "0 0 1");

    frame();
    EXPECT_EQ(stored(), "1 1 2");
    EXPECT_TRUE(persistence_everything_saved());
}

// A harvest the database refuses for longer than a day is still waiting when a later close forgets
// its day's events: it is written once the database takes it, and until then the stop counts it.
TEST_F(PersistenceDayCloseTest, AnEventStillWaitingWhenItsDayIsForgottenIsWrittenAllTheSame) {
    sql("CREATE FUNCTION refuse_event() RETURNS trigger AS $$ BEGIN RAISE EXCEPTION 'refused'; END $$ LANGUAGE "
        "plpgsql");
    sql("CREATE TRIGGER events_refuse BEFORE INSERT ON economic_production_events FOR EACH ROW EXECUTE FUNCTION "
        "refuse_event()");
    frame();
    economy_advance_day(3 * world_clock_day_seconds + 1.0);
    ASSERT_EQ(economy_find_accepted_event(economic_event_id{9}), nullptr);
    db_flush_frame_at_stop();
    db_async_drain(db);
    EXPECT_FALSE(persistence_everything_saved());

    sql("DROP TRIGGER events_refuse ON economic_production_events");
    ASSERT_TRUE(frames_until([&] { return persistence_everything_saved(); }));
    EXPECT_EQ(stored(), "1 3 4");
}

// The economy forgets closed days older than a snapshot shows, but not one whose write has not
// committed: the write reads the day's records from memory. Days refused for longer than that are
// all stored once the database takes them, and only then forgotten.
TEST_F(PersistenceDayCloseTest, ClosedDaysRefusedForLongerThanTheEconomyKeepsThemAreStoredAllTheSame) {
    sql("CREATE FUNCTION refuse_day() RETURNS trigger AS $$ BEGIN RAISE EXCEPTION 'refused'; END $$ LANGUAGE "
        "plpgsql");
    sql("CREATE TRIGGER days_refuse BEFORE INSERT ON daily_economy FOR EACH ROW EXECUTE FUNCTION refuse_day()");
    const s64 days = economy_snapshot_history_days + 9;
    economy_advance_day(static_cast<f64>(days) * world_clock_day_seconds + 1.0);
    frame();
    frame();
    EXPECT_EQ(count_of("daily_economy"), "0");
    EXPECT_EQ(economy_runtime().daily_records.size(), static_cast<std::size_t>(days));

    sql("DROP TRIGGER days_refuse ON daily_economy");
    ASSERT_TRUE(frames_until([&] { return persistence_everything_saved(); }));
    EXPECT_EQ(count_of("daily_economy"), std::to_string(days));
    economy_advance_day(static_cast<f64>(days + 1) * world_clock_day_seconds + 1.0);
    EXPECT_EQ(economy_runtime().daily_records.size(), static_cast<std::size_t>(economy_snapshot_history_days));
}

}  // namespace

namespace {

// A row with rows of its own (a stockpile's slots, a contract's terms) is written as the row, a
// delete of its parts and each part again. A refused part rolls back its whole frame, the delete of
// the parts with it: a delete committed ahead of a re-insert that fails again would leave the stored
// row with none of its parts for as long as the refusal lasts.
TEST_F(PersistenceFrameTest, ARowKeepsItsStoredPartsWhileTheirWriteIsRefused) {
    add_player(player_id{2});
    const stockpile_id pile = create_stockpile_in_world(owner, {20, 20}, {22, 22})->id;
    const item_id first = add_logs(3, stockpile_item_owner(pile), {20, 20});
    PlayerContract made;
    made.id = player_contract_id{5};
    made.liege_id = owner;
    made.vassal_id = player_id{2};
    made.proposed_by = owner;
    made.status = CONTRACT_STATUS::PENDING;
    made.term_count = 1;
    made.terms[0].kind = CONTRACT_TERM_KIND::TRIBUTE;
    ASSERT_TRUE(add_loaded_player_contract(made));
    queue_player_contract_persist(made.id);
    consume({{Kind::STOCKPILE, Op::CREATE, pile.value, 1, 0}, {Kind::ITEM, Op::CREATE, first.value, 1, 0}});
    frame();
    const std::string slots = "stockpile_slots WHERE stockpile_id = " + std::to_string(pile.value);
    const std::string terms = "player_contract_terms WHERE contract_id = 5";
    ASSERT_EQ(count_of(slots), "1");
    ASSERT_EQ(count_of(terms), "1");

    sql("CREATE FUNCTION refuse_part() RETURNS trigger AS $$ BEGIN RAISE EXCEPTION 'refused part'; END $$ LANGUAGE "
        "plpgsql");
    for (const char* table : {"stockpile_slots", "player_contract_terms"}) {
        sql(std::string("CREATE TRIGGER refuse_part BEFORE INSERT ON ") + table +
            " FOR EACH ROW EXECUTE FUNCTION refuse_part()");
    }
    const item_id second = add_logs(2, stockpile_item_owner(pile), {21, 21}, 3);
    consume({{Kind::ITEM, Op::CREATE, second.value, 1, 0}, {Kind::STOCKPILE, Op::UPDATE, pile.value, 2, 0}});
    PlayerContract& contract = *get_player_contract(made.id);
    contract.term_count = 2;
    contract.terms[1].kind = CONTRACT_TERM_KIND::DURATION;
    queue_player_contract_persist(made.id);
    for (s32 round = 0; round < 4; ++round) {
        SCOPED_TRACE("frame " + std::to_string(round + 1) + " of the refusal");
        frame();
        EXPECT_EQ(count_of(slots), "1");
        EXPECT_EQ(count_of(terms), "1");
    }

    for (const char* table : {"stockpile_slots", "player_contract_terms"}) {
        sql(std::string("DROP TRIGGER refuse_part ON ") + table);
    }
    ASSERT_TRUE(frames_until([&] { return persistence_everything_saved(); }));
    EXPECT_EQ(count_of(slots), "2");
    EXPECT_EQ(count_of(terms), "2");
}

// An ended contract that retires past its party's bound leaves memory only once its ended row has
// committed: while the database refuses the batch that carries it, it stays to be written again, or
// its row would stay PENDING and come back so at the next start.
TEST_F(PersistenceFrameTest, ARetiredContractLeavesMemoryOnlyOnceItsEndIsStored) {
    reset_player_contract_authoritative_runtime();
    ServerLimits limits;
    limits.ended_contracts_per_player = 1;
    set_server_limits(limits);
    add_player(player_id{2});
    for (u64 id : {5U, 6U}) {
        PlayerContract made;
        made.id = player_contract_id{id};
        made.liege_id = owner;
        made.vassal_id = player_id{2};
        made.proposed_by = owner;
        made.status = CONTRACT_STATUS::PENDING;
        ASSERT_TRUE(add_loaded_player_contract(made));
        queue_player_contract_persist(made.id);
    }
    frame();
    const std::string withdrawn = "player_contracts WHERE id = 5 AND status = 3";
    ASSERT_EQ(count_of("player_contracts WHERE status = 1"), "2");

    sql("CREATE FUNCTION refuse_contract() RETURNS trigger AS $$ BEGIN RAISE EXCEPTION 'refused contract'; END $$ "
        "LANGUAGE plpgsql");
    sql("CREATE TRIGGER refuse_contract BEFORE INSERT OR UPDATE ON player_contracts FOR EACH ROW EXECUTE FUNCTION "
        "refuse_contract()");
    // The second contract to end retires the first, in the same frame.
    for (u64 id : {5U, 6U}) {
        ASSERT_TRUE(authoritative_reject_player_contract(owner, player_contract_id{id}));
        queue_player_contract_persist(player_contract_id{id});
    }
    ASSERT_EQ(retired_player_contracts().size(), 1U);
    for (s32 round = 0; round < 3; ++round) {
        frame();
        EXPECT_NE(get_player_contract(player_contract_id{5}), nullptr) << "frame " << round + 1 << " of the refusal";
    }
    EXPECT_EQ(count_of(withdrawn), "0");

    sql("DROP TRIGGER refuse_contract ON player_contracts");
    EXPECT_TRUE(frames_until([&] { return get_player_contract(player_contract_id{5}) == nullptr; }));
    EXPECT_EQ(count_of(withdrawn), "1");
    EXPECT_EQ(count_of("player_contracts WHERE id = 6 AND status = 3"), "1");
    set_server_limits(ServerLimits{});
    reset_player_contract_authoritative_runtime();
}

// A finished parent that never had a row holds back its unfinished child: the child's row would
// name a parent the database does not hold, and the whole batch would fail when it commits.
TEST_F(PersistenceFrameTest, AChildIsNotWrittenBeforeAParentWithoutARow) {
    TaskManager* manager = get_player(owner)->task_manager.get();
    EatTask parent_record;
    init_task_header(parent_record, owner, task_id{});
    EatTask* parent = task_add_to_storage(manager, parent_record);
    SleepTask child_record;
    init_task_header(child_record, owner, parent->id);
    SleepTask* child = task_add_to_storage(manager, child_record);
    parent->children.push_back(child->id);
    parent->state = TASK_STATE::COMPLETED;
    const Entity& cow = add_cow(41);
    consume({{Kind::TASK, Op::UPDATE, child->id.value, 1, 0},
             {Kind::TASK, Op::UPDATE, parent->id.value, 1, 0},
             {Kind::ENTITY, Op::UPDATE, cow.id.value, 2, 0}});
    frame();
    // The rest of the frame landed; neither task did.
    EXPECT_EQ(count_of("entities WHERE id = 41"), "1");
    EXPECT_EQ(count_of("tasks"), "0");
}

// A task held back stays in its queue: it is still dirty, so no later change would queue it again,
// and the stop must not take it for written.
TEST_F(PersistenceFrameTest, ATaskHeldBackIsWrittenOnceItsWorkerStands) {
    TaskManager* manager = get_player(owner)->task_manager.get();
    EatTask record;
    init_task_header(record, owner, task_id{});
    record.assigned_elf_id = entity_id{43};
    const task_id id = task_add_to_storage(manager, record)->id;
    consume({{Kind::TASK, Op::UPDATE, id.value, 1, 0}});
    frame();
    EXPECT_EQ(count_of("tasks"), "0");
    EXPECT_FALSE(persistence_everything_saved());

    add_cow(43);
    consume({{Kind::ENTITY, Op::CREATE, 43, 1, 0}});
    ASSERT_TRUE(frames_until([&] { return persistence_everything_saved(); }));
    EXPECT_EQ(count_of("tasks WHERE assigned_elf_id = 43 AND id = " + std::to_string(id.value)), "1");
}

}  // namespace

namespace {

// A task tree is journalled once, by its root: the build site's root and its haul go out together
// in the tree's frame, the haul naming the root.
TEST_F(PersistenceFrameTest, ANewTaskTreeIsStoredWholeInItsFrame) {
    BuildTask* build = add_build_task(get_player(owner)->task_manager.get(), {3, 3}, block_id{77}, owner, true);
    ASSERT_NE(build, nullptr);
    ASSERT_EQ(build->children.size(), 1u);
    const std::string root = std::to_string(build->id.value);
    const std::string haul = std::to_string(build->children.front().value);
    consume({{Kind::TASK_TREE, Op::CREATE, build->id.value, 1, 0}});
    frame();
    EXPECT_EQ(count_of("tasks WHERE id = " + root + " AND parent_id IS NULL"), "1");
    EXPECT_EQ(count_of("tasks WHERE id = " + haul + " AND parent_id = " + root), "1");
    EXPECT_TRUE(persistence_everything_saved());
}

// A frame holds its writes back while the database is behind; the stop has no later frame, so it
// writes them even then, and an entity goes with the stack it holds.
TEST_F(PersistenceFrameTest, TheStopWritesEvenWhileTheDatabaseIsBehind) {
    Entity& cow = add_cow(42);
    const item_id carried = add_logs(4, entity_item_owner(cow.id), world_to_tile(cow.p));
    consume({{Kind::ITEM, Op::CREATE, carried.value, 1, 0}});

    db.output_backpressure = true;
    db_flush_frame();
    EXPECT_FALSE(persistence_everything_saved());

    db.output_backpressure = true;
    db_flush_frame_at_stop();
    ASSERT_TRUE(db_async_drain(db));
    EXPECT_EQ(count_of("entities WHERE id = 42"), "1");
    EXPECT_EQ(count_of("item_slots WHERE stack_id = " + std::to_string(carried.value)), "1");
    EXPECT_TRUE(persistence_everything_saved());
}

}  // namespace

namespace {

// The tables of the trading frames below, each with a trigger that counts the statements written
// to it and refuses those whose number lies in the refused stretch.
constexpr const char* refused_tables[] = {"item_stacks", "item_slots",   "entities",   "tasks",           "bid_orders",
                                          "ask_orders",  "transactions", "stockpiles", "stockpile_slots", "blocks"};

// A stretch of the statements the frames write refused, as by a database that fails for a while.
struct Refusal {
    s64 first = 0;  // statement numbers, from 1; none refused when `first` is 0
    s64 last = 0;
};

// A stretch of trading frames (fills, a resting bid cancelled, an elf worker's load that changes
// and is used up, a stockpile that gets a stack, a build site's task tree)
// whose writes the database refuses for a while; once it stops, the stored world must be the one
// the same frames store when nothing is refused, and the stop must find everything saved.
struct RefusedWritesTest : PersistenceTradeTest {
    void SetUp() override {
        // Each run hands out the same order and fill ids, so the stored worlds compare.
        reset_exchange_id_counters();
        PersistenceTradeTest::SetUp();
    }
    void refuse(const Refusal& refusal) {
        sql("CREATE TABLE refusal(first int8, last int8)");
        sql("INSERT INTO refusal VALUES (" + std::to_string(refusal.first) + ", " + std::to_string(refusal.last) + ")");
        sql("CREATE SEQUENCE statements_seen");
        sql("CREATE FUNCTION refuse_stretch() RETURNS trigger AS $$ DECLARE n int8 := nextval('statements_seen'); "
            "BEGIN IF EXISTS (SELECT 1 FROM refusal WHERE n BETWEEN first AND last) THEN RAISE EXCEPTION "
            "'statement % refused', n; END IF; RETURN NULL; END $$ LANGUAGE plpgsql");
        for (const char* table : refused_tables) {
            sql(std::string("CREATE TRIGGER refuse_stretch BEFORE INSERT OR UPDATE OR DELETE ON ") + table +
                " FOR EACH STATEMENT EXECUTE FUNCTION refuse_stretch()");
        }
    }
    // A frame of the stretch: every other one leaves its batch unanswered behind the next.
    void trading_frame(bool answered) {
        commit_authoritative_world_changes();
        retry_pending_server_destroys();
        db_flush_frame();
        if (answered) db_async_drain(db);
    }
    void trade() {
        ASSERT_EQ(exchange_place_ask(exchange, seller, ITEM_TYPE::LOG, 5, 10), EXCHANGE_ACTION_RESULT::OK);
        const Stockpile* pile = create_stockpile_in_world(buyer, {20, 20}, {21, 21});
        ASSERT_NE(pile, nullptr);
        const stockpile_id pile_id = pile->id;
        consume({{Kind::STOCKPILE, Op::CREATE, pile_id.value, 1, 0}});
        trading_frame(false);
        ASSERT_EQ(exchange_place_bid(exchange, buyer, ITEM_TYPE::LOG, 5, 4), EXCHANGE_ACTION_RESULT::OK);
        trading_frame(true);
        ASSERT_EQ(exchange_place_bid(exchange, buyer, ITEM_TYPE::LOG, 6, 3), EXCHANGE_ACTION_RESULT::OK);
        ASSERT_EQ(exchange_place_bid(exchange, buyer, ITEM_TYPE::LOG, 4, 2), EXCHANGE_ACTION_RESULT::OK);
        Entity& cow = add_cow(44);
        const item_id carried = add_logs(6, entity_item_owner(cow.id), world_to_tile(cow.p));
        const item_id piled = add_logs(3, stockpile_item_owner(pile_id), {20, 20});
        // The cow's spawn is journalled as the game journals it: a frame held back behind a
        // roll-back writes it from its own mark, not only as the holder of a stack it no longer holds.
        consume({{Kind::ENTITY, Op::CREATE, cow.id.value, 1, 0},
                 {Kind::ITEM, Op::CREATE, carried.value, 1, 0},
                 {Kind::ITEM, Op::CREATE, piled.value, 1, 0},
                 {Kind::STOCKPILE, Op::UPDATE, pile_id.value, 2, 0}});
        trading_frame(false);
        const BidOrder* resting = get_best_bid(*get_orderbook(exchange, ITEM_TYPE::LOG));
        ASSERT_NE(resting, nullptr);
        ASSERT_EQ(exchange_cancel_order(exchange, buyer, ORDER_TYPE::BIDORDER, resting->id.value),
                  EXCHANGE_ACTION_RESULT::OK);
        get_item_raw(carried)->count = 2;
        consume({{Kind::ITEM, Op::UPDATE, carried.value, 2, 0}, {Kind::STOCKPILE, Op::UPDATE, pile_id.value, 3, 0}});
        trading_frame(true);
        ASSERT_EQ(exchange_place_bid(exchange, buyer, ITEM_TYPE::LOG, 5, 3), EXCHANGE_ACTION_RESULT::OK);
        trading_frame(false);
        const BuildTask* build =
            add_build_task(get_player(buyer)->task_manager.get(), {3, 3}, block_id{77}, buyer, true);
        ASSERT_NE(build, nullptr);
        set_item_state(*get_item_raw(carried), ITEM_STATE::DESTROYED);
        consume({{Kind::TASK_TREE, Op::CREATE, build->id.value, 1, 0}, {Kind::ITEM, Op::DESTROY, carried.value, 3, 0}});
        trading_frame(true);
    }
    // The frames under the refusal, then frames until everything is stored, and the stop's flush;
    // the stored world, or empty when the stop would not exit 0.
    std::string stored_after(const Refusal& refusal) {
        refuse(refusal);
        trade();
        if (HasFatalFailure()) return {};
        sql("UPDATE refusal SET first = 0, last = 0");
        if (!frames_until_saved()) return {};
        // What the stop asks before it exits 0.
        db_flush_frame_at_stop();
        if (!db_async_shutdown(db) || !persistence_everything_saved()) return {};
        const std::string url = test_database_url();
        return stored_world(url) +
               sql_lines(
                   sql_rows(url, "SELECT stockpile_id, x, y, item_id, state FROM stockpile_slots ORDER BY 1, 2, 3")) +
               sql_lines(sql_rows(url, "SELECT stack_id, owner_kind, owner_key, x, y FROM item_slots ORDER BY 1"));
    }
    s64 statements_seen() { return std::stoll(value("SELECT last_value FROM statements_seen")); }
    // A fresh world and database for the next run.
    void start_again() {
        TearDown();
        SetUp();
    }
};

// Every seventh statement of the stretch refused, alone (each run sets up a database of its own,
// and the tests also run under the sanitizers); with KORBU_LONG_WRITE_SWEEP set, every statement in
// turn, alone, in a stretch of four, and from it to the end of the frames.
TEST_F(RefusedWritesTest, StatementsRefusedInTurnEndInTheWorldStoredWithoutRefusals) {
    const std::string clean = stored_after({});
    ASSERT_FALSE(clean.empty());
    const s64 statements = statements_seen();
    const bool long_sweep = std::getenv("KORBU_LONG_WRITE_SWEEP") != nullptr;
    const s64 stride = long_sweep ? 1 : 7;
    const std::vector<s64> lengths = long_sweep ? std::vector<s64>{1, 4, statements} : std::vector<s64>{1};
    for (s64 length : lengths) {
        for (s64 first = 1; first <= statements; first += stride) {
            SCOPED_TRACE("statements " + std::to_string(first) + " to " + std::to_string(first + length - 1) + " of " +
                         std::to_string(statements) + " refused");
            start_again();
            ASSERT_FALSE(HasFatalFailure());
            ASSERT_EQ(stored_after({first, first + length - 1}), clean);
        }
    }
}

}  // namespace
