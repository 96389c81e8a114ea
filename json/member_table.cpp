#include "json/member_table.h"

#include <memory>
#include <mutex>
#include <utility>

#include "engine/assert.h"

namespace {

using TableKey = std::pair<const TypeInfo*, JsonRenameCallback>;

struct TableKeyHash {
    std::size_t operator()(const TableKey& key) const noexcept {
        std::size_t a = std::hash<const void*>{}(key.first);
        std::size_t b = std::hash<const void*>{}(reinterpret_cast<const void*>(key.second));
        return a ^ (b + 0x9e3779b97f4a7c15ULL + (a << 6) + (a >> 2));
    }
};

using TableMap = boost::unordered_flat_map<TableKey, const MemberTable*, TableKeyHash>;

// Tables live as long as the types they describe: for the whole process.
std::mutex tables_lock;
TableMap shared_tables;
std::vector<std::unique_ptr<MemberTable>> table_storage;

// Each thread asks the shared map once per table and then finds it without the lock.
thread_local TableMap thread_tables;

void fill_member_table(MemberTable& table, const TypeInfo& record, JsonRenameCallback rename, s64 base_offset) {
    for (const MemberInfo& member : record.members) {
        if (member.flags & MEMBER_CONSTANT) continue;
        std::string_view key = rename(member);
        MemberOffset entry{&member, base_offset + member.offset};
        auto [at, added] = table.by_key.try_emplace(key, static_cast<u32>(table.in_order.size()));
        ASSERT(added, "Redeclaration of member \"%\": %.% vs. %", key, record.name, member.name,
               table.in_order[at->second].slot.member->name);
        table.in_order.push_back({key, entry});
        if ((member.flags & MEMBER_USING) && member.type->kind == TypeKind::STRUCT) {
            fill_member_table(table, *member.type, rename, entry.offset_in_bytes);
        }
    }
}

const MemberTable& shared_member_table(const TypeInfo& record, JsonRenameCallback rename) {
    std::lock_guard guard(tables_lock);
    auto [at, added] = shared_tables.try_emplace(TableKey{&record, rename}, nullptr);
    if (added) {
        auto table = std::make_unique<MemberTable>();
        fill_member_table(*table, record, rename, 0);
        at->second = table.get();
        table_storage.push_back(std::move(table));
    }
    return *at->second;
}

}  // namespace

const MemberTable& member_table(const TypeInfo& record, JsonRenameCallback rename) {
    auto found = thread_tables.find(TableKey{&record, rename});
    if (found != thread_tables.end()) return *found->second;
    const MemberTable& table = shared_member_table(record, rename);
    thread_tables.emplace(TableKey{&record, rename}, &table);
    return table;
}

const MemberOffset* MemberLookup::find(std::string_view key) {
    const auto& in_order = table->in_order;
    if (next < in_order.size() && in_order[next].key == key) return &in_order[next++].slot;
    auto found = table->by_key.find(key);
    if (found == table->by_key.end()) return nullptr;
    next = found->second + 1;
    return &in_order[found->second].slot;
}
