// The game command queue and its dispatcher: refused kinds, arrival order, the drain's count and
// emptied queue, the timetable command with each refusal, its revision wrap, a failed write that
// still takes effect and one write for each player's timetables of a frame, and the player checks
// of the world commands.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "game/economy/player_contract_command.h"
#include "game/simulation/committed_change_journal.h"
#include "game/simulation/game_command_queue.h"
#include "game/simulation/player.h"
#include "game/simulation/players_table.h"
#include "game/task/task_manager.h"
#include "support/world_fixture.h"

namespace {

using enum AuthoritativeCommandError;

std::vector<QueuedGameCommand> consumed;
void keep_result(const QueuedGameCommand& entry, const AuthoritativeCommandResult& result) {
    consumed.push_back(entry);
    consumed.back().command.kind = result.kind;
}
bool failing_write(const Player&) {
    return false;
}
std::vector<AuthoritativeCommandResult> results;
void keep_whole_result(const QueuedGameCommand&, const AuthoritativeCommandResult& result) {
    results.push_back(result);
}
std::vector<std::pair<player_id, PlayerTimetable>> written;
bool keep_write(const Player& player) {
    written.emplace_back(player.id, player.timetable);
    return true;
}

struct GameCommandQueueTest : WorldFixture {
    Player* player = nullptr;
    void SetUp() override {
        WorldFixture::SetUp();
        Player made = player_defaults();
        made.id = player_id{7};
        made.username = "aria";
        player = add_player(std::move(made));
        ASSERT_NE(player, nullptr);
        initialize_player_timetable(player);
        consumed.clear();
        results.clear();
        written.clear();
    }
    void TearDown() override {
        set_game_command_result_consumer(nullptr);
        set_player_timetable_persister(nullptr);
        reset_authoritative_game_commands();
        deinit_authoritative_players();
        WorldFixture::TearDown();
    }
    AuthoritativeCommandResult run(u64 actor, const AuthoritativeGameCommand& command) {
        return execute_authoritative_game_command(QueuedGameCommand{player_id{actor}, command});
    }
};

PlayerTimetable all_work() {
    PlayerTimetable table = default_player_timetable();
    for (auto& slot : table.slots) {
        slot = ELF_TIMETABLE_ACTIVITY::WORK;
    }
    return table;
}

TEST_F(GameCommandQueueTest, KindZeroIsNotQueuedAndAnUnknownKindIsAnsweredAsInvalid) {
    EXPECT_FALSE(enqueue_authoritative_game_command(player_id{7}, AuthoritativeGameCommand{}));
    EXPECT_EQ(queued_authoritative_game_command_count(), 0);

    AuthoritativeGameCommand unknown{};
    unknown.kind = static_cast<AuthoritativeGameCommandKind>(25);
    ASSERT_TRUE(enqueue_authoritative_game_command(player_id{9}, unknown));
    EXPECT_EQ(drain_authoritative_game_commands(), 1);
    const AuthoritativeCommandResult& last = last_authoritative_command_result();
    EXPECT_FALSE(last.accepted);
    EXPECT_EQ(last.error, INVALID_COMMAND);
    EXPECT_EQ(last.player_id, player_id{9});
    EXPECT_EQ(to_underlying(last.kind), 25);
}

TEST_F(GameCommandQueueTest, CommandsRunInArrivalOrderEachSeeingTheEarlierOnesAndTheQueueEmpties) {
    set_game_command_result_consumer(keep_result);
    PlayerTimetable bad = all_work();
    bad.slots[3] = static_cast<ELF_TIMETABLE_ACTIVITY>(5);
    ASSERT_TRUE(enqueue_authoritative_game_command(player_id{7}, make_set_player_timetable_command(all_work())));
    ASSERT_TRUE(enqueue_authoritative_game_command(player_id{7}, make_set_player_timetable_command(bad)));
    ASSERT_TRUE(
        enqueue_authoritative_game_command(player_id{0}, make_accept_player_contract_command(player_contract_id{4})));
    EXPECT_EQ(drain_authoritative_game_commands(), 3);
    EXPECT_EQ(queued_authoritative_game_command_count(), 0);
    ASSERT_EQ(consumed.size(), 3u);
    EXPECT_EQ(consumed[0].command.kind, AuthoritativeGameCommandKind::SET_PLAYER_TIMETABLE);
    EXPECT_EQ(consumed[2].command.kind, AuthoritativeGameCommandKind::ACCEPT_PLAYER_CONTRACT);
    EXPECT_EQ(last_authoritative_command_result().error, INVALID_PLAYER_CONTRACT);
    EXPECT_EQ(player->timetable, all_work());  // the second, invalid one changed nothing
    EXPECT_EQ(player->timetable_revision, 2u);
    EXPECT_EQ(drain_authoritative_game_commands(), 0);
}

TEST_F(GameCommandQueueTest, ATimetableIsRefusedForNoActorAnUnknownPlayerOrAnInvalidTable) {
    PlayerTimetable version_two = all_work();
    version_two.schema_version = 2;
    PlayerTimetable slot_zero = all_work();
    slot_zero.slots[0] = ELF_TIMETABLE_ACTIVITY::NONE;
    const struct {
        u64 actor;
        PlayerTimetable table;
        AuthoritativeCommandError error;
    } cases[] = {
        {0, all_work(), INVALID_ACTOR},
        {8, all_work(), MISSING_PLAYER},
        {7, version_two, INVALID_TIMETABLE},
        {7, slot_zero, INVALID_TIMETABLE},
    };
    for (const auto& c : cases) {
        const AuthoritativeCommandResult result = run(c.actor, make_set_player_timetable_command(c.table));
        EXPECT_FALSE(result.accepted);
        EXPECT_EQ(result.error, c.error) << c.actor;
        EXPECT_EQ(result.count, 0u);
        EXPECT_EQ(result.subject_id, 0u);
    }
    EXPECT_EQ(player->timetable, default_player_timetable());
    EXPECT_EQ(player->timetable_revision, 1u);
}

TEST_F(GameCommandQueueTest, AnAcceptedTimetableRaisesTheRevisionPastTheLargestValueToOne) {
    player->timetable_revision = ~u64{0};
    const AuthoritativeCommandResult result = run(7, make_set_player_timetable_command(all_work()));
    EXPECT_TRUE(result.accepted);
    EXPECT_EQ(result.count, 1u);
    EXPECT_EQ(result.subject_id, 7u);
    EXPECT_EQ(result.error, NONE);
    EXPECT_EQ(player->timetable_revision, 1u);
}

TEST_F(GameCommandQueueTest, AFailedWriteReportsPersistenceFailedButTheTimetableStaysInEffect) {
    set_player_timetable_persister(failing_write);
    const AuthoritativeCommandResult result = run(7, make_set_player_timetable_command(all_work()));
    EXPECT_FALSE(result.accepted);
    EXPECT_EQ(result.error, PERSISTENCE_FAILED);
    EXPECT_EQ(player->timetable, all_work());
    EXPECT_EQ(player->timetable_revision, 2u);
}

TEST_F(GameCommandQueueTest, EveryTimetableOfAFrameIsAnsweredButEachPlayersLastAloneIsStored) {
    set_game_command_result_consumer(keep_whole_result);
    set_player_timetable_persister(keep_write);
    Player made = player_defaults();
    made.id = player_id{8};
    made.username = "bea";
    initialize_player_timetable(add_player(std::move(made)));
    PlayerTimetable evening = all_work();
    evening.slots[20] = ELF_TIMETABLE_ACTIVITY::FREE_TIME;
    PlayerTimetable bad = all_work();
    bad.slots[3] = static_cast<ELF_TIMETABLE_ACTIVITY>(5);
    for (const auto& [actor, table] : {std::pair{7, all_work()}, std::pair{7, evening}, std::pair{8, all_work()},
                                       std::pair{7, bad}, std::pair{8, evening}}) {
        ASSERT_TRUE(enqueue_authoritative_game_command(player_id{static_cast<u64>(actor)},
                                                       make_set_player_timetable_command(table)));
    }
    EXPECT_EQ(drain_authoritative_game_commands(), 5);
    ASSERT_EQ(results.size(), 5u);
    const bool accepted[] = {true, true, true, false, true};
    for (std::size_t i = 0; i < results.size(); ++i) EXPECT_EQ(results[i].accepted, accepted[i]) << i;
    EXPECT_EQ(results[3].error, INVALID_TIMETABLE);
    // Held across the table's growth: looked up again.
    EXPECT_EQ(get_player(player_id{7})->timetable, evening);
    EXPECT_EQ(get_player(player_id{7})->timetable_revision, 3u);
    EXPECT_EQ(get_player(player_id{8})->timetable_revision, 3u);
    const std::vector<std::pair<player_id, PlayerTimetable>> expected{{player_id{7}, evening}, {player_id{8}, evening}};
    EXPECT_EQ(written, expected);
}

TEST_F(GameCommandQueueTest, WorldCommandsCheckTheActorThePlayerAndItsTaskManagerFirst) {
    AuthoritativeGameCommand wall{};
    wall.kind = AuthoritativeGameCommandKind::PLACE_WALL;
    EXPECT_EQ(run(0, wall).error, INVALID_ACTOR);
    EXPECT_EQ(run(8, wall).error, MISSING_PLAYER);
    player->task_manager.reset();
    EXPECT_EQ(run(7, wall).error, MISSING_TASK_MANAGER);
}

}  // namespace
