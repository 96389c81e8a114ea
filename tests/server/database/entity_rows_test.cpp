// Entity rows against a real server: every kind written and read back equal by a world that never
// saw it, the tombstone of a world-generated entity, the deferral outside the frame flush, and the
// rows a chunk read passes over.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "game/entity/entity_kinds.h"
#include "game/entity/entity_storage.h"
#include "game/simulation/entity_storage_port.h"
#include "game/world/generated_ids.h"
#include "support/log_capture.h"
#include "support/row_world.h"
#include "support/test_frame_flush.h"
#include "targets/server/adapters/persistence/persistence_state.h"
#include "targets/server/database/db_chunk_prefetch.h"
#include "targets/server/database/db_entity_rows.h"
#include "targets/server/database/db_pipeline.h"
#include "targets/server/database/specialization_port.h"

namespace {

Cow sample_cow() {
    Cow cow;
    cow.id = entity_id{11};
    cow.p = make_vec2(100.5f, 200.25f);
    cow.health = -5;
    cow.target_p = make_vec2(96.0f, 64.0f);
    cow.state = COW_STATE::WALKING;
    cow.eatingspeed = 2.5f;
    cow.eatingtimer = 3.25f;
    return cow;
}

Elf sample_elf() {
    Elf elf;
    elf.id = entity_id{12};
    elf.owner_id = player_id{1};
    elf.p = make_vec2(640.0f, 32.75f);
    elf.health = 87;
    elf.target_p = make_vec2(10.0f, 20.0f);
    elf.name = "Ada \"the quick\"";
    elf.speed = 40.0f;
    elf.abilities.mining = 3;
    elf.hunger = 55.5f;
    elf.equipped_tool_id = item_id{77};
    elf.selected = true;
    return elf;
}

Pig sample_pig() {
    Pig pig;
    pig.id = make_generated_entity_id(ENTITY_TYPE::PIG, {20, 20});
    pig.p = make_vec2(660.0f, 660.0f);
    pig.health = 80;
    pig.state = PIG_STATE::EATING;
    pig.eatingtimer = 1.5f;
    return pig;
}

struct EntityRowsTest : RowWorldFixture {
    static constexpr chunk_key key{0, 0};

    s64 stored_count() { return std::stoll(value("SELECT count(*) FROM entities")); }
};

TEST_F(EntityRowsTest, EveryKindIsWrittenAndReadBackEqual) {
    const Cow cow = sample_cow();
    const Elf elf = sample_elf();
    const Pig pig = sample_pig();
    const std::vector<const Entity*> written = {&cow, &elf, &pig};
    std::vector<std::string> own_members;
    for (const Entity* entity : written) {
        ASSERT_TRUE(db_upsert_entity(db, *entity).ok);
        own_members.push_back(entity_specialization_to_json(*entity));
    }

    restart();
    ready_chunk(key);
    db_read_entities_for_chunk(db, key, nullptr, true);

    for (std::size_t i = 0; i < written.size(); ++i) {
        const Entity& original = *written[i];
        const Entity* read = get_entity_raw(original.id);
        ASSERT_NE(read, nullptr) << entity_type_name(original.entity_type);
        EXPECT_EQ(read->entity_type, original.entity_type);
        EXPECT_EQ(read->owner_id, original.owner_id);
        EXPECT_TRUE(read->p == original.p);
        EXPECT_EQ(read->health, original.health);
        EXPECT_EQ(read->lifecycle_state, ENTITY_STATE::NONE);
        EXPECT_EQ(entity_specialization_to_json(*read), own_members[i]);
        // Read back means stored: nothing to write again.
        EXPECT_FALSE(entity_persistence_is_dirty(original.id));
        EXPECT_TRUE(persistence_state().entities.at(original.id).saved);
    }
    // The counter passes the counted ids, not the generated one.
    EXPECT_EQ(ids->next_entity_id.load(), 13);
}

TEST_F(EntityRowsTest, GeneratedEntityKeepsATombstoneThatAnUpsertRevives) {
    const Pig pig = sample_pig();
    const Cow cow = sample_cow();
    ASSERT_TRUE(db_upsert_entity(db, pig).ok);
    ASSERT_TRUE(db_upsert_entity(db, cow).ok);

    ASSERT_TRUE(db_delete_entity(db, pig.id).ok);
    ASSERT_TRUE(db_delete_entity(db, cow.id).ok);
    EXPECT_EQ(value("SELECT deleted::text FROM entities WHERE id = " + std::to_string(pig.id.value)), "true");
    EXPECT_EQ(stored_count(), 1);

    // The chunk read passes over the tombstone; the generation prefetch still finds the id.
    ready_chunk(key);
    db_read_entities_for_chunk(db, key, nullptr, true);
    EXPECT_EQ(get_entity_raw(pig.id), nullptr);
    EntityStorage candidates;
    Pig candidate = pig;
    candidate.lifecycle_state = ENTITY_STATE::NONE;
    entity_storage_add(candidates, candidate);
    Db_Result found = db_prefetch_generated_entities_for_storage(db, &candidates);
    EXPECT_TRUE(db_entity_result_contains_id(found.get(), pig.id));

    ASSERT_TRUE(db_upsert_entity(db, pig).ok);
    EXPECT_EQ(value("SELECT deleted::text FROM entities WHERE id = " + std::to_string(pig.id.value)), "false");
}

TEST_F(EntityRowsTest, UpsertOutsideTheFrameFlushOnlyMarksDirtyAndTheFlushWritesIt) {
    ASSERT_TRUE(db_async_start(db));
    const Elf elf = sample_elf();
    ASSERT_TRUE(db_upsert_entity(db, elf).ok);
    EXPECT_EQ(db_async_pending_count(db), 0);
    EXPECT_TRUE(entity_persistence_is_dirty(elf.id));
    EXPECT_EQ(take_dirty_entity_ids(), std::vector<entity_id>{elf.id});

    {
        const TestFrameFlush flush(db);
        ASSERT_TRUE(db_upsert_entity(db, elf).ok);
    }
    EXPECT_EQ(db_async_pending_count(db), 1);
    ASSERT_TRUE(db_async_drain(db));
    EXPECT_EQ(stored_count(), 1);
}

TEST_F(EntityRowsTest, ChunkReadSkipsRowsItCannotRestoreAndLoadsTheRest) {
    const Cow cow = sample_cow();
    ASSERT_TRUE(db_upsert_entity(db, cow).ok);
    // A kind the registry does not hold, a row with NULL data, and a counted id far past the counter.
    sql("INSERT INTO entity_types(id, name) VALUES (900, 'Dragon')");
    sql("INSERT INTO entities(id, entity_type, owner_id, x, y, health, data) VALUES (21, 900, 0, 10, 10, 5, '{}')");
    sql("INSERT INTO entities(id, entity_type, owner_id, x, y, health, data) SELECT 500, id, 1, 20.5, 30, 7, NULL "
        "FROM entity_types WHERE name = 'Elf'");

    restart();
    ready_chunk(key);
    LogCapture capture;
    db_read_entities_for_chunk(db, key, nullptr, true);
    EXPECT_TRUE(any_line_contains(
        capture, "read.entities: entity 21 has unknown entity_type id=900 (not in registry); skipping."));
    EXPECT_EQ(get_entity_raw(entity_id{21}), nullptr);
    EXPECT_NE(get_entity_raw(cow.id), nullptr);

    const Elf* elf = get_elf_raw(entity_id{500});
    ASSERT_NE(elf, nullptr);
    const Elf defaults;
    EXPECT_EQ(elf->owner_id, player_id{1});
    EXPECT_TRUE(elf->p == make_vec2(20.5f, 30.0f));
    EXPECT_EQ(elf->health, 7);
    EXPECT_EQ(elf->speed, defaults.speed);
    EXPECT_EQ(elf->hunger, defaults.hunger);
    EXPECT_EQ(ids->next_entity_id.load(), 501);
    // The skipped row stays for a later version to read.
    EXPECT_EQ(value("SELECT count(*) FROM entities WHERE id = 21"), "1");
}

TEST_F(EntityRowsTest, DataCannotReachTheBaseMembersOfTheEntity) {
    sql("INSERT INTO entities(id, entity_type, owner_id, x, y, health, data) SELECT 30, id, 0, 40, 40, 9, "
        "'{\"id\": 99, \"revision\": 42, \"lifecycle_state\": \"DESTROYED\", \"state\": \"EATING\"}' FROM "
        "entity_types WHERE name = 'Cow'");
    ready_chunk(key);
    db_read_entities_for_chunk(db, key, nullptr, true);
    const Entity* cow = get_entity_raw(entity_id{30});
    ASSERT_NE(cow, nullptr);
    EXPECT_EQ(get_entity_raw(entity_id{99}), nullptr);
    EXPECT_EQ(cow->revision, 1u);
    EXPECT_EQ(cow->lifecycle_state, ENTITY_STATE::NONE);
    EXPECT_EQ(static_cast<const Cow*>(cow)->state, COW_STATE::EATING);
}

TEST_F(EntityRowsTest, FailedPrefetchedResultLoadsNothingAndAMissingChunkReleasesIt) {
    ASSERT_TRUE(db_upsert_entity(db, sample_cow()).ok);
    ready_chunk(key);
    Db_Result failed(PQexec(db.conn.get(), "SELECT no_such_column FROM entities"));
    ASSERT_EQ(PQresultStatus(failed.get()), PGRES_FATAL_ERROR);
    db_read_entities_for_chunk(db, key, std::move(failed), true);
    EXPECT_EQ(get_entity_raw(entity_id{11}), nullptr);

    Db_Result good = db_prefetch_entities_for_chunk(db, key);
    db_read_entities_for_chunk(db, chunk_key{5, 5}, std::move(good), true);
    EXPECT_EQ(get_entity_raw(entity_id{11}), nullptr);
}

}  // namespace
