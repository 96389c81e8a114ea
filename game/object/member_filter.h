// The JSON member filter shared by the class-default-object files and the stored JSON of blocks,
// entities and tasks: which members never appear in JSON. Stateless; any thread may call.
#pragma once

struct MemberInfo;

// Ignored when there is no member; else the first of its notes that is exactly "JsonIgnore" or
// exactly "Json" decides ("Json" keeps it); with neither, ignored when its type (seen through a
// distinct id type) is a record noted "JsonIgnore".
bool member_json_ignored(const MemberInfo* member);
