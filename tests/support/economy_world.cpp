#include "support/economy_world.h"

#include "engine/game_paths.h"
#include "engine/platform/files.h"
#include "game/economy/economic_production_recording.h"
#include "game/economy/economy_config.h"
#include "game/economy/economy_event_acceptance.h"
#include "game/economy/economy_projections.h"
#include "game/economy/economy_runtime.h"
#include "game/simulation/player.h"
#include "game/simulation/players_table.h"
#include "game/simulation/world_clock.h"
#include "json/json_record.h"

ScopedEconomy::ScopedEconomy() : previous_root(game_root()) {
    set_game_root(root.path);
    create_directories(data_path("data"));
    EXPECT_TRUE(json_write_file(data_path(economy_file_path), make_default_economy_file()));
    economy_reset_runtime(false);
    init_economy_config();
}

ScopedEconomy::~ScopedEconomy() {
    economy_reset_runtime(false);
    set_game_root(previous_root);
}

void ScopedEconomy::write_economy_file(const std::string& text) const {
    EXPECT_TRUE(replace_file_content(data_path(economy_file_path), text));
}

void EconomyFixture::TearDown() {
    deinit_authoritative_players();
}

void EconomyFixture::start_accounting(f64 epoch, s64 open_day) {
    economy_initialize_runtime(epoch, open_day, {}, 0, false);
}

void EconomyFixture::add_players(std::initializer_list<u64> ids) {
    for (u64 id : ids) {
        Player player = player_defaults();
        player.id = player_id{id};
        ASSERT_NE(add_player(std::move(player)), nullptr);
    }
}

void EconomyFixture::hold(u64 stack_id, u64 owner, ITEM_TYPE kind, s64 count) {
    ItemStack stack;
    stack.id = item_id{stack_id};
    stack.owner_id = player_id{owner};
    stack.item_type = kind;
    stack.count = count;
    economy_project_holding(&stack);
}

void EconomyFixture::trade(u64 transaction, u64 buyer, u64 seller, ITEM_TYPE kind, s64 price, s64 volume, f64 when) {
    Transaction fill;
    fill.id = transaction_id{transaction};
    fill.buyer_id = player_id{buyer};
    fill.seller_id = player_id{seller};
    fill.item_type = kind;
    fill.price = price;
    fill.volume = volume;
    fill.game_created = when;
    economy_project_transaction(block_id{1}, fill);
}

void EconomyFixture::quote(u64 order_id, u64 owner, ITEM_TYPE kind, s64 price, s64 volume, bool is_bid) {
    economy_project_quote({block_id{1}, order_id, player_id{owner}, kind, price, volume, is_bid});
}

void EconomyFixture::produce(u64 event_id, u64 producer, f64 when,
                             std::initializer_list<EconomyProductionLineSpec> lines) {
    EconomicProductionEvent event;
    event.id = economic_event_id{event_id};
    event.producer_id = player_id{producer};
    event.game_created = when;
    for (const EconomyProductionLineSpec& line : lines) {
        ASSERT_TRUE(economy_event_add_line(&event, line.item_type, line.quantity, line.direction));
    }
    ASSERT_TRUE(economy_accept_production_event(event, false));
}

f64 economy_day_time(s64 day, f64 seconds) {
    return static_cast<f64>(day - 1) * world_clock_day_seconds + seconds;
}
