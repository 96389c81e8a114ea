// The key table of a record type: which JSON key names which member, at which offset from the
// start of the record. Members of a USING member are keys of the enclosing record too, at any
// depth, and the USING member stays a key of its own. One table is built per record type and
// rename callback, the first time it is asked for, and kept for the life of the process, so any
// thread may ask and hold on to the answer.
#pragma once

#include <string_view>
#include <vector>

#include <boost/unordered/unordered_flat_map.hpp>

#include "engine/record/type_info.h"
#include "json/json_callbacks.h"

struct MemberOffset {
    const MemberInfo* member = nullptr;
    s64 offset_in_bytes = 0;  // from the start of the outermost record, through USING members
};

struct MemberTable {
    struct Entry {
        std::string_view key;
        MemberOffset slot;
    };
    // Declaration order, USING members followed by their own members.
    std::vector<Entry> in_order;
    boost::unordered_flat_map<std::string_view, u32> by_key;  // index into in_order
};

const MemberTable& member_table(const TypeInfo& record, JsonRenameCallback rename);

// Looks a key up, trying the entry after the last one found first: text we wrote ourselves lists
// the keys in declaration order, so that costs one comparison instead of a hash.
struct MemberLookup {
    const MemberTable* table = nullptr;
    std::size_t next = 0;

    const MemberOffset* find(std::string_view key);
};
