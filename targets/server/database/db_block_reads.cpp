#include "targets/server/database/db_block_reads.h"

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "engine/format.h"
#include "engine/log.h"
#include "engine/platform/clock.h"
#include "game/block/block_model.h"
#include "game/block/block_placement.h"
#include "game/block/block_removal.h"
#include "game/block/block_storage.h"
#include "game/world/tilemap.h"
#include "json/json_reader.h"
#include "targets/server/database/db_block_injectors.h"
#include "targets/server/database/db_chunk_prefetch.h"
#include "targets/server/database/db_params.h"
#include "targets/server/database/db_query_log.h"
#include "targets/server/database/db_type_registry.h"
#include "targets/server/database/persistence_port.h"

namespace {

constexpr LogTags verbose_tags = DATABASE | Log_Flags::VERBOSE_ONLY;

// The columns of both block reads; `owner_id` only in the block read, `deleted` only in the
// override read.
struct Block_Columns {
    s32 id, block_type, x, y, health, state, build_progress, needed_materials, data;
    std::optional<s32> owner_id, deleted;
};

std::optional<Block_Columns> block_columns(const PGresult* result, bool overrides) {
    const char* names[] = {"id",  "block_type", "x", "y", "health", "state", "build_progress", "needed_materials",
                           "data"};
    s32 found[9];
    for (std::size_t i = 0; i < 9; ++i) {
        std::optional<s32> column = db_column(result, names[i]);
        if (!column) return std::nullopt;
        found[i] = *column;
    }
    Block_Columns columns{found[0],
                          found[1],
                          found[2],
                          found[3],
                          found[4],
                          found[5],
                          found[6],
                          found[7],
                          found[8],
                          db_column(result, "owner_id"),
                          db_column(result, "deleted")};
    if (overrides ? !columns.deleted : !columns.owner_id) return std::nullopt;
    return columns;
}

struct Decoded_Block {
    Db_Block_Row row;
    s64 type_id = 0;
    bool materials_ok = true;
    bool tombstone = false;
};

bool fits_s32(s64 value) {
    return value >= std::numeric_limits<s32>::min() && value <= std::numeric_limits<s32>::max();
}

// None for a row whose values the server never writes: a NULL where a value belongs, an id that is
// not positive or that no counter can pass, a negative owner, a health beyond 32 bits, a state
// beyond a byte, a build progress that is no finite f32 (a NaN one never completes). An owner of
// NULL in a block read is such a row too: only overrides are ownerless.
std::optional<Decoded_Block> decode_block_row(const PGresult* result, s32 row, const Block_Columns& c) {
    auto cell = [&](s32 column) { return db_binary_integer(result, row, column); };
    auto id = cell(c.id), type_id = cell(c.block_type), x = cell(c.x), y = cell(c.y), health = cell(c.health);
    auto state = cell(c.state);
    auto progress = db_binary_float(result, row, c.build_progress);
    std::optional<s64> owner = c.owner_id ? cell(*c.owner_id) : std::optional<s64>(0);
    if (!id || !type_id || !x || !y || !health || !state || !progress || !owner) return std::nullopt;
    if (*id <= 0 || *id == std::numeric_limits<s64>::max() || *owner < 0 || !fits_s32(*health)) return std::nullopt;
    if (*state < 0 || *state > std::numeric_limits<u8>::max()) return std::nullopt;
    if (!std::isfinite(static_cast<f32>(*progress))) return std::nullopt;
    Decoded_Block decoded;
    decoded.type_id = *type_id;
    decoded.row.kind = db_block_type_from_id(*type_id);
    decoded.row.id = block_id{static_cast<u64>(*id)};
    decoded.row.owner_id = player_id{static_cast<u64>(*owner)};
    decoded.row.pos = {*x, *y};
    decoded.row.health = static_cast<s32>(*health);
    decoded.row.state = static_cast<BLOCK_STATE>(*state);
    decoded.row.build_progress = static_cast<f32>(*progress);
    NeededMaterialsRead materials = block_needed_materials_from_json(db_text_value(result, row, c.needed_materials));
    decoded.row.needed_materials = materials.slots;
    decoded.materials_ok = materials.ok;
    decoded.row.data = db_text_value(result, row, c.data);
    decoded.tombstone = c.deleted && db_text_value(result, row, *c.deleted) == "true";
    return decoded;
}

// The row stays in the table, to be met and set aside again at the next start.
void log_set_aside(std::string_view table, block_id id, const OutOfPlay& out) {
    log_warning(DATABASE, "%: block % %=% is outside what play makes; setting aside.", table, id, out.field, out.value);
}

bool data_is_malformed(std::string_view data) {
    return !data.empty() && !json_parse_string(data).ok;
}

void place_stored_block(Chunk& chunk, const Decoded_Block& decoded) {
    const Db_Block_Row& row = decoded.row;
    if (row.kind == BLOCK_TYPE::NONE) {
        log_warning(DATABASE, "read.blocks: block % at % has unknown block_type id=% (not in registry); skipping.",
                    row.id, row.pos, decoded.type_id);
        return;
    }
    if (!decoded.materials_ok) {
        log_warning(DATABASE, "read.blocks: malformed needed_materials JSON for block % at %; using none.", row.id,
                    row.pos);
    }
    if (data_is_malformed(row.data)) {
        log_warning(DATABASE, "read.blocks: malformed data JSON for block % at %; specialization dropped.", row.id,
                    row.pos);
    }
    if (!can_place_block(&chunk, row.pos)) {
        const Block* standing = find_block_in_storage_by_pos(*chunk.blocks, row.pos);
        log_warning(DATABASE, "read.blocks: block % type=% at % overlaps existing block % type=%; skipping.", row.id,
                    block_type_name(row.kind), row.pos, standing ? standing->id : block_id{},
                    standing ? block_type_name(standing->block_type) : std::string_view("none"));
        return;
    }
    if (const Db_Block_Outcome outcome = db_inject_block(chunk, row); outcome.out_of_play) {
        log_set_aside("read.blocks", row.id, *outcome.out_of_play);
        return;
    }
    if (const Block* placed = find_block_in_storage_by_id(*chunk.blocks, row.id)) block_persistence_mark_saved(*placed);
}

struct Override_Counts {
    s64 patched = 0;
    s64 tombstoned = 0;
    s64 skipped = 0;
};

void apply_override(Chunk& chunk, const Decoded_Block& decoded, Override_Counts& counts) {
    const Db_Block_Row& row = decoded.row;
    if (row.kind == BLOCK_TYPE::NONE) {
        log_warning(DATABASE,
                    "apply.blocks.generated: block % at % has unknown block_type id=% (not in registry); skipping.",
                    row.id, row.pos, decoded.type_id);
        ++counts.skipped;
        return;
    }
    if (!decoded.materials_ok) {
        log_warning(DATABASE, "apply.blocks.generated: malformed needed_materials JSON for block % at %; using none.",
                    row.id, row.pos);
    }
    if (data_is_malformed(row.data)) {
        log_warning(DATABASE, "apply.blocks.generated: malformed data JSON for block % at %; specialization dropped.",
                    row.id, row.pos);
    }
    if (decoded.tombstone) {
        // The chunk has not been sent to anybody yet: nothing to journal or replicate.
        destroy_block_from_chunk(row.pos, row.id);
        ++counts.tombstoned;
        return;
    }
    const Db_Block_Outcome outcome = db_apply_block_to_existing(chunk, row);
    if (outcome.out_of_play) {
        // The generated block stands as generated: the row's changes to it are not laid over it.
        ++counts.skipped;
        log_set_aside("apply.blocks.generated", row.id, *outcome.out_of_play);
        return;
    }
    if (outcome.placed) {
        ++counts.patched;
        log(verbose_tags, "apply.blocks.generated patched id=% type=% pos=% health=% state=%", row.id,
            block_type_name(row.kind), row.pos, row.health, row.state);
        return;
    }
    ++counts.skipped;
    log_warning(DATABASE,
                "apply.blocks.generated: override for % block id=% at % did not match current worldgen; skipping.",
                block_type_name(row.kind), row.id, row.pos);
}

// The frame of both reads: the chunk, its result (prefetched or queried), then every row in order,
// decoded or skipped with the warning of its table. Logs the finish line with `summary()` and
// the time from the start, which covers the rows' application too.
template <class Apply, class Summary>
void read_block_rows(Db_Connection& connection, chunk_key key, Db_Result prefetched, bool query, bool overrides,
                     std::string_view operation, std::string_view table, const char* sql, Apply&& apply,
                     Summary&& summary) {
    Chunk* chunk = get_chunk(key);
    if (chunk == nullptr || chunk->blocks == nullptr) return;
    const f64 start = monotonic_seconds();
    Db_Params params;
    db_add_chunk_tile_bounds(params, key);
    Db_Result result =
        db_chunk_read_result(connection, key, std::move(prefetched), query, operation, table, sql, params);
    if (!result) return;
    const s32 rows = PQntuples(result.get());
    std::optional<Block_Columns> columns = block_columns(result.get(), overrides);
    for (s32 row = 0; columns && row < rows; ++row) {
        std::optional<Decoded_Block> decoded = decode_block_row(result.get(), row, *columns);
        if (decoded) {
            apply(*chunk, *decoded);
        } else {
            log_warning(DATABASE, "%.%: row % of chunk % holds values outside their fields; skipping.", operation,
                        table, row, key);
        }
    }
    db_log_finish(operation, table, start, rows, summary(rows));
}

}  // namespace

void db_apply_generated_block_overrides_for_chunk(Db_Connection& connection, chunk_key key, Db_Result prefetched,
                                                  bool query) {
    Override_Counts counts;
    read_block_rows(
        connection, key, std::move(prefetched), query, true, "apply", "blocks.generated",
        db_generated_blocks_in_chunk_sql,
        [&](Chunk& chunk, const Decoded_Block& decoded) { apply_override(chunk, decoded, counts); },
        [&](s32 rows) {
            // A row that could not be decoded counts as skipped, so the counts add up to the rows.
            counts.skipped = rows - counts.patched - counts.tombstoned;
            return format("chunk=% patched=% tombstoned=% skipped=%", key, counts.patched, counts.tombstoned,
                          counts.skipped);
        });
}

void db_read_blocks_for_chunk(Db_Connection& connection, chunk_key key, Db_Result prefetched, bool query) {
    read_block_rows(
        connection, key, std::move(prefetched), query, false, "read", "blocks", db_blocks_in_chunk_sql,
        [](Chunk& chunk, const Decoded_Block& decoded) { place_stored_block(chunk, decoded); },
        [](s32) { return std::string{}; });
}
