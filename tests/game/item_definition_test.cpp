#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "engine/game_paths.h"
#include "engine/platform/files.h"
#include "game/item/item_cdos.h"
#include "game/item/item_kinds.h"
#include "game/item/tool.h"
#include "support/log_capture.h"
#include "support/temp_directory.h"

namespace fs = std::filesystem;

namespace {

// The item templates are registered once per process, from a game root whose files an operator
// has edited: logs cut wood at half speed (no faster than by hand), bread mines at a rate that is
// not a number (a file the templates refuse and write again from the built-in defaults, so bread is
// no tool), gold is left as written.
class EditedItemFiles : public testing::Environment {
public:
    void SetUp() override {
        directory_ = std::make_unique<TempDirectory>();
        root_ = directory_->path;
        fs::create_directories(root_ / "data" / "CDO");
        set_game_root(root_.string());
        write("Log", "WOODCUTTING", "0.5");
        write("Bread", "MINING", "null");
        LogCapture quiet;
        register_item_cdos();
    }
    void TearDown() override { directory_.reset(); }

private:
    void write(std::string_view kind, std::string_view action, std::string_view multiplier) {
        std::string text = R"({"tool": {"capability_count": 1, "capabilities": [)";
        text += R"({"action": ")" + std::string(action) + R"(", "work_rate_multiplier": )" + std::string(multiplier) +
                R"(, "power": 0})";
        for (int i = 0; i < 3; ++i) text += R"(, {"action": "NONE", "work_rate_multiplier": 1, "power": 0})";
        text += "]}}";
        ASSERT_TRUE(replace_file_content((root_ / "data" / "CDO" / (std::string(kind) + ".cdo")).string(), text));
    }

    std::unique_ptr<TempDirectory> directory_;
    fs::path root_;
};

const testing::Environment* const environment = testing::AddGlobalTestEnvironment(new EditedItemFiles);

Item definition_with(u8 count, std::initializer_list<ToolCapability> capabilities) {
    Item item;
    item.tool.capability_count = count;
    std::size_t i = 0;
    for (const ToolCapability& c : capabilities) item.tool.capabilities[i++] = c;
    return item;
}

}  // namespace

TEST(ItemDefinition, BuiltInDefaults) {
    const Axe axe;
    EXPECT_EQ(axe.tool.capability_count, 1);
    EXPECT_EQ(axe.tool.capabilities[0].action, TOOL_ACTION::WOODCUTTING);
    EXPECT_EQ(axe.tool.capabilities[0].work_rate_multiplier, 2.0f);
    EXPECT_EQ(axe.tool.capabilities[0].power, 1);
    EXPECT_EQ(axe.tool.capabilities[3].action, TOOL_ACTION::NONE);
    EXPECT_EQ(axe.tool.capabilities[3].work_rate_multiplier, 1.0f);
    EXPECT_EQ(Pickaxe{}.tool.capabilities[0].action, TOOL_ACTION::MINING);
    EXPECT_EQ(Gold{}.tool.capability_count, 0);
    EXPECT_EQ(Item{}.item_type, ITEM_TYPE::NONE);
}

// The templates decide: the axe and pickaxe from their written defaults, log from its edited file;
// no other kind, nor bread (whose file was refused), NONE or a value outside the family, is a tool.
TEST(ItemDefinition, ToolsComeFromTheTemplates) {
    for (u8 v = 0; v <= 12; ++v) {
        const auto kind = static_cast<ITEM_TYPE>(v);
        const bool tool = kind == ITEM_TYPE::AXE || kind == ITEM_TYPE::PICKAXE || kind == ITEM_TYPE::LOG;
        EXPECT_EQ(item_is_tool(kind), tool) << int(v);
    }
    EXPECT_FALSE(item_is_tool(static_cast<ITEM_TYPE>(200)));
    EXPECT_EQ(item_cdo(ITEM_TYPE::GOLD)->item_type, ITEM_TYPE::GOLD);
    EXPECT_EQ(item_cdo(ITEM_TYPE::NONE), nullptr);
}

TEST(ItemDefinition, WorkRates) {
    struct Case {
        ITEM_TYPE kind;
        TOOL_ACTION action;
        s32 minimum_power;
        f32 rate;
    };
    const Case cases[] = {
        {ITEM_TYPE::AXE, TOOL_ACTION::WOODCUTTING, 0, 2.0f},
        {ITEM_TYPE::AXE, TOOL_ACTION::WOODCUTTING, 1, 2.0f},
        {ITEM_TYPE::AXE, TOOL_ACTION::WOODCUTTING, 2, 1.0f},  // power 1 is too little
        {ITEM_TYPE::AXE, TOOL_ACTION::MINING, 0, 1.0f},
        {ITEM_TYPE::AXE, TOOL_ACTION::NONE, 0, 1.0f},
        {ITEM_TYPE::PICKAXE, TOOL_ACTION::MINING, 1, 2.0f},
        {ITEM_TYPE::GOLD, TOOL_ACTION::WOODCUTTING, 0, 1.0f},
        {ITEM_TYPE::LOG, TOOL_ACTION::WOODCUTTING, 0, 1.0f},  // a tool never makes work slower
        {ITEM_TYPE::BREAD, TOOL_ACTION::MINING, 0, 1.0f},     // its file's rate was not a number
        {ITEM_TYPE::NONE, TOOL_ACTION::WOODCUTTING, 0, 1.0f},
        {static_cast<ITEM_TYPE>(200), TOOL_ACTION::MINING, 0, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(to_underlying(c.kind)) << " " << int(to_underlying(c.action)) << " "
                                        << c.minimum_power);
        EXPECT_EQ(tool_work_rate_multiplier(c.kind, c.action, c.minimum_power), c.rate);
    }
    EXPECT_EQ(item_tool_capability(ITEM_TYPE::BREAD, TOOL_ACTION::MINING, 0), nullptr);
    EXPECT_EQ(item_tool_capability(ITEM_TYPE::AXE, TOOL_ACTION::NONE, 0), nullptr);
}

// Only the capabilities in force are scanned, in index order, and the first match wins.
TEST(ItemDefinition, CapabilityMatch) {
    const ToolCapability cut{TOOL_ACTION::WOODCUTTING, 2.0f, 1};
    const ToolCapability strong_cut{TOOL_ACTION::WOODCUTTING, 3.0f, 5};
    const ToolCapability none{};

    const Item unused = definition_with(0, {cut});
    EXPECT_EQ(tool_capability(&unused, TOOL_ACTION::WOODCUTTING, 0), nullptr);

    const Item overcounted = definition_with(9, {none, none, none, cut});
    EXPECT_EQ(tool_capability(&overcounted, TOOL_ACTION::WOODCUTTING, 0), &overcounted.tool.capabilities[3]);
    EXPECT_EQ(tool_capability(&overcounted, TOOL_ACTION::NONE, 0), nullptr);

    const Item two = definition_with(2, {cut, strong_cut});
    for (s32 power = 0; power <= 6; ++power) {
        const ToolCapability* expected = power <= 1   ? &two.tool.capabilities[0]
                                         : power <= 5 ? &two.tool.capabilities[1]
                                                      : nullptr;
        EXPECT_EQ(tool_capability(&two, TOOL_ACTION::WOODCUTTING, power), expected) << power;
    }
    EXPECT_EQ(tool_capability(nullptr, TOOL_ACTION::WOODCUTTING, 0), nullptr);
}

TEST(ItemDefinition, Categories) {
    EXPECT_EQ(item_category(ITEM_TYPE::LOG), 1);
    EXPECT_EQ(item_category(ITEM_TYPE::GOLD), 1);
    EXPECT_EQ(item_category(ITEM_TYPE::IRONOREITEM), 3);
    for (u8 v : {u8{0}, u8{1}, u8{11}, u8{200}}) EXPECT_EQ(item_category(static_cast<ITEM_TYPE>(v)), 2) << int(v);
}
