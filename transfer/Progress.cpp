#include "transfer/Progress.h"

#include "db/Error.h"
#include "transfer/Errors.h"

#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace transfer {

bool cancellable(Stage stage) {
    switch (stage) {
        case Stage::Exporting:
        case Stage::Checking:
        case Stage::Waiting:
        case Stage::Comparing:
        case Stage::Deleting:
        case Stage::Loading: return true;
        case Stage::Saving:
        case Stage::Reloading: return false;
    }
    return false;
}

void runReporting(db::Connection& conn, const Progress& progress, Stage stage, std::uint64_t rowsDone,
                  const std::function<void()>& work, const std::string& cancelText) {
    if (!progress) {
        work();
        return;
    }
    // The stage is told before it begins: a cancel asked for until then still stops it.
    if (!progress(stage, rowsDone) && cancellable(stage)) throw Cancelled(cancelText);
    std::packaged_task<void()> task(work);
    std::future<void> done = task.get_future();
    std::thread worker(std::move(task));
    bool cancelled = false;
    while (done.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
        if (!progress(stage, rowsDone) && !cancelled && cancellable(stage)) {
            cancelled = true;
            conn.cancelOperation();
        }
    }
    worker.join();
    try {
        done.get();
    } catch (const db::Error&) {
        if (cancelled) throw Cancelled(cancelText);
        throw;
    }
    // The work is done; the outcome is what it did, not what was asked for meanwhile, unless
    // the stage can still be undone (its transaction is then rolled back).
    if (cancelled) throw Cancelled(cancelText);
    progress(stage, rowsDone);
}

std::uint64_t runCounting(db::Connection& conn, const Progress& progress,
                          const std::function<std::uint64_t(const Progress&)>& work, const std::string& cancelText) {
    if (!progress) return work({});
    // Each report of the work is answered here, on the caller's thread, while the work waits
    // for the answer: the caller sees every stage as it comes, as if the work ran here.
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<std::pair<Stage, std::uint64_t>> report;
    bool answered = false, answer = true, finished = false;
    const Progress inner = [&](Stage stage, std::uint64_t rows) {
        std::unique_lock lock(mutex);
        report.emplace(stage, rows);
        answered = false;
        changed.notify_all();
        changed.wait(lock, [&] { return answered; });
        return answer;
    };
    std::packaged_task<std::uint64_t()> task([&] { return work(inner); });
    std::future<std::uint64_t> done = task.get_future();
    std::thread worker([&] {
        task();
        std::lock_guard lock(mutex);
        finished = true;
        changed.notify_all();
    });

    std::optional<Stage> last;  // the stage of the work's last report
    std::uint64_t lastRows = 0;
    bool stop = false;          // a cancel asked for while the work could still undo all
    for (;;) {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, std::chrono::milliseconds(20), [&] { return report || finished; });
        if (report) {
            const auto [stage, rows] = *report;
            report.reset();
            lock.unlock();
            last = stage;
            lastRows = rows;
            const bool go = progress(stage, rows);
            if (!go && cancellable(stage)) stop = true;
            lock.lock();
            answer = go && !stop;
            answered = true;
            changed.notify_all();
            continue;
        }
        if (finished) break;
        lock.unlock();
        // The work is inside one statement: the caller lives on meanwhile, and a cancel stops
        // the statement, again each round (the work may start another one).
        if (!last) continue;
        if (!progress(*last, lastRows) && cancellable(*last)) stop = true;
        if (stop && cancellable(*last)) conn.cancelOperation();
    }
    worker.join();
    try {
        return done.get();
    } catch (const Cancelled&) {
        throw;
    } catch (const std::exception&) {
        // What the work met once it was stopped: nothing of it was kept.
        if (stop) throw Cancelled(cancelText);
        throw;
    }
}

}  // namespace transfer
