#pragma once
// Long operations and whoever watches them: what stage the work is in, how many rows it has
// done, and whether the watcher asks it to stop. The work calls back at a bounded rate; a window
// turns the calls into event processing, the command line into its progress line.

#include "db/Connection.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace transfer {

// What a long operation is doing when it reports, and so what its row count counts.
enum class Stage {
    Exporting,   // rows read from the table and written to the file
    Checking,    // lines of the file read and converted; nothing changed yet
    Waiting,     // for other users to release the tables the import must reserve
    Comparing,   // rows of the table read and compared with the file's
    Deleting,    // the table's old rows (or the keys the file no longer holds) being removed
    Loading,     // the file's rows being written into the table
    Saving,      // the commit: once it has begun, a cancel can no longer keep the old rows
    Reloading,   // the table read again for the view
};

// True while a cancel still leaves everything as it was; in the later stages a cancel is
// not offered and the operation ignores it.
bool cancellable(Stage stage);

// Called with the stage and its rows done so far, at most every few tens of milliseconds;
// returning false cancels the operation where the stage allows it.
using Progress = std::function<bool(Stage stage, std::uint64_t rowsDone)>;

// Calls a Progress at a bounded rate, however fast rows go by.
class ProgressGate {
public:
    ProgressGate(const Progress& p, Stage stage) : progress_(p), stage_(stage) {}
    // True to go on.
    bool row(std::uint64_t rowsDone) {
        if (!progress_ || (rowsDone & 63) != 0) return true;
        auto now = std::chrono::steady_clock::now();
        if (now - last_ < std::chrono::milliseconds(20)) return true;
        last_ = now;
        return report(rowsDone);
    }
    bool finish(std::uint64_t rowsDone) { return !progress_ || report(rowsDone); }
    bool active() const { return static_cast<bool>(progress_); }

private:
    bool report(std::uint64_t rowsDone) { return progress_(stage_, rowsDone) || !cancellable(stage_); }

    const Progress& progress_;
    const Stage stage_;
    std::chrono::steady_clock::time_point last_{};
};

// Runs one long statement (`work`) on another thread while the caller's progress is called
// before it, every few tens of milliseconds during it and once after it, so a window stays
// alive through it. In a cancellable stage a cancel (a false answer) asks the database to stop
// the statement and throws Cancelled with `cancelText`; in the other stages it is ignored and
// the work runs to its end. The work's own exceptions pass through. Without a progress, the
// work simply runs here.
void runReporting(db::Connection& conn, const Progress& progress, Stage stage, std::uint64_t rowsDone,
                  const std::function<void()>& work, const std::string& cancelText);

// Runs `work`, which reports through the progress it is handed (an import, say), on another
// thread, and returns what it returns. Each report of the work is answered by the caller's
// progress on the caller's thread, the work waiting for the answer, so the caller sees every
// stage as it comes; while the work is inside one statement (the engine at work, a round
// trip, a lock) the caller's progress is called every few tens of milliseconds with the last
// stage and count, so a window stays alive. A cancel there, while the stage can still undo
// all, stops the statement and is the answer to every later report; Cancelled comes out (with
// `cancelText` when the work failed otherwise once stopped). Without a progress, the work
// simply runs here.
std::uint64_t runCounting(db::Connection& conn, const Progress& progress,
                          const std::function<std::uint64_t(const Progress&)>& work, const std::string& cancelText);

}  // namespace transfer
