#include "cli/Cli.h"

#include "app/Uconect.h"
#include "cli/Interruption.h"
#include "db/Error.h"
#include "platform/Platform.h"
#include "text/messages.h"
#include "transfer/Errors.h"
#include "transfer/Export.h"
#include "transfer/Import.h"
#include "transfer/Operations.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <ostream>
#include <string_view>

namespace cli {

namespace {

// Runs `work` as a job of its own and waits for it here, the reports going to `report`; a
// signal stops it. Rethrows the job's failure.
void runJob(Interruption& interruption, app::Session& s, transfer::Stage first, std::string_view cancelText,
            transfer::Job::Work work, std::function<void(transfer::Stage, std::uint64_t)> report = {}) {
    transfer::Job::Hooks hooks;
    hooks.report = std::move(report);
    transfer::Job job(transfer::cancelOf(s.connection), std::move(hooks));
    job.start(first, std::move(work), std::string(cancelText));
    interruption.watch(&job);
    struct Unwatch {
        Interruption& interruption;
        ~Unwatch() { interruption.watch(nullptr); }
    } unwatch{interruption};
    job.wait();
    if (const std::exception_ptr failure = job.failure()) std::rethrow_exception(failure);
}

int tables(app::Session& s, Interruption& interruption, std::ostream& out) {
    std::vector<std::string> names;
    // A read, stopped as an export is.
    runJob(interruption, s, transfer::Stage::Exporting, msg::kInterrupted,
           [&](transfer::JobContext&) { names = s.connection.tableNames(); });
    for (const std::string& name : names) out << name << '\n';
    return 0;
}

// A progress line on stderr when it is a terminal: rows and rows per second, cleared at the end.
class ProgressLine {
public:
    explicit ProgressLine(std::ostream& err) : err_(err), shown_(platform::isTerminal(stderr)) {}
    ~ProgressLine() { clear(); }

    std::function<void(transfer::Stage, std::uint64_t)> callback() {
        return [this](transfer::Stage stage, std::uint64_t rows) {
            // A wait on another user is said once, on a terminal or not: it may be long.
            if (stage == transfer::Stage::Waiting && !waitSaid_) {
                waitSaid_ = true;
                clear();
                err_ << msg::kWaiting << '\n' << std::flush;
            }
            if (!shown_) return;
            auto now = std::chrono::steady_clock::now();
            if (now - last_ < std::chrono::milliseconds(200)) return;
            last_ = now;
            double seconds = std::chrono::duration<double>(now - start_).count();
            err_ << '\r'
                 << msg::fill(msg::kProgressLine, {std::to_string(rows), std::to_string(std::llround(seconds > 0 ? rows / seconds : 0.0))})
                 << "   " << std::flush;
            dirty_ = true;
        };
    }
    void clear() {
        if (dirty_) err_ << "\r" << std::string(60, ' ') << "\r" << std::flush;
        dirty_ = false;
    }

private:
    std::ostream& err_;
    bool shown_;
    bool dirty_ = false;
    bool waitSaid_ = false;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point last_ = start_;
};

int exportCommand(app::Session& s, Interruption& interruption, const std::string& table, std::ostream& out,
                  std::ostream& err) {
    ProgressLine progress(err);
    transfer::ExportResult r;
    runJob(
        interruption, s, transfer::Stage::Exporting, msg::kCancelledExport,
        [&](transfer::JobContext& job) {
            r = transfer::exportTable(s.connection, table, s.folder, s.formats, nullptr, job.progress);
        },
        progress.callback());
    progress.clear();
    out << r.notice << '\n';
    return 0;
}

int importCommand(app::Session& s, Interruption& interruption, const std::string& file, transfer::ImportMode mode,
                  std::ostream& out, std::ostream& err) {
    ProgressLine progress(err);
    transfer::ImportResult r;
    runJob(
        interruption, s, transfer::Stage::Checking, msg::kCancelledImport,
        [&](transfer::JobContext& job) {
            r = transfer::importTable(s.connection, platform::pathFromUtf8(file), s.formats, job.progress, mode, {},
                                      transfer::ImportOptions{s.lockWaitSeconds});
        },
        progress.callback());
    progress.clear();
    out << r.notice << '\n';
    return 0;
}

// The failure's message, and the database's own text behind it on a line of its own.
std::string failureText(const std::exception& e) {
    const transfer::Shown s = transfer::shown(e);
    return s.message + '\n' + (s.detail.empty() ? std::string() : msg::fill(msg::kDetail, {s.detail}) + '\n');
}

}  // namespace

std::string_view version() { return TARVOLO_VERSION; }

std::string usage() { return std::string(msg::kUsage); }

int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    if (args.empty()) {
        err << usage();
        return 2;
    }
    const std::string& command = args[0];
    if (command == "--help" || command == "-h" || command == "help") {
        out << usage();
        return 0;
    }
    if (command == "--version") {
        out << "tarvolo " << version() << '\n';
        return 0;
    }
    const bool known = command == "tables" || command == "export" || command == "import" || command == "check";
    const std::size_t wanted = command == "tables" ? 1 : 2;
    if (!known || args.size() != wanted) {
        err << msg::fill(known ? msg::kWrongArgumentCount : msg::kUnknownCommand, {command}) << "\n\n" << usage();
        return 2;
    }

    Interruption interruption;  // before the connection starts the client's threads
    const std::unique_ptr<app::Tconect> connection = app::openSession();
    if (!connection->connected()) {
        err << connection->failureTitle() << '\n' << msg::fill(msg::kReason, {connection->failure()}) << '\n';
        return 1;
    }
    app::Session& session = connection->session();
    try {
        if (command == "tables") return tables(session, interruption, out);
        if (command == "export") return exportCommand(session, interruption, args[1], out, err);
        if (command == "import")
            return importCommand(session, interruption, args[1], transfer::ImportMode::Load, out, err);
        return importCommand(session, interruption, args[1], transfer::ImportMode::Check, out, err);
    } catch (const std::exception& e) {
        // Interrupted, the operation ended as a cancel does, whatever the error it met on the way.
        if (interruption.requested())
            err << (command == "export"   ? msg::kInterruptedExport
                    : command == "tables" ? msg::kInterrupted
                                          : msg::kInterruptedImport)
                << '\n';
        else
            err << failureText(e);
        return 1;
    }
}

}  // namespace cli
