#include "game/economy/economy_output.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "game/economy/economy_arithmetic.h"
#include "game/economy/economy_config.h"
#include "game/economy/economy_daily_close.h"
#include "game/economy/economy_runtime.h"

namespace {

struct OutputSums {
    EconomySum nominal_output;
    EconomySum nominal_inputs;
    EconomySum real_output;
    EconomySum real_inputs;
};

// False when a line's kind has no price or no configuration.
bool add_event_lines(const EconomyAcceptedEvent& event, const std::vector<EconomicItemPrice>& prices,
                     OutputSums& sums) {
    bool priced = true;
    for (const EconomicProductionLine& line : event.lines) {
        const EconomicItemPrice* price = economy_find_item_line(prices, line.item_type);
        const auto frozen = economy_frozen_item_config(line.item_type);
        if (price == nullptr || !frozen) {
            priced = false;
            continue;
        }
        const s128 nominal = static_cast<s128>(line.quantity) * price->price;
        const s128 real = static_cast<s128>(line.quantity) * frozen->base_price;
        const bool output = line.direction == ECONOMIC_FLOW_DIRECTION::OUTPUT;
        (output ? sums.nominal_output : sums.nominal_inputs).add(nominal);
        (output ? sums.real_output : sums.real_inputs).add(real);
    }
    return priced;
}

struct ValueAdded {
    s64 output = 0;
    s64 inputs = 0;
    s64 value_added = 0;
    bool ok = false;
};

ValueAdded narrow_value_added(const EconomySum& output_sum, const EconomySum& inputs_sum) {
    const EconomyNarrowed output = output_sum.narrowed();
    const EconomyNarrowed inputs = inputs_sum.narrowed();
    if (!output.ok || !inputs.ok) return {};
    const EconomyNarrowed added = economy_narrow_s128(static_cast<s128>(output.value) - inputs.value);
    if (!added.ok) return {};
    return {output.value, inputs.value, added.value, true};
}

// What the last call summed, so that the next one for the same day at the same prices adds only
// the events accepted since. A day's events are only ever appended, and every reset of the economy
// moves the configuration's revision, so sums taken in the same order from where the last call
// stopped are the sums of a walk over the whole day. The snapshot query asks for them many times a
// second while the day's events grow.
struct DaySums {
    u64 config_revision = 0;  // 0: nothing summed
    s64 day = 0;
    std::vector<std::pair<ITEM_TYPE, s64>> prices;  // what the lines were valued at, in list order
    std::size_t events_summed = 0;
    OutputSums sums;
    bool priced = true;
};

DaySums last_sums;

std::vector<std::pair<ITEM_TYPE, s64>> price_terms(const std::vector<EconomicItemPrice>& prices) {
    std::vector<std::pair<ITEM_TYPE, s64>> terms;
    terms.reserve(prices.size());
    for (const EconomicItemPrice& price : prices) terms.emplace_back(price.item_type, price.price);
    return terms;
}

// The running sums for the day at these prices, brought up to `events`.
const DaySums& sums_through(s64 day, const std::vector<EconomicItemPrice>& prices,
                            const std::vector<economic_event_id>& events) {
    std::vector<std::pair<ITEM_TYPE, s64>> terms = price_terms(prices);
    const bool continues = last_sums.config_revision == economy_config_revision() && last_sums.day == day &&
                           last_sums.prices == terms && last_sums.events_summed <= events.size();
    if (!continues) last_sums = DaySums{economy_config_revision(), day, std::move(terms), 0, {}, true};
    const EconomyRuntime& runtime = economy_runtime();
    for (; last_sums.events_summed < events.size(); ++last_sums.events_summed) {
        const EconomyAcceptedEvent& event = runtime.accepted_events.at(events[last_sums.events_summed]);
        if (!add_event_lines(event, prices, last_sums.sums)) last_sums.priced = false;
    }
    return last_sums;
}

}  // namespace

EconomicGDP economy_calculate_gdp(s64 day, ECONOMIC_PRICE_STATUS status, const std::vector<EconomicItemPrice>& prices,
                                  bool partial) {
    EconomicGDP gdp;
    gdp.game_day = day;
    gdp.partial = partial;
    gdp.status = status;
    const EconomyRuntime& runtime = economy_runtime();
    const auto day_events = runtime.event_days.find(day);
    static const std::vector<economic_event_id> none;
    const std::vector<economic_event_id>& events = day_events == runtime.event_days.end() ? none : day_events->second;
    const DaySums& summed = sums_through(day, prices, events);
    const OutputSums& sums = summed.sums;
    gdp.event_count = static_cast<s64>(events.size());
    gdp.valid = summed.priced;
    const ValueAdded nominal = narrow_value_added(sums.nominal_output, sums.nominal_inputs);
    const ValueAdded real = narrow_value_added(sums.real_output, sums.real_inputs);
    gdp.valid = gdp.valid && nominal.ok && real.ok;
    if (!gdp.valid) return gdp;
    gdp.nominal_output = nominal.output;
    gdp.nominal_inputs = nominal.inputs;
    gdp.nominal_value_added = nominal.value_added;
    gdp.real_output = real.output;
    gdp.real_inputs = real.inputs;
    gdp.real_value_added = real.value_added;
    return gdp;
}
