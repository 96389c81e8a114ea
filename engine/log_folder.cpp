#include "engine/log_folder.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <tuple>

#include <fmt/format.h>

#include "engine/platform/clock.h"
#include "engine/platform/files.h"

namespace {

constexpr s32 log_file_last_index = 9999;
constexpr std::size_t date_length = 10;  // YYYY-MM-DD

bool is_date(std::string_view text) {
    if (text.size() != date_length || text[4] != '-' || text[7] != '-') return false;
    constexpr std::array<std::size_t, 8> digits_at{0, 1, 2, 3, 5, 6, 8, 9};
    for (std::size_t at : digits_at) {
        if (text[at] < '0' || text[at] > '9') return false;
    }
    return true;
}

struct Candidate {
    std::string name;
    s64 made_here_order = -1;  // -1 for a file an earlier run or another process made
    s64 modified_ns = 0;
};

std::vector<Candidate> oldest_first(const LogFolder& folder) {
    std::vector<Candidate> ours;
    for (DirectoryFile& file : list_directory_files(folder.directory)) {
        if (!log_file_name_is_ours(file.name, folder.program_name)) continue;
        auto made = std::ranges::find(folder.made_here, file.name);
        s64 order = made == folder.made_here.end() ? -1 : made - folder.made_here.begin();
        ours.push_back({std::move(file.name), order, file.modified_ns});
    }
    std::ranges::sort(ours, [](const Candidate& a, const Candidate& b) {
        return std::tie(a.made_here_order, a.modified_ns, a.name) < std::tie(b.made_here_order, b.modified_ns, b.name);
    });
    return ours;
}

}  // namespace

LogFolderFile log_folder_create_file(LogFolder& folder) {
    std::string date = log_date_string();
    LogFolderFile made;
    for (s32 index = 1; index <= log_file_last_index; ++index) {
        std::string name = log_file_name(folder.program_name, date, index);
        made.path = fmt::format("{}/{}", folder.directory, name);
        AppendFileCreate created = append_file_create_new(made.path);
        made.error = created.error;
        if (created.error == AppendFileCreateError::NONE) {
            made.file = std::move(created.file);
            folder.made_here.push_back(std::move(name));
        }
        if (created.error != AppendFileCreateError::EXISTS) return made;
    }
    return made;
}

void log_folder_remove_oldest(LogFolder& folder, std::string_view in_use) {
    std::vector<Candidate> ours = oldest_first(folder);
    auto left = static_cast<s64>(ours.size());
    std::vector<std::string> still_here;
    for (Candidate& file : ours) {
        bool removed = left > folder.files_kept && file.name != in_use &&
                       append_file_remove_unless_held(fmt::format("{}/{}", folder.directory, file.name));
        if (removed) {
            left -= 1;
        } else if (file.made_here_order >= 0) {
            still_here.push_back(std::move(file.name));
        }
    }
    // Sorted by the order they were made, so this keeps that order and forgets what is gone.
    folder.made_here = std::move(still_here);
}

std::string log_file_name(std::string_view program_name, std::string_view date, s32 index) {
    return fmt::format("{}_{}_{:03}.log", program_name, date, index);
}

bool log_file_name_is_ours(std::string_view name, std::string_view program_name) {
    constexpr std::string_view suffix = ".log";
    if (name.size() <= program_name.size() + date_length + 2 + suffix.size()) return false;
    if (!name.starts_with(program_name) || !name.ends_with(suffix)) return false;
    std::string_view rest = name.substr(program_name.size());
    rest.remove_suffix(suffix.size());
    if (rest[0] != '_' || rest[date_length + 1] != '_') return false;
    std::string_view date = rest.substr(1, date_length);
    std::string_view digits = rest.substr(date_length + 2);
    s32 index = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), index);
    if (error != std::errc{} || end != digits.data() + digits.size()) return false;
    // The index as the program writes it: no sign, no extra zeros, within range.
    return is_date(date) && index >= 1 && index <= log_file_last_index &&
           log_file_name(program_name, date, index) == name;
}

std::string log_date_string() {
    LocalCalendarTime now = local_calendar_now();
    return fmt::format("{}-{:02}-{:02}", now.year, now.month, now.day);
}
