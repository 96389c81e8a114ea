#include "targets/server/database/db_player_contract_rows.h"

#include <libpq-fe.h>

#include <algorithm>
#include <optional>
#include <string>

#include "engine/format.h"
#include "engine/log.h"
#include "game/economy/player_contracts.h"
#include "targets/server/database/db_connection.h"
#include "targets/server/database/db_params.h"
#include "targets/server/database/db_query_log.h"
#include "targets/server/database/db_result.h"
#include "targets/server/database/db_row_write.h"
#include "targets/server/database/db_statement.h"

namespace {

constexpr const char* upsert_contract_sql =
    "INSERT INTO player_contracts(id, liege_id, vassal_id, proposed_by, status, supersedes_contract_id) VALUES ($1, "
    "$2, $3, $4, $5, $6) ON CONFLICT (id) DO UPDATE SET liege_id = EXCLUDED.liege_id, vassal_id = EXCLUDED.vassal_id, "
    "proposed_by = EXCLUDED.proposed_by, status = EXCLUDED.status, supersedes_contract_id = "
    "EXCLUDED.supersedes_contract_id, updated = now()";
constexpr const char* delete_terms_sql = "DELETE FROM player_contract_terms WHERE contract_id = $1";
constexpr const char* insert_term_sql =
    "INSERT INTO player_contract_terms(contract_id, term_index, kind, value_a, value_b, text) VALUES ($1, $2, $3, $4, "
    "$5, $6)";
// The contracts a start keeps: every open one (PENDING 1, ACTIVE 2), and each ended one that is
// among the newest `$bound` ended contracts of both its parties; older ended rows stay stored.
std::string kept_contracts_sql(s64 ended_per_player) {
    return format(
        "WITH ended AS (SELECT id, liege_id, vassal_id FROM player_contracts WHERE status NOT IN (1, 2)), "
        "placed AS (SELECT id, row_number() OVER (PARTITION BY party ORDER BY id DESC) AS place FROM "
        "(SELECT id, liege_id AS party FROM ended UNION ALL SELECT id, vassal_id FROM ended) AS parties), "
        "kept AS (SELECT id FROM player_contracts WHERE status IN (1, 2) UNION "
        "SELECT id FROM placed GROUP BY id HAVING max(place) <= %) ",
        ended_per_player);
}

std::string read_contracts_sql(s64 ended_per_player) {
    return kept_contracts_sql(ended_per_player) +
           "SELECT id, liege_id, vassal_id, proposed_by, status, supersedes_contract_id FROM player_contracts "
           "WHERE id IN (SELECT id FROM kept) ORDER BY id";
}

std::string read_terms_sql(s64 ended_per_player) {
    return kept_contracts_sql(ended_per_player) +
           "SELECT contract_id, term_index, kind, value_a, value_b, text FROM player_contract_terms "
           "WHERE contract_id IN (SELECT id FROM kept) ORDER BY contract_id, term_index";
}

// The statements of one write, in order; the first that fails ends it. Unlogged: the write logs
// its begin and finish lines around them all.
Db_Status write_contract_statements(Db_Connection& connection, const PlayerContract& contract) {
    const u64 id = contract.id.value;
    Db_Params row;
    row.add_id(contract.id);
    row.add_id(contract.liege_id);
    row.add_id(contract.vassal_id);
    row.add_id(contract.proposed_by);
    row.add_s64(to_underlying(contract.status));
    row.add_id(contract.supersedes_contract_id);
    Db_Status status =
        db_run_row_write(connection, {"upsert", "player_contracts", id, upsert_contract_sql, -1, {}}, row, 0);
    if (!status.ok) return status;

    Db_Params contract_id;
    contract_id.add_id(contract.id);
    status =
        db_run_row_write(connection, {"delete", "player_contract_terms", id, delete_terms_sql, -1, {}}, contract_id, 0);
    for (s64 index = 0; status.ok && index < contract.term_count; ++index) {
        const PlayerContractTerm& term = contract.terms[static_cast<std::size_t>(index)];
        Db_Params params;
        params.add_id(contract.id);
        params.add_s64(index);
        params.add_s64(to_underlying(term.kind));
        params.add_s64(term.value_a);
        params.add_s64(term.value_b);
        params.add_text(player_contract_term_text(term));
        status =
            db_run_row_write(connection, {"insert", "player_contract_terms", id, insert_term_sql, -1, {}}, params, 0);
    }
    return status;
}

std::optional<Db_Status> refusal(const PlayerContract* contract) {
    if (contract == nullptr) return Db_Status::failure("upsert.player_contracts null contract");
    if (contract->term_count < 0 || contract->term_count > static_cast<s64>(player_contract_term_limit)) {
        return Db_Status::failure(
            format("upsert.player_contracts id=% term_count % out of range", contract->id, contract->term_count));
    }
    for (s64 index = 0; index < contract->term_count; ++index) {
        if (!player_contract_term_text_storable(contract->terms[static_cast<std::size_t>(index)])) {
            return Db_Status::failure(
                format("upsert.player_contracts id=% term % text not storable", contract->id, index));
        }
    }
    return std::nullopt;
}

// --- The read ---

std::optional<s64> cell(const PGresult* result, s32 row, const char* name) {
    std::optional<s32> column = db_column(result, name);
    return column ? db_binary_integer(result, row, *column) : std::nullopt;
}

std::optional<PlayerContract> contract_from_row(const PGresult* result, s32 row) {
    std::optional<s64> id = cell(result, row, "id");
    std::optional<s64> liege = cell(result, row, "liege_id");
    std::optional<s64> vassal = cell(result, row, "vassal_id");
    std::optional<s64> proposer = cell(result, row, "proposed_by");
    std::optional<s64> status = cell(result, row, "status");
    std::optional<s64> supersedes = cell(result, row, "supersedes_contract_id");
    if (!id || !liege || !vassal || !proposer || !status || !supersedes) return std::nullopt;
    if (*id <= 0 || *liege < 0 || *vassal < 0 || *proposer < 0 || *supersedes < 0) return std::nullopt;
    PlayerContract contract;
    contract.id = player_contract_id{static_cast<u64>(*id)};
    contract.liege_id = player_id{static_cast<u64>(*liege)};
    contract.vassal_id = player_id{static_cast<u64>(*vassal)};
    contract.proposed_by = player_id{static_cast<u64>(*proposer)};
    contract.status = static_cast<CONTRACT_STATUS>(*status);
    contract.supersedes_contract_id = player_contract_id{static_cast<u64>(*supersedes)};
    return contract;
}

// The first 256 bytes of a longer text, cut back to the start of a character they would split.
std::string_view term_text_prefix(std::string_view text) {
    if (text.size() <= player_contract_term_text_bytes) return text;
    std::size_t cut = player_contract_term_text_bytes;
    while (cut > 0 && (static_cast<u8>(text[cut]) & 0xC0) == 0x80) --cut;
    return text.substr(0, cut);
}

PlayerContract* find_contract(std::vector<PlayerContract>& contracts, s64 id) {
    auto found = std::ranges::lower_bound(contracts, static_cast<u64>(id), {},
                                          [](const PlayerContract& contract) { return contract.id.value; });
    return found != contracts.end() && found->id.value == static_cast<u64>(id) ? &*found : nullptr;
}

void apply_term_row(const PGresult* result, s32 row, std::vector<PlayerContract>& contracts) {
    std::optional<s64> contract_id = cell(result, row, "contract_id");
    std::optional<s64> index = cell(result, row, "term_index");
    std::optional<s64> kind = cell(result, row, "kind");
    std::optional<s64> value_a = cell(result, row, "value_a");
    std::optional<s64> value_b = cell(result, row, "value_b");
    std::optional<s32> text_column = db_column(result, "text");
    if (!contract_id || !index || !kind || !value_a || !value_b || !text_column) return;
    if (*index < 0 || *index >= static_cast<s64>(player_contract_term_limit)) return;
    PlayerContract* contract = find_contract(contracts, *contract_id);
    if (contract == nullptr) return;
    PlayerContractTerm& term = contract->terms[static_cast<std::size_t>(*index)];
    term.kind = static_cast<CONTRACT_TERM_KIND>(*kind);
    term.value_a = *value_a;
    term.value_b = *value_b;
    player_contract_set_term_text(term, term_text_prefix(db_text_value(result, row, *text_column)));
    contract->term_count = std::max(contract->term_count, *index + 1);
}

Db_Result run_read(Db_Connection& connection, const char* statement, std::string_view table, Db_Status& status) {
    Db_Params none;
    Db_Result result = db_exec_params(connection, statement, none, db_binary_results);
    status = db_result_ok(result.get(), PGRES_TUPLES_OK, "read", table);
    return result;
}

}  // namespace

Db_Status db_upsert_player_contract(Db_Connection& connection, const PlayerContract* contract) {
    if (std::optional<Db_Status> refused = refusal(contract)) return std::move(*refused);
    std::string summary = db_log_issue_wanted() ? format("id=% liege=% vassal=% status=%", contract->id,
                                                         contract->liege_id, contract->vassal_id, contract->status)
                                                : std::string{};
    f64 start = db_log_begin("upsert", "player_contracts", upsert_contract_sql, summary);
    bool open = db_blocking_transaction_begin(connection, "upsert", "player_contracts");
    Db_Status status = write_contract_statements(connection, *contract);
    status = db_blocking_transaction_end(connection, open, std::move(status), "upsert", "player_contracts");
    if (status.ok) {
        db_log_finish("upsert", "player_contracts", start, -1,
                      format("id=% terms=%", contract->id, contract->term_count));
    }
    return status;
}

Db_Player_Contracts db_read_player_contracts(Db_Connection& connection, s64 ended_per_player) {
    const std::string contracts_sql = read_contracts_sql(ended_per_player);
    f64 start = db_log_begin("read", "player_contracts", contracts_sql.c_str(), "");
    Db_Player_Contracts read;
    Db_Result result = run_read(connection, contracts_sql.c_str(), "player_contracts", read.status);
    if (!read.status.ok) return read;
    const s32 contract_rows = PQntuples(result.get());
    for (s32 row = 0; row < contract_rows; ++row) {
        std::optional<PlayerContract> contract = contract_from_row(result.get(), row);
        if (!contract) {
            log_warning(DATABASE, "read.player_contracts: row % cannot be restored; skipping.", row);
            continue;
        }
        read.contracts.push_back(*contract);
    }
    result = run_read(connection, read_terms_sql(ended_per_player).c_str(), "player_contract_terms", read.status);
    if (!read.status.ok) {
        read.contracts.clear();
        return read;
    }
    const s32 term_rows = PQntuples(result.get());
    for (s32 row = 0; row < term_rows; ++row) apply_term_row(result.get(), row, read.contracts);
    db_log_finish("read", "player_contracts", start, contract_rows, format("terms=%", term_rows));
    return read;
}
