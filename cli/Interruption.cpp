#include "cli/Interruption.h"

#ifndef _WIN32
#include <csignal>
#include <ctime>
#include <pthread.h>
#include <thread>
#endif

namespace cli {

#ifndef _WIN32
struct Interruption::Watcher {
    sigset_t signals{}, previous{};
    std::atomic<bool> stop{false};
    std::thread thread;
};

Interruption::Interruption() : watcher_(std::make_unique<Watcher>()) {
    Watcher& w = *watcher_;
    sigemptyset(&w.signals);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&w.signals, s);
    pthread_sigmask(SIG_BLOCK, &w.signals, &w.previous);
    w.thread = std::thread([this] {
        Watcher& w = *watcher_;
        const timespec tick{0, 100'000'000};
        while (!w.stop) {
            if (sigtimedwait(&w.signals, nullptr, &tick) > 0) signalled();
        }
    });
}

Interruption::~Interruption() {
    watcher_->stop = true;
    watcher_->thread.join();
    // The command is over: a signal still pending has nothing left to stop.
    timespec none{0, 0};
    while (sigtimedwait(&watcher_->signals, nullptr, &none) > 0) {
    }
    pthread_sigmask(SIG_SETMASK, &watcher_->previous, nullptr);
}
#else
struct Interruption::Watcher {};
Interruption::Interruption() = default;
Interruption::~Interruption() = default;
#endif

void Interruption::watch(db::Connection* connection) {
    std::lock_guard lock(mutex_);
    connection_ = connection;
}

void Interruption::signalled() {
    std::lock_guard lock(mutex_);
    requested_ = true;
    // A statement running now (a fetch, a delete, a row waiting for a lock) stops at once; past
    // the point of no return the operation finishes instead.
    if (connection_ && cancellable_) connection_->cancelOperation();
}

transfer::Progress Interruption::progress(transfer::Progress inner) {
    return [this, inner = std::move(inner)](transfer::Stage stage, std::uint64_t rows) {
        {
            std::lock_guard lock(mutex_);
            cancellable_ = transfer::cancellable(stage);
        }
        if (inner) inner(stage, rows);
        return !requested_;
    };
}

}  // namespace cli
