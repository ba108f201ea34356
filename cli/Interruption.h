#pragma once
// Ctrl+C, a terminal hung up, a kill: while a command runs, these signals no longer end the
// process at once. They are taken by a thread of ours, which asks the operation to stop
// where it still can (a cancel in a cancellable stage, a running statement interrupted), so
// the operation ends the way a cancel does: the earlier file or the table's rows kept, no
// temporary file left. Once the commit has begun the operation runs to its end.

#include "db/Connection.h"
#include "transfer/Progress.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace platform {
class InterruptWatch;
}

namespace cli {

class Interruption {
public:
    // Must be made before any other thread starts, so every thread inherits the blocked signals.
    Interruption();
    ~Interruption();
    Interruption(const Interruption&) = delete;
    Interruption& operator=(const Interruption&) = delete;

    // The connection whose running statement a signal interrupts.
    void watch(db::Connection* connection);
    // Wraps an operation's progress: it learns the stage, and answers false once interrupted.
    transfer::Progress progress(transfer::Progress inner);
    bool requested() const { return requested_; }

private:
    void signalled();

    std::atomic<bool> requested_{false};
    std::mutex mutex_;
    db::Connection* connection_ = nullptr;
    bool cancellable_ = true;
    std::unique_ptr<platform::InterruptWatch> watch_;  // last: it ends first
};

}  // namespace cli
