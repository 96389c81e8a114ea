#include "engine/game_paths.h"

#include "engine/platform/process.h"

namespace {

constexpr char separator = '/';

std::string root;
bool root_known = false;

void remove_trailing_separators(std::string& path, std::size_t keep_at_least) {
    while (path.size() > keep_at_least && path.back() == separator) path.pop_back();
}

// The path up to and including its last separator; empty when it has none.
std::string_view directory_part(std::string_view path) {
    std::size_t last = path.rfind(separator);
    return last == std::string_view::npos ? std::string_view{} : path.substr(0, last + 1);
}

bool is_absolute(std::string_view path) {
    return !path.empty() && path.front() == separator;
}

}  // namespace

std::string game_root_from(std::string_view executable_path, std::string_view working_directory) {
    std::string directory(directory_part(executable_path));
    if (directory.empty()) directory = working_directory;
    remove_trailing_separators(directory, 0);
    std::string parent(directory_part(directory));
    if (parent.empty()) {
        parent = directory + separator + "..";
    }
    // "/" alone is the root of the file system and keeps its only character.
    remove_trailing_separators(parent, 1);
    return parent;
}

void init_game_filesystem() {
    if (root_known) return;
    set_game_root(game_root_from(executable_path(), working_directory()));
}

void set_game_root(std::string_view new_root) {
    root = new_root;
    root_known = true;
}

const std::string& game_root() {
    init_game_filesystem();
    return root;
}

std::string game_path(std::string_view path) {
    if (is_absolute(path)) return std::string(path);
    std::string_view base = game_root();
    if (!base.empty() && base.back() == separator) base.remove_suffix(1);
    if (!path.empty() && path.back() == separator) path.remove_suffix(1);
    std::string joined;
    joined.reserve(base.size() + 1 + path.size());
    joined += base;
    joined += separator;
    joined += path;
    return joined;
}

std::string data_path(std::string_view path) {
    return game_path(path);
}
