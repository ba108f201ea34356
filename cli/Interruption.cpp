/*
 * Passes a signal on to the current job's stop(), whether the signal or the job comes first.
 */
#include "cli/Interruption.h"

#include "platform/Platform.h"

namespace cli {

Interruption::Interruption()
    : watch_(std::make_unique<platform::InterruptWatch>([this] { signalled(); })) {}

Interruption::~Interruption() = default;

void Interruption::watch(transfer::Job* job) {
    // The lock keeps signalled() from reaching a job that watch(nullptr) has just withdrawn.
    std::lock_guard lock(mutex_);
    job_ = job;
    if (job_ && requested_) job_->stop();
}

void Interruption::signalled() {
    std::lock_guard lock(mutex_);
    requested_ = true;
    if (job_) job_->stop();
}

}  // namespace cli
