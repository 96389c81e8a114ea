// The type registries against a real server: seeding an empty database, seeding again, rows the
// server does not know, a seed that the database refuses, and the lookups before and after.
#include <gtest/gtest.h>

#include "support/database_fixture.h"
#include "targets/server/database/db_migrations.h"
#include "targets/server/database/db_type_registry.h"

namespace {

struct TypeRegistryTest : DatabaseFixture {
    void SetUp() override {
        DatabaseFixture::SetUp();
        db_reset_type_registries();
        ASSERT_TRUE(run_migrations(db).ok);
    }
    void TearDown() override {
        db_reset_type_registries();
        DatabaseFixture::TearDown();
    }
    void seed_all() {
        ASSERT_TRUE(db_seed_entity_types(db).ok);
        ASSERT_TRUE(db_seed_block_types(db).ok);
        ASSERT_TRUE(db_seed_item_types(db).ok);
        ASSERT_TRUE(db_seed_task_types(db).ok);
    }
    s64 stored_id(std::string_view table, std::string_view name) {
        return std::stoll(
            value(std::string("SELECT id FROM ") + std::string(table) + " WHERE name = '" + std::string(name) + "'"));
    }
};

TEST_F(TypeRegistryTest, SeedingAnEmptyDatabaseMapsEveryKindBothWays) {
    seed_all();
    const Db_Type_Registries& registries = db_type_registries();
    EXPECT_EQ(registries.entity_type_registry.name_to_id.size(), 3u);
    EXPECT_EQ(registries.block_type_registry.name_to_id.size(), 9u);
    EXPECT_EQ(registries.item_type_registry.name_to_id.size(), 11u);
    EXPECT_EQ(registries.task_type_registry.name_to_id.size(), 16u);
    EXPECT_TRUE(registries.task_type_registry.loaded);
    EXPECT_EQ(value("SELECT count(*) FROM task_types"), "16");

    EXPECT_EQ(db_entity_type_id(ENTITY_TYPE::PIG), stored_id("entity_types", "Pig"));
    EXPECT_EQ(db_block_type_id(BLOCK_TYPE::IRONORE), stored_id("block_types", "IronOre"));
    EXPECT_EQ(db_item_type_id(ITEM_TYPE::IRONOREITEM), stored_id("item_types", "IronOreItem"));
    EXPECT_EQ(db_task_type_id(TASK_TYPE::BUILDSITEHAULTASK), stored_id("task_types", "BuildsiteHaulTask"));
    for (u8 v = 1; v <= TASK_TYPE_COUNT; ++v) {
        auto kind = static_cast<TASK_TYPE>(v);
        EXPECT_EQ(db_task_type_from_id(db_task_type_id(kind)), kind) << db_task_type_name(kind);
    }
    for (u8 v = 1; v <= BLOCK_TYPE_COUNT; ++v) {
        auto kind = static_cast<BLOCK_TYPE>(v);
        EXPECT_EQ(db_block_type_from_id(db_block_type_id(kind)), kind);
    }
    EXPECT_EQ(db_item_type_id(ITEM_TYPE::NONE), 0);
    EXPECT_EQ(db_entity_type_from_id(0), ENTITY_TYPE::NONE);
    EXPECT_EQ(db_task_type_name(TASK_TYPE::WOODCUTTASK), "WoodCutTask");
    EXPECT_EQ(db_item_type_name(ITEM_TYPE::NONE), "");
}

TEST_F(TypeRegistryTest, SeedingAgainKeepsTheIdsAndUnknownRowsMapToNoKind) {
    // Ids that are neither the enumeration values nor consecutive, and rows of names no kind has.
    sql("SELECT setval('entity_types_id_seq', 40)");
    sql("INSERT INTO entity_types(name) VALUES ('cow'), ('Dragon'), ('Pig')");
    ASSERT_TRUE(db_seed_entity_types(db).ok);
    s64 pig = db_entity_type_id(ENTITY_TYPE::PIG);
    EXPECT_EQ(pig, 43);
    EXPECT_EQ(db_entity_type_from_id(41), ENTITY_TYPE::NONE);  // "cow" is not "Cow"
    EXPECT_EQ(db_entity_type_from_id(42), ENTITY_TYPE::NONE);
    EXPECT_EQ(db_type_registries().entity_type_registry.name_to_id.size(), 3u);

    ASSERT_TRUE(db_seed_entity_types(db).ok);
    EXPECT_EQ(value("SELECT count(*) FROM entity_types"), "5");
    EXPECT_EQ(db_entity_type_id(ENTITY_TYPE::PIG), pig);
}

TEST_F(TypeRegistryTest, ARefusedSeedFailsAndKeepsWhatTheRegistryHeld) {
    seed_all();
    s64 log = db_item_type_id(ITEM_TYPE::LOG);
    db_reset_type_registries();
    EXPECT_EQ(db_item_type_id(ITEM_TYPE::LOG), 0);
    EXPECT_EQ(db_item_type_from_id(log), ITEM_TYPE::NONE);
    EXPECT_FALSE(db_type_registries().item_type_registry.loaded);

    sql("DELETE FROM item_types WHERE name = 'Flour'");
    sql("CREATE FUNCTION refuse_flour() RETURNS trigger AS $$ BEGIN RAISE EXCEPTION 'no flour'; END $$ "
        "LANGUAGE plpgsql");
    sql("CREATE TRIGGER item_types_refuse BEFORE INSERT ON item_types FOR EACH ROW EXECUTE FUNCTION refuse_flour()");
    Db_Status status = db_seed_item_types(db);
    ASSERT_FALSE(status.ok);
    EXPECT_EQ(status.error.rfind("seed.item_types failed: ERROR:  no flour", 0), 0u) << status.error;
    EXPECT_FALSE(db_type_registries().item_type_registry.loaded);
    EXPECT_EQ(db_item_type_id(ITEM_TYPE::LOG), 0);
}

}  // namespace
