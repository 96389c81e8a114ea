#include <gtest/gtest.h>

#include <filesystem>

#include "engine/game_paths.h"
#include "engine/platform/process.h"

TEST(GamePaths, RootIsTheParentOfTheExecutablesDirectory) {
    struct Case {
        std::string_view executable;
        std::string_view working_directory;
        std::string_view root;
    } cases[] = {
        {"/opt/colony/bin/server", "/elsewhere", "/opt/colony"},
        {"/opt/colony/bin///server", "/elsewhere", "/opt/colony"},
        {"/opt//bin/server", "/elsewhere", "/opt"},
        {"/bin/server", "/elsewhere", "/"},
        {"/server", "/elsewhere", "/.."},
        // Without an executable path the working directory stands for the executable's directory.
        {"", "/home/player/colony/bin/", "/home/player/colony"},
        {"server", "/home/player/colony/bin", "/home/player/colony"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(game_root_from(c.executable, c.working_directory), c.root) << c.executable;
    }
}

TEST(GamePaths, FoundFromThisProcess) {
    std::filesystem::path executable = executable_path();
    ASSERT_TRUE(executable.is_absolute());
    EXPECT_TRUE(std::filesystem::equivalent(executable, "/proc/self/exe"));
    EXPECT_EQ(game_root_from(executable.string(), working_directory()),
              executable.parent_path().parent_path().string());
}

TEST(GamePaths, JoinsUnderTheRootAndKeepsAbsolutePaths) {
    set_game_root("/srv/colony");
    init_game_filesystem();  // a known root is kept
    EXPECT_EQ(game_root(), "/srv/colony");
    struct Case {
        std::string_view path;
        std::string_view joined;
    } cases[] = {
        {"logs", "/srv/colony/logs"},
        {"data/recipes.json", "/srv/colony/data/recipes.json"},
        {"logs/", "/srv/colony/logs"},
        {"../shared/x", "/srv/colony/../shared/x"},
        {"/etc/colony.json", "/etc/colony.json"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(game_path(c.path), c.joined) << c.path;
        EXPECT_EQ(data_path(c.path), c.joined) << c.path;
    }
    set_game_root("/srv/colony/");
    EXPECT_EQ(game_path("data/CDO"), "/srv/colony/data/CDO");
}
