// Stored members and kind branches: the members of a kind that its row's `data` text carries, the kind's own members
// that JSON does not leave out. An injector reads the text into a fresh record of the kind and
// takes only these from it, so a `data` text that names a base member (an id, the carried item
// slots, a revision) or a member kept out of JSON cannot reach the live record: the row's columns
// and the kind's defaults decide those.
//
// Templates over the record descriptions, read at compile time; include only in the injectors.
// Any thread, on the caller's records.
#pragma once

#include <cstddef>
#include <tuple>
#include <type_traits>
#include <utility>

#include "engine/record/describe.h"
#include "engine/types.h"
#include "game/object/kind_list.h"

namespace db_stored_members_detail {

template <class Record, std::size_t I>
void copy_if_stored(Record& to, const Record& from) {
    constexpr const auto& description = std::get<I>(description_of<Record>.members);
    if constexpr (!description.is_base && !has_note(description.notes, JsonIgnore)) {
        description.get(to) = description.get(from);
    }
}

template <class Record, std::size_t... I>
void copy_stored(Record& to, const Record& from, std::index_sequence<I...>) {
    (copy_if_stored<Record, I>(to, from), ...);
}

}  // namespace db_stored_members_detail

// Copies the members of `Record` itself (not its base's) that are not noted JsonIgnore.
template <class Record>
void copy_stored_members(Record& to, const Record& from) {
    constexpr std::size_t count = std::tuple_size_v<std::remove_cvref_t<decltype(description_of<Record>.members)>>;
    db_stored_members_detail::copy_stored(to, from, std::make_index_sequence<count>{});
}

// Calls visit(Tag<K>{}) for the kind of the list whose enumeration value is `value` (the first kind
// is 1); false, nothing called, when no kind has it. One branch per kind, made from the list.
template <class... Kinds, class Visit>
bool visit_kind(KindList<Kinds...>, u8 value, Visit&& visit) {
    u8 next = 0;
    bool found = false;
    auto try_kind = [&]<class K>(Tag<K> tag) {
        if (++next != value || found) return;
        found = true;
        visit(tag);
    };
    (try_kind(Tag<Kinds>{}), ...);
    return found;
}
