#pragma once
// Long operations and whoever watches them: what stage the work is in, how many rows it has
// done, and whether the watcher asks it to stop. The work calls back at a bounded rate, between
// its statements; the runner (Job.h) hands the calls to the window or the command line.

#include "transfer/Errors.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace transfer {

// What a long operation is doing when it reports, and so what its row count counts.
enum class Stage {
    Exporting,  // rows read from the table and written to the file
    Checking,   // lines of the file read and converted; nothing changed yet
    Waiting,    // for other users to release the tables the import must reserve
    Comparing,  // rows of the table read and compared with the file's
    Deleting,   // the table's old rows (or the keys the file no longer holds) being removed
    Loading,    // the file's rows being written into the table
    Saving,     // the commit: once it has begun, a cancel can no longer keep the old rows
    Reloading,  // the table read again for the view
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
    bool report(std::uint64_t rowsDone) {
        return progress_(stage_, rowsDone) || !cancellable(stage_);
    }

    const Progress& progress_;
    const Stage stage_;
    std::chrono::steady_clock::time_point last_{};
};

}  // namespace transfer
