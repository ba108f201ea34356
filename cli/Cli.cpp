#include "cli/Cli.h"

#include "app/Uconect.h"
#include "cli/Interruption.h"
#include "db/Error.h"
#include "platform/Platform.h"
#include "text/messages.h"
#include "transfer/Errors.h"
#include "transfer/Export.h"
#include "transfer/Import.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ostream>

namespace cli {

namespace {

int tables(app::Session& s, std::ostream& out) {
    for (const std::string& name : s.connection.tableNames()) out << name << '\n';
    return 0;
}

// A progress line on stderr when it is a terminal: rows and rows per second, cleared at the end.
class ProgressLine {
public:
    explicit ProgressLine(std::ostream& err) : err_(err), shown_(platform::isTerminal(stderr)) {}
    ~ProgressLine() { clear(); }

    transfer::Progress callback() {
        return [this](transfer::Stage stage, std::uint64_t rows) {
            // A wait on another user is said once, on a terminal or not: it may be long.
            if (stage == transfer::Stage::Waiting && !waitSaid_) {
                waitSaid_ = true;
                clear();
                err_ << msg::kWaiting << '\n' << std::flush;
            }
            if (!shown_) return true;
            auto now = std::chrono::steady_clock::now();
            if (now - last_ < std::chrono::milliseconds(200)) return true;
            last_ = now;
            double seconds = std::chrono::duration<double>(now - start_).count();
            err_ << '\r'
                 << msg::fill(msg::kProgressLine, {std::to_string(rows), std::to_string(std::llround(seconds > 0 ? rows / seconds : 0.0))})
                 << "   " << std::flush;
            dirty_ = true;
            return true;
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
    transfer::ExportResult r = transfer::exportTable(s.connection, table, s.folder, s.formats,
                                                     nullptr, interruption.progress(progress.callback()));
    progress.clear();
    out << r.notice << '\n';
    return 0;
}

int importCommand(app::Session& s, Interruption& interruption, const std::string& file, transfer::ImportMode mode,
                  std::ostream& out, std::ostream& err) {
    ProgressLine progress(err);
    transfer::ImportResult r = transfer::importTable(s.connection, platform::pathFromUtf8(file), s.formats,
                                                     interruption.progress(progress.callback()), mode, {},
                                                     transfer::ImportOptions{s.lockWaitSeconds});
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
    app::Tconect connection;
    if (!connection.connected()) {
        err << connection.failureTitle() << '\n' << msg::fill(msg::kReason, {connection.failure()}) << '\n';
        return 1;
    }
    app::Session& session = connection.session();
    interruption.watch(&session.connection);
    try {
        int rc = 1;
        if (command == "tables") rc = tables(session, out);
        else if (command == "export") rc = exportCommand(session, interruption, args[1], out, err);
        else if (command == "import")
            rc = importCommand(session, interruption, args[1], transfer::ImportMode::Load, out, err);
        else rc = importCommand(session, interruption, args[1], transfer::ImportMode::Check, out, err);
        interruption.watch(nullptr);
        return rc;
    } catch (const std::exception& e) {
        interruption.watch(nullptr);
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
