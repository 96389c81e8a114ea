// The stop's last writes against a real server: what it could not store must make it report so,
// whichever write it was and however it failed, and a batch it could store on a second try must
// not make it report a loss.
#include <gtest/gtest.h>

#include <string>

#include "game/economy/player_contract.h"
#include "game/economy/player_contracts.h"
#include "game/item/item_owner.h"
#include "game/item/item_spawn.h"
#include "game/simulation/committed_change_journal.h"
#include "support/row_world.h"
#include "targets/server/adapters/network/onboarding.h"
#include "targets/server/adapters/persistence/deferred_persistence.h"
#include "targets/server/adapters/persistence/pending_destroys.h"
#include "targets/server/adapters/persistence/persistence_frame.h"
#include "targets/server/adapters/persistence/world_change_consumers.h"
#include "targets/server/database/db_pipeline.h"
#include "targets/server/shutdown.h"

namespace {

constexpr chunk_key key{0, 0};
constexpr player_id owner{1};

struct StopTest : RowWorldFixture {
    ChunkGroup* group = nullptr;

    void SetUp() override {
        RowWorldFixture::SetUp();
        reset_server_persistence_state();
        reset_onboarding_state();
        add_player(owner);
        add_player(player_id{2});
        group = ready_chunk(key).group;
    }
    void TearDown() override {
        reset_server_persistence_state();
        reset_onboarding_state();
        RowWorldFixture::TearDown();
    }

    void refuse(const std::string& table, const std::string& when) {
        sql("CREATE OR REPLACE FUNCTION refuse_row() RETURNS trigger AS $$ BEGIN RAISE EXCEPTION 'refused'; END $$ "
            "LANGUAGE plpgsql");
        sql("CREATE TRIGGER refuse_row BEFORE " + when + " ON " + table +
            " FOR EACH ROW EXECUTE FUNCTION refuse_row()");
    }
    item_id add_logs(s64 count, world_tile tile) {
        ItemStack stack = create_item_stack(ITEM_TYPE::LOG, count, item_id{}, owner);
        EXPECT_TRUE(attach_item_stack_mutation(&stack, chunk_group_item_owner(group->id), tile, 0).ok);
        CommittedChangeJournal journal;
        record_committed_world_change(
            &journal, {CommittedWorldObjectKind::ITEM, CommittedWorldOperation::CREATE, stack.id.value, 1, 0});
        consume_committed_world_changes(journal);
        return stack.id;
    }
};

// Out of pipeline mode (as after a barrier that could not enter it again) each write is answered at
// once, so a refusal is met when the write is made and no batch hands it back: the stop must count
// it all the same.
TEST_F(StopTest, AWriteRefusedWhenItIsMadeIsCountedAsLost) {
    struct Case {
        const char* what;
        const char* table;
        const char* when;
        void (*make_write)();
    };
    const Case cases[] = {
        {"a contract", "player_contracts", "INSERT OR UPDATE",
         [] {
             PlayerContract contract;
             contract.id = player_contract_id{5};
             contract.liege_id = owner;
             contract.vassal_id = player_id{2};
             contract.proposed_by = owner;
             contract.status = CONTRACT_STATUS::PENDING;
             ASSERT_TRUE(add_loaded_player_contract(contract));
             queue_player_contract_persist(contract.id);
         }},
        {"a starting-bundle flag", "users", "UPDATE", [] { pending_starting_bundle_markers().push_back(owner); }},
        {"the world clock", "world_clock", "INSERT OR UPDATE", [] {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        refuse(c.table, c.when);
        c.make_write();
        EXPECT_FALSE(store_world_at_stop());
        sql(std::string("DROP TRIGGER refuse_row ON ") + c.table);
        reset_server_persistence_state();
        reset_onboarding_state();
        reset_player_contract_authoritative_runtime();
        EXPECT_TRUE(store_world_at_stop());
    }
}

// A frame's batch rolled back before the stop, and the stop's own batch, which writes it again with
// the stop's rows, is rolled back too by a refusal that does not last: both are back in their
// queues, and the second pass stores them together.
TEST_F(StopTest, WhatAFrameAndTheStopHandedBackIsStoredByTheSecondPass) {
    sql("CREATE SEQUENCE tries_of_7");
    sql("CREATE SEQUENCE tries_of_13");
    sql("CREATE FUNCTION refuse_first_try() RETURNS trigger AS $$ BEGIN IF NEW.count = 7 THEN IF "
        "nextval('tries_of_7') = 1 THEN RAISE EXCEPTION 'first try of 7'; END IF; ELSIF NEW.count = 13 THEN IF "
        "nextval('tries_of_13') = 1 THEN RAISE EXCEPTION 'first try of 13'; END IF; END IF; RETURN NEW; END $$ "
        "LANGUAGE plpgsql");
    sql("CREATE TRIGGER refuse_first_try BEFORE INSERT OR UPDATE ON item_stacks FOR EACH ROW EXECUTE FUNCTION "
        "refuse_first_try()");
    ASSERT_TRUE(db_async_start(db));
    add_logs(7, {3, 3});
    db_flush_frame();
    ASSERT_TRUE(db_async_drain(db));
    ASSERT_EQ(value("SELECT count(*) FROM item_stacks"), "0");

    add_logs(13, {4, 4});
    EXPECT_TRUE(store_world_at_stop());
    EXPECT_EQ(value("SELECT string_agg(count::text, ',' ORDER BY count) FROM item_stacks"), "7,13");
}

}  // namespace
