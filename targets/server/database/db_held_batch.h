// Db_Held_Batch: a write that failed before (and the statements of the same row that its writer
// sends right after it, such as a stack's slot or a contract's terms; a write whose part failed is
// held from its row on), held by the pipeline with copies of their statements and parameters until
// the batch open beside them is closed, then sent as a batch of its own. Its id is taken when it is held, so ids still
// follow the order in which batches are sent. Main thread (the pipeline's owner) only.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/types.h"

struct Db_Held_Statement {
    std::string_view operation;  // constant texts of the writer, as in Db_Pending_Result
    std::string_view table;
    u64 row_id = 0;
    std::string statement;
    std::vector<u32> types;                          // Oids
    std::vector<std::optional<std::string>> values;  // none for NULL
    std::vector<int> lengths;
    std::vector<int> formats;
    int result_format = 0;
    s32 expected_status = 0;  // an ExecStatusType
};

struct Db_Held_Batch {
    u64 batch = 0;
    std::vector<Db_Held_Statement> statements;
};
