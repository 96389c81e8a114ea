#include "json/json_callbacks.h"

#include "engine/log.h"

bool json_ignore_by_note(const MemberInfo& member) {
    return member_has_note(member, "JsonIgnore");
}

std::string_view rename_by_note(const MemberInfo& member) {
    constexpr std::string_view opening = "JsonName(";
    for (std::string_view note : member.notes) {
        if (!note.starts_with(opening)) continue;
        // A name needs at least one byte between the parentheses; it is taken as written.
        if (note.size() > opening.size() + 1 && note.back() == ')') {
            return note.substr(opening.size(), note.size() - opening.size() - 1);
        }
        log_error("Invalid JsonName note format. Expected a name in parenthesis, but the note was \"%\".", note);
    }
    return member.name;
}
