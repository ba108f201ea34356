#include "transfer/Job.h"

#include "transfer/Errors.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

namespace transfer {

namespace {

// Rows on their way to the caller's thread: the values of each row back to back, and the end
// of each value with its null mark in the top bit.
struct RowBatch {
    static constexpr std::size_t kNull = std::size_t{1} << (sizeof(std::size_t) * 8 - 1);
    std::size_t width = 0;
    std::size_t rows = 0;
    std::string bytes;
    std::vector<std::size_t> ends;

    void add(std::span<const std::optional<std::string_view>> values) {
        width = values.size();
        for (const auto& v : values) {
            if (v) bytes.append(*v);
            ends.push_back(bytes.size() | (v ? 0 : kNull));
        }
        ++rows;
    }

    void replay(RowSink& sink) const {
        std::vector<std::optional<std::string_view>> values(width);
        const std::string_view all(bytes);
        std::size_t at = 0, start = 0;
        for (std::size_t r = 0; r < rows; ++r) {
            for (std::size_t c = 0; c < width; ++c) {
                const std::size_t end = ends[at] & ~kNull;
                if (ends[at++] & kNull)
                    values[c].reset();
                else
                    values[c] = all.substr(start, end - start);
                start = end;
            }
            sink.addRow(values);
        }
    }
};

// What the job's thread hands to the caller's, in order.
struct Item {
    enum class Kind { Columns, Rows, End, Report, Notice };
    Kind kind = Kind::Report;
    std::vector<ViewColumn> columns;
    RowBatch batch;
    Stage stage{};
    std::uint64_t count = 0;
    std::uint64_t serial = 0;
    std::string text;
};

// A batch goes once it holds this much; a report sends what is there before it.
constexpr std::size_t kBatchBytes = 256 << 10;
constexpr std::size_t kBatchRows = 4096;
// How long one deliver() hands rows over before the caller's loop turns again.
constexpr std::chrono::milliseconds kRowsSlice(8);

bool isCancel(const std::exception_ptr& e) {
    try {
        std::rethrow_exception(e);
    } catch (const Cancelled&) {
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace

struct Job::State {
    State(Cancel c, Hooks h) : cancel(std::move(c)), hooks(std::move(h)), sender(*this) {}

    // The rows of the work, on the job's thread, gathered into batches.
    class Sender final : public RowSink {
      public:
        explicit Sender(State& s) : s_(s) {}
        void reset(const std::vector<ViewColumn>& columns) override {
            if (!s_.hooks.rows) return;
            flush();
            Item item;
            item.kind = Item::Kind::Columns;
            item.columns = columns;
            s_.post(std::move(item));
        }
        void addRow(std::span<const std::optional<std::string_view>> values) override {
            if (!s_.hooks.rows) return;
            if (batch_.rows > 0 && batch_.width != values.size()) flush();
            batch_.add(values);
            if (batch_.bytes.size() >= kBatchBytes || batch_.rows >= kBatchRows) flush();
        }
        void end() override {
            if (!s_.hooks.rows) return;
            flush();
            Item item;
            item.kind = Item::Kind::End;
            s_.post(std::move(item));
        }
        void flush() {
            if (batch_.rows == 0) return;
            Item item;
            item.kind = Item::Kind::Rows;
            item.batch = std::exchange(batch_, {});
            s_.post(std::move(item));
        }

      private:
        State& s_;
        RowBatch batch_;
    };

    // The job's thread.
    void run();
    bool report(Stage stage, std::uint64_t count);
    void post(Item item);

    // With the lock held.
    void stopLocked();
    void wakeLocked();

    // The caller's thread: a hook threw.
    void fail();

    const Cancel cancel;
    const Hooks hooks;
    Sender sender;
    Work work;
    std::string cancelText;
    std::thread thread;

    std::mutex mutex;
    std::condition_variable changed;   // the caller's: something to hand over, or the end
    std::condition_variable answered;  // the job's thread's: its report was handed over
    std::deque<Item> items;
    Stage stage = Stage::Exporting;  // the one the caller was handed last
    bool started = false;
    bool stopping = false;  // stopped where the stage allowed it: every report answered false
    bool raised = false;    // Cancel::raise was called; at most once
    bool cleared = false;   // the raise was taken back
    bool ending = false;    // the work is over: no raise any more
    bool ended = false;     // and all it sent is in `items`
    bool joined = false;
    bool inReport = false;     // the job's thread waits for a report to be handed over
    bool broken = false;       // nothing more is handed over: a hook threw, or the job goes
    bool abandoned = false;    // the job goes: nobody is woken either
    bool wakePending = false;  // a call of deliver() was asked for and has not come yet
    std::uint64_t posted = 0, handed = 0;  // reports
    std::exception_ptr failure;
};

void Job::State::wakeLocked() {
    changed.notify_all();
    if (abandoned || wakePending || !hooks.wake) return;
    wakePending = true;
    hooks.wake();
}

void Job::State::stopLocked() {
    if (!started || ending || stopping || !cancellable(stage)) return;
    stopping = true;
    // Waiting on a report, the work runs no statement: the answer stops it.
    if (!inReport && cancel.raise) {
        raised = true;
        cancel.raise();
    }
}

void Job::State::post(Item item) {
    std::lock_guard lock(mutex);
    if (broken) return;
    items.push_back(std::move(item));
    wakeLocked();
}

bool Job::State::report(Stage reported, std::uint64_t count) {
    sender.flush();
    std::unique_lock lock(mutex);
    bool handedOver = false;
    if (!broken) {
        Item item;
        item.kind = Item::Kind::Report;
        item.stage = reported;
        item.count = count;
        item.serial = ++posted;
        const std::uint64_t serial = item.serial;
        items.push_back(std::move(item));
        wakeLocked();
        inReport = true;
        answered.wait(lock, [&] { return handed >= serial || broken; });
        inReport = false;
        handedOver = handed >= serial;
    }
    if (!handedOver) stage = reported;
    // Past the point where a cancel could be honoured, a raise nobody took must not meet the
    // statements that follow (the commit, the reload).
    const bool takeBack = raised && !cleared && !cancellable(stage);
    if (takeBack) cleared = true;
    const bool goOn = !stopping;
    lock.unlock();
    if (takeBack && cancel.clear) cancel.clear();
    return goOn;
}

void Job::State::run() {
    JobContext context{[this](Stage s, std::uint64_t n) { return report(s, n); }, sender,
                       [this] {
                           std::lock_guard lock(mutex);
                           return stopping;
                       },
                       [this](std::string text) {
                           if (!hooks.notice) return;
                           sender.flush();
                           Item item;
                           item.kind = Item::Kind::Notice;
                           item.text = std::move(text);
                           post(std::move(item));
                       }};
    std::exception_ptr failed;
    try {
        work(context);
        sender.flush();
    } catch (...) {
        failed = std::current_exception();
        try {
            sender.flush();  // the rows read before the failure are the caller's to show
        } catch (...) {      // out of memory for them: the failure is the one to tell
        }
    }
    std::unique_lock lock(mutex);
    ending = true;
    const bool takeBack = raised && !cleared;
    cleared = true;
    const bool wasStopped = stopping;
    lock.unlock();
    if (takeBack && cancel.clear) cancel.clear();
    if (failed && wasStopped && !isCancel(failed))
        failed = std::make_exception_ptr(Cancelled(cancelText));
    lock.lock();
    failure = failed;
    ended = true;
    wakeLocked();
}

void Job::State::fail() {
    std::lock_guard lock(mutex);
    stopLocked();
    broken = true;
    items.clear();
    answered.notify_all();
    // The caller comes back for the end.
    wakeLocked();
}

Job::Job(Cancel cancel, Hooks hooks)
    : state_(std::make_unique<State>(std::move(cancel), std::move(hooks))) {}

Job::~Job() {
    State& s = *state_;
    {
        std::lock_guard lock(s.mutex);
        s.stopLocked();
        s.broken = s.abandoned = true;
        s.items.clear();
        s.answered.notify_all();
    }
    if (s.thread.joinable()) s.thread.join();
}

void Job::start(Stage first, Work work, std::string cancelText) {
    State& s = *state_;
    {
        std::lock_guard lock(s.mutex);
        if (s.started) throw std::logic_error("a job runs once");
        s.started = true;
        s.stage = first;
        s.work = std::move(work);
        s.cancelText = std::move(cancelText);
    }
    try {
        s.thread = std::thread([&s] { s.run(); });
    } catch (...) {
        std::lock_guard lock(s.mutex);
        s.ending = s.ended = true;
        s.failure = std::current_exception();
        s.wakeLocked();
    }
}

void Job::stop() {
    std::lock_guard lock(state_->mutex);
    state_->stopLocked();
}

bool Job::deliver() {
    State& s = *state_;
    std::unique_lock lock(s.mutex);
    s.wakePending = false;
    if (s.joined) return true;
    if (s.items.empty()) {
        if (!s.ended) return false;
        lock.unlock();
        if (s.thread.joinable()) s.thread.join();
        lock.lock();
        s.joined = true;
        return true;
    }
    if (s.items.front().kind == Item::Kind::Report) {
        const Item item = std::move(s.items.front());
        s.items.pop_front();
        s.stage = item.stage;
        lock.unlock();
        try {
            if (s.hooks.report) s.hooks.report(item.stage, item.count);
        } catch (...) {
            s.fail();
            throw;
        }
        lock.lock();
        s.handed = item.serial;
        s.answered.notify_all();
    } else {
        // Rows until the next report, for a slice of time: the caller's loop turns between them
        // and the report, so what they show is seen before the report is answered.
        const auto until = std::chrono::steady_clock::now() + kRowsSlice;
        do {
            const Item item = std::move(s.items.front());
            s.items.pop_front();
            lock.unlock();
            try {
                switch (item.kind) {
                    case Item::Kind::Columns:
                        s.hooks.rows->reset(item.columns);
                        break;
                    case Item::Kind::Rows:
                        item.batch.replay(*s.hooks.rows);
                        break;
                    case Item::Kind::End:
                        s.hooks.rows->end();
                        break;
                    case Item::Kind::Notice:
                        s.hooks.notice(item.text);
                        break;
                    case Item::Kind::Report:
                        break;
                }
            } catch (...) {
                s.fail();
                throw;
            }
            lock.lock();
        } while (!s.broken && !s.items.empty() && s.items.front().kind != Item::Kind::Report &&
                 std::chrono::steady_clock::now() < until);
    }
    if (!s.items.empty() || s.ended) s.wakeLocked();
    return false;
}

bool Job::wait(std::optional<std::chrono::milliseconds> patience) {
    State& s = *state_;
    const auto deadline =
        std::chrono::steady_clock::now() + patience.value_or(std::chrono::milliseconds(0));
    for (;;) {
        if (deliver()) return true;
        std::unique_lock lock(s.mutex);
        const auto ready = [&] { return !s.items.empty() || s.ended; };
        if (!patience) {
            s.changed.wait(lock, ready);
        } else if (std::chrono::steady_clock::now() >= deadline ||
                   !s.changed.wait_until(lock, deadline, ready)) {
            return false;
        }
    }
}

std::exception_ptr Job::failure() const {
    std::lock_guard lock(state_->mutex);
    return state_->failure;
}

}  // namespace transfer
