// The pipeline against a real server: batches and their bookkeeping, a trigger that refuses a row,
// batches that commit only in the order they were sent, a session that loses its state, a deferred
// key that fails at the commit, a backend that is terminated, the owner-thread rule and the
// barriers, one of which cannot return to pipeline mode. Rows are checked behind the pipeline's back
// on the admin connection.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <thread>

#include "support/database_fixture.h"
#include "support/log_capture.h"
#include "targets/server/adapters/persistence/persistence_state.h"
#include "targets/server/database/db_connection_loss.h"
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

    // The persistence flush in small: after a roll-back, the frames written again behind the last
    // batch that committed; the retries first, written from memory, then the new writes, one sync,
    // then the drain.
    void flush(std::initializer_list<u64> new_writes = {}) {
        if (db.rewrite_due) {
            ASSERT_TRUE(db_async_rewrite_ready(db, db.rewrite_after));
            db_async_begin_rewrite(db);
        }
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
        for (const DbRow& row : rows("SELECT id, v FROM notes")) {
            const std::optional<std::string>& id = row[0];
            const std::optional<std::string>& v = row[1];
            if (id && v) notes[std::stoull(*id)] = *v;
        }
        return notes;
    }
};

TEST_F(PipelineTest, BatchesNumberTheirStatementsAndFreeTheListOnceAnswered) {
    u64 first_batch = db.next_batch;
    ASSERT_TRUE(db_async_sync_frame(db));  // nothing queued: no marker, no batch id used
    EXPECT_TRUE(db.pending_results.empty());
    EXPECT_EQ(db.next_batch, first_batch);

    memory = {{1, "a"}, {2, "b"}, {3, "c"}};
    for (u64 id : {1u, 2u, 3u}) ASSERT_TRUE(write_note(id));
    ASSERT_TRUE(db_async_sync_frame(db));
    // The three statements, the batch's check of the order of commits, then its marker.
    ASSERT_EQ(db.pending_results.size(), 5u);
    for (s64 i = 0; i < 3; ++i) {
        EXPECT_EQ(db.pending_results[static_cast<std::size_t>(i)].sequence, i + 1);
        EXPECT_EQ(db.pending_results[static_cast<std::size_t>(i)].batch, first_batch);
    }
    EXPECT_EQ(db.pending_results[3].kind, Db_Pending_Kind::CHECK);
    EXPECT_EQ(db.pending_results[4].kind, Db_Pending_Kind::SYNC);
    EXPECT_EQ(db.pending_results[4].statements, 3);

    ASSERT_TRUE(db_async_drain(db));
    EXPECT_TRUE(db.pending_results.empty());
    EXPECT_EQ(db.pending_head, 0);
    EXPECT_EQ(db.resolved_batch, first_batch);
    EXPECT_EQ(db.next_batch, first_batch + 1);
    EXPECT_EQ(stored(), memory);
}

TEST_F(PipelineTest, ARowThatKeepsFailingHoldsBackItsWholeFrameUntilItGoesThrough) {
    memory = {{1, "a"}, {2, "bad"}, {3, "c"}};
    LogCapture capture;
    flush({1, 2, 3});
    EXPECT_TRUE(any_line_contains(capture, "upsert.notes id=2 failed status=PGRES_FATAL_ERROR"));
    EXPECT_TRUE(any_line_contains(capture, "upsert.notes id=3 skipped because its frame batch was aborted."));
    EXPECT_TRUE(any_line_contains(capture, "db pipeline batch rolled back"));
    EXPECT_FALSE(db.batch_aborted);
    // Every write of the batch is back, the one that reported success included.
    EXPECT_EQ(persistence_state().write_retries.size(), 3u);
    EXPECT_TRUE(db.rewrite_due);
    EXPECT_EQ(db.refused_write, "upsert.notes id=2");
    EXPECT_NE(db.refused_message.find("refused note 2"), std::string::npos) << db.refused_message;
    EXPECT_GT(db.refusing_since, 0);
    EXPECT_TRUE(stored().empty());

    // The retry writes what memory holds now, beside a new write of this frame, and it all rolls
    // back again while the row is refused.
    memory[1] = "a2";
    memory[4] = "d";
    flush({4});
    EXPECT_TRUE(stored().empty());
    EXPECT_EQ(persistence_state().write_retries.size(), 4u);

    // Once memory holds a row the table accepts, the frames commit whole.
    memory[2] = "b";
    flush();
    EXPECT_EQ(stored(), memory);
    EXPECT_TRUE(persistence_state().write_retries.empty());
    EXPECT_FALSE(db.rewrite_due);
    EXPECT_EQ(db.refusing_since, 0);
}

// A batch sent behind one that rolls back cannot commit ahead of it: its check finds the batch it
// follows uncommitted, and it rolls back too, whatever it holds. Nothing is written again until
// both are answered, and then the two frames go out as one.
TEST_F(PipelineTest, ABatchSentBehindOneThatRollsBackRollsBackWithIt) {
    memory = {{1, "bad"}, {2, "a"}};
    ASSERT_TRUE(write_note(1));
    ASSERT_TRUE(db_async_sync_frame(db));
    const u64 refused_batch = db.pending_results.back().batch;
    ASSERT_TRUE(write_note(2));
    ASSERT_TRUE(db_async_sync_frame(db));
    EXPECT_FALSE(db_async_rewrite_ready(db, db.rewrite_after));
    LogCapture capture;
    ASSERT_TRUE(db_async_drain(db));
    EXPECT_TRUE(
        any_line_contains(capture, "follows batch " + std::to_string(refused_batch) + ", which did not commit"));
    EXPECT_TRUE(stored().empty());
    EXPECT_EQ(persistence_state().write_retries.size(), 2u);
    // The one that only followed is no refusal of its own: the refused row is still the one named.
    EXPECT_EQ(db.refused_write, "upsert.notes id=1");
    EXPECT_FALSE(db_async_rewrite_ready(db, db.rewrite_after - 0.1));  // the wait after the roll-back

    memory[1] = "b";
    flush();
    EXPECT_EQ(stored(), memory);
    EXPECT_FALSE(db.last_batch_rolled_back);
}

// A session that forgets its setting between two batches (a session reset, or a pooling proxy that
// hands the server another session) fails every later check behind a batch that did commit: that
// is a refusal, whose bound runs from the first one, and not a roll-back that follows another.
TEST_F(PipelineTest, ACheckFailingBehindACommittedBatchIsTheRefusalOfASessionThatLostItsState) {
    memory = {{1, "a"}, {2, "b"}};
    flush({1});
    ASSERT_TRUE(db_sync_barrier_begin(db, "session reset"));
    Db_Result reset(db_exec(db, "DISCARD ALL"));
    ASSERT_EQ(PQresultStatus(reset.get()), PGRES_COMMAND_OK);
    ASSERT_TRUE(db_sync_barrier_end(db, "session reset"));

    LogCapture capture;
    flush({2});
    EXPECT_TRUE(any_line_contains(capture, "but the database session lost its state"));
    EXPECT_NE(db.refused_write.find("the database session lost its state"), std::string::npos) << db.refused_write;
    EXPECT_GT(db.refusing_since, 0);
    const f64 refusing_since = db.refusing_since;
    flush();
    EXPECT_EQ(db.refusing_since, refusing_since);
    EXPECT_EQ(stored(), (std::map<u64, std::string>{{1, "a"}}));
}

// A batch whose sync could not be sent stays open and is closed by the next sync with the writes
// queued meanwhile: one check, one marker, one transaction, which commits.
TEST_F(PipelineTest, ABatchWhoseSyncFailedIsClosedOnceByTheNextSync) {
    memory = {{1, "a"}, {2, "b"}};
    ASSERT_TRUE(write_note(1));
    db_pq_fail_next_pipeline_syncs(1);
    EXPECT_FALSE(db_async_sync_frame(db));
    ASSERT_TRUE(write_note(2));
    ASSERT_TRUE(db_async_sync_frame(db));
    std::vector<u64> markers;
    s64 checks = 0;
    for (const Db_Pending_Result& entry : db.pending_results) {
        if (entry.kind == Db_Pending_Kind::SYNC) markers.push_back(entry.batch);
        checks += entry.kind == Db_Pending_Kind::CHECK ? 1 : 0;
    }
    EXPECT_EQ(markers.size(), 1u);
    EXPECT_EQ(checks, 1);
    ASSERT_TRUE(db_async_drain(db));
    EXPECT_FALSE(db.last_batch_rolled_back);
    EXPECT_EQ(stored(), memory);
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
        db_async_begin_rewrite(db);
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
    // No statement to blame: the failure at the commit is what was refused, and every write goes
    // back; written again whole, they fail together until the child's parent is there.
    EXPECT_NE(db.refused_write.find("the commit of batch"), std::string::npos) << db.refused_write;
    EXPECT_EQ(persistence_state().write_retries.size(), 3u);

    flush();
    EXPECT_EQ(value("SELECT count(*) FROM parents"), "0");
    EXPECT_EQ(value("SELECT count(*) FROM children"), "0");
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

// A connection that a barrier cannot take back into pipeline mode is lost: a write made on it one
// at a time would commit outside any frame's batch, without the order of commits.
TEST_F(PipelineTest, ABarrierThatCannotReturnToPipelineModeLeavesTheConnectionLost) {
    ASSERT_TRUE(db_sync_barrier_begin(db, "user creation"));
    // A result left unread: the library takes only an idle connection into pipeline mode.
    ASSERT_EQ(PQsendQuery(db.conn.get(), "SELECT 1"), 1);
    LogCapture capture;
    EXPECT_FALSE(db_sync_barrier_end(db, "user creation"));
    EXPECT_TRUE(any_line_contains(capture, "could not return to pipeline mode"));
    EXPECT_TRUE(db_connection_lost(db));
    Db_Params params;
    params.add_u64(1);
    params.add_text("a");
    EXPECT_FALSE(db_send_or_exec_params(db, upsert_note, params, "upsert", "notes", 1).ok);
    EXPECT_FALSE(db_exec(db, "SELECT 1"));
    EXPECT_TRUE(stored().empty());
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
    EXPECT_LT(largest, 2 * 1024 + 4 * (per_batch + 2));
    EXPECT_EQ(value("SELECT count(*) FROM notes"), std::to_string(batches * per_batch));
}

}  // namespace
