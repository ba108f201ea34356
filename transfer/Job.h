#pragma once
// The runner of long work: one operation (an export, an import with the reload after it, a
// reload) on one thread of its own, while the caller's thread goes on with its own loop (a
// window's event loop, the command line's wait). The runner is the one owner of the cancel. It
// knows nothing of the database: the cancel is handed to it as two functions (Operations.h has
// the connection's).
//
// The contract:
// - The work runs on the job's thread. Its reports and the rows it sends reach the caller's
//   thread in the order they were made, through deliver() or wait(). A report waits until the
//   caller was handed it, so the caller never shows a stage the work has already left: a stop
//   asked while the caller shows a stage that can still undo all is honoured.
// - stop(), from any thread, is honoured while the stage the caller was handed last (before
//   any report, the one start() names) is cancellable (Progress.h): from then on every report
//   is answered false, and if the work is not waiting on a report just then, the database is
//   asked once to stop the statement that runs (Cancel::raise). In the other stages it does
//   nothing, now or later.
// - A job that raised the cancel takes it back (Cancel::clear, on the job's thread) as soon as
//   the work reports a stage that cannot be cancelled, and before the job ends: no cancel is left
//   for a statement that was not meant, a reload after the work or the next job.
// - A work stopped so ends in Cancelled: whatever it threw once stopped is the cancel's doing (a
//   stopped statement fails) and comes out as Cancelled(cancelText). Otherwise its own failure
//   comes out as it threw it, and a work that returned ends without failure.
// - The thread is joined on every path: by deliver() or wait() when the work has ended and all
//   it sent was handed over, else by the destructor, which stops the work as stop() does (a
//   commit under way runs to its end) and waits for it without handing anything over.
// - A hook that throws: the exception leaves deliver() or wait() at once; the work is stopped as
//   by stop(), nothing more reaches the hooks, and the job is still waited for as above.

#include "transfer/Progress.h"
#include "transfer/RowSink.h"

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace transfer {

// How the runner stops a statement of the work. Either may be empty.
struct Cancel {
    std::function<void()> raise;  // any thread: stop the statement running now, or the next one
    std::function<void()> clear;  // the job's thread: take back a raise that no statement took
};

// What the work is handed, on the job's thread.
struct JobContext {
    // Its reports: the caller is handed each one; false once the job was stopped.
    Progress progress;
    // Rows for the caller's sink, handed over in order with the reports.
    RowSink& rows;
    // True once the job was stopped: what the work meets from then on is the stop's doing.
    std::function<bool()> stopped;
    // A sentence for the caller to show while the work goes on, handed over in order with the
    // rows and reports.
    std::function<void(std::string text)> notice;
};

class Job {
  public:
    // What the caller hears, on its own thread, from inside deliver() or wait().
    struct Hooks {
        // Called from the job's thread, with the job's lock held, when deliver() has something
        // to hand over: it must only post a call of deliver() to the caller's thread (a window
        // posts an event to itself). Empty for a caller that sits in wait().
        std::function<void()> wake;
        // Each report of the work.
        std::function<void(Stage stage, std::uint64_t rows)> report;
        // The rows the work sends; without one they are dropped on the job's thread.
        RowSink* rows = nullptr;
        // Each sentence of the work's; without one they are dropped.
        std::function<void(const std::string& text)> notice;
    };
    using Work = std::function<void(JobContext& job)>;

    Job(Cancel cancel, Hooks hooks);
    ~Job();
    Job(const Job&) = delete;
    Job& operator=(const Job&) = delete;

    // Starts `work` on the job's thread; it is in `first` until it reports a stage. Once per job.
    void start(Stage first, Work work, std::string cancelText);
    // Asks the work to stop where its stage allows it. Any thread, any number of times.
    void stop();

    // The caller's thread: hands over what the work sent since the last call, either the rows
    // that came before the next report (for some milliseconds at most) or that report, so that
    // the caller's loop turns in between; wake is called again while more is there. True once
    // the work has ended, all it sent was handed over and the thread is joined.
    bool deliver();
    // The caller's thread: delivers as things come until the work ended (true), or until
    // `patience` passed (false).
    bool wait(std::optional<std::chrono::milliseconds> patience = std::nullopt);

    // Once deliver() or wait() returned true: how the work ended; null when it returned.
    std::exception_ptr failure() const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace transfer
