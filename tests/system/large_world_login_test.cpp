// A login into a world of many task trees, against the real binary: the newcomer is sent every task
// of the world before its reply, even with the bound on a client's unacknowledged output below the
// size of that state, and the player already in is sent nothing of it. What changes while the state
// streams reaches the newcomer as it reaches the player already in, and a player that leaves while
// its state streams gets all of it when it comes back, its leaving told to no one. A task whose end
// the others were told while its stored row was still being deleted is not sent to a newcomer as
// standing. Contracts that others make naming a player reach it at its login however many were
// made, as the rest of its state does.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/packet/protocol.h"
#include "engine/platform/clock.h"
#include "game/block/tree.h"
#include "game/economy/player_contract.h"
#include "game/world/tile_geometry.h"
#include "support/client_mirror.h"
#include "support/database_stall.h"
#include "support/game_client.h"
#include "support/server_database.h"
#include "support/server_message.h"
#include "support/server_process.h"
#include "support/wall_sites.h"

namespace {

// Far below the initial state of the world built here (some 0.6 MB), above anything else a client that
// reads is ever behind by in this test.
constexpr s64 unacknowledged_bound_bytes = 64 * 1024;
// The newcomer reads as a game's client does, once a displayed frame: each read acknowledges what
// came, and ENet sends about one window ahead of the last acknowledgement.
constexpr f64 client_frame_s = 1.0 / 60.0;
// What the player already in may be sent while the newcomer logs in: its arrival, and what its
// onboarding changes in the chunks the player watches.
constexpr s64 others_login_bytes = 64 * 1024;
// Two tasks a build site: most of the player's share of 4,096 sites (the count is seen a replication
// tick late, some 500 sites), the rest left for those stood while the newcomer's state streams.
constexpr s64 wanted_tasks = 7000;
constexpr s64 sites_while_streaming = 32;

std::set<MirrorKey> task_keys(const GameClient& client) {
    std::set<MirrorKey> keys;
    for (const auto& [key, object] : mirror_objects_of_type(client.mirror(), OBJECT_TYPE::TASK)) keys.insert(key);
    return keys;
}

// The tasks and stockpiles, which every player is sent.
MirrorObjects shared_objects(const GameClient& client) {
    MirrorObjects objects = mirror_objects_of_type(client.mirror(), OBJECT_TYPE::TASK);
    objects.merge(mirror_objects_of_type(client.mirror(), OBJECT_TYPE::STOCKPILE));
    return objects;
}

// Sites on the first row of the chunk and a stockpile beside them: new tasks, a new stockpile, and
// the haul of the starting bundle to it.
bool change_the_world(GameClient& builder, chunk_key key) {
    const world_tile corner{key.x * chunk_side_tiles, key.y * chunk_side_tiles};
    for (s64 x = 0; x < sites_while_streaming; ++x) {
        if (!builder.request(RPC_CLIENT_ID::SPAWN_WALL, world_tile{corner.x + x, corner.y})) return false;
    }
    return builder.request(RPC_CLIENT_ID::SPAWN_STOCKPILE, world_tile{corner.x, corner.y + 2},
                           world_tile{corner.x + 3, corner.y + 5});
}

s64 state_bytes(const GameClient& client) {
    s64 bytes = 0;
    for (const auto& [key, object] : mirror_objects_of_type(client.mirror(), OBJECT_TYPE::TASK)) {
        bytes += static_cast<s64>(object.bytes.size());
    }
    return bytes;
}

}  // namespace

TEST(LargeWorldLogin, OnlyTheNewcomerIsSentTheWorldsTasksAndItGetsThemAllWhateverTheirSize) {
    TestServer server;
    ASSERT_TRUE(start_test_server_with_limits(
        server, R"({"peer_unacknowledged_output_bytes": )" + std::to_string(unacknowledged_bound_bytes) + "}"));
    ASSERT_TRUE(wait_for_server_ready(server)) << server_output(server);

    GameClient builder(with_mirror);
    ASSERT_TRUE(builder.connect(server.port));
    const std::optional<world_tile> home = builder.login_and_onboard("builder");
    ASSERT_TRUE(home.has_value()) << server_output(server);
    const ChunkSet square = chunk_square(chunk_key_of_tile(home.value_or(world_tile{})), 3);
    ASSERT_TRUE(builder.subscribe_and_wait(square)) << server_output(server);
    // The last chunk of the square is kept for the changes made while the state streams.
    ChunkSet sites = square;
    const chunk_key kept = *sites.rbegin();
    sites.erase(kept);
    const s64 tasks = stand_wall_sites(builder, sites, wanted_tasks);
    ASSERT_GT(state_bytes(builder), unacknowledged_bound_bytes) << tasks << " tasks";

    const std::set<MirrorKey> before = task_keys(builder);
    s64 to_builder = 0;
    builder.watch_arrivals([&](const TestMessage& message) { to_builder += static_cast<s64>(message.size()); });
    GameClient newcomer(with_mirror);
    ASSERT_TRUE(newcomer.connect(server.port));
    const f64 asked = monotonic_seconds();
    ASSERT_TRUE(newcomer.connection().send(login_packet("newcomer")));
    bool changed = false;
    const TestMessageMatch is_reply = message_of_type(to_underlying(PACKET_TYPE::LOGIN_REPLY));
    const bool replied = wait_until(
        [&] { return newcomer.connection().take(is_reply).has_value() || !newcomer.connection().connected(); },
        [&] {
            newcomer.poll(0);
            if (!changed && !task_keys(newcomer).empty()) changed = change_the_world(builder, kept);
            const f64 next_frame = monotonic_seconds() + client_frame_s;
            while (monotonic_seconds() < next_frame) builder.poll(1);
        },
        60);
    const f64 login_s = monotonic_seconds() - asked;
    EXPECT_TRUE(replied && newcomer.connection().connected()) << "the newcomer was let go before its reply";
    // The reply comes behind the whole state on the ordered channel: every task the builder had
    // been sent before the login began.
    const std::set<MirrorKey> newcomers_tasks = task_keys(newcomer);
    EXPECT_TRUE(std::ranges::includes(newcomers_tasks, before))
        << std::ssize(newcomers_tasks) << " of " << std::ssize(before) << " tasks";
    EXPECT_TRUE(changed);

    // Whatever the login sent the builder arrives before the answer to its next request.
    builder.connection().clear_inbox();
    ASSERT_TRUE(builder.request(RPC_CLIENT_ID::GET_PLAYER_TIMETABLE));
    ASSERT_TRUE(builder.wait_for(event_of(RPC_SERVER_ID::PLAYER_TIMETABLE_SNAPSHOT)));
    EXPECT_LT(to_builder, others_login_bytes);
    std::printf("%lld tasks, %lld bytes of them; login in %.2f s; %lld bytes to the player already in\n",
                static_cast<long long>(tasks), static_cast<long long>(state_bytes(builder)), login_s,
                static_cast<long long>(to_builder));

    // Once the world holds still, both know the same tasks and stockpiles, each as it now stands.
    EXPECT_TRUE(wait_until([&] { return shared_objects(newcomer) == shared_objects(builder); },
                           [&] {
                               newcomer.poll(0);
                               builder.poll(1);
                           },
                           30))
        << describe_mirror_difference(shared_objects(builder), shared_objects(newcomer));

    // A player that leaves while its state streams is sent the whole state again when it comes
    // back: the stream of the connection that ended is forgotten with it. The others were never
    // told of its arrival, so they are told of no departure either.
    s64 logouts_to_builder = 0;
    builder.watch_arrivals([&](const TestMessage& message) {
        if (event_of(RPC_SERVER_ID::PLAYER_LOGOUT)(message)) logouts_to_builder += 1;
    });
    {
        GameClient leaver(with_mirror);
        ASSERT_TRUE(leaver.connect(server.port));
        ASSERT_TRUE(leaver.connection().send(login_packet("leaver")));
        ASSERT_TRUE(leaver.wait([&] { return !task_keys(leaver).empty(); }));
        EXPECT_FALSE(leaver.connection().take(is_reply).has_value()) << "the state did not stream";
        ASSERT_TRUE(leaver.disconnect());
    }
    GameClient returner(with_mirror);
    ASSERT_TRUE(returner.connect(server.port));
    const std::optional<GameLogin> back = returner.login("leaver");
    EXPECT_EQ(back.value_or(GameLogin{}).result, LOGIN_RESULT::OK);
    EXPECT_TRUE(task_keys(returner) == task_keys(builder));
    // What the builder was sent of the leaver's first connection came before the returner's arrival.
    const u64 returned = back.value_or(GameLogin{}).player;
    EXPECT_TRUE(builder.wait_for([&](const TestMessage& m) {
        return event_of(RPC_SERVER_ID::PLAYER_LOGIN)(m) && read_at<u64>(m, 3) == returned;
    }));
    EXPECT_EQ(logouts_to_builder, 0);
    EXPECT_EQ(stop_test_server(server, SIGTERM), 0) << server_output(server);
}

namespace {

s64 tile_distance(world_tile a, world_tile b) {
    return std::max(std::abs(a.x - b.x), std::abs(a.y - b.y));
}

// The tree nearest the tile that is at least `least` tiles from it, so that the worker sent to it
// walks a while first.
std::optional<std::pair<MirrorKey, world_tile>> tree_near(const GameClient& client, world_tile from, s64 least) {
    std::optional<std::pair<MirrorKey, world_tile>> best;
    for (const auto& [key, object] : mirror_objects_of_type(client.mirror(), OBJECT_TYPE::BLOCK)) {
        if (mirror_kind(object) != to_underlying(BLOCK_TYPE::TREE)) continue;
        const world_tile pos = mirror_record<Tree>(object).pos;
        const s64 distance = tile_distance(pos, from);
        if (distance >= least && (!best || distance < tile_distance(best->second, from))) best = std::pair{key, pos};
    }
    return best;
}

}  // namespace

// An ended object stays in the server's storage until its stored row is deleted. A login that waits
// for the database while that delete is held back must leave the task out of the newcomer's state:
// the others were already told of its end, and the newcomer would never be.
TEST(LargeWorldLogin, ATaskWhoseEndWasToldWhileItsRowIsDeletedIsNotSentToANewcomer) {
    TestServer server;
    ASSERT_TRUE(start_test_server(server));
    ASSERT_TRUE(wait_for_server_ready(server)) << server_output(server);
    GameClient builder(with_mirror);
    ASSERT_TRUE(builder.connect(server.port));
    const std::optional<world_tile> onboarded = builder.login_and_onboard("builder");
    ASSERT_TRUE(onboarded.has_value()) << server_output(server);
    const world_tile elf = onboarded.value_or(world_tile{});
    ASSERT_TRUE(builder.subscribe_and_wait(chunk_square(chunk_key_of_tile(elf), 3))) << server_output(server);

    const auto tree = tree_near(builder, elf, 3);
    ASSERT_TRUE(tree.has_value()) << "no tree in the watched chunks";
    const std::pair<MirrorKey, world_tile> felling = tree.value_or(std::pair<MirrorKey, world_tile>{});
    const std::set<MirrorKey> before = task_keys(builder);
    ASSERT_TRUE(builder.request(RPC_CLIENT_ID::SELECT_TREE, felling.second, felling.first.id));
    std::optional<MirrorKey> cut;
    ASSERT_TRUE(builder.wait([&] {
        for (const auto& [key, object] : mirror_objects_of_type(builder.mirror(), OBJECT_TYPE::TASK)) {
            if (!before.contains(key) && mirror_kind(object) == to_underlying(TASK_TYPE::WOODCUTTASK)) cut = key;
        }
        return cut.has_value();
    }));
    const MirrorKey felled = cut.value_or(MirrorKey{});
    const std::string stored = "SELECT count(*) FROM tasks WHERE id = " + std::to_string(felled.id);
    ASSERT_TRUE(builder.wait([&] { return sql_number(server.database_url, stored) == 1; }, 20, 10));

    // The tree is felled while the database answers nothing: the builder is told the task ended, and
    // its row's delete waits. A newcomer's account is made inside the login, which waits for the
    // database; once the server waits there, the database goes on, and the state streams at once.
    StalledDatabase stall(server.database_url, DatabaseStall::STOPPED, "");
    ASSERT_TRUE(builder.wait([&] { return !task_keys(builder).contains(felled); }, 60)) << server_output(server);
    const std::string waits = "db synchronous barrier begin reason=\"user creation\"";
    const s64 waited_before = occurrences(server.process.out, waits);
    GameClient newcomer(with_mirror);
    ASSERT_TRUE(newcomer.connect(server.port));
    ASSERT_TRUE(newcomer.connection().send(login_packet("newcomer")));
    ASSERT_TRUE(wait_for_occurrences(server, waits, waited_before + 1)) << server_output(server);
    stall.end();
    const TestMessageMatch is_reply = message_of_type(to_underlying(PACKET_TYPE::LOGIN_REPLY));
    ASSERT_TRUE(newcomer.wait_for(is_reply).has_value()) << server_output(server);
    EXPECT_FALSE(task_keys(newcomer).contains(felled)) << "the newcomer was sent task " << felled.id << " as standing";

    ASSERT_TRUE(builder.wait([&] { return sql_number(server.database_url, stored) == 0; }, 20, 10));
    EXPECT_EQ(stop_test_server(server, SIGTERM), 0) << server_output(server);
}

namespace {

// A contract as an event carries it, from its image: id, liege, vassal, proposer, status.
struct SentContract {
    u64 id = 0;
    u64 liege = 0;
    u64 vassal = 0;
    u64 proposer = 0;
    CONTRACT_STATUS status = CONTRACT_STATUS::NONE;
};

SentContract contract_at(const TestMessage& message, std::size_t offset) {
    return {read_at<u64>(message, offset), read_at<u64>(message, offset + 8), read_at<u64>(message, offset + 16),
            read_at<u64>(message, offset + 24), read_at<CONTRACT_STATUS>(message, offset + 32)};
}

// Every contract of a snapshot or an upsert; none from any other message.
std::vector<SentContract> contracts_in(const TestMessage& message) {
    constexpr std::size_t header = 3;
    std::vector<SentContract> found;
    if (is_event(message, RPC_SERVER_ID::PLAYER_CONTRACT_UPSERT)) found.push_back(contract_at(message, header));
    if (is_event(message, RPC_SERVER_ID::PLAYER_CONTRACT_SNAPSHOT)) {
        const auto count = read_at<s64>(message, header);
        for (s64 i = 0; i < count; ++i) {
            found.push_back(contract_at(message, header + 8 + static_cast<std::size_t>(i) * sizeof(PlayerContract)));
        }
    }
    return found;
}

// The next contract the client is sent in the given status, proposed by `proposer`; id 0 when none
// came in time.
SentContract wait_for_contract(GameClient& client, u64 proposer, CONTRACT_STATUS status) {
    const auto match = [&](const TestMessage& message) {
        const std::vector<SentContract> sent = contracts_in(message);
        return sent.size() == 1 && sent[0].proposer == proposer && sent[0].status == status;
    };
    const std::optional<TestMessage> message = client.wait_for(match);
    return message ? contracts_in(*message)[0] : SentContract{};
}

s64 resident_kib(pid_t pid) {
    return static_cast<s64>(process_status_mib(pid, "VmRSS:") * 1024.0);
}

// Far below what the contracts made here weigh as one message (some 4.7 KB each).
constexpr s64 contract_output_bound_bytes = 64 * 1024;
constexpr s64 proposers = 4;
constexpr s64 rounds_per_proposer = 40;
constexpr s64 ended_kept = 8;

// What a login sends of the contracts made: every open one, and the newest ended ones.
std::map<u64, CONTRACT_STATUS> kept_at_login(const std::map<u64, CONTRACT_STATUS>& made) {
    std::map<u64, CONTRACT_STATUS> kept;
    s64 ended = 0;
    for (auto it = made.rbegin(); it != made.rend(); ++it) {
        const bool open = it->second == CONTRACT_STATUS::PENDING || it->second == CONTRACT_STATUS::ACTIVE;
        if (open || ended++ < ended_kept) kept.insert(*it);
    }
    return kept;
}

}  // namespace

// Four players of one address propose contracts that name one other player as vassal and withdraw
// each at once; that player then logs in with a bound on its unacknowledged output far below what
// they would weigh as one message. It is sent its contracts before its reply without being let go:
// every open one, the oldest of all among them, and the newest of those that ended. Every contract
// stays stored.
TEST(LargeWorldLogin, ContractsOthersMakeReachTheNamedPlayerWhateverTheirNumber) {
    TestServer server;
    // Proposals as fast as the loop makes them: what is tested here is what the named player is sent.
    ASSERT_TRUE(start_test_server_with_limits(
        server, R"({"contract_proposals_per_s": 1000, "contract_proposals_per_burst": 1000, )"
                R"("ended_contracts_per_player": )" +
                    std::to_string(ended_kept) + R"(, "peer_unacknowledged_output_bytes": )" +
                    std::to_string(contract_output_bound_bytes) + "}"));
    ASSERT_TRUE(wait_for_server_ready(server)) << server_output(server);

    GameClient named(with_mirror);
    ASSERT_TRUE(named.connect(server.port));
    const std::optional<GameLogin> first = named.login("named");
    ASSERT_EQ(first.value_or(GameLogin{}).result, LOGIN_RESULT::OK) << server_output(server);
    const u64 named_id = first.value_or(GameLogin{}).player;

    std::vector<std::unique_ptr<GameClient>> others;
    for (s64 i = 0; i < proposers; ++i) {
        others.push_back(std::make_unique<GameClient>());
        ASSERT_TRUE(others.back()->connect_from(test_loopback_address(7), server.port));
        const std::optional<GameLogin> login = others.back()->login("proposer" + std::to_string(i));
        ASSERT_EQ(login.value_or(GameLogin{}).result, LOGIN_RESULT::OK) << server_output(server);
    }
    // The oldest contract of all binds the first proposer to the named player, and stays ACTIVE.
    GameClient& vassal = *others[0];
    ASSERT_TRUE(vassal.request(RPC_CLIENT_ID::PROPOSE_PLAYER_CONTRACT, named_id, vassal.player(), s64{0}, u64{0}));
    const SentContract bond = wait_for_contract(named, vassal.player(), CONTRACT_STATUS::PENDING);
    ASSERT_NE(bond.id, 0U) << server_output(server);
    ASSERT_TRUE(named.request(RPC_CLIENT_ID::ACCEPT_PLAYER_CONTRACT, bond.id));
    ASSERT_NE(wait_for_contract(vassal, vassal.player(), CONTRACT_STATUS::ACTIVE).id, 0U);
    vassal.connection().clear_inbox();
    ASSERT_TRUE(named.disconnect());

    const std::string rows = "SELECT count(*) FROM player_contracts";
    const s64 kib_before = resident_kib(server.process.pid);
    const f64 began = monotonic_seconds();
    std::map<u64, CONTRACT_STATUS> made{{bond.id, CONTRACT_STATUS::ACTIVE}};
    for (s64 round = 0; round < rounds_per_proposer; ++round) {
        for (const auto& proposer : others) {
            ASSERT_TRUE(proposer->request(RPC_CLIENT_ID::PROPOSE_PLAYER_CONTRACT, proposer->player(), named_id, s64{0},
                                          u64{0}));
        }
        // The last round's proposals stay PENDING.
        const bool last = round + 1 == rounds_per_proposer;
        for (const auto& proposer : others) {
            const SentContract proposed = wait_for_contract(*proposer, proposer->player(), CONTRACT_STATUS::PENDING);
            ASSERT_NE(proposed.id, 0U) << "round " << round << "\n" << server_output(server);
            made[proposed.id] = last ? CONTRACT_STATUS::PENDING : CONTRACT_STATUS::REJECTED;
            if (!last) {
                ASSERT_TRUE(proposer->request(RPC_CLIENT_ID::REJECT_PLAYER_CONTRACT, proposed.id));
            }
        }
        if (last) continue;
        for (const auto& proposer : others) {
            ASSERT_NE(wait_for_contract(*proposer, proposer->player(), CONTRACT_STATUS::REJECTED).id, 0U)
                << "round " << round << "\n"
                << server_output(server);
        }
    }
    const f64 loop_s = monotonic_seconds() - began;
    ASSERT_TRUE(others[0]->wait([&] { return sql_number(server.database_url, rows) == std::ssize(made); }, 20, 10));
    std::printf("%zd contracts in %.1f s, %lld rows; the server grew %lld KiB\n", std::ssize(made), loop_s,
                static_cast<long long>(sql_number(server.database_url, rows)),
                static_cast<long long>(resident_kib(server.process.pid) - kib_before));

    GameClient back(with_mirror);
    ASSERT_TRUE(back.connect(server.port));
    std::map<u64, CONTRACT_STATUS> sent;
    back.watch_arrivals([&](const TestMessage& message) {
        for (const SentContract& contract : contracts_in(message)) sent[contract.id] = contract.status;
    });
    ASSERT_TRUE(back.connection().send(login_packet("named")));
    const TestMessageMatch is_reply = message_of_type(to_underlying(PACKET_TYPE::LOGIN_REPLY));
    const bool replied =
        wait_until([&] { return back.connection().take(is_reply).has_value() || !back.connection().connected(); },
                   [&] {
                       back.poll(0);
                       const f64 next_frame = monotonic_seconds() + client_frame_s;
                       while (monotonic_seconds() < next_frame) others[0]->poll(1);
                   },
                   60);
    ASSERT_TRUE(replied && back.connection().connected()) << "the named player was let go before its reply";
    EXPECT_EQ(sent, kept_at_login(made));
    EXPECT_EQ(stop_test_server(server, SIGTERM), 0) << server_output(server);
}
