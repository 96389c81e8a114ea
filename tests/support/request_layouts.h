// Request layouts: each client request's id with the fields its arguments are made of, in wire
// order, written here on their own rather than taken from the server's request table, so that forged
// forms do not follow a fault of that table. Any thread; the table is made once and never changes.
#pragma once

#include <vector>

#include "engine/types.h"
#include "targets/server/adapters/rpc/rpc_client_ids.h"

enum class RequestField : u8 {
    U8,
    S32,
    U64,  // an id
    S64,  // an amount, a price or a volume
    F32,
    F64,
    TILE,       // two s64
    CHUNK,      // two s64, a chunk key
    TERMS,      // a counted array of 288-byte contract terms
    TIMETABLE,  // 25 bytes: a version and 24 activities
};

struct RequestLayout {
    RPC_CLIENT_ID id;
    std::vector<RequestField> fields;
};

// Every client request with its arguments, by name.
const std::vector<RequestLayout>& request_layouts();
