// A row locked by another connection's uncommitted update: the import waits for it and then
// completes, whether the holder commits or rolls back; an export meanwhile is not blocked.

#include "tests/reliability/Common.h"
#include "tests/support/TestDb.h"
#include "transfer/Export.h"
#include "transfer/Import.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

namespace {

namespace fs = std::filesystem;
using reliability::Row;
using reliability::TableState;
using testsupport::Engine;
using testsupport::TestDb;

const values::RegionalFormats BR = values::RegionalFormats::brazilian();
// The locked rows are taken from this count: the first, the middle (500) and the last (1000).
constexpr std::uint64_t kRows = 1000;

struct Case {
    // Milliseconds the lock stays held after the concurrent export has returned.
    int holdMs;
    bool commit;
    std::uint64_t lockedRow;
    Engine engine;
};

// Builds names such as Hold500ms_Commit_Row1_Tcp, for the test list and for the recorded result.
std::string caseName(const testing::TestParamInfo<Case>& i) {
    return "Hold" + std::to_string(i.param.holdMs) + "ms_" +
           (i.param.commit ? "Commit" : "Rollback") + "_Row" + std::to_string(i.param.lockedRow) +
           (i.param.engine == Engine::Server ? "_Tcp" : "_Embedded");
}

// True while a statement of another attachment that deletes from T is running.
bool deleteRunning(db::Connection& monitor) {
    // Firebird freezes the monitoring tables at their first use in a transaction, so each poll
    // needs a new one; a reused transaction would repeat the first answer.
    db::Transaction tra = monitor.startRead();
    // State 1 means the statement is executing, which includes waiting on a row lock. The holder's
    // statement is an update and does not match. The comparison is case-sensitive, so it relies on
    // the import sending its delete in lower case.
    db::Cursor cur(
        tra,
        "select count(*) from mon$statements s where s.mon$state = 1 and "
        "s.mon$attachment_id <> current_connection and s.mon$sql_text starting with 'delete from'");
    cur.fetch();
    std::int64_t n = 0;
    const db::Field& f = cur.fields().at(0);
    // Depending on the Firebird version, count(*) is a 64-bit or a 32-bit integer, so the width is
    // taken from the field's type. Copying the bytes avoids relying on the alignment of the row
    // buffer.
    if (f.type == db::FieldType::BigInt)
        std::memcpy(&n, cur.row() + f.offset, sizeof n);
    else {
        std::int32_t m;
        std::memcpy(&m, cur.row() + f.offset, sizeof m);
        n = m;
    }
    cur.close();
    tra.commit();
    return n > 0;
}

class Lock : public testing::TestWithParam<Case> {};

TEST_P(Lock, ImportWaitsThenCompletesAndExportIsNotBlocked) {
    const Case c = GetParam();
    if (c.engine == Engine::Server) {
        if (std::string why = testsupport::serverUnavailable(); !why.empty()) GTEST_SKIP() << why;
    }
    // The 2 and 5 second holds over TCP are 12 of the 36 cases and run only in the long run.
    if (c.holdMs > 500 && c.engine == Engine::Server && !reliability::longRun())
        GTEST_SKIP() << "./test --long";
    TestDb db("create table T (ID integer not null primary key, NOME varchar(40));", c.engine);
    reliability::fillTable(db.connection(), "T", kRows, ":i, 'antigo ' || :i");
    const fs::path file = db.dir().path() / "T.TXT";
    testsupport::writeFile(
        file, reliability::tableFile({"ID", "NOME"}, kRows, [](std::uint64_t i, Row& v) {
            v[0] = std::to_string(i);
            v[1] = "novo " + std::to_string(i);
        }));

    // Holder, monitor and importer need connections of their own, because each has a transaction
    // in progress while another is at work.
    db::Connection holder = db::Connection::open(db.params());
    db::Connection monitor = db::Connection::open(db.params());
    db::Connection importer = db::Connection::open(db.params());
    db::Transaction held = holder.startWrite();
    held.execute("update T set NOME = 'preso' where ID = " + std::to_string(c.lockedRow));

    // `error` and `loaded` are plain variables: the thread writes them before setting `done`, and
    // they are read only after `done` is seen or the thread is joined.
    std::atomic<bool> done{false};
    std::string error;
    std::uint64_t loaded = 0;
    std::thread import([&] {
        // An exception leaving the thread function would end the whole test program, so its text
        // is kept for the checks after the join.
        try {
            loaded = transfer::importTable(importer, file, BR).rows;
        } catch (const std::exception& e) {
            error = e.what();
        }
        done = true;
    });

    // Waiting for the import to reach the locked row is waiting for an event, not a time.
    for (int i = 0; i < 2000 && !done && !deleteRunning(monitor); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The polling above gives up after 2000 pauses of 10 ms, at least 20 seconds.
    const bool waiting = !done;
    // From here to the join the checks are EXPECT, not ASSERT: an early return would destroy a
    // thread still joinable, which terminates the program.
    EXPECT_TRUE(waiting) << "the import did not wait for the lock: " << error;

    // An export now reads the committed rows at once: it must not wait for either writer.
    const fs::path out = db.dir().path() / "saida";
    // The export also writes a T.TXT, so it needs another folder than the file being imported.
    fs::create_directory(out);
    transfer::ExportResult exported = transfer::exportTable(monitor, "T", out.string() + "/", BR);
    EXPECT_EQ(exported.rows, kRows);
    // The old text of the last row shows that the export saw neither the holder's change nor the
    // import's deletions.
    EXPECT_NE(testsupport::readFile(exported.file).find("antigo " + std::to_string(kRows)),
              std::string::npos);

    // The holder keeps the row for its time, then ends; the import must still be waiting.
    std::this_thread::sleep_for(std::chrono::milliseconds(c.holdMs));
    const bool stillWaiting = !done;
    EXPECT_TRUE(stillWaiting);
    // A commit leaves a newer version of the row and a rollback the old one; the import must
    // replace either.
    if (c.commit)
        held.commit();
    else
        held.rollback();
    import.join();

    EXPECT_EQ(error, "");
    EXPECT_EQ(loaded, kRows);
    const TableState now = reliability::stateOf(db.connection(), "T");
    // Text from the file in all 1000 rows shows that neither 'antigo' nor 'preso' took the place
    // of an imported row.
    EXPECT_EQ(db.dump("select count(*) from T where NOME starting with 'novo '"),
              std::to_string(kRows) + "\n");
    reliability::record(
        "locks", {caseName({c, 0}),
                  waiting && stillWaiting && error.empty() && loaded == kRows ? "held" : "FAILED",
                  std::to_string(now.rows)});
}

// Crosses 2 engines, 3 hold times, 2 endings and 3 rows into 36 cases.
std::vector<Case> cases() {
    std::vector<Case> out;
    for (Engine e : {Engine::Embedded, Engine::Server})
        for (int ms : {500, 2000, 5000})
            for (bool commit : {true, false})
                for (std::uint64_t row : {std::uint64_t{1}, kRows / 2, kRows})
                    out.push_back({ms, commit, row, e});
    return out;
}

INSTANTIATE_TEST_SUITE_P(Import, Lock, testing::ValuesIn(cases()), caseName);

}  // namespace
