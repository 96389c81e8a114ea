#include "targets/server/persistent_state_load.h"

#include <algorithm>
#include <charconv>
#include <memory>
#include <string>
#include <utility>

#include "engine/log.h"
#include "game/economy/player_contracts.h"
#include "game/production/stockpile.h"
#include "game/server_limits.h"
#include "game/simulation/player.h"
#include "game/simulation/players_table.h"
#include "game/simulation/world_clock.h"
#include "game/task/task_manager.h"
#include "game/world/home_claims.h"
#include "targets/server/adapters/network/login.h"
#include "targets/server/adapters/network/onboarding.h"
#include "targets/server/adapters/network/player_sessions.h"
#include "targets/server/adapters/persistence/chunk_waiters.h"
#include "targets/server/adapters/persistence/persistence_frame.h"
#include "targets/server/adapters/persistence/player_timetable_persistence.h"
#include "targets/server/database/db_accounts.h"
#include "targets/server/database/db_chunk_claims.h"
#include "targets/server/database/db_connection.h"
#include "targets/server/database/db_economy_load.h"
#include "targets/server/database/db_player_contract_rows.h"
#include "targets/server/database/db_startup_caches.h"
#include "targets/server/database/db_stockpile_rows.h"
#include "targets/server/database/db_task_rows.h"
#include "targets/server/database/db_world_clock.h"
#include "targets/server/database/persistence_port.h"

namespace {

std::string hex_text(u32 value) {
    char text[8];
    const auto end = std::to_chars(text, text + sizeof text, value, 16).ptr;
    std::string padded(static_cast<std::size_t>(8 - (end - text)), '0');
    padded.append(text, end);
    std::ranges::transform(padded, padded.begin(), [](char c) { return c >= 'a' ? static_cast<char>(c - 32) : c; });
    return padded;
}

// Empties every table the load fills, so that a second load does not duplicate what the first one
// entered.
void reset_loaded_state() {
    db_reset_runtime_caches(db_main_connection());
    reset_server_player_sessions();
    reset_server_persistence_state();
    reset_player_timetable_persistence_retries();
    reset_server_chunk_waiters();
    logged_in_player_count = 0;
    deinit_authoritative_players();
    reset_player_contract_authoritative_runtime();
    deinit_authoritative_stockpiles();
    reset_home_claims();
    reset_onboarding_state();
}

Player player_from_account(Account& account) {
    Player player = player_defaults();
    player.id = account.id;
    player.username = std::move(account.username);
    player.colour = decode_packed_colour(account.colour);
    player.timetable = account.timetable;
    player.timetable_revision = 1;
    player.saved_camera_pos = {account.camera_x, account.camera_y};
    player.saved_camera_pos_set = account.camera_position_set;
    player.task_manager = std::make_unique<TaskManager>();
    init_task_manager(*player.task_manager);
    return player;
}

bool load_world_clock(Db_Connection& connection) {
    const Db_World_Clock clock = db_read_world_clock(connection);
    if (!clock.status.ok) {
        log_error(DATABASE, "Failed to load world clock: %", clock.status.error);
        return false;
    }
    // Every later step reads the clock: the economy closes each day up to it, and an unreachable
    // time would have it close days without end or keep the game's time from moving.
    if (!world_clock_time_reachable(clock.seconds)) {
        log_error(DATABASE,
                  "read.world_clock: row 1 elapsed_game_seconds=% is no time the clock can reach; the start "
                  "cannot go on.",
                  clock.seconds);
        return false;
    }
    world_clock.seconds = std::max(clock.seconds, 0.0);
    world_clock.rate = 1.0;
    return true;
}

bool load_accounts(Db_Connection& connection) {
    Db_Accounts read = db_read_accounts(connection);
    if (!read.status.ok) {
        log_error(DATABASE, "Failed to load account records from the database: %", read.status.error);
        return false;
    }
    log_info("Loaded % account records from the database.", read.accounts.size());
    for (Account& account : read.accounts) {
        const u32 packed = account.colour;
        const bool repair = account.timetable_needs_repair;
        Player player = player_from_account(account);
        log_info(NETWORK, "Loaded player account id=% username='%' packed_colour=0x% decoded_colour=(%, %, %)",
                 player.id, Untrusted{player.username}, hex_text(packed), player.colour.x, player.colour.y,
                 player.colour.z);
        const player_id id = player.id;
        // A second row with the same id replaces the first, as the table holds one player per id.
        if (Player* existing = get_account_player(id)) {
            *existing = std::move(player);
        } else {
            add_player(std::move(player));
        }
        if (repair) queue_player_timetable_persistence_retry(id);
    }
    return true;
}

bool load_chunk_claims(Db_Connection& connection) {
    const Db_Chunk_Claims read = db_read_chunk_claims(connection);
    if (!read.status.ok) {
        log_error(DATABASE, "Failed to load chunk claims from the database: %", read.status.error);
        return false;
    }
    reset_home_claims();
    log_info("Loaded % chunk claims from the database.", read.claims.size());
    for (const ChunkClaim& claim : read.claims) remember_chunk_claim(claim);
    return true;
}

bool load_player_contracts(Db_Connection& connection) {
    const Db_Player_Contracts read = db_read_player_contracts(connection, server_limits().ended_contracts_per_player);
    if (!read.status.ok) {
        log_error(DATABASE, "Failed to load player contracts from the database: %", read.status.error);
        return false;
    }
    log_info("Loaded % player contract records from the database.", read.contracts.size());
    for (const PlayerContract& contract : read.contracts) replace_loaded_player_contract(contract);
    return true;
}

}  // namespace

bool load_persistent_server_state(bool reset_first) {
    Db_Connection& connection = db_main_connection();
    if (reset_first) reset_loaded_state();
    if (!load_world_clock(connection)) return false;
    if (const Db_Status caches = db_load_startup_caches(connection); !caches.ok) {
        log_error(DATABASE, "Failed to load database caches: %", caches.error);
        return false;
    }
    if (!load_accounts(connection)) return false;
    if (!load_chunk_claims(connection)) return false;
    if (!load_player_contracts(connection)) return false;
    if (const Db_Status stockpiles = db_read_stockpiles(connection); !stockpiles.ok) {
        log_error(DATABASE, "Failed to load stockpiles from the database: %", stockpiles.error);
        return false;
    }
    if (const Db_Task_Restore tasks = db_read_tasks(connection); !tasks.status.ok) {
        log_error(DATABASE, "Failed to load tasks from the database: %", tasks.status.error);
        return false;
    }
    return true;
}

vec3 decode_packed_colour(u32 packed) {
    const auto channel = [packed](u32 shift) { return static_cast<f32>((packed >> shift) & 0xffu) / 255.0f; };
    return {channel(24), channel(16), channel(8)};
}

bool server_load_economy_state() {
    return db_load_economy_state(db_main_connection());
}
