#include "targets/server/database/db_block_rows.h"

#include <algorithm>
#include <vector>

#include "engine/format.h"
#include "engine/log.h"
#include "game/block/block_model.h"
#include "game/object/type_names.h"
#include "json/json_record.h"
#include "targets/server/database/db_connection.h"
#include "targets/server/database/db_params.h"
#include "targets/server/database/db_query_log.h"
#include "targets/server/database/db_row_write.h"
#include "targets/server/database/db_type_registry.h"
#include "targets/server/database/persistence_port.h"
#include "targets/server/database/specialization_port.h"

namespace {

constexpr const char* upsert_block_sql =
    "INSERT INTO blocks(id, block_type, owner_id, x, y, health, state, build_progress, needed_materials, data, "
    "generated, deleted, generator_version) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13) ON "
    "CONFLICT (id) DO UPDATE SET block_type = EXCLUDED.block_type, owner_id = EXCLUDED.owner_id, x = EXCLUDED.x, y "
    "= EXCLUDED.y, health = EXCLUDED.health, state = EXCLUDED.state, build_progress = EXCLUDED.build_progress, "
    "needed_materials = EXCLUDED.needed_materials, data = EXCLUDED.data, generated = EXCLUDED.generated, deleted = "
    "EXCLUDED.deleted, generator_version = EXCLUDED.generator_version";
constexpr const char* delete_block_sql = "DELETE FROM blocks WHERE id = $1";
constexpr s64 generator_version = 1;
constexpr s64 context_preview_bytes = 64;
constexpr LogTags verbose_tags = DATABASE | Log_Flags::VERBOSE_ONLY;

struct Block_Texts {
    std::string needed_materials;
    std::string data;
};

void add_block_params(Db_Params& params, const Block& block, s64 type_id, bool generated, bool deleted,
                      const Block_Texts& texts) {
    params.add_id(block.id);
    params.add_s64(type_id);
    if (generated) {
        params.add_null_int();
    } else {
        params.add_id(block.owner_id);
    }
    params.add_s64(block.pos.x);
    params.add_s64(block.pos.y);
    params.add_s64(block.health);
    params.add_u64(to_underlying(block.state));
    params.add_float(block.build_progress);
    params.add_text(texts.needed_materials);
    params.add_text(texts.data);
    params.add_bool(generated);
    params.add_bool(deleted);
    if (generated) {
        params.add_s64(generator_version);
    } else {
        params.add_null_int();
    }
}

void log_blocking_failure(const Block& block, bool generated, bool deleted, const Block_Texts& texts) {
    log_error(DATABASE,
              "upsert.blocks context id=% type=% owner=% pos=% generated=% deleted=% needed_materials_len=% "
              "needed_materials_hex=% data_len=% data_hex=%",
              block.id, block_type_name(block.block_type), block.owner_id, block.pos, generated, deleted,
              static_cast<s64>(texts.needed_materials.size()),
              db_hex_preview(texts.needed_materials, context_preview_bytes), static_cast<s64>(texts.data.size()),
              db_hex_preview(texts.data, context_preview_bytes));
}

}  // namespace

Db_Status db_upsert_block_row(Db_Connection& connection, Block& block, bool generated, bool deleted) {
    if (connection.pipeline_active && !connection.in_frame_flush()) {
        if (deleted) add_block_state(block, BLOCK_STATE::DESTROYED);
        block_mark_persist_dirty(&block);
        return Db_Status::success();
    }
    const s64 type_id = db_block_type_id(block.block_type);
    if (type_id == 0) {
        std::string error =
            format("upsert.blocks: unknown block_type % (not seeded)", block_type_name(block.block_type));
        log_error(DATABASE, "%", error);
        return Db_Status::failure(std::move(error));
    }
    const Block_Texts texts{block_needed_materials_to_json(block), block_specialization_to_json(block)};
    Db_Params params;
    add_block_params(params, block, type_id, generated, deleted, texts);
    db_assert_params_valid("upsert.blocks", params.count(), params.values(), params.lengths(), params.formats());
    const std::string summary = db_log_issue_wanted()
                                    ? format("id=% type=% pos=% generated=% deleted=%", block.id,
                                             block_type_name(block.block_type), block.pos, generated, deleted)
                                    : std::string{};
    const f64 start = db_log_begin("upsert", "blocks", upsert_block_sql, summary);
    // A refusal of the pipeline is logged there; the caller decides what becomes of the block.
    const bool blocking = !connection.pipeline_active;
    Db_Status status =
        db_run_row_write(connection, {"upsert", "blocks", block.id.value, upsert_block_sql, 1, ""}, params, start);
    if (!status.ok && blocking) log_blocking_failure(block, generated, deleted, texts);
    return status;
}

Db_Status db_upsert_block(Db_Connection& connection, Block& block) {
    return db_upsert_block_row(connection, block, false, false);
}

Db_Status db_upsert_generated_block_override(Db_Connection& connection, Block& block) {
    if (!is_generated_block_id(block.id)) {
        log(verbose_tags, "upsert.blocks.generated skipped non-deterministic id=% type=% pos=%", block.id,
            block_type_name(block.block_type), block.pos);
        return Db_Status::success();
    }
    Db_Status status = db_upsert_block_row(connection, block, true, false);
    if (status.ok) {
        log(verbose_tags, "upsert.blocks.generated override id=% type=% pos=% health=% state=%", block.id,
            block_type_name(block.block_type), block.pos, block.health, block.state);
    }
    return status;
}

Db_Status db_tombstone_generated_block(Db_Connection& connection, Block& block) {
    if (!is_generated_block_id(block.id)) {
        log(verbose_tags, "upsert.blocks.generated tombstone skipped non-deterministic id=% type=% pos=%", block.id,
            block_type_name(block.block_type), block.pos);
        return Db_Status::success();
    }
    Db_Status status = db_upsert_block_row(connection, block, true, true);
    if (status.ok) {
        log(verbose_tags, "upsert.blocks.generated tombstone id=% type=% pos=%", block.id,
            block_type_name(block.block_type), block.pos);
    }
    return status;
}

Db_Status db_delete_block(Db_Connection& connection, block_id id) {
    Db_Params params;
    params.add_id(id);
    const std::string summary = db_log_issue_wanted() ? format("id=%", id) : std::string{};
    const f64 start = db_log_begin("delete", "blocks", delete_block_sql, summary);
    return db_run_row_write(connection, {"delete", "blocks", id.value, delete_block_sql, -1, ""}, params, start);
}

std::string block_needed_materials_to_json(const Block& block) {
    std::vector<NeededMaterialRow> rows;
    for (const NeededMaterial& slot : block.needed_materials) {
        std::string_view name = item_type_name(slot.material);
        if (slot.amount == 0 || name.empty()) continue;
        rows.push_back({std::string(name), slot.amount});
    }
    return json_write_string(rows);
}

NeededMaterialsRead block_needed_materials_from_json(std::string_view text) {
    NeededMaterialsRead read;
    if (text.empty()) {
        read.ok = true;
        return read;
    }
    JsonRead<std::vector<NeededMaterialRow>> parsed = json_parse_string<std::vector<NeededMaterialRow>>(text);
    if (!parsed.ok) return read;
    const std::size_t count = std::min(parsed.value.size(), read.slots.size());
    for (std::size_t i = 0; i < count; ++i) {
        read.slots[i].material = item_type_from_name(parsed.value[i].material);
        read.slots[i].amount = parsed.value[i].amount;
    }
    read.ok = true;
    return read;
}
