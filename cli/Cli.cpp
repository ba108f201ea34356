#include "cli/Cli.h"

#include "app/FirstRun.h"
#include "app/HostFormats.h"
#include "app/Settings.h"
#include "app/Uconect.h"
#include "cli/Interruption.h"
#include "db/Error.h"
#include "platform/Platform.h"
#include "text/messages.h"
#include "transfer/Errors.h"
#include "transfer/Export.h"
#include "transfer/Import.h"
#include "transfer/Operations.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <random>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <thread>

namespace cli {

namespace {

namespace fs = std::filesystem;

// ---- The command line as given

struct CommandSpec {
    std::string_view name;
    std::string_view usage;
    bool takesOutput = false;  // -o
    bool takesTable = false;   // -t
    bool takesDemo = false;    // --demo
    bool takesQuiet = false;   // -q
    // parse() throws when this is set and no operand came, so code after it may dereference
    // Request::operand, except for an export with --todas.
    bool operand = false;      // one operand at least, required
    bool several = false;      // or more: a set of tables
};

// The flags stand in the order of the fields: output, table, demo, quiet, operand, several. A row
// that stops early leaves several false, as init and tables do. The export row, true false false
// true true true, takes -o, -q and one table or more. --todas has no flag: parse() ties it to the
// name export.
constexpr CommandSpec kCommands[] = {
    {"init", msg::kUsageInit, false, false, true, false, false},
    {"tables", msg::kUsageTables, false, false, false, false, false},
    {"export", msg::kUsageExport, true, false, false, true, true, true},
    {"import", msg::kUsageImport, false, true, false, true, true, true},
    {"check", msg::kUsageCheck, false, true, false, true, true, true},
};

// A command's help in this system's words.
std::string commandUsage(const CommandSpec& c) {
    return msg::fill(c.usage, {platform::systemWords().pipeExample});
}

// The pointer leads into the constant table, so it holds for the whole run and a Request can keep
// it. Null means there is no such command.
const CommandSpec* commandNamed(std::string_view name) {
    for (const CommandSpec& c : kCommands)
        if (c.name == name) return &c;
    return nullptr;
}

struct Request {
    const CommandSpec* command = nullptr;
    bool help = false, quiet = false, demo = false, all = false;
    bool mayEmpty = false;  // --esvaziar
    std::optional<std::string> output, table, region;
    // Same text as the first of operands, kept apart for the commands that work on one table or
    // file. Both are empty for init, tables and export --todas.
    std::optional<std::string> operand;  // the first
    std::vector<std::string> operands;
};

// Said in one line before the command's usage; exit code 2.
class UsageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Standard output, or a device or FIFO written through, whose reader went away before the
// end (a closed pipe); exit code kOutputClosed.
class OutputClosed : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The words after the command: options (before or after the operand, "--" ends them, "-" is an
// operand) and the one operand.
Request parse(const CommandSpec& command, const std::vector<std::string>& words) {
    Request r;
    r.command = &command;
    bool options = true;
    auto valueOf = [&](auto& at, std::string_view option, std::string_view attached,
                       std::string_view what) {
        if (!attached.empty()) return std::string(attached);
        if (++at == words.end())
            throw UsageError(msg::fill(msg::kOptionNeedsValue, {option, what}));
        return *at;
    };
    auto once = [](std::optional<std::string>& slot, std::string_view option, std::string value) {
        if (slot) throw UsageError(msg::fill(msg::kOptionTwice, {option}));
        slot = std::move(value);
    };
    for (auto at = words.begin(); at != words.end(); ++at) {
        const std::string_view word = *at;
        if (options && word == "--") {
            options = false;
            continue;
        }
        if (options && word.size() > 1 && word.front() == '-') {
            // "--saida=F", "-oF" and "-o F" alike.
            const bool isLong = word.starts_with("--");
            const std::size_t eq = isLong ? word.find('=') : std::string_view::npos;
            const std::string_view name = isLong ? word.substr(0, eq) : word.substr(0, 2);
            const std::string_view attached =
                isLong ? (eq == std::string_view::npos ? "" : word.substr(eq + 1)) : word.substr(2);
            if (name == "-h" || name == "--help") {
                r.help = true;
            } else if ((name == "-q" || name == "--quieto") && command.takesQuiet &&
                       attached.empty()) {
                r.quiet = true;
            } else if (name == "--demo" && command.takesDemo && eq == std::string_view::npos) {
                r.demo = true;
            } else if (name == "--todas" && command.name == "export" &&
                       eq == std::string_view::npos) {
                r.all = true;
            } else if (name == "--esvaziar" && command.takesTable && eq == std::string_view::npos) {
                r.mayEmpty = true;
            } else if (name == "--regiao" && command.name == "init") {
                once(r.region, name, valueOf(at, name, attached, msg::kOptionValueRegion));
            } else if ((name == "-o" || name == "--saida") && command.takesOutput) {
                once(r.output, name, valueOf(at, name, attached, msg::kOptionValueFile));
            } else if ((name == "-t" || name == "--tabela") && command.takesTable) {
                once(r.table, name, valueOf(at, name, attached, msg::kOptionValueTable));
            } else {
                throw UsageError(msg::fill(msg::kUnknownOption, {command.name, word}));
            }
            continue;
        }
        if ((r.operand && !command.several) || !command.operand)
            throw UsageError(msg::fill(msg::kExtraArgument, {command.name, word}));
        if (!r.operand) r.operand = std::string(word);
        r.operands.emplace_back(word);
    }
    if (r.help) return r;
    if (r.all && r.operand) throw UsageError(std::string(msg::kAllAndNames));
    if (command.operand && !r.operand && !r.all)
        throw UsageError(command.name == "export" ? std::string(msg::kMissingTable)
                                                  : msg::fill(msg::kMissingFile, {command.name}));
    // Options of one file or one table.
    if (r.operands.size() > 1 || r.all) {
        if (r.output) throw UsageError(msg::fill(msg::kOneTableOnly, {"-o"}));
        if (r.table) throw UsageError(msg::fill(msg::kOneFileOnly, {"-t"}));
    }
    return r;
}

// ---- Exit codes

constexpr int kDone = 0, kFailed = 1, kUsage = 2, kNoConnection = 3, kRefused = 4, kEmpty = 5,
              kWouldEmpty = 6, kInterrupted = 130;
// The reader of standard output or of a FIFO went away before the end: what a shell shows for a
// program SIGPIPE ended (128 + 13), now after the program cleaned up.
constexpr int kOutputClosed = 141;

// A check whose load would empty tables that have rows, which import refuses without
// --esvaziar: said, with a code of its own, so `check F && import F` stops there.
int checkedEmptying(const std::vector<transfer::ImportResult>& tables, const Request& r,
                    std::ostream& err) {
    if (r.mayEmpty) return kDone;
    int code = kDone;
    for (const transfer::ImportResult& t : tables)
        if (t.wouldEmpty()) {
            err << msg::fill(msg::kCheckWouldEmpty, {t.table, app::groupedNumber(t.removed)})
                << '\n';
            code = kWouldEmpty;
        }
    return code;
}

// Refused data: the file, a value or a row that cannot go in (or out), and will not until the
// data changes; nothing was changed. A lost connection or another user's lock met on a row is
// not the row's fault.
int codeOf(const std::exception& e) {
    if (dynamic_cast<const OutputClosed*>(&e)) return kOutputClosed;
    if (const auto* row = dynamic_cast<const transfer::RowRefused*>(&e))
        return row->reason == msg::kConnectionLost || row->reason == msg::kLockConflict ? kFailed
                                                                                        : kRefused;
    if (dynamic_cast<const transfer::FileRefused*>(&e) ||
        dynamic_cast<const transfer::BadValue*>(&e) ||
        dynamic_cast<const transfer::CannotCarry*>(&e))
        return kRefused;
    return kFailed;
}

// Everything written before the process ends without its destructors (an attach or a read of
// standard input that cannot be stopped).
[[noreturn]] void endNow(std::ostream& out, std::ostream& err, int code) {
    out.flush();
    err.flush();
    std::fflush(nullptr);
    // _Exit runs no destructors, so a caller that holds a private folder has to remove it first,
    // as the callers here do.
    std::_Exit(code);
}

// ---- Files

// A folder of this run's own in the system's temporary folder, removed with what it holds.
class PrivateFolder {
  public:
    PrivateFolder() {
        std::error_code ec;
        const fs::path base = fs::temp_directory_path(ec);
        std::random_device random;
        static constexpr char kHex[] = "0123456789abcdef";
        // Each try draws 16 hex digits, four random bits apiece, and the loop ends as soon as
        // path_ is set. A name already in use is passed over, and path_ is set only after
        // makePrivateFolder succeeded, so remove() cannot delete a folder that was there before.
        // Without a temporary folder the current one is used.
        for (int attempt = 0; attempt < 16 && path_.empty(); ++attempt) {
            std::string name = "tarvolo-";
            for (int i = 0; i < 16; ++i) name += kHex[random() & 15];
            const fs::path candidate = (ec ? fs::path(".") : base) / name;
            if (!fs::exists(candidate) && platform::makePrivateFolder(candidate)) path_ = candidate;
        }
        // Throwing here keeps the rule that a constructed object has a folder of its own, so
        // path() needs no check. EEXIST stands in when no call left an errno.
        if (path_.empty())
            throw transfer::FileError(
                msg::fill(msg::kWriteFailed, {platform::utf8FromPath(base),
                                              platform::errorText(errno ? errno : EEXIST)}),
                base);
    }
    ~PrivateFolder() { remove(); }
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;
    const fs::path& path() const { return path_; }
    // May be called early and again by the destructor: remove_all does not count a missing path as
    // an error, and ec takes any other failure. path_ keeps its value afterwards.
    void remove() noexcept {
        std::error_code ec;
        if (!path_.empty()) fs::remove_all(path_, ec);
    }

  private:
    fs::path path_;
};

// Standard input, copied whole into a private file before the import reads it (the import reads
// a file twice, and checks that it did not change in between).
class StandardInput {
  public:
    // Copies on a thread of its own, so a signal ends the wait for input that does not come.
    StandardInput(Interruption& interruption, std::string_view interrupted, std::ostream& out,
                  std::ostream& err)
        : file_(folder_.path() / platform::pathFromUtf8(msg::kStdinName)) {
        std::FILE* to = platform::createNew(file_);
        if (!to)
            throw transfer::FileError(
                msg::fill(msg::kWriteFailed, {platform::utf8FromPath(file_),
                                              platform::errorText(errno ? errno : EIO)}),
                file_);
        platform::setBinaryMode(stdin);
        // The thread uses these locals by reference, so it has to be joined before the constructor
        // goes on to return or throw. done is set last, after fclose, so once the loop below sees
        // it both error numbers are final.
        std::atomic<bool> done{false};
        int readError = 0, writeError = 0;
        std::thread copy([&] {
            char buffer[1 << 16];
            std::size_t n = 0;
            while ((n = std::fread(buffer, 1, sizeof buffer, stdin)) > 0)
                if (std::fwrite(buffer, 1, n, to) != n) {
                    writeError = errno ? errno : EIO;
                    break;
                }
            if (std::ferror(stdin)) readError = errno ? errno : EIO;
            // Bytes still in the buffer are written by fclose, so a full disk may show only here.
            // An earlier write error is kept, being the first cause.
            if (std::fclose(to) != 0 && writeError == 0) writeError = errno ? errno : EIO;
            done = true;
        });
        // The wait polls every 50 ms instead of joining at once, because a join would not return
        // while fread waits for input and a signal would go unanswered.
        while (!done) {
            if (interruption.requested()) {
                folder_.remove();
                err << interrupted << '\n';
                // The thread may still sit in fread, so it cannot be joined, and destroying a
                // joinable std::thread calls std::terminate. Ending the process is the way out,
                // and the folder is removed beforehand because its destructor will not run.
                endNow(out, err, kInterrupted);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        copy.join();
        if (readError)
            throw transfer::FileError(
                msg::fill(msg::kReadFailed, {msg::kStdinName, platform::errorText(readError)}),
                file_);
        if (writeError)
            throw transfer::FileError(
                msg::fill(msg::kWriteFailed,
                          {platform::utf8FromPath(file_), platform::errorText(writeError)}),
                file_);
    }
    const fs::path& file() const { return file_; }
    void remove() noexcept { folder_.remove(); }

  private:
    // Has to stay ahead of file_: members are built in the order of declaration, and file_ is made
    // from this folder's path. When the constructor throws, this member is already complete, so
    // its destructor removes the partial copy.
    PrivateFolder folder_;
    fs::path file_;
};

// The file an import or check names: as given, else, for a bare name, the ZEV folder's. Throws
// transfer::FileError saying where it looked.
fs::path inputFile(const std::string& given, const std::string& zevFolder) {
    const fs::path path = platform::pathFromUtf8(given);
    std::error_code ec;
    fs::file_status status = fs::status(path, ec);
    // Only a name without a separator is looked for twice. With the ZEV folder "/zev/", "A.TXT" is
    // tried in the current folder and then as "/zev/A.TXT", while "sub/A.TXT" is tried as given
    // and nowhere else. A file in the current folder wins.
    const bool bare = std::none_of(given.begin(), given.end(), platform::isSeparator);
    fs::path found = path;
    if (status.type() == fs::file_type::not_found && bare) {
        // Folder and name are joined as plain text, so zevFolder has to come with its closing
        // separator.
        const fs::path inZev = platform::pathFromUtf8(zevFolder + given);
        const fs::file_status there = fs::status(inZev, ec);
        if (there.type() == fs::file_type::not_found) {
            std::string here = platform::utf8FromPath(fs::current_path(ec));
            std::string zev = zevFolder;
            // Dropped for the message only. The size test keeps a lone "/" from becoming an empty
            // name.
            if (zev.size() > 1 && platform::isSeparator(zev.back())) zev.pop_back();
            throw transfer::FileError(msg::fill(msg::kFileNotFoundHere, {given, here, zev}), path);
        }
        found = inZev;
        // The status has to follow the path, so that the folder test below judges the file that
        // was found and not the one that was missing.
        status = there;
    }
    if (status.type() == fs::file_type::directory)
        throw transfer::FileError(
            msg::fill(msg::kReadFailed, {platform::utf8FromPath(found), msg::kIsAFolder}), found);
    // Reached by a path with a separator in it, since a missing bare name has either thrown above
    // or been replaced by the one in the ZEV folder.
    if (status.type() == fs::file_type::not_found)
        throw transfer::FileError(msg::fill(msg::kReadFailed, {platform::utf8FromPath(found),
                                                               platform::errorText(ENOENT)}),
                                  found);
    return found;
}

// Data lines of a table file, for the progress line's total: its line ends past the three
// header lines (a last line without one counts too).
std::optional<std::uint64_t> dataLinesOf(const fs::path& file) {
    platform::FileKind kind = platform::FileKind::Regular;
    std::FILE* f = platform::openForReading(file, kind);
    if (!f) return std::nullopt;
    std::uint64_t lines = 0;
    // Starts as a line end so that an empty file counts no line at the end.
    char last = '\n';
    char buffer[1 << 16];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) {
        lines += static_cast<std::uint64_t>(std::count(buffer, buffer + n, '\n'));
        last = buffer[n - 1];
    }
    std::fclose(f);
    if (last != '\n') ++lines;
    // Ten data lines under three header lines make 13 line ends and give 10. Without the last line
    // end there are 12, the step above makes it 13, and the result is again 10. Three lines or
    // fewer give 0, as the unsigned subtraction would otherwise wrap around.
    return lines > 3 ? lines - 3 : 0;
}

// ---- Running the work

// Runs `work` as a job of its own and waits for it here, the reports going to `report`; a
// signal stops it. Rethrows the job's failure.
void runJob(Interruption& interruption, app::Session& s, transfer::Stage first,
            std::string_view cancelText, transfer::Job::Work work,
            std::function<void(transfer::Stage, std::uint64_t)> report = {},
            std::function<void(const std::string&)> notice = {}) {
    transfer::Job::Hooks hooks;
    hooks.report = std::move(report);
    hooks.notice = std::move(notice);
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

// A progress line on stderr when it is a terminal (and not -q): what the stage counts, with the
// total and the share done once the total is known, the host's thousands separators; cleared at
// the end. A wait on other users is said on a line of its own, terminal or not: it may be long.
class ProgressLine {
  public:
    ProgressLine(std::ostream& err, bool quiet,
                 std::optional<std::uint64_t> fileRows = std::nullopt)
        : err_(err), shown_(!quiet && platform::isTerminal(stderr)), fileRows_(fileRows) {}
    ~ProgressLine() { clear(); }

    std::function<void(transfer::Stage, std::uint64_t)> callback() {
        return [this](transfer::Stage stage, std::uint64_t rows) { report(stage, rows); };
    }
    // A sentence of the work's, on a line of its own, terminal or not.
    std::function<void(const std::string&)> notice() {
        return [this](const std::string& text) {
            clear();
            err_ << text << '\n' << std::flush;
        };
    }
    void clear() {
        if (width_ > 0) err_ << '\r' << std::string(width_, ' ') << '\r' << std::flush;
        width_ = 0;
    }

  private:
    void report(transfer::Stage stage, std::uint64_t rows) {
        using transfer::Stage;
        // Said once for each ProgressLine, however often the stage is reported. The progress line
        // is cleared first so the message does not run on behind it. This stands ahead of the
        // shown_ test, so -q and a redirected stderr still get it.
        if (stage == Stage::Waiting && !waitSaid_) {
            waitSaid_ = true;
            clear();
            err_ << msg::kWaiting << '\n' << std::flush;
        }
        // A table compared by key writes only its difference: no total known for the writing.
        if (stage == Stage::Comparing) byKey_ = true;
        if (!shown_) return;
        const auto now = std::chrono::steady_clock::now();
        // Within one stage the line is redrawn at most every 200 ms. A new stage is drawn at once,
        // so a short one is not lost.
        if (stage == stage_ && now - last_ < std::chrono::milliseconds(200)) return;
        stage_ = stage;
        last_ = now;
        std::string text;
        const auto of = [&](std::string_view pattern, std::uint64_t total) {
            // The first test avoids dividing by zero and keeps the share at 100 when more rows
            // come than were counted. The division rounds down: 199 of 200 shows 99.
            const std::uint64_t percent = rows >= total ? 100 : rows * 100 / total;
            return msg::fill(pattern, {app::groupedNumber(rows), app::groupedNumber(total),
                                       std::to_string(percent)});
        };
        switch (stage) {
            case Stage::Exporting: {
                // The time runs from the construction of this object, so the rate is the average
                // since then, not the present speed: 5000 rows after 2 seconds give 2500.
                const double seconds = std::chrono::duration<double>(now - start_).count();
                // A rate of the first moments says nothing.
                text = seconds < 0.5
                           ? msg::fill(msg::kProgressExportingStart, {app::groupedNumber(rows)})
                           : msg::fill(msg::kProgressExporting,
                                       {app::groupedNumber(rows),
                                        app::groupedNumber(static_cast<std::uint64_t>(
                                            std::llround(rows / seconds)))});
                break;
            }
            case Stage::Checking:
                text = fileRows_ && *fileRows_ > 0
                           ? of(msg::kProgressCheckingOf, *fileRows_)
                           : msg::fill(msg::kProgressChecking, {app::groupedNumber(rows)});
                break;
            case Stage::Comparing:
                text = msg::fill(msg::kProgressComparing, {app::groupedNumber(rows)});
                break;
            case Stage::Deleting:
                text = msg::kDeleting;
                break;
            case Stage::Loading:
                // The file's row count is a fair total only when the rows are all inserted. Once a
                // Comparing report has set byKey_, the plain count is shown instead.
                text = fileRows_ && *fileRows_ > 0 && !byKey_
                           ? of(msg::kProgressLoadingOf, *fileRows_)
                           : msg::fill(msg::kProgressLoading, {app::groupedNumber(rows)});
                break;
            case Stage::Saving:
                text = msg::kProgressSaving;
                break;
            // Nothing is drawn for these two, and a line already on the screen stays as it is.
            case Stage::Waiting:
            case Stage::Reloading:
                return;
        }
        const std::size_t width = text.size();
        err_ << '\r' << text;
        if (width < width_) err_ << std::string(width_ - width, ' ');
        err_ << std::flush;
        // Keeps the widest text since the last clear(), not the present one. After 40 characters a
        // text of 30 gets ten blanks behind it, and clear() still wipes all 40.
        width_ = std::max(width, width_);
    }

    std::ostream& err_;
    bool shown_;
    std::optional<std::uint64_t> fileRows_;
    bool waitSaid_ = false, byKey_ = false;
    std::size_t width_ = 0;
    std::optional<transfer::Stage> stage_;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now(), last_ = start_;
};

int tables(app::Session& s, Interruption& interruption, std::ostream& out) {
    std::vector<std::string> names;
    // A read, stopped as an export is.
    runJob(interruption, s, transfer::Stage::Exporting, msg::kInterrupted,
           [&](transfer::JobContext&) { names = s.connection.tableNames(); });
    // Printed after the job has ended without failure, so an interrupted or failed read leaves no
    // partial list.
    for (const std::string& name : names) out << name << '\n';
    return kDone;
}

// Copies a finished export to standard output (`node` empty) or into the device or FIFO `node`
// names, on a thread of its own: opening a FIFO waits for its reader, and a reader that stops
// reading stops the copy, so a signal must still end the wait.
void deliver(const fs::path& file, const std::optional<fs::path>& node, const std::string& table,
             Interruption& interruption, PrivateFolder& scratch, std::ostream& out,
             std::ostream& err) {
    const std::string shown = node ? platform::utf8FromPath(*node) : std::string(msg::kStdoutName);
    out.flush();
    platform::FileKind kind = platform::FileKind::Regular;
    std::FILE* in = platform::openForReading(file, kind);
    if (!in)
        throw transfer::FileError(
            msg::fill(msg::kReadFailed,
                      {platform::utf8FromPath(file), platform::errorText(errno ? errno : EIO)}),
            file);
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    int error = 0;
    std::atomic<bool> sent{false};
    std::thread copy([&] {
        std::FILE* to = stdout;
        if (node) {
            to = platform::openThrough(*node);
        } else {
            platform::setBinaryMode(stdout);
        }
        int e = to ? 0 : (errno ? errno : EIO);
        char buffer[1 << 16];
        for (std::size_t n; e == 0 && (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;)
            if (sent = true; std::fwrite(buffer, 1, n, to) != n) e = errno ? errno : EIO;
        if (to && e == 0 && std::fflush(to) != 0) e = errno ? errno : EIO;
        if (to && node && std::fclose(to) != 0 && e == 0) e = errno ? errno : EIO;
        std::lock_guard lock(mutex);
        error = e;
        done = true;
        ended.notify_all();
    });
    {
        std::unique_lock lock(mutex);
        while (!ended.wait_for(lock, std::chrono::milliseconds(50), [&] { return done; })) {
            if (interruption.requested()) {
                scratch.remove();
                err << (sent ? msg::kInterruptedDelivery : msg::kInterruptedBeforeDelivery) << '\n';
                endNow(out, err, kInterrupted);
            }
        }
    }
    copy.join();
    std::fclose(in);
    if (error == EPIPE)
        throw OutputClosed(
            msg::fill(msg::kOutputClosed, {node ? shown : std::string(msg::kTheStdout), table}));
    if (error != 0)
        throw transfer::FileError(msg::fill(msg::kWriteFailed, {shown, platform::errorText(error)}),
                                  file);
}

// Several tables, or all, from one moment of the database.
int exportSetCommand(app::Session& s, Interruption& interruption, const Request& r,
                     std::ostream& out, std::ostream& err) {
    ProgressLine progress(err, r.quiet);
    transfer::SetExportResult result;
    runJob(
        interruption, s, transfer::Stage::Exporting, msg::kCancelledExport,
        [&](transfer::JobContext& job) {
            result =
                transfer::exportSet(s.connection, r.all ? std::vector<std::string>{} : r.operands,
                                    s.folder, s.formats, job.progress);
        },
        progress.callback());
    progress.clear();
    // An empty table's file is written too, with its header alone: every file is of the moment.
    for (const transfer::ExportResult& t : result.tables)
        out << (t.empty ? t.notice
                        : msg::fill(msg::kExportedCount,
                                    {t.notice, app::groupedNumber(t.rows), t.table}))
            << '\n';
    return kDone;
}

int exportCommand(app::Session& s, Interruption& interruption, const Request& r, std::ostream& out,
                  std::ostream& err) {
    if (r.all || r.operands.size() > 1) return exportSetCommand(s, interruption, r, out, err);
    const std::string& table = *r.operand;
    bool toStdout = r.output && *r.output == "-";
    std::optional<PrivateFolder> scratch;
    std::optional<fs::path> target, node;
    if (r.output && !toStdout) {
        target = platform::pathFromUtf8(*r.output);
        std::error_code ec;
        const fs::file_type type = fs::status(*target, ec).type();
        if (type == fs::file_type::directory)
            throw transfer::FileError(msg::fill(msg::kWriteFailed, {*r.output, msg::kIsAFolder}),
                                      *target);
        // A device or a FIFO (or a link to one) is written through, as standard output is: the
        // file whole first, so a failure sends nothing.
        if (type == fs::file_type::fifo || type == fs::file_type::character ||
            type == fs::file_type::block)
            node = *target;  // opened by its name, the system's own links (/dev/stdout) too
    }
    if (toStdout || node) {
        scratch.emplace();
        target = scratch->path() / "export.TXT";
    }
    ProgressLine progress(err, r.quiet);
    transfer::ExportResult result;
    runJob(
        interruption, s, transfer::Stage::Exporting, msg::kCancelledExport,
        [&](transfer::JobContext& job) {
            result = target ? transfer::exportTableTo(s.connection, table, *target, s.formats,
                                                      nullptr, job.progress)
                            : transfer::exportTable(s.connection, table, s.folder, s.formats,
                                                    nullptr, job.progress);
        },
        progress.callback());
    progress.clear();
    if (result.empty) {
        std::error_code ec;
        const std::string shown = platform::utf8FromPath(result.file);
        err << result.notice << ' '
            << (toStdout                      ? std::string(msg::kNothingWrittenStdout)
                : node                        ? msg::fill(msg::kNothingWrittenTo, {*r.output})
                : fs::exists(result.file, ec) ? msg::fill(msg::kNothingWrittenKept, {shown})
                                              : msg::fill(msg::kNothingWrittenNew, {shown}))
            << '\n';
        // Its reader gets an end, not a wait for a writer that never comes.
        if (node) {
            if (std::FILE* none = platform::createNew(*target)) std::fclose(none);
            deliver(*target, node, result.table, interruption, *scratch, out, err);
        }
        return kEmpty;
    }
    if (toStdout || node) {
        deliver(result.file, node, result.table, interruption, *scratch, out, err);
        if (toStdout) return kDone;
    }
    const std::string count = app::groupedNumber(result.rows);
    out << (target ? msg::fill(msg::kExportedTo, {result.table, count, *r.output})
                   : msg::fill(msg::kExportedCount, {result.notice, count, result.table}))
        << '\n';
    return kDone;
}

int importCommand(app::Session& s, Interruption& interruption, const Request& r,
                  const fs::path& file, std::ostream& out, std::ostream& err) {
    const bool check = r.command->name == "check";
    const transfer::ImportMode mode =
        check ? transfer::ImportMode::Check : transfer::ImportMode::Load;
    const bool shown = !r.quiet && platform::isTerminal(stderr);
    ProgressLine progress(err, r.quiet, shown ? dataLinesOf(file) : std::nullopt);
    transfer::ImportResult result;
    transfer::ImportOptions options{s.lockWaitSeconds};
    if (r.table) options.table = *r.table;
    options.mayEmpty = r.mayEmpty;
    runJob(
        interruption, s, transfer::Stage::Checking, msg::kCancelledImport,
        [&](transfer::JobContext& job) {
            options.before = [&job](const std::string& text) { job.notice(text); };
            result = transfer::importTable(s.connection, file, s.formats, job.progress, mode, {},
                                           options);
        },
        progress.callback(), progress.notice());
    progress.clear();
    // The system's own text, and on the command line what it did to which table.
    out << (check || result.summary.empty() ? result.notice : result.notice + ' ' + result.summary)
        << '\n';
    return check ? checkedEmptying({result}, r, err) : kDone;
}

// Several files, or a folder's, in one transaction.
int importSetCommand(app::Session& s, Interruption& interruption, const Request& r,
                     const std::vector<fs::path>& files, std::ostream& out, std::ostream& err) {
    const bool check = r.command->name == "check";
    ProgressLine progress(err, r.quiet);
    transfer::SetResult result;
    runJob(
        interruption, s, transfer::Stage::Checking, msg::kCancelledImport,
        [&](transfer::JobContext& job) {
            transfer::ImportOptions options{s.lockWaitSeconds, {}, r.mayEmpty};
            options.before = [&job](const std::string& text) { job.notice(text); };
            result = transfer::importSet(
                s.connection, files, s.formats, job.progress,
                check ? transfer::ImportMode::Check : transfer::ImportMode::Load, options);
        },
        progress.callback(), progress.notice());
    progress.clear();
    out << result.notice << '\n';
    return check ? checkedEmptying(result.tables, r, err) : kDone;
}

int initCommand(const Request& r, std::ostream& out, std::ostream& err) {
    try {
        const app::FirstRun done = app::prepareZevFolder(r.demo, r.region.value_or(""));
        out << done.report;
        for (const std::string& warning : done.warnings) err << warning << '\n';
        if (done.embedded)
            out << msg::fill(msg::kInitNext, {platform::systemWords().manual}) << '\n';
        return kDone;
    } catch (const app::FirstRunError& e) {
        err << e.what() << '\n';
        if (!e.detail().empty()) err << msg::fill(msg::kDetail, {e.detail()}) << '\n';
        return kFailed;
    }
}

// The failure's message, and the database's own text behind it on a line of its own.
std::string failureText(const std::exception& e) {
    const transfer::Shown s = transfer::shown(e);
    // The text ends with its own line end, with or without the detail line, so callers print it
    // without adding one.
    return s.message + '\n' +
           (s.detail.empty() ? std::string() : msg::fill(msg::kDetail, {s.detail}) + '\n');
}

// What a failed start says: what failed, why, the engine's text, and what to do about it.
void sayConnectionFailure(const app::Tconect& c, std::ostream& err) {
    err << c.failureTitle() << '\n' << msg::fill(msg::kReason, {c.failureReason()}) << '\n';
    if (!c.failureDetail().empty()) err << msg::fill(msg::kDetail, {c.failureDetail()}) << '\n';
    // tarvolo init is offered only where it can make the database.
    const auto kind = c.failureKind();
    std::string cannot;
    if (kind == app::Tconect::Failure::SettingsMissing ||
        kind == app::Tconect::Failure::DatabaseMissing)
        cannot = app::whyNoLocalDatabase(
            kind == app::Tconect::Failure::DatabaseMissing ? c.database() : std::string());
    if (!cannot.empty()) err << cannot << '\n';
    if (kind == app::Tconect::Failure::SettingsMissing)
        err << (cannot.empty() ? std::string(msg::kHintInit) + "\n" : std::string())
            << msg::fill(msg::kHintServer, {c.settingsFile(), platform::systemWords().manualAside})
            << '\n';
    if (kind == app::Tconect::Failure::DatabaseMissing) {
        if (!c.firstRunMends())
            err << msg::fill(msg::kHintFixLocation, {c.settingsFile()}) << '\n';
        else if (cannot.empty())
            err << msg::fill(msg::kHintInitDatabase, {c.database()}) << '\n';
    }
}

std::string_view interruptedText(std::string_view command) {
    if (command == "export") return msg::kInterruptedExport;
    // check runs through the same import code as import and shares its text. tables falls through
    // to the general one.
    if (command == "import" || command == "check") return msg::kInterruptedImport;
    return msg::kInterrupted;
}

}  // namespace

std::string_view version() {
    // The view outlives this call, so the macro has to expand to a string literal.
    return TARVOLO_VERSION;
}

std::string usage() {
    return msg::usage(platform::systemWords());
}

int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    if (args.empty()) {
        err << usage();
        return kUsage;
    }
    const std::string& word = args[0];
    if (word == "--help" || word == "-h" || word == "help") {
        if (word == "help" && args.size() > 1) {
            const CommandSpec* c = commandNamed(args[1]);
            if (!c || args.size() > 2) {
                err << (c ? msg::fill(msg::kExtraArgument, {"help", args[2]})
                          : msg::fill(msg::kUnknownCommand, {args[1]}))
                    << "\n\n"
                    << usage();
                return kUsage;
            }
            out << commandUsage(*c);
            return kDone;
        }
        out << usage();
        return kDone;
    }
    if (word == "--version" || word == "-V") {
        out << "tarvolo " << version() << '\n';
        return kDone;
    }
    const CommandSpec* command = commandNamed(word);
    if (!command) {
        err << (word.starts_with("-") ? msg::fill(msg::kUnknownOption, {"tarvolo", word})
                                      : msg::fill(msg::kUnknownCommand, {word}))
            << "\n\n"
            << usage();
        return kUsage;
    }
    Request request;
    try {
        request = parse(*command, {args.begin() + 1, args.end()});
    } catch (const UsageError& e) {
        err << e.what() << "\n\n" << commandUsage(*command);
        return kUsage;
    }
    if (request.help) {
        out << commandUsage(*command);
        return kDone;
    }
    if (command->name == "init") return initCommand(request, out, err);

    // What the command line alone can tell is told before anything is opened.
    const bool importing = command->name == "import" || command->name == "check";
    const bool fromStdin = importing && *request.operand == "-";
    if (fromStdin && !request.table) {
        err << msg::fill(msg::kStdinNeedsTable, {command->name}) << "\n\n"
            << commandUsage(*command);
        return kUsage;
    }
    // Several files, or a folder's table files: one set.
    std::vector<fs::path> files;
    if (importing && !fromStdin) {
        std::error_code ec;
        try {
            if (request.operands.size() == 1 &&
                fs::is_directory(platform::pathFromUtf8(*request.operand), ec)) {
                // A table named for a folder would stand for which of its files?
                if (request.table) {
                    err << msg::fill(msg::kOneFileNotFolder, {"-t"}) << "\n\n"
                        << commandUsage(*command);
                    return kUsage;
                }
                files = transfer::tableFilesOf(platform::pathFromUtf8(*request.operand));
            } else if (request.operands.size() > 1)
                for (const std::string& f : request.operands)
                    files.push_back(inputFile(f, app::zevFolder()));
        } catch (const std::exception& e) {
            err << e.what() << '\n';
            return kFailed;
        }
    }
    fs::path file;
    if (importing && !fromStdin && files.empty()) {
        try {
            file = inputFile(*request.operand, app::zevFolder());
        } catch (const std::exception& e) {
            err << e.what() << '\n';
            return kFailed;
        }
        if (!request.table && transfer::tableForFile(file).empty()) {
            err << msg::fill(msg::kNoTableInFileName, {platform::utf8FromPath(file.filename())})
                << "\n\n"
                << commandUsage(*command);
            return kUsage;
        }
    }

    Interruption interruption;  // before the connection starts the client's threads
    const std::string_view interrupted = interruptedText(command->name);
    std::optional<StandardInput> input;
    if (fromStdin) {
        try {
            input.emplace(interruption, interrupted, out, err);
            file = input->file();
        } catch (const std::exception& e) {
            err << failureText(e);
            return kFailed;
        }
    }

    app::AttachWatch watch;
    watch.waiting = [&](const app::AttachWaiting& what, const std::function<bool()>& ended) {
        err << msg::fill(what.host       ? msg::kEngineHostWaiting
                         : what.embedded ? msg::kDatabaseBusy
                                         : msg::kServerSlow,
                         {what.location})
            << ' ' << msg::kCtrlCCancels << '\n'
            << std::flush;
        while (!ended()) {
            if (interruption.requested()) {
                if (input) input->remove();
                err << interrupted << '\n';
                endNow(out, err, kInterrupted);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    };
    const std::unique_ptr<app::Tconect> connection = app::openSession(watch);
    if (!connection->connected()) {
        sayConnectionFailure(*connection, err);
        return kNoConnection;
    }
    app::Session& session = connection->session();
    // Which formats the files are read and written with, when the environment would say others.
    if (!session.formatsNote.empty() && command->name != "tables")
        err << session.formatsNote << '\n';
    try {
        if (command->name == "tables") return tables(session, interruption, out);
        if (command->name == "export")
            return exportCommand(session, interruption, request, out, err);
        if (!files.empty())
            return importSetCommand(session, interruption, request, files, out, err);
        return importCommand(session, interruption, request, file, out, err);
    } catch (const std::exception& e) {
        // Interrupted, the operation ended as a cancel does, whatever the error it met on the way.
        if (interruption.requested()) {
            err << interrupted << '\n';
            return kInterrupted;
        }
        err << failureText(e);
        if (dynamic_cast<const transfer::EmptiesTable*>(&e)) err << msg::kHintEmpty << '\n';
        return codeOf(e);
    }
}

}  // namespace cli
