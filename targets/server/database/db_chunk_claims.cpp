#include "targets/server/database/db_chunk_claims.h"

#include <string>

#include "engine/format.h"
#include "engine/log.h"
#include "targets/server/database/db_connection.h"
#include "targets/server/database/db_params.h"
#include "targets/server/database/db_query_log.h"
#include "targets/server/database/db_statement.h"

namespace {

constexpr const char* insert_claim_sql =
    "INSERT INTO chunk_claims(x, y, owner_id, spiral_index) VALUES ($1, $2, $3, $4)";
constexpr const char* read_claims_sql = "SELECT x, y, owner_id, spiral_index FROM chunk_claims ORDER BY spiral_index";

struct Claim_Columns {
    s32 x, y, owner_id, spiral_index;
};

std::optional<Claim_Columns> find_columns(const PGresult* result) {
    std::optional<s32> x = db_column(result, "x");
    std::optional<s32> y = db_column(result, "y");
    std::optional<s32> owner = db_column(result, "owner_id");
    std::optional<s32> spiral = db_column(result, "spiral_index");
    if (!x || !y || !owner || !spiral) return std::nullopt;
    return Claim_Columns{*x, *y, *owner, *spiral};
}

std::optional<ChunkClaim> claim_from_row(const PGresult* result, s32 row, const Claim_Columns& columns) {
    std::optional<s64> x = db_binary_integer(result, row, columns.x);
    std::optional<s64> y = db_binary_integer(result, row, columns.y);
    std::optional<s64> owner = db_binary_integer(result, row, columns.owner_id);
    std::optional<s64> spiral = db_binary_integer(result, row, columns.spiral_index);
    if (!x || !y || !owner || !spiral || *owner < 0 || *spiral < 0 || *spiral > home_claim_last_spiral_index) {
        return std::nullopt;
    }
    return ChunkClaim{chunk_key{*x, *y}, player_id{static_cast<u64>(*owner)}, *spiral};
}

}  // namespace

Db_Status db_insert_chunk_claim(Db_Connection& connection, const ChunkClaim& claim) {
    std::string summary = db_log_issue_wanted()
                              ? format("owner=% key=% spiral_index=%", claim.owner_id, claim.key, claim.spiral_index)
                              : std::string{};
    f64 start = db_log_begin("create", "chunk_claims", insert_claim_sql, summary);
    Db_Params params;
    params.add_s64(claim.key.x);
    params.add_s64(claim.key.y);
    params.add_id(claim.owner_id);
    params.add_s64(claim.spiral_index);
    bool queued = connection.pipeline_active;
    Db_Status status =
        db_send_or_exec_params(connection, insert_claim_sql, params, "create", "chunk_claims", claim.owner_id.value);
    if (status.ok && !queued) db_log_finish("create", "chunk_claims", start, 1, "");
    return status;
}

Db_Chunk_Claims db_read_chunk_claims(Db_Connection& connection) {
    f64 start = db_log_begin("read", "chunk_claims", read_claims_sql, "");
    Db_Params none;
    Db_Result result = db_exec_params(connection, read_claims_sql, none, db_binary_results);
    Db_Status status = db_result_ok(result.get(), PGRES_TUPLES_OK, "read", "chunk_claims");
    if (!status.ok) return {std::move(status), {}};
    Db_Chunk_Claims read{Db_Status::success(), {}};
    std::optional<Claim_Columns> columns = find_columns(result.get());
    int rows = PQntuples(result.get());
    for (s32 row = 0; columns && row < rows; ++row) {
        std::optional<ChunkClaim> claim = claim_from_row(result.get(), row, *columns);
        if (!claim) {
            log_warning(DATABASE, "Skipping chunk claim row % that cannot be restored.", row);
            continue;
        }
        read.claims.push_back(*claim);
    }
    db_log_finish("read", "chunk_claims", start, rows, "");
    return read;
}
