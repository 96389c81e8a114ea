// Records to and from files, and the file access beneath them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "engine/log.h"
#include "engine/platform/files.h"
#include "json/json_record.h"
#include "support/json_sample_records.h"
#include "support/log_capture.h"

namespace {

// A fresh directory of the test's own, removed with everything in it afterwards.
struct ScratchDirectory {
    std::string path;
    ScratchDirectory() {
        std::string pattern = (std::filesystem::temp_directory_path() / "record_file_test.XXXXXX").string();
        path = mkdtemp(pattern.data());
    }
    ~ScratchDirectory() { std::filesystem::remove_all(path); }
    std::string operator/(std::string_view name) const { return path + "/" + std::string(name); }
};

struct RecordFile : testing::Test {
    ScratchDirectory directory;
    LogCapture log;
    void TearDown() override { context_set_log_level(Log_Level::VERY_VERBOSE); }
};

TEST_F(RecordFile, WrittenFilesReadBackAndReplaceWhatWasThere) {
    std::string path = directory / "sample.json";
    ASSERT_TRUE(replace_file_content(path, std::string(10000, 'x')));
    Sample sample;
    sample.label = "written";
    sample.parts.resize(2);
    ASSERT_TRUE(json_write_file(path, sample));
    EXPECT_EQ(read_entire_file(path), json_write_string(sample)) << "no remains of the longer old content";

    context_set_log_level(Log_Level::NORMAL);
    auto read = json_parse_file<Sample>(path);
    ASSERT_TRUE(read.ok);
    EXPECT_EQ(read.value.label, "written");
    EXPECT_EQ(read.value.parts.size(), 2u);
    EXPECT_TRUE(log.lines().empty());

    context_set_log_level(Log_Level::VERBOSE);
    EXPECT_TRUE(json_parse_file<Sample>(path).ok);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"[Info] Read file: " + path + "\n"});
    for (const auto& entry : std::filesystem::directory_iterator(directory.path)) {
        EXPECT_EQ(entry.path().filename(), "sample.json") << "no temporary file is left behind";
    }
}

TEST_F(RecordFile, AMissingFileNamesItsPathAndGivesTheDefault) {
    std::string path = directory / "missing.json";
    auto read = json_parse_file<Sample>(path);
    EXPECT_FALSE(read.ok);
    EXPECT_EQ(read.value.label, "base");
    EXPECT_EQ(read.value.id, sample_id{7});
    auto lines = log.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "[Error] Could not open file \"" + path + "\": code 2, No such file or directory\n");
    EXPECT_EQ(lines[1], "[Error] Could not read file: " + path + "\n");
}

TEST_F(RecordFile, BadFileContentFailsInTheTextEntry) {
    struct Case {
        std::string_view content;
        std::size_t lines;
    };
    context_set_log_level(Log_Level::NORMAL);
    for (Case c : {Case{"", 0}, Case{"\xEF\xBB\xBF{}", 1}, Case{"{}\r\n", 0}, Case{"{} x", 1}}) {
        log.clear();
        std::string path = directory / "content.json";
        ASSERT_TRUE(replace_file_content(path, c.content));
        auto read = json_parse_file<Sample>(path);
        EXPECT_EQ(read.ok, c.content == "{}\r\n") << c.content;
        EXPECT_EQ(log.lines().size(), c.lines) << c.content;
    }
    EXPECT_EQ(read_entire_file(directory / "content.json"), "{} x") << "bytes as stored";
}

TEST_F(RecordFile, WritingFailsQuietlyWhereNoFileCanBe) {
    EXPECT_FALSE(json_write_file(directory / "absent/sample.json", Sample{}));
    ASSERT_TRUE(create_directories(directory / "a/b/c"));
    EXPECT_FALSE(json_write_file(directory / "a/b", Sample{})) << "a directory stands there";
    EXPECT_TRUE(path_exists(directory / "a/b/c"));
    EXPECT_TRUE(create_directories(directory / "a/b/c")) << "an existing directory is fine";
    ASSERT_TRUE(replace_file_content(directory / "a/file", "x"));
    EXPECT_FALSE(create_directories(directory / "a/file")) << "a file is no directory";
    EXPECT_TRUE(log.lines().empty());

    EXPECT_EQ(read_entire_file(directory / "a/b"), std::nullopt);
    EXPECT_EQ(log.lines().size(), 1u) << "a directory cannot be read";
}

}  // namespace
