// The game root and the paths under it. Every file the server reads or writes on its own account
// (data files, log files) is named relative to the root: the parent of the directory that holds the
// running executable, so an installation's "bin/server" finds "data" and "logs" beside "bin",
// whatever the working directory.
//
// The root is found once on the main thread before other threads start, and only read afterwards;
// `game_path` and `data_path` may then be called from any thread.
#pragma once

#include <string>
#include <string_view>

// Finds and keeps the game root; nothing when it is already known.
void init_game_filesystem();
// Sets the root outright (tests and tools that work on a directory of their own). Main thread,
// while no other thread reads paths.
void set_game_root(std::string_view root);
// The root, found first when it is not yet known.
const std::string& game_root();

// The path under the game root; an absolute path (one that begins with "/") is returned unchanged.
// Nothing else is interpreted: ".." and inner separators are kept as they stand.
std::string game_path(std::string_view path);
// The path of a data file ("data/economy.json", "data/CDO/..."): the same as game_path.
std::string data_path(std::string_view path);

// The root rule itself, for the executable path and working directory given: the parent of the
// executable's directory, or of the working directory when the executable path has no directory.
std::string game_root_from(std::string_view executable_path, std::string_view working_directory);
