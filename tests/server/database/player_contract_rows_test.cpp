// Player contract rows against a real server: a rewrite leaves exactly the contract's terms, the
// read rebuilds gaps and passes over bad term rows, a refused write changes no stored term, and the
// writes of a rolled-back batch come back to be written again. A start reads every open contract and
// only the newest ended ones of each player, with their terms.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "game/economy/player_contracts.h"
#include "support/game_tables_fixture.h"
#include "targets/server/adapters/persistence/persistence_state.h"
#include "targets/server/database/db_player_contract_rows.h"

namespace {

struct PlayerContractRowsTest : GameTablesFixture {
    void SetUp() override {
        GameTablesFixture::SetUp();
        for (u64 id : {2U, 3U, 4U}) add_user(id);
    }
};

PlayerContract contract(u64 id, u64 liege, u64 vassal, CONTRACT_STATUS status, s64 terms) {
    PlayerContract made;
    made.id = player_contract_id{id};
    made.liege_id = player_id{liege};
    made.vassal_id = player_id{vassal};
    made.proposed_by = player_id{liege};
    made.status = status;
    made.term_count = terms;
    for (s64 i = 0; i < terms; ++i) {
        PlayerContractTerm& term = made.terms[static_cast<std::size_t>(i)];
        term.kind = CONTRACT_TERM_KIND::TRIBUTE;
        term.value_a = 10 * i - 5;
        term.value_b = i;
        player_contract_set_term_text(term, "Zehnt " + std::to_string(i) + " \xc3\xa4");
    }
    return made;
}

bool same_contract(const PlayerContract& a, const PlayerContract& b) {
    return std::memcmp(&a, &b, sizeof(PlayerContract)) == 0;
}

TEST_F(PlayerContractRowsTest, ARewriteLeavesExactlyTheContractsTermsAndReadsBackWhole) {
    PlayerContract first = contract(5, 2, 3, CONTRACT_STATUS::PENDING, 3);
    first.supersedes_contract_id = player_contract_id{4};
    ASSERT_TRUE(db_upsert_player_contract(db, &first).ok);
    EXPECT_EQ(value("SELECT count(*) FROM player_contract_terms WHERE contract_id = 5"), "3");

    PlayerContract shorter = contract(5, 2, 3, CONTRACT_STATUS::ACTIVE, 1);
    PlayerContract bare = contract(6, 3, 4, CONTRACT_STATUS::PENDING, 0);
    ASSERT_TRUE(db_upsert_player_contract(db, &shorter).ok);
    ASSERT_TRUE(db_upsert_player_contract(db, &bare).ok);
    EXPECT_EQ(rows("SELECT term_index, text FROM player_contract_terms ORDER BY contract_id, term_index"),
              (std::vector<DbRow>{{"0", "Zehnt 0 \xc3\xa4"}}));

    Db_Player_Contracts read = db_read_player_contracts(db, 64);
    ASSERT_TRUE(read.status.ok) << read.status.error;
    ASSERT_EQ(read.contracts.size(), 2u);
    EXPECT_TRUE(same_contract(read.contracts[0], shorter));
    EXPECT_TRUE(same_contract(read.contracts[1], bare));

    EXPECT_EQ(db_upsert_player_contract(db, nullptr).error, "upsert.player_contracts null contract");
}

TEST_F(PlayerContractRowsTest, TheReadRebuildsGapsAndPassesOverTermsItCannotPlace) {
    PlayerContract stored = contract(7, 2, 3, CONTRACT_STATUS::PENDING, 0);
    ASSERT_TRUE(db_upsert_player_contract(db, &stored).ok);
    // Index 2 without 1, an index past the sixteen, and a text longer than a term holds that ends
    // in a two-byte character cut by the limit.
    std::string long_text = std::string(255, 'a') + "\xc3\xa4" + "tail";
    sql("INSERT INTO player_contract_terms VALUES (7, 0, 1, 1, 1, 'first'), (7, 2, 6, 3, 4, '" + long_text +
        "'), (7, 16, 1, 9, 9, 'beyond')");

    Db_Player_Contracts read = db_read_player_contracts(db, 64);
    ASSERT_TRUE(read.status.ok);
    ASSERT_EQ(read.contracts.size(), 1u);
    const PlayerContract& contract = read.contracts[0];
    EXPECT_EQ(contract.term_count, 3);
    EXPECT_EQ(player_contract_term_text(contract.terms[0]), "first");
    EXPECT_EQ(contract.terms[1].kind, CONTRACT_TERM_KIND::NONE);
    EXPECT_EQ(contract.terms[1].text_length, 0);
    EXPECT_EQ(contract.terms[2].kind, CONTRACT_TERM_KIND::NOTE);
    EXPECT_EQ(contract.terms[2].value_b, 4);
    EXPECT_EQ(player_contract_term_text(contract.terms[2]), std::string(255, 'a'));  // the cut character is left out
    EXPECT_TRUE(player_contract_term_text_storable(contract.terms[2]));
}

// With two ended contracts kept a player: 2 and 3 ended five between them, 3 and 4 one. Every
// contract ended must be among the newest two of both its parties to be read; the open ones are
// read however old, and the older ended rows stay stored.
TEST_F(PlayerContractRowsTest, AStartReadsEveryOpenContractAndTheNewestEndedOfEachPlayer) {
    const std::vector<PlayerContract> stored = {
        contract(10, 2, 3, CONTRACT_STATUS::ACTIVE, 1),     contract(11, 2, 3, CONTRACT_STATUS::REJECTED, 2),
        contract(12, 3, 2, CONTRACT_STATUS::BROKEN, 1),     contract(13, 3, 4, CONTRACT_STATUS::EXPIRED, 1),
        contract(14, 2, 3, CONTRACT_STATUS::SUPERSEDED, 0), contract(15, 4, 2, CONTRACT_STATUS::PENDING, 1),
        contract(16, 2, 3, CONTRACT_STATUS::REJECTED, 3),   contract(17, 3, 2, CONTRACT_STATUS::REJECTED, 1),
    };
    for (const PlayerContract& each : stored) ASSERT_TRUE(db_upsert_player_contract(db, &each).ok);

    Db_Player_Contracts read = db_read_player_contracts(db, 2);
    ASSERT_TRUE(read.status.ok) << read.status.error;
    std::vector<u64> ids;
    ids.reserve(read.contracts.size());
    for (const PlayerContract& each : read.contracts) ids.push_back(each.id.value);
    // 13 is among 4's newest but not among 3's (16 and 17 are newer); 11, 12 and 14 are older still.
    EXPECT_EQ(ids, (std::vector<u64>{10, 15, 16, 17}));
    EXPECT_TRUE(same_contract(read.contracts[2], stored[6]));
    EXPECT_EQ(value("SELECT count(*) FROM player_contracts"), "8");
}

TEST_F(PlayerContractRowsTest, ASecondActiveContractOfAVassalIsRefusedAndKeepsTheStoredTerms) {
    PlayerContract active = contract(8, 2, 4, CONTRACT_STATUS::ACTIVE, 1);
    PlayerContract rival = contract(9, 3, 4, CONTRACT_STATUS::PENDING, 2);
    ASSERT_TRUE(db_upsert_player_contract(db, &active).ok);
    ASSERT_TRUE(db_upsert_player_contract(db, &rival).ok);

    PlayerContract second_active = contract(9, 3, 4, CONTRACT_STATUS::ACTIVE, 0);
    Db_Status refused = db_upsert_player_contract(db, &second_active);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.error.rfind("upsert.player_contracts failed: ERROR:  duplicate key", 0), 0u) << refused.error;
    EXPECT_EQ(value("SELECT status FROM player_contracts WHERE id = 9"), "1");
    EXPECT_EQ(value("SELECT count(*) FROM player_contract_terms WHERE contract_id = 9"), "2");

    PlayerContract bad_text = contract(10, 2, 3, CONTRACT_STATUS::PENDING, 1);
    player_contract_set_term_text(bad_text.terms[0], std::string("a\0b", 3));
    EXPECT_EQ(db_upsert_player_contract(db, &bad_text).error, "upsert.player_contracts id=10 term 0 text not storable");
    EXPECT_EQ(value("SELECT count(*) FROM player_contracts WHERE id = 10"), "0");
}

TEST_F(PlayerContractRowsTest, EveryContractOfARolledBackBatchComesBackToBeWrittenAgain) {
    PlayerContract active = contract(8, 2, 4, CONTRACT_STATUS::ACTIVE, 1);
    ASSERT_TRUE(db_upsert_player_contract(db, &active).ok);

    begin_flush();
    PlayerContract fine = contract(11, 2, 3, CONTRACT_STATUS::PENDING, 2);
    PlayerContract clash = contract(12, 3, 4, CONTRACT_STATUS::ACTIVE, 1);
    ASSERT_TRUE(db_upsert_player_contract(db, &fine).ok);  // queued
    ASSERT_TRUE(db_upsert_player_contract(db, &clash).ok);
    EXPECT_FALSE(end_flush());

    EXPECT_EQ(value("SELECT count(*) FROM player_contracts"), "1");
    std::vector<PersistenceWriteRetry> retries = take_persistence_write_retries();
    for (u64 id : {11U, 12U}) {
        EXPECT_NE(std::ranges::find(retries, PersistenceWriteRetry{"upsert", "player_contracts", id}), retries.end())
            << id;
    }
    // The retry pass writes both again, and both roll back again while the clash lasts; once it is
    // gone from memory, the other commits with its terms.
    begin_flush();
    ASSERT_TRUE(db_upsert_player_contract(db, &fine).ok);
    ASSERT_TRUE(db_upsert_player_contract(db, &clash).ok);
    EXPECT_FALSE(end_flush());
    EXPECT_EQ(value("SELECT count(*) FROM player_contracts WHERE id = 11"), "0");
    begin_flush();
    ASSERT_TRUE(db_upsert_player_contract(db, &fine).ok);
    EXPECT_TRUE(end_flush());
    EXPECT_EQ(value("SELECT count(*) FROM player_contract_terms WHERE contract_id = 11"), "2");
    EXPECT_EQ(value("SELECT count(*) FROM player_contracts WHERE id = 12"), "0");
}

}  // namespace
