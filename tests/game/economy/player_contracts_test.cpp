// Player contracts: the life cycle through the contract commands, the rules that refuse a
// transition (parties, duplicates, supersession, loops of lieges, other players' contracts), the
// kept terms, term texts that could not be stored, and the bound on the ended contracts a player
// keeps.
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "game/economy/player_contract_command.h"
#include "game/economy/player_contracts.h"
#include "game/server_limits.h"
#include "game/simulation/committed_change_journal.h"
#include "game/simulation/player.h"
#include "game/simulation/players_table.h"

namespace {

constexpr player_id a{1};
constexpr player_id b{2};
constexpr player_id c{3};
constexpr player_id d{4};

struct PlayerContractsTest : ::testing::Test {
    void SetUp() override {
        reset_player_contract_authoritative_runtime();
        reset_committed_change_journal(&host_change_journal());
        for (u64 id : {1U, 2U, 3U, 4U}) {
            Player player = player_defaults();
            player.id = player_id{id};
            player.username = "p" + std::to_string(id);
            ASSERT_NE(add_player(std::move(player)), nullptr);
        }
    }
    void TearDown() override {
        deinit_authoritative_players();
        reset_player_contract_authoritative_runtime();
        reset_committed_change_journal(&host_change_journal());
    }

    static AuthoritativeCommandResult run(player_id actor, const AuthoritativeGameCommand& command) {
        return execute_authoritative_player_contract_command(QueuedGameCommand{actor, command});
    }
    // A proposal by `actor`; the new contract's id, or 0 when refused.
    static player_contract_id propose(player_id actor, player_id liege, player_id vassal,
                                      player_contract_id supersedes = {}, std::vector<PlayerContractTerm> terms = {}) {
        const AuthoritativeCommandResult result =
            run(actor, make_propose_player_contract_command(liege, vassal, terms, supersedes));
        return player_contract_id{result.subject_id};
    }
    static bool accept(player_id actor, player_contract_id id) {
        return run(actor, make_accept_player_contract_command(id)).accepted;
    }
    static bool reject(player_id actor, player_contract_id id) {
        return run(actor, make_reject_player_contract_command(id)).accepted;
    }
    static bool break_off(player_id actor, player_contract_id id) {
        return run(actor, make_break_player_contract_command(id)).accepted;
    }
    static CONTRACT_STATUS status(player_contract_id id) { return get_player_contract(id)->status; }
    // An ACTIVE contract binding the vassal to the liege.
    static player_contract_id bind(player_id liege, player_id vassal) {
        const player_contract_id id = propose(liege, liege, vassal);
        EXPECT_NE(id.value, 0u);
        EXPECT_TRUE(accept(vassal, id));
        return id;
    }
};

PlayerContractTerm term_with_text(std::string_view text, s64 length) {
    PlayerContractTerm term;
    term.kind = CONTRACT_TERM_KIND::NOTE;
    player_contract_set_term_text(term, text);
    term.text_length = length;
    return term;
}

TEST_F(PlayerContractsTest, AProposalIsAcceptedByTheOtherPartyAndBrokenByEither) {
    const AuthoritativeCommandResult proposed = run(a, make_propose_player_contract_command(a, b, {}, {}));
    ASSERT_TRUE(proposed.accepted);
    EXPECT_EQ(proposed.count, 1u);
    EXPECT_EQ(proposed.error, AuthoritativeCommandError::NONE);
    EXPECT_EQ(proposed.kind, AuthoritativeGameCommandKind::PROPOSE_PLAYER_CONTRACT);
    const player_contract_id id{proposed.subject_id};
    const PlayerContract& contract = *get_player_contract(id);
    EXPECT_EQ(contract.liege_id, a);
    EXPECT_EQ(contract.vassal_id, b);
    EXPECT_EQ(contract.proposed_by, a);
    EXPECT_EQ(contract.status, CONTRACT_STATUS::PENDING);

    const AuthoritativeCommandResult own = run(a, make_accept_player_contract_command(id));
    EXPECT_FALSE(own.accepted);  // the proposer cannot accept its own proposal
    EXPECT_EQ(own.error, AuthoritativeCommandError::INVALID_PLAYER_CONTRACT);
    EXPECT_EQ(own.subject_id, id.value);
    EXPECT_FALSE(accept(c, id));     // nor can an outsider
    EXPECT_FALSE(break_off(a, id));  // nothing to break yet
    ASSERT_TRUE(accept(b, id));
    EXPECT_EQ(status(id), CONTRACT_STATUS::ACTIVE);
    EXPECT_EQ(get_active_liege(b), a);
    EXPECT_FALSE(reject(b, id));  // no longer pending
    EXPECT_FALSE(break_off(c, id));
    ASSERT_TRUE(break_off(b, id));
    EXPECT_EQ(status(id), CONTRACT_STATUS::BROKEN);
    EXPECT_FALSE(accept(b, id));

    // Each transition journalled the contract once more, in the host journal.
    const CommittedChangeJournal& journal = host_change_journal();
    ASSERT_EQ(journal.changes.size(), 1u);  // merged into one entry per contract
    EXPECT_EQ(journal.changes[0].kind, CommittedWorldObjectKind::PLAYER_CONTRACT);
    EXPECT_EQ(journal.changes[0].operation, CommittedWorldOperation::CREATE);
    EXPECT_EQ(journal.changes[0].revision, 3u);
}

TEST_F(PlayerContractsTest, ProposalsThatBreakARuleAreRefusedAndStoreNothing) {
    ASSERT_NE(propose(a, a, b).value, 0u);
    struct Case {
        const char* rule;
        player_id actor, liege, vassal;
    };
    const Case cases[] = {
        {"between two other players", c, a, b}, {"liege is vassal", a, a, a},     {"no such liege", a, player_id{9}, a},
        {"vassal 0", a, a, player_id{}},        {"a pending duplicate", b, a, b},
    };
    for (const Case& rule : cases) {
        const AuthoritativeCommandResult result =
            run(rule.actor, make_propose_player_contract_command(rule.liege, rule.vassal, {}, {}));
        EXPECT_FALSE(result.accepted) << rule.rule;
        EXPECT_EQ(result.subject_id, 0u) << rule.rule;
        EXPECT_EQ(result.error, AuthoritativeCommandError::INVALID_PLAYER_CONTRACT) << rule.rule;
    }
    EXPECT_NE(propose(a, b, a).value, 0u);  // the reverse pair is another pair
    EXPECT_EQ(player_contract_count(), 2);

    // An entry without a known acting player is refused before any contract is looked at.
    for (player_id actor : {player_id{}, player_id{9}}) {
        const AuthoritativeCommandResult result =
            run(actor, make_accept_player_contract_command(player_contract_id{1}));
        EXPECT_FALSE(result.accepted);
        EXPECT_EQ(result.subject_id, 0u);
    }
    EXPECT_EQ(status(player_contract_id{1}), CONTRACT_STATUS::PENDING);
}

TEST_F(PlayerContractsTest, AProposerMayWithdrawAndOnlyPartiesActOnAContract) {
    const player_contract_id id = propose(b, a, b);
    EXPECT_FALSE(reject(c, id));
    EXPECT_FALSE(reject(player_id{}, id));
    EXPECT_FALSE(reject(b, player_contract_id{77}));
    ASSERT_TRUE(reject(b, id));
    EXPECT_EQ(status(id), CONTRACT_STATUS::REJECTED);
    EXPECT_FALSE(accept(a, id));
}

TEST_F(PlayerContractsTest, ABoundVassalTakesANewLiegeOnlyBySupersession) {
    const player_contract_id first = bind(a, b);
    EXPECT_EQ(propose(c, c, b).value, 0u);         // bound, and nothing superseded
    EXPECT_EQ(propose(c, c, b, first).value, 0u);  // supersedes a contract with another liege
    EXPECT_EQ(propose(a, a, b, player_contract_id{99}).value, 0u);
    const player_contract_id renewal = propose(a, a, b, first);
    ASSERT_NE(renewal.value, 0u);
    EXPECT_FALSE(accept(a, renewal));  // the proposer again
    ASSERT_TRUE(accept(b, renewal));
    EXPECT_EQ(status(first), CONTRACT_STATUS::SUPERSEDED);
    EXPECT_EQ(status(renewal), CONTRACT_STATUS::ACTIVE);

    // A proposal made while the vassal was free cannot be accepted once it is bound.
    const player_contract_id early = propose(d, d, c);
    bind(a, c);
    EXPECT_FALSE(accept(c, early));
    EXPECT_EQ(status(early), CONTRACT_STATUS::PENDING);
}

TEST_F(PlayerContractsTest, NoChainOfLiegesMayLoop) {
    bind(a, b);
    bind(b, c);
    const player_contract_id loop = propose(c, c, a);
    ASSERT_NE(loop.value, 0u);  // a is free as a vassal: the loop is found at acceptance
    EXPECT_TRUE(player_contract_would_cycle(c, a));
    EXPECT_FALSE(accept(a, loop));
    const player_contract_id fine = propose(c, c, d);
    EXPECT_TRUE(accept(d, fine));
    EXPECT_TRUE(player_contract_would_cycle(a, a));
    EXPECT_FALSE(player_contract_would_cycle(player_id{}, a));

    // Stored data that already loops ends the walk instead of running forever.
    PlayerContract looped;
    looped.id = player_contract_id{500};
    looped.liege_id = c;
    looped.vassal_id = a;
    looped.status = CONTRACT_STATUS::ACTIVE;
    ASSERT_TRUE(add_loaded_player_contract(looped));
    EXPECT_TRUE(player_contract_would_cycle(a, player_id{9}));
    EXPECT_GT(allocate_player_contract_id().value, 500u);
}

TEST_F(PlayerContractsTest, TermsAreKeptUpToSixteenWithTheirLengthsClamped) {
    std::vector<PlayerContractTerm> terms(20, term_with_text("tribute", 7));
    terms[0] = term_with_text(std::string(256, 'x'), 300);
    terms[1] = term_with_text("", -5);
    for (s64 i = 0; i < 20; ++i) terms[static_cast<std::size_t>(i)].value_a = i;
    const AuthoritativeGameCommand command = make_propose_player_contract_command(a, b, terms, {});
    EXPECT_EQ(command.propose_player_contract.term_count, 16);
    EXPECT_EQ(command.propose_player_contract.terms[15].value_a, 15);

    const PlayerContract& contract = *get_player_contract(propose(a, a, b, {}, terms));
    EXPECT_EQ(contract.term_count, 16);
    EXPECT_EQ(contract.terms[0].text_length, 256);
    EXPECT_EQ(contract.terms[1].text_length, 0);
    EXPECT_EQ(contract.terms[15].value_a, 15);
    EXPECT_EQ(player_contract_term_text(contract.terms[2]), "tribute");

    // A count past 16 in a command that did not come from the constructor is clamped when it runs.
    AuthoritativeGameCommand forged = make_propose_player_contract_command(c, d, terms, {});
    forged.propose_player_contract.term_count = 1000;
    EXPECT_EQ(get_player_contract(player_contract_id{run(c, forged).subject_id})->term_count, 16);
}

TEST_F(PlayerContractsTest, ATermTextThatCouldNotBeStoredRefusesTheProposal) {
    const std::string bad_texts[] = {std::string("ab\0cd", 5), "\xff\xfe", "caf\xc3", "\xed\xa0\x80"};
    for (const std::string& text : bad_texts) {
        std::vector<PlayerContractTerm> terms = {term_with_text("fine", 4), term_with_text(text, 0)};
        terms[1].text_length = static_cast<s64>(text.size());
        EXPECT_EQ(propose(a, a, b, {}, terms).value, 0u);
    }
    EXPECT_EQ(player_contract_count(), 0);
    EXPECT_TRUE(host_change_journal().changes.empty());

    // Only the bytes in use count: a zero past `text_length` is no byte of the text.
    std::vector<PlayerContractTerm> terms = {term_with_text("caf\xc3\xa9", 5)};
    EXPECT_NE(propose(a, a, b, {}, terms).value, 0u);
}

TEST_F(PlayerContractsTest, APlayerIsToldOnlyTheContractsItIsPartyTo) {
    const player_contract_id ab = propose(a, a, b);
    const player_contract_id cd = propose(c, c, d);
    const player_contract_id ba = propose(b, b, a);
    const std::vector<const PlayerContract*> of_a = find_player_contracts_with_party(a);
    ASSERT_EQ(of_a.size(), 2u);
    EXPECT_EQ(of_a[0]->id, ab);
    EXPECT_EQ(of_a[1]->id, ba);
    EXPECT_FALSE(player_contract_participates(a, get_player_contract(cd)));
    EXPECT_FALSE(player_contract_participates(a, nullptr));
    EXPECT_TRUE(find_player_contracts_with_party(player_id{}).empty());
}

// Of the contracts that ended a player keeps the newest; the oldest retire from both parties'
// lists but stay in the table until they are forgotten. Open ones are kept however old, and the
// rules still find them.
TEST_F(PlayerContractsTest, APlayerKeepsItsNewestEndedContractsAndEveryOpenOne) {
    ServerLimits limits;
    limits.ended_contracts_per_player = 2;
    set_server_limits(limits);
    const player_contract_id bound = bind(b, a);
    const player_contract_id pending = propose(c, c, d);
    // Proposed before the others and ended after them, it is the oldest when it ends, and retires
    // at once.
    const player_contract_id old = propose(d, d, c);
    std::vector<player_contract_id> withdrawn;
    for (int i = 0; i < 4; ++i) {
        withdrawn.push_back(propose(c, c, b));
        ASSERT_TRUE(reject(c, withdrawn.back()));
    }
    const player_contract_id late = propose(c, c, b);
    ASSERT_TRUE(reject(c, old));
    ASSERT_TRUE(reject(b, late));
    set_server_limits(ServerLimits{});

    const auto ids_of = [](player_id player) {
        std::vector<u64> ids;
        for (const PlayerContract* contract : find_player_contracts_with_party(player))
            ids.push_back(contract->id.value);
        return ids;
    };
    EXPECT_EQ(ids_of(b), (std::vector<u64>{bound.value, withdrawn[3].value, late.value}));
    EXPECT_EQ(ids_of(c), (std::vector<u64>{pending.value, withdrawn[3].value, late.value}));
    EXPECT_EQ(ids_of(d), (std::vector<u64>{pending.value}));
    EXPECT_EQ(get_active_liege(a), b);
    EXPECT_EQ(find_pending_contract_between(c, d)->id, pending);

    // Retired oldest first, each once, and still in the table until forgotten.
    std::vector<u64> retired;
    for (const RetiredPlayerContract& entry : retired_player_contracts()) retired.push_back(entry.id.value);
    EXPECT_EQ(retired, (std::vector<u64>{withdrawn[0].value, withdrawn[1].value, old.value, withdrawn[2].value}));
    EXPECT_EQ(status(old), CONTRACT_STATUS::REJECTED);
    forget_retired_player_contract(old);
    EXPECT_EQ(get_player_contract(old), nullptr);
    EXPECT_EQ(player_contract_count(), 7);
}

}  // namespace
