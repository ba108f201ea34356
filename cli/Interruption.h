#pragma once
// Ctrl+C, a terminal hung up, a kill: while a command runs, these signals no longer end the
// process at once. They are taken by a thread of ours, which stops the command's job
// (transfer/Job.h) as "Cancelar" does in a window: where the stage still allows it, the running
// statement is interrupted and the operation ends the way a cancel does, the earlier file or
// the table's rows kept, no temporary file left. Once the commit has begun the operation runs to
// its end.

#include "transfer/Job.h"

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

    // The job a signal stops, once started; null when none runs. A signal that came before is
    // not lost: the job is stopped at once.
    void watch(transfer::Job* job);
    bool requested() const { return requested_; }

  private:
    void signalled();

    std::atomic<bool> requested_{false};
    std::mutex mutex_;
    transfer::Job* job_ = nullptr;
    std::unique_ptr<platform::InterruptWatch> watch_;  // last: it ends first
};

}  // namespace cli
