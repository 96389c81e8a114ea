#include "game/simulation/stored_ranges.h"

#include <array>
#include <utility>

#include "engine/format.h"
#include "engine/packet/packet.h"
#include "game/block/block.h"
#include "game/block/bush.h"
#include "game/block/wheat.h"
#include "game/entity/elf.h"
#include "game/production/workshop.h"

namespace {

// NaN fails both comparisons, so it is out of every range.
std::optional<OutOfPlay> fraction_out_of_play(std::string_view field, f32 value) {
    if (value >= 0.0f && value <= 1.0f) return std::nullopt;
    return OutOfPlay{field, format("%", static_cast<f64>(value))};
}

}  // namespace

std::optional<OutOfPlay> stored_value_out_of_play(const Block& block) {
    return fraction_out_of_play("build_progress", block.build_progress);
}

std::optional<OutOfPlay> stored_value_out_of_play(const Bush& bush) {
    if (auto block = stored_value_out_of_play(static_cast<const Block&>(bush))) return block;
    return fraction_out_of_play("growthprogress", bush.growthprogress);
}

std::optional<OutOfPlay> stored_value_out_of_play(const Wheat& wheat) {
    if (auto block = stored_value_out_of_play(static_cast<const Block&>(wheat))) return block;
    return fraction_out_of_play("growthprogress", wheat.growthprogress);
}

std::optional<OutOfPlay> stored_value_out_of_play(const Workshop& workshop) {
    if (auto block = stored_value_out_of_play(static_cast<const Block&>(workshop))) return block;
    return fraction_out_of_play("craft_progress", workshop.craft_progress);
}

std::optional<OutOfPlay> stored_value_out_of_play(const Elf& elf) {
    if (std::ssize(elf.name) > packet_count_limit) {
        return OutOfPlay{"name", format("% bytes", static_cast<s64>(elf.name.size()))};
    }
    const Ability& a = elf.abilities;
    const std::array<std::pair<std::string_view, s32>, 7> abilities = {{{"abilities.attack", a.attack},
                                                                        {"abilities.defence", a.defence},
                                                                        {"abilities.crafting", a.crafting},
                                                                        {"abilities.building", a.building},
                                                                        {"abilities.woodcutting", a.woodcutting},
                                                                        {"abilities.mining", a.mining},
                                                                        {"abilities.agility", a.agility}}};
    for (const auto& [field, value] : abilities) {
        if (value < 1 || value > elf_ability_max) return OutOfPlay{field, format("%", static_cast<s64>(value))};
    }
    return std::nullopt;
}
