// The pipeline against a real server: batches and their bookkeeping, a trigger that refuses a row,
// a deferred key that fails at the commit, a backend that is terminated, the owner-thread rule and
// the barriers. Rows are checked behind the pipeline's back on the admin connection.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <thread>

#include "support/database_fixture.h"
#include "support/log_capture.h"
#include "targets/server/adapters/persistence/persistence_state.h"
#include "targets/server/database/db_pipeline.h"
#include "targets/server/database/db_statement.h"
#include "targets/server/database/libpq_compat.h"

namespace {

constexpr const char* upsert_note =
    "INSERT INTO notes(id, v) VALUES ($1, $2) ON CONFLICT (id) DO UPDATE SET v = EXCLUDED.v";

bool any_line_contains(const LogCapture& capture, std::string_view text) {
    std::vector<std::string> lines = capture.lines();
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

struct PipelineTest : DatabaseFixture {
    // What memory holds: the rows the database must end up with.
    std::map<u64, std::string> memory;

    void SetUp() override {
        DatabaseFixture::SetUp();
        sql("CREATE TABLE notes(id int8 PRIMARY KEY, v text NOT NULL)");
        sql("CREATE FUNCTION refuse_bad() RETURNS trigger AS $$ BEGIN IF NEW.v = 'bad' THEN "
            "RAISE EXCEPTION 'refused note %', NEW.id; END IF; RETURN NEW; END $$ LANGUAGE plpgsql");
        sql("CREATE TRIGGER notes_refuse BEFORE INSERT OR UPDATE ON notes FOR EACH ROW EXECUTE FUNCTION refuse_bad()");
        ASSERT_TRUE(db_async_start(db));
    }

    bool write_note(u64 id) {
        Db_Params params;
        params.add_u64(id);
        params.add_text(memory.at(id));
        return db_async_send_params(db, "upsert", "notes", id, upsert_note, params);
    }

    // The persistence flush in small: the retries first, written from memory, then the new writes,
    // one sync, then the drain.
    void flush(std::initializer_list<u64> new_writes = {}) {
        for (const PersistenceWriteRetry& retry : take_persistence_write_retries()) {
            ASSERT_EQ(retry.table, "notes");
            ASSERT_TRUE(write_note(retry.row_id));
        }
        for (u64 id : new_writes) ASSERT_TRUE(write_note(id));
        ASSERT_TRUE(db_async_sync_frame(db));
        ASSERT_TRUE(db_async_drain(db));
    }

    std::map<u64, std::string> stored() {
        std::map<u64, std::string> notes;
        for (const DbRow& row : rows("SELECT id, v FROM notes")) notes[std::stoull(*row[0])] = *row[1];
        return notes;
    }
};

TEST_F(PipelineTest, BatchesNumberTheirStatementsAndFreeTheListOnceAnswered) {
    u64 first_batch = db.next_batch;
    ASSERT_TRUE(db_async_sync_frame(db));  // nothing queued: no marker, no batch id used
    EXPECT_TRUE(db.pending_results.empty());
    EXPECT_EQ(db.next_batch, first_batch);

    memory = {{1, "a"}, {2, "b"}, {3, "c"}};
    for (u64 id : {1, 2, 3}) ASSERT_TRUE(write_note(id));
    ASSERT_TRUE(db_async_sync_frame(db));
    ASSERT_EQ(db.pending_results.size(), 4u);
    for (s64 i = 0; i < 3; ++i) {
        EXPECT_EQ(db.pending_results[static_cast<std::size_t>(i)].sequence, i + 1);
        EXPECT_EQ(db.pending_results[static_cast<std::size_t>(i)].batch, first_batch);
    }
    EXPECT_EQ(db.pending_results[3].kind, Db_Pending_Kind::SYNC);
    EXPECT_EQ(db.pending_results[3].statements, 3);

    ASSERT_TRUE(db_async_drain(db));
    EXPECT_TRUE(db.pending_results.empty());
    EXPECT_EQ(db.pending_head, 0);
    EXPECT_EQ(db.resolved_batch, first_batch);
    EXPECT_EQ(db.next_batch, first_batch + 1);
    EXPECT_EQ(stored(), memory);
}

TEST_F(PipelineTest, RowThatKeepsFailingRollsBackOnlyItselfAfterItsFirstBatch) {
    memory = {{1, "a"}, {2, "bad"}, {3, "c"}};
    LogCapture capture;
    flush({1, 2, 3});
    EXPECT_TRUE(any_line_contains(capture, "upsert.notes id=2 failed status=PGRES_FATAL_ERROR"));
    EXPECT_TRUE(any_line_contains(capture, "upsert.notes id=3 skipped because its frame batch was aborted."));
    EXPECT_TRUE(any_line_contains(capture, "db pipeline batch rolled back"));
    EXPECT_FALSE(db.batch_aborted);
    // Every write of the batch is back, the one that reported success included; only the one that
    // failed is held to a batch of its own.
    EXPECT_EQ(persistence_state().write_retries.size(), 3u);
    EXPECT_EQ(db.isolated_writes.size(), 1u);
    EXPECT_TRUE(stored().empty());

    // The retry writes what memory holds now, beside a new write of this frame.
    memory[1] = "a2";
    memory[4] = "d";
    flush({4});
    std::map<u64, std::string> expected = {{1, "a2"}, {3, "c"}, {4, "d"}};
    EXPECT_EQ(stored(), expected);

    // It keeps failing alone, frame after frame, while the rest commits; once memory holds a row
    // the table accepts, it is written too.
    memory[5] = "e";
    flush({5});
    expected[5] = "e";
    EXPECT_EQ(stored(), expected);
    memory[2] = "b";
    flush();
    EXPECT_EQ(stored(), memory);
    EXPECT_TRUE(persistence_state().write_retries.empty());
    EXPECT_TRUE(db.isolated_writes.empty());
}

// A write held alone waits until the frame's batch is closed: the writes before it and after it
// are one batch still, which commits or rolls back whole.
TEST_F(PipelineTest, AnIsolatedWriteGoesAfterTheFramesBatchNotIntoItsMiddle) {
    memory = {{1, "bad"}};
    flush({1});
    ASSERT_EQ(db.isolated_writes.size(), 1u);

    memory[10] = "a";
    memory[11] = "bad";
    ASSERT_TRUE(write_note(10));
    for (const PersistenceWriteRetry& retry : take_persistence_write_retries()) ASSERT_TRUE(write_note(retry.row_id));
    const u64 isolated_batch = db.last_write_batch;
    ASSERT_TRUE(write_note(11));
    ASSERT_TRUE(db_async_sync_frame(db));
    ASSERT_EQ(db.pending_results.size(), 5u);
    EXPECT_EQ(db.pending_results[0].row_id, 10u);
    EXPECT_EQ(db.pending_results[1].row_id, 11u);
    EXPECT_EQ(db.pending_results[2].kind, Db_Pending_Kind::SYNC);
    EXPECT_EQ(db.pending_results[3].row_id, 1u);
    EXPECT_EQ(db.pending_results[3].batch, isolated_batch);
    EXPECT_GT(isolated_batch, db.pending_results[0].batch);
    ASSERT_TRUE(db_async_drain(db));
    // The frame's batch rolled back whole: the good write before the held one did not land alone.
    EXPECT_TRUE(stored().empty());

    // Held before the frame's first write, it still goes after the frame's batch, whose id comes
    // first; the two held ones go in the order they were held.
    memory[1] = "a";
    memory[11] = "b";
    take_persistence_write_retries();
    for (u64 id : {1, 10, 11}) ASSERT_TRUE(write_note(id));
    ASSERT_TRUE(db_async_sync_frame(db));
    ASSERT_EQ(db.pending_results.size(), 6u);
    EXPECT_EQ(db.pending_results[0].row_id, 10u);
    EXPECT_EQ(db.pending_results[2].row_id, 1u);
    EXPECT_EQ(db.pending_results[4].row_id, 11u);
    EXPECT_LT(db.pending_results[0].batch, db.pending_results[2].batch);
    EXPECT_LT(db.pending_results[2].batch, db.pending_results[4].batch);
    ASSERT_TRUE(db_async_drain(db));
    EXPECT_EQ(stored(), memory);
}

// A held batch whose sync could not be sent is left open behind no marker: the next frame's rows
// must not join it (they would share the transaction of a write that keeps failing), and it must not
// be sent a second time under its id.
TEST_F(PipelineTest, AHeldBatchWhoseSyncFailedIsClosedAloneAndSentOnce) {
    memory = {{1, "bad"}};
    flush({1});
    ASSERT_EQ(db.isolated_writes.size(), 1u);
    take_persistence_write_retries();
    ASSERT_TRUE(write_note(1));
    db_pq_fail_next_pipeline_syncs(1);
    EXPECT_FALSE(db_async_sync_frame(db));

    memory[2] = "a";
    ASSERT_TRUE(write_note(2));
    ASSERT_TRUE(db_async_sync_frame(db));
    std::vector<u64> markers;
    for (const Db_Pending_Result& entry : db.pending_results) {
        if (entry.kind == Db_Pending_Kind::SYNC) markers.push_back(entry.batch);
    }
    EXPECT_EQ(std::set<u64>(markers.begin(), markers.end()).size(), markers.size());
    ASSERT_TRUE(db_async_drain(db));
    EXPECT_EQ(stored(), (std::map<u64, std::string>{{2, "a"}}));
}

TEST_F(PipelineTest, DeferredKeyFailingAtTheSyncRollsBackTheBatchAndLeavesThePipelineAligned) {
    sql("CREATE TABLE parents(id int8 PRIMARY KEY)");
    sql("CREATE TABLE children(id int8 PRIMARY KEY, parent int8 NOT NULL REFERENCES parents(id) "
        "DEFERRABLE INITIALLY DEFERRED)");
    std::map<u64, u64> children = {{1, 1}, {2, 99}};
    auto write_parent = [&](u64 id) {
        Db_Params params;
        params.add_u64(id);
        return db_async_send_params(db, "upsert", "parents", id,
                                    "INSERT INTO parents(id) VALUES ($1) ON CONFLICT DO NOTHING", params);
    };
    auto write_child = [&](u64 id) {
        Db_Params params;
        params.add_u64(id);
        params.add_u64(children.at(id));
        return db_async_send_params(
            db, "upsert", "children", id,
            "INSERT INTO children(id, parent) VALUES ($1, $2) ON CONFLICT (id) DO UPDATE SET parent = EXCLUDED.parent",
            params);
    };
    auto flush = [&] {
        for (const PersistenceWriteRetry& retry : take_persistence_write_retries()) {
            ASSERT_TRUE(retry.table == "parents" ? write_parent(retry.row_id) : write_child(retry.row_id));
        }
        ASSERT_TRUE(db_async_sync_frame(db));
        ASSERT_TRUE(db_async_drain(db));
    };

    LogCapture capture;
    ASSERT_TRUE(write_parent(1));
    ASSERT_TRUE(write_child(1));
    ASSERT_TRUE(write_child(2));
    ASSERT_TRUE(db_async_sync_frame(db));
    ASSERT_TRUE(db_async_drain(db));
    EXPECT_TRUE(any_line_contains(capture, "expected sync, got PGRES_FATAL_ERROR"));
    EXPECT_TRUE(any_line_contains(capture, "db pipeline batch rolled back"));
    EXPECT_FALSE(any_line_contains(capture, "untracked"));
    EXPECT_EQ(db_async_pending_count(db), 0);
    EXPECT_EQ(value("SELECT count(*) FROM children"), "0");
    // No statement to blame: each write of the table the failure names goes back alone, so the good
    // ones commit; the rest are written together again.
    EXPECT_EQ(db.isolated_writes.size(), 2u);
    EXPECT_FALSE(db.isolated_writes.contains(Db_Write_Key{"upsert", "parents", 1}));

    flush();
    EXPECT_EQ(value("SELECT count(*) FROM parents"), "1");
    EXPECT_EQ(value("SELECT string_agg(id::text, ',') FROM children"), "1");
    children[2] = 1;
    flush();
    EXPECT_EQ(value("SELECT string_agg(id::text || '>' || parent::text, ',' ORDER BY id) FROM children"), "1>1,2>1");
}

TEST_F(PipelineTest, AnotherThreadIsRefusedAndNothingIsQueued) {
    memory = {{1, "a"}};
    ASSERT_TRUE(write_note(1));  // the test thread owns the pipeline now
    LogCapture capture;
    bool queued = true;
    std::thread other([&] { queued = write_note(1); });
    other.join();
    EXPECT_FALSE(queued);
    EXPECT_TRUE(any_line_contains(capture, "db pipeline thread violation operation=send"));
    EXPECT_EQ(db.unsynced, 1);
    ASSERT_TRUE(db_async_drain(db));
}

TEST_F(PipelineTest, BarriersRunBlockingStatementsBetweenPipelinedOnes) {
    LogCapture capture;
    EXPECT_TRUE(db_async_drain(db));  // nothing pending: at once, silently
    EXPECT_TRUE(capture.lines().empty());

    memory = {{1, "a"}};
    ASSERT_TRUE(write_note(1));
    u64 next_batch = db.next_batch;
    ASSERT_TRUE(db_sync_barrier_begin(db, "chunk hydration"));
    EXPECT_FALSE(db.pipeline_active);
    Db_Result read(db_exec(db, "SELECT v FROM notes WHERE id = 1"));  // the barrier made the write visible
    ASSERT_TRUE(db_result_ok(read.get(), PGRES_TUPLES_OK, "read", "notes").ok);
    EXPECT_EQ(db_text_value(read.get(), 0, 0), "a");
    capture.clear();
    EXPECT_TRUE(db_sync_barrier_begin(db, "nested"));  // pipeline off: nothing to do
    EXPECT_TRUE(capture.lines().empty());
    ASSERT_TRUE(db_sync_barrier_end(db, "chunk hydration"));
    EXPECT_TRUE(db.pipeline_active);
    EXPECT_EQ(db.next_batch, next_batch);
}

TEST_F(PipelineTest, ShutdownReportsALastBatchThatRolledBack) {
    memory = {{1, "bad"}};
    ASSERT_TRUE(write_note(1));
    EXPECT_FALSE(db_async_shutdown(db));
    EXPECT_FALSE(db.pipeline_active);  // left blocking all the same
}

TEST_F(PipelineTest, TerminatedBackendFailsTheDrainInsteadOfWaiting) {
    memory = {{1, "a"}};
    int backend = PQbackendPID(db.conn.get());
    sql("SELECT pg_terminate_backend(" + std::to_string(backend) + ")");
    // The backend is gone once the server no longer lists it.
    while (value("SELECT count(*) FROM pg_stat_activity WHERE pid = " + std::to_string(backend)) != "0") {
        std::this_thread::yield();
    }
    LogCapture capture;
    write_note(1);  // may be refused already; either way nothing is answered
    EXPECT_FALSE(db_async_drain(db));
    db_async_pump(db);  // a lost connection is reported, never waited on
    db_disconnect(db);
    EXPECT_FALSE(db.conn);
}

TEST_F(PipelineTest, PendingListStaysBoundedWhileAnswersKeepArriving) {
    constexpr u64 batches = 60;
    constexpr u64 per_batch = 100;
    std::size_t largest = 0;
    for (u64 batch = 0; batch < batches; ++batch) {
        for (u64 i = 0; i < per_batch; ++i) {
            u64 id = batch * per_batch + i + 1;
            memory[id] = "n";
            ASSERT_TRUE(write_note(id));
        }
        ASSERT_TRUE(db_async_sync_frame(db));
        // One batch stays in flight: the list is never fully answered when it is looked at.
        u64 current = db.pending_results.back().batch;
        while (db.resolved_batch + 1 < current) db_async_pump(db);
        largest = std::max(largest, db.pending_results.size());
    }
    ASSERT_TRUE(db_async_drain(db));
    EXPECT_LT(largest, 2 * 1024 + 4 * (per_batch + 1));
    EXPECT_EQ(value("SELECT count(*) FROM notes"), std::to_string(batches * per_batch));
}

}  // namespace
