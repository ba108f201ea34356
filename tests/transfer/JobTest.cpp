// The runner with fake work and a fake cancel, no database: each case is a work script, the
// moment the caller stops it, and what must come of it. The fake keeps the cancel as Firebird
// does, one flag per connection: a raise fails the statement running, or, when none runs, the
// next one; so a runner that leaves a raise behind fails the next job's first statement, as a
// cancelled import once failed the window's reload.

#include "transfer/Errors.h"
#include "transfer/Job.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using transfer::Cancelled;
using transfer::Job;
using transfer::JobContext;
using transfer::Stage;

const std::string kCancelText = "Operação cancelada.";

class StatementCancelled : public std::runtime_error {
  public:
    StatementCancelled() : std::runtime_error("the statement was cancelled") {}
};

class FakeEngine {
  public:
    transfer::Cancel cancel() {
        return {[this] { raise(); }, [this] { clear(); }};
    }

    // A statement of the work: it ends at once, or, `held`, when released or cancelled.
    void statement(bool held) {
        std::unique_lock lock(mutex_);
        if (std::exchange(raised_, false)) throw StatementCancelled();  // a raise that found none
        running_ = true;
        changed_.notify_all();
        changed_.wait(lock, [&] { return raised_ || released_ || !held; });
        running_ = false;
        if (std::exchange(raised_, false)) throw StatementCancelled();
    }
    // The work between its statements, until released: a raise now finds no statement.
    void pause() {
        std::unique_lock lock(mutex_);
        pausing_ = true;
        changed_.notify_all();
        changed_.wait(lock, [&] { return released_; });
        pausing_ = false;
    }
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

    bool running() {
        std::lock_guard lock(mutex_);
        return running_;
    }
    bool pausing() {
        std::lock_guard lock(mutex_);
        return pausing_;
    }
    // A raise no statement took.
    bool raised() {
        std::lock_guard lock(mutex_);
        return raised_;
    }
    int raises() {
        std::lock_guard lock(mutex_);
        return raises_;
    }

  private:
    void raise() {
        std::lock_guard lock(mutex_);
        ++raises_;
        raised_ = true;
        changed_.notify_all();
    }
    void clear() {
        std::lock_guard lock(mutex_);
        raised_ = false;
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    bool raised_ = false, running_ = false, pausing_ = false, released_ = false;
    int raises_ = 0;
};

using Script = std::function<void(JobContext&, FakeEngine&)>;

// When the caller stops the job.
enum class StopWhen {
    Never,
    Handed,             // as it is handed the first report
    InStatement,        // while a statement runs
    BetweenStatements,  // while the work is between statements
};
enum class Outcome { Done, Cancelled, Failed };

struct JobCase {
    std::string name;
    Script work;
    StopWhen stop;
    Outcome outcome;
    std::string failure;  // its text, when it fails
    int raises;           // how often the database was asked to stop
};

void PrintTo(const JobCase& c, std::ostream* os) {
    *os << c.name;
}

// Delivers while `ready` is false, the caller's loop turning as a window's does.
bool deliverUntil(Job& job, const std::function<bool()>& ready) {
    while (!ready())
        if (job.wait(std::chrono::milliseconds(1))) return false;
    return true;
}

std::string failureText(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return e.what();
    }
}

bool isCancelled(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const Cancelled&) {
        return true;
    } catch (...) {
        return false;
    }
}

// A job with one quick statement on `engine`, and how it ended.
std::exception_ptr nextJob(FakeEngine& engine) {
    Job job(engine.cancel(), {});
    job.start(
        Stage::Checking, [&](JobContext&) { engine.statement(false); }, kCancelText);
    job.wait();
    return job.failure();
}

class Runner : public ::testing::TestWithParam<JobCase> {};

TEST_P(Runner, EndsAsTheStopAndTheStageSayAndLeavesNoCancelBehind) {
    const JobCase& c = GetParam();
    FakeEngine engine;
    Job* running = nullptr;
    std::vector<Stage> handed;
    Job::Hooks hooks;
    hooks.report = [&](Stage stage, std::uint64_t) {
        handed.push_back(stage);
        if (c.stop == StopWhen::Handed && handed.size() == 1) running->stop();
    };
    Job job(engine.cancel(), std::move(hooks));
    running = &job;
    job.start(
        Stage::Checking, [&](JobContext& context) { c.work(context, engine); }, kCancelText);
    if (c.stop == StopWhen::InStatement || c.stop == StopWhen::BetweenStatements) {
        const bool reached = deliverUntil(job, [&] {
            return c.stop == StopWhen::InStatement ? engine.running() : engine.pausing();
        });
        ASSERT_TRUE(reached) << "the work ended before the moment to stop it";
        job.stop();
        job.stop();  // once is enough; a second changes nothing
    }
    engine.release();
    ASSERT_TRUE(job.wait());

    const std::exception_ptr failure = job.failure();
    switch (c.outcome) {
        case Outcome::Done:
            EXPECT_FALSE(failure) << failureText(failure);
            break;
        case Outcome::Cancelled:
            ASSERT_TRUE(failure);
            EXPECT_TRUE(isCancelled(failure)) << failureText(failure);
            EXPECT_EQ(failureText(failure), c.failure);
            break;
        case Outcome::Failed:
            ASSERT_TRUE(failure);
            EXPECT_FALSE(isCancelled(failure));
            EXPECT_EQ(failureText(failure), c.failure);
            break;
    }
    EXPECT_EQ(engine.raises(), c.raises);
    EXPECT_FALSE(engine.raised()) << "a cancel was left for the next statement";
    // The next call on the connection works after a cancel.
    EXPECT_FALSE(nextJob(engine));
}

// A script that reports `stage` and then runs one held statement.
Script statementIn(Stage stage) {
    return [stage](JobContext& job, FakeEngine& engine) {
        if (!job.progress(stage, 0)) throw Cancelled("a obra parou antes");
        engine.statement(true);
        job.progress(stage, 1);
    };
}

std::vector<JobCase> cases() {
    std::vector<JobCase> all = {
        {"Finishes",
         [](JobContext& job, FakeEngine& engine) {
             job.progress(Stage::Checking, 1);
             engine.statement(false);
             job.progress(Stage::Loading, 2);
         },
         StopWhen::Never, Outcome::Done, "", 0},
        {"Throws",
         [](JobContext& job, FakeEngine&) {
             job.progress(Stage::Checking, 1);
             throw std::runtime_error("o disco falhou");
         },
         StopWhen::Never, Outcome::Failed, "o disco falhou", 0},
        // Waiting on its report, the work runs nothing: the answer stops it, no raise.
        {"StoppedAsTheReportIsHanded",
         [](JobContext& job, FakeEngine& engine) {
             for (std::uint64_t n = 0; job.progress(Stage::Loading, n); ++n)
                 engine.statement(false);
             throw Cancelled("a obra parou");
         },
         StopWhen::Handed, Outcome::Cancelled, "a obra parou", 0},
        // A raise that found no statement is taken back as the job ends.
        {"StoppedBetweenStatements",
         [](JobContext& job, FakeEngine& engine) {
             job.progress(Stage::Loading, 1);
             engine.pause();
             if (!job.progress(Stage::Loading, 2)) throw Cancelled("a obra parou");
         },
         StopWhen::BetweenStatements, Outcome::Cancelled, "a obra parou", 1},
        // An import stopped so, then its reload: the reload's statement must not meet the
        // import's cancel.
        {"StoppedThenReloaded",
         [](JobContext& job, FakeEngine& engine) {
             job.progress(Stage::Loading, 1);
             engine.pause();
             EXPECT_FALSE(job.progress(Stage::Loading, 2));
             job.progress(Stage::Reloading, 0);
             engine.statement(false);
         },
         StopWhen::BetweenStatements, Outcome::Done, "", 1},
        // What a stopped work throws (here, a statement that failed) is the stop's doing.
        {"FailureAfterTheStopIsTheCancel",
         [](JobContext& job, FakeEngine& engine) {
             job.progress(Stage::Deleting, 0);
             try {
                 engine.statement(true);
             } catch (const StatementCancelled&) {
                 throw std::runtime_error("linha 0 recusada");
             }
         },
         StopWhen::InStatement, Outcome::Cancelled, kCancelText, 1},
    };
    // A stop while a statement of each stage runs: it ends the statement while the stage can
    // still undo all, and changes nothing once the rows are being saved, or reloaded.
    const std::pair<Stage, const char*> stages[] = {
        {Stage::Exporting, "Exporting"}, {Stage::Checking, "Checking"},
        {Stage::Deleting, "Deleting"},   {Stage::Loading, "Loading"},
        {Stage::Saving, "Saving"},       {Stage::Reloading, "Reloading"}};
    for (const auto& [stage, name] : stages) {
        const bool undoable = transfer::cancellable(stage);
        all.push_back({std::string("StoppedInAStatement_") + name, statementIn(stage),
                       StopWhen::InStatement, undoable ? Outcome::Cancelled : Outcome::Done,
                       undoable ? kCancelText : "", undoable ? 1 : 0});
    }
    return all;
}

INSTANTIATE_TEST_SUITE_P(Job, Runner, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return info.param.name; });

// A hook that throws leaves wait() at once; the work is stopped and the job still ends, its
// thread joined, and the connection's cancel is left clean.
TEST(JobHooks, AReportThatThrowsLeavesWaitAndStopsTheWork) {
    FakeEngine engine;
    Job::Hooks hooks;
    int reports = 0;
    hooks.report = [&](Stage, std::uint64_t) {
        ++reports;
        throw std::runtime_error("a janela falhou");
    };
    Job job(engine.cancel(), std::move(hooks));
    job.start(
        Stage::Loading,
        [&](JobContext& context) {
            for (std::uint64_t n = 0; context.progress(Stage::Loading, n); ++n)
                engine.statement(false);
            throw Cancelled("a obra parou");
        },
        kCancelText);
    EXPECT_THROW(job.wait(), std::runtime_error);
    EXPECT_TRUE(job.wait());
    EXPECT_EQ(reports, 1) << "nothing more reaches the hooks";
    EXPECT_TRUE(isCancelled(job.failure()));
    EXPECT_FALSE(engine.raised());
    EXPECT_FALSE(nextJob(engine));
}

// A job that goes while its work runs a statement stops it and waits for it: no thread is
// left running, and the cancel it raised was taken.
TEST(JobHooks, AJobDestroyedWhileItRunsStopsAndJoins) {
    FakeEngine engine;
    bool ended = false;
    {
        Job job(engine.cancel(), {});
        job.start(
            Stage::Loading,
            [&](JobContext&) {
                try {
                    engine.statement(true);
                } catch (const StatementCancelled&) {
                    ended = true;
                    throw;
                }
            },
            kCancelText);
        while (!engine.running()) std::this_thread::yield();
    }
    EXPECT_TRUE(ended);
    EXPECT_EQ(engine.raises(), 1);
    EXPECT_FALSE(engine.raised());
    EXPECT_FALSE(nextJob(engine));
}

// Rows, reports and sentences reach the caller in the order they were made: at each report (or
// sentence) the caller holds exactly the rows sent before it, and all of them at the end.
TEST(JobRows, ReachTheCallerInOrderWithTheReportsAndSentences) {
    struct Sink : transfer::RowSink {
        std::vector<std::string> columns, rows;
        bool ended = false;
        void reset(const std::vector<transfer::ViewColumn>& c) override {
            columns.clear();
            for (const auto& column : c) columns.push_back(column.name);
            rows.clear();
        }
        void addRow(std::span<const std::optional<std::string_view>> values) override {
            std::string row;
            for (const auto& v : values) row += (v ? std::string(*v) : "<null>") + ";";
            rows.push_back(row);
        }
        void end() override { ended = true; }
    } sink;
    std::vector<std::pair<std::uint64_t, std::size_t>> atReport;  // rows reported, rows held
    std::vector<std::pair<std::string, std::size_t>> atNotice;    // sentence, rows held
    Job::Hooks hooks;
    hooks.rows = &sink;
    hooks.report = [&](Stage, std::uint64_t rows) { atReport.push_back({rows, sink.rows.size()}); };
    hooks.notice = [&](const std::string& text) { atNotice.push_back({text, sink.rows.size()}); };
    Job job({}, std::move(hooks));
    constexpr std::uint64_t kRows = 20000;
    job.start(
        Stage::Exporting,
        [&](JobContext& context) {
            context.rows.reset({{"ID", 0}, {"T", 53}});
            for (std::uint64_t i = 1; i <= kRows; ++i) {
                const std::string id = std::to_string(i);
                const std::string text(i % 997 == 0 ? 300000 : i % 5,
                                       'x');  // some rows fill a batch alone
                const std::optional<std::string_view> values[] = {
                    id, i % 3 ? std::optional<std::string_view>(text) : std::nullopt};
                context.rows.addRow(values);
                if (i % 1000 == 0) context.progress(Stage::Exporting, i);
                if (i == 1500) context.notice("meio");
            }
            context.rows.end();
        },
        kCancelText);
    ASSERT_TRUE(job.wait());
    EXPECT_FALSE(job.failure());
    EXPECT_EQ(sink.columns, (std::vector<std::string>{"ID", "T"}));
    ASSERT_EQ(sink.rows.size(), kRows);
    EXPECT_EQ(sink.rows[0], "1;x;");
    EXPECT_EQ(sink.rows[2], "3;<null>;");
    EXPECT_EQ(sink.rows[6], "7;xx;");
    EXPECT_EQ(sink.rows[996], "997;" + std::string(300000, 'x') + ";");
    EXPECT_TRUE(sink.ended);
    ASSERT_EQ(atReport.size(), kRows / 1000);
    for (const auto& [reported, held] : atReport) EXPECT_EQ(held, reported);
    EXPECT_EQ(atNotice, (std::vector<std::pair<std::string, std::size_t>>{{"meio", 1500}}));
}

}  // namespace
