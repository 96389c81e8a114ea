#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "engine/game_paths.h"
#include "engine/log.h"
#include "engine/platform/files.h"
#include "game/block/block_cdos.h"
#include "game/block/block_kinds.h"
#include "game/entity/entity_cdos.h"
#include "game/entity/entity_kinds.h"
#include "game/exchange/order_cdos.h"
#include "game/exchange/order_kinds.h"
#include "game/item/item_cdos.h"
#include "game/item/item_kinds.h"
#include "game/object/cdo.h"
#include "game/object/object_cdos.h"
#include "game/object/object_kinds.h"
#include "game/task/task_cdos.h"
#include "game/task/task_kinds.h"
#include "support/log_capture.h"
#include "support/temp_directory.h"

namespace fs = std::filesystem;

namespace {

// A fresh game root with its data directory for every test.
class CdoTest : public testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(root_ / "data");
        set_game_root(root_.string());
    }

    fs::path file(std::string_view kind) const { return root_ / "data" / "CDO" / (std::string(kind) + ".cdo"); }
    std::string read(std::string_view kind) const { return read_entire_file(file(kind).string()).value_or(""); }
    void write(std::string_view kind, std::string_view text) const {
        fs::create_directories(file(kind).parent_path());
        ASSERT_TRUE(replace_file_content(file(kind).string(), text));
    }

    TempDirectory directory_;
    fs::path root_{directory_.path};
};

std::vector<std::string> warnings(const LogCapture& capture) {
    std::vector<std::string> found;
    for (const std::string& line : capture.lines()) {
        if (line.starts_with("[Warning] ")) found.push_back(line);
    }
    return found;
}

// Every file under data/CDO by name, with its bytes.
std::map<std::string, std::string> files_in(const fs::path& directory) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(directory)) {
        files[entry.path().filename().string()] = read_entire_file(entry.path().string()).value_or("");
    }
    return files;
}

template <class... Kinds>
void append_kind_names(std::vector<std::string>& names, KindList<Kinds...>) {
    (names.emplace_back(type_info_of<Kinds>().name), ...);
}

template <class... Kinds>
void load_every_kind(KindList<Kinds...>) {
    (load_cdo<Kinds>(), ...);
}

}  // namespace

// The first start writes every concrete kind's file from its defaults, in registry order; a second
// start reads them all back as valid, warns about nothing and changes no byte.
TEST_F(CdoTest, FirstStartWritesEveryFileAndASecondStartChangesNothing) {
    std::vector<std::string> kinds;
    append_kind_names(kinds, BlockKinds{});
    append_kind_names(kinds, ItemKinds{});
    append_kind_names(kinds, EntityKinds{});
    append_kind_names(kinds, OrderKinds{});
    append_kind_names(kinds, TaskKinds{});
    ASSERT_EQ(kinds.size(), 41u);
    {
        LogCapture capture;
        register_block_cdos();
        register_item_cdos();
        register_entity_cdos();
        register_order_cdos();
        register_task_cdos();
        const std::vector<std::string> lines = warnings(capture);
        ASSERT_EQ(lines.size(), kinds.size());
        for (std::size_t i = 0; i < kinds.size(); ++i) {
            EXPECT_EQ(lines[i],
                      "[Warning] [Content] Missing CDO data/CDO/" + kinds[i] + ".cdo, writing initializer defaults.\n");
        }
    }
    const auto written = files_in(root_ / "data" / "CDO");
    EXPECT_EQ(written.size(), 41u);

    EXPECT_EQ(entity_cdo(ENTITY_TYPE::ELF)->health, 100);
    EXPECT_EQ(entity_cdo(ENTITY_TYPE::COW)->health, 100);
    EXPECT_EQ(entity_cdo(ENTITY_TYPE::PIG)->health, 80);
    EXPECT_EQ(entity_cdo(&type_info_of<Elf>())->entity_type, ENTITY_TYPE::ELF);
    EXPECT_EQ(static_cast<const Elf*>(entity_cdo(ENTITY_TYPE::ELF))->speed, 32.0f);
    for (const TypeInfo* other : {&type_info_of<Wall>(), &type_info_of<Entity>(), &type_info_of<Empty>()}) {
        EXPECT_EQ(entity_cdo(other), nullptr) << other->name;
    }
    EXPECT_EQ(item_cdo(&type_info_of<Gold>())->item_type, ITEM_TYPE::GOLD);
    EXPECT_EQ(block_cdo(BLOCK_TYPE::BUSH)->health, 100);
    EXPECT_EQ(block_cdo(static_cast<BLOCK_TYPE>(10)), nullptr);

    {
        LogCapture capture;
        load_every_kind(BlockKinds{});
        load_every_kind(ItemKinds{});
        load_every_kind(EntityKinds{});
        load_every_kind(OrderKinds{});
        load_every_kind(TaskKinds{});
        EXPECT_EQ(warnings(capture), std::vector<std::string>{});
    }
    EXPECT_EQ(files_in(root_ / "data" / "CDO"), written);
    EXPECT_EQ(load_cdo<Cow>().health, 100);  // the file, not the record default, holds it now
}

// The base records' templates are registered only on first use, reading or writing their ten files.
TEST_F(CdoTest, ObjectTemplatesFillOnFirstUse) {
    EXPECT_EQ(object_cdo(&type_info_of<Wall>()), nullptr);
    const Object* player = object_cdo(&type_info_of<Player>());
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->object_type, OBJECT_TYPE::PLAYER);
    EXPECT_EQ(static_cast<const Player*>(player)->timetable_revision, 1u);
    const auto written = files_in(root_ / "data" / "CDO");
    EXPECT_EQ(written.size(), 10u);
    LogCapture capture;
    load_every_kind(ObjectKinds{});
    EXPECT_EQ(warnings(capture), std::vector<std::string>{});
    EXPECT_EQ(files_in(root_ / "data" / "CDO"), written);
}

// An operator's edit survives: the file sets what it names, members it leaves out keep their
// defaults, filtered and unknown keys change nothing, and the file is never rewritten.
TEST_F(CdoTest, EditsSurviveAndFilteredKeysChangeNothing) {
    const std::string text = R"({"speed": 40, "health": null, "state": "SLEEPING", "revision": 9, "mystery": [1]})";
    write("Elf", text);
    const Elf elf = load_cdo<Elf>();
    EXPECT_EQ(elf.speed, 40.0f);
    EXPECT_EQ(elf.health, 0);
    EXPECT_EQ(elf.state, ELF_STATE::IDLE);
    EXPECT_EQ(elf.revision, 1u);
    EXPECT_EQ(elf.hunger, 100.0f);
    EXPECT_EQ(elf.entity_type, ENTITY_TYPE::ELF);
    EXPECT_EQ(read("Elf"), text);

    std::string materials = R"({"material": "Log", "amount": 2})";
    for (int i = 1; i < 8; ++i) materials += R"(, {"material": null, "amount": 0})";
    write("Tree", R"({"material": 3, "needed_materials": [)" + materials + "]}");
    const Tree tree = load_cdo<Tree>();
    EXPECT_EQ(tree.material, 3);
    EXPECT_EQ(tree.needed_materials[0].material, ITEM_TYPE::LOG);
    EXPECT_EQ(tree.needed_materials[0].amount, 2);
    EXPECT_EQ(tree.health, 100);
}

// A file that cannot be used is reported and replaced by the defaults, so none of it reaches the
// template.
TEST_F(CdoTest, InvalidFilesAreWarnedAndRewritten) {
    save_cdo(Wall{});
    const std::string defaults = read("Wall");
    ASSERT_FALSE(defaults.empty());
    for (std::string_view text : {
             "",
             R"({"health": 5} {"health": 6})",
             R"({"health": 5, "needed_materials": [{"material": "Wood", "amount": 1}]})",
             R"({"health": "strong"})",
             R"({"state": "BURNING"})",
         }) {
        SCOPED_TRACE(text);
        write("Wall", text);
        LogCapture capture;
        const Wall wall = load_cdo<Wall>();
        EXPECT_EQ(warnings(capture),
                  std::vector<std::string>{
                      "[Warning] [Content] Invalid CDO data/CDO/Wall.cdo, regenerating from initializer defaults.\n"});
        EXPECT_EQ(wall.health, 0);
        EXPECT_EQ(read("Wall"), defaults);
    }
}

// Without the data directory the file and its parents are created, and the next start reads it.
TEST_F(CdoTest, MissingDirectoriesAreCreated) {
    fs::remove_all(root_ / "data");
    {
        LogCapture capture;
        EXPECT_EQ(load_cdo<Pig>().eatingtimer, 5.0f);
        EXPECT_EQ(warnings(capture).size(), 1u);
    }
    EXPECT_TRUE(fs::exists(file("Pig")));
    LogCapture capture;
    load_cdo<Pig>();
    EXPECT_TRUE(warnings(capture).empty());
}

namespace {

struct Hidden {
    s32 secret = 1;
};
constexpr auto describe(Tag<Hidden>) {
    return record("Hidden", notes(JsonIgnore), member("secret", &Hidden::secret));
}

struct Sample {
    std::string text;
    Hidden hidden;
    Hidden kept;
    std::vector<s32> list;
    s32 ignored = 0;
};
constexpr auto describe(Tag<Sample>) {
    return record("Sample", member("text", &Sample::text), member("hidden", &Sample::hidden),
                  member("kept", &Sample::kept, "Json", JsonIgnore), member("list", &Sample::list),
                  member("ignored", &Sample::ignored, JsonIgnore, "Json"));
}

}  // namespace

// The filter applies at every level: the first of "JsonIgnore" and "Json" decides, and a record
// type noted JsonIgnore is left out unless its member says otherwise.
TEST(CdoCopy, CopiesWhatAFileMaySetAtEveryLevel) {
    Sample source;
    source.text = "from file";
    source.hidden.secret = 7;
    source.kept.secret = 8;
    source.list = {1, 2, 3};
    source.ignored = 9;
    Sample destination;
    cdo_copy_json_fields(&destination, &source, &type_info_of<Sample>());
    EXPECT_EQ(destination.text, "from file");
    EXPECT_EQ(destination.hidden.secret, 1);
    EXPECT_EQ(destination.kept.secret, 8);
    EXPECT_EQ(destination.list, (std::vector<s32>{1, 2, 3}));
    EXPECT_EQ(destination.ignored, 0);

    Elf elf_source;
    elf_source.object_type = OBJECT_TYPE::NONE;
    elf_source.abilities.mining = 5;
    elf_source.revision = 4;
    elf_source.item_slots.slots.resize(2);
    Elf elf;
    cdo_copy_json_fields(&elf, &elf_source, &type_info_of<Elf>());
    EXPECT_EQ(elf.abilities.mining, 5);
    EXPECT_EQ(elf.object_type, OBJECT_TYPE::ENTITY);
    EXPECT_EQ(elf.revision, 1u);
    EXPECT_TRUE(elf.item_slots.slots.empty());
}
