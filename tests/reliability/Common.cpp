/*
 * Starts programs as child processes and measures them, reduces tables to a row count and a hash,
 * builds table files, and runs a private Firebird server. A child's life is split in two: the
 * Running constructor sets up its output files and environment and forks, then wait() reaps it
 * once and gathers its status and texts, with the destructor killing whatever was never waited
 * for. OwnServer builds on this, using run() to create its security database before start() may
 * launch the server. The database helpers each open and commit a transaction of their own on the
 * caller's connection.
 */
#include "tests/reliability/Common.h"

#include "tests/support/TableFileBuilder.h"

#include "db/Fields.h"
#include "tablefile/Format.h"
#include "tablefile/TableFile.h"

#include <gtest/gtest.h>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves this declaration to the program; Running copies the inherited variables from it.
extern char** environ;

namespace reliability {

namespace fs = std::filesystem;

// Just the exact text "1" turns the long run on; unset, empty or "true" all leave it off.
bool longRun() {
    const char* v = std::getenv("TARVOLO_LONG");
    return v && std::string_view(v) == "1";
}

// For example, trials(3, 10) is 10 in a long run and 3 otherwise.
int trials(int normal, int full) {
    return longRun() ? full : normal;
}

std::string describe(const TableState& s) {
    std::ostringstream o;
    o << s.rows << " rows, hash " << std::hex << s.hash;
    return o.str();
}

namespace {

constexpr std::uint64_t kFnvOffset = 1469598103934665603ull, kFnvPrime = 1099511628211ull;

// Each byte is folded in and then multiplied, so the order of the bytes counts; the product wraps
// at 64 bits. Reading them as unsigned char keeps bytes above 0x7F from being sign-extended.
void mix(std::uint64_t& h, std::string_view bytes) {
    for (unsigned char c : bytes) {
        h ^= c;
        h *= kFnvPrime;
    }
}

}  // namespace

// The hash depends on the order of the rows, so orderBy must settle it completely: with ties, the
// same table could give two hashes. It goes into the SQL as it stands, while the table name is
// quoted.
TableState stateOf(db::Connection& conn, std::string_view table, std::string_view orderBy) {
    db::Transaction tra = conn.startRead();
    db::Cursor cur(
        tra, "select * from " + db::quoteIdentifier(table) + " order by " + std::string(orderBy));
    TableState s;
    s.hash = kFnvOffset;
    std::string text, blob;
    const values::RegionalFormats rf = values::RegionalFormats::brazilian();
    while (cur.fetch()) {
        ++s.rows;
        for (const db::Field& f : cur.fields()) {
            if (db::isNull(f, cur.row())) {
                // NULL gets a mark no value can produce, since a value starts with the digits of
                // its length: an empty text is mixed in as "0:".
                mix(s.hash, "\x01N");
                continue;
            }
            text.clear();
            // A blob is hashed by the content read through the cursor, other fields by their text
            // in fixed Brazilian formats, so the machine's locale cannot change the hash.
            if (f.isBlob()) {
                cur.readBlob(f, blob);
                text = blob;
            } else {
                db::appendText(text, f, cur.row(), rf);
            }
            // The length first, so no two different rows can hash alike by shifting bytes.
            mix(s.hash, std::to_string(text.size()) + ":");
            mix(s.hash, text);
        }
        mix(s.hash, "\x02");
    }
    cur.close();
    tra.commit();
    return s;
}

// The sequence DELETES must exist before the trigger is created. The trigger's name is fixed, so
// one table per database can be counted this way.
std::string deleteCounterTrigger(std::string_view table) {
    return "create trigger COUNT_DELETES for " + db::quoteIdentifier(table) +
           " after delete as declare n bigint; begin n = gen_id(DELETES, 1); end";
}

std::int64_t deletesCounted(db::Connection& conn) {
    db::Transaction tra = conn.startRead();
    // A step of 0 reads the sequence without advancing it, so asking for the count does not change
    // it.
    db::Cursor cur(tra, "select gen_id(DELETES, 0) from rdb$database");
    if (!cur.fetch()) throw std::runtime_error("no sequence DELETES");
    std::int64_t v;
    // Copied bytewise, because the field's offset in the row buffer need not suit the alignment of
    // a 64-bit integer.
    std::memcpy(&v, cur.row() + cur.fields().at(0).offset, sizeof v);
    cur.close();
    tra.commit();
    return v;
}

// The loop runs inside the engine as one statement, so 150000 rows do not cost 150000 calls. The
// counter is a 32-bit integer, so n must stay below its maximum; n = 0 inserts nothing.
void fillTable(db::Connection& conn, std::string_view table, std::uint64_t n,
               std::string_view valuesExpr) {
    db::Transaction tra = conn.startWrite();
    tra.execute("execute block as declare i integer = 1; begin while (i <= " + std::to_string(n) +
                ") do begin insert into " + db::quoteIdentifier(table) + " values (" +
                std::string(valuesExpr) + "); i = i + 1; end end");
    tra.commit();
}

std::string tableFile(const std::vector<std::string>& header, std::uint64_t rows,
                      const std::function<void(std::uint64_t row, Row& values)>& rowAt) {
    std::string out = testsupport::headLines(tablefile::delimitarcampos(header));
    Row values;
    for (std::uint64_t r = 1; r <= rows; ++r) {
        // Reset for each row, so a value rowAt leaves unset becomes an empty field and not the
        // previous row's value.
        values.assign(header.size(), std::nullopt);
        rowAt(r, values);
        for (const auto& v : values) {
            if (v) out.append(*v);
            // The delimiter also follows the last field, so a row of two values has two delimiters
            // before its line end.
            out.append(tablefile::kDelimiter);
        }
        out.append(tablefile::kLineEnd);
    }
    return out;
}

std::string toolPath() {
    return TARVOLO_TOOL;
}
std::string helperPath(std::string_view name) {
    return std::string(TARVOLO_HELPERS) + "/" + std::string(name);
}

namespace {

// A file that cannot be opened reads as an empty string.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

// Output goes to files and not pipes, so a child that writes much cannot block while nobody reads,
// and errSoFar() can look while it runs. Strings and pointer lists are built before the fork,
// leaving little but system calls for the child.
Running::Running(const RunOptions& o) : killAfter_(o.killAfter) {
    char outName[] = "/tmp/tarvolo-run-XXXXXX";
    char errName[] = "/tmp/tarvolo-run-XXXXXX";
    int outFd = ::mkstemp(outName), errFd = ::mkstemp(errName);
    if (outFd < 0 || errFd < 0) throw std::runtime_error("mkstemp failed");
    outName_ = outName;
    errName_ = errName;

    std::vector<std::string> extra = o.env;
    if (o.killAfter) {
        // A process killed at a random moment may die holding a mutex in the engine's shared
        // files (the user mapping, lock tables); in a folder of its own they stall nobody else.
        char lockName[] = "/tmp/tarvolo-lock-XXXXXX";
        // mkdtemp opens the folder to its owner alone; the mode is widened next because the child
        // may run as another user (uid).
        if (!::mkdtemp(lockName)) throw std::runtime_error("mkdtemp failed");
        lockDir_ = lockName;
        ::chmod(lockDir_.c_str(), 0777);
        extra.push_back("FIREBIRD_LOCK=" + lockDir_);
    }

    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string_view kv(*e);
        bool replaced = false;
        // Names are compared with their '=', so an added "LC_ALL=pt_BR.UTF-8" replaces "LC_ALL=C"
        // but leaves a longer name that begins the same way.
        for (const std::string& add : extra)
            if (kv.substr(0, kv.find('=') + 1) ==
                std::string_view(add).substr(0, add.find('=') + 1))
                replaced = true;
        // This drops inherited variables only; a name that is also in o.env is still set from
        // there.
        for (const std::string& name : o.unset)
            if (kv.substr(0, kv.find('=')) == name) replaced = true;
        if (!replaced) env.emplace_back(kv);
    }
    env.insert(env.end(), extra.begin(), extra.end());
    // These pointers refer to the strings in o.args and env, which must not change before execve.
    // Both lists end in a null pointer, as execve demands.
    std::vector<char*> argv, envp;
    for (const std::string& a : o.args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    // Taken before the fork, so killAfter and the reported seconds include starting the program.
    start_ = std::chrono::steady_clock::now();
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        ::dup2(outFd, 1);
        ::dup2(errFd, 2);
        // Opened before the change of folder and user, so a relative input path counts from the
        // test's own folder and is read with the test's rights.
        int in = ::open(o.input ? o.input->c_str() : "/dev/null", O_RDONLY);
        ::dup2(in, 0);
        // Exit codes tell a failed setup apart: 125 for the folder, 126 for the user or group, 127
        // when the program could not be started.
        if (o.folder && ::chdir(o.folder->c_str()) != 0) ::_exit(125);
        // Group first: once the user id is given up, the process may no longer change its groups.
        if (o.gid && ::setgid(*o.gid) != 0) ::_exit(126);
        if (o.uid) {
            if (::setgroups(0, nullptr) != 0 || ::setuid(*o.uid) != 0) ::_exit(126);
        }
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(outFd);
    ::close(errFd);
}

// pid_ is still positive only when wait() was not called. The child is reaped before its files and
// lock folder are removed, so it is no longer using them.
Running::~Running() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        int status;
        ::waitpid(pid_, &status, 0);
    }
    if (!outName_.empty()) ::unlink(outName_.c_str());
    if (!errName_.empty()) ::unlink(errName_.c_str());
    if (!lockDir_.empty()) {
        // The error code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        fs::remove_all(lockDir_, ec);
    }
}

// Call it once per child: it leaves pid_ at -1, and wait4 on -1 would take any child of the test.
RunResult Running::wait() {
    RunResult r;
    r.pid = pid_;
    int status = 0;
    rusage usage{};
    if (killAfter_) {
        // Counted from the start and not from this call, so children started together and waited
        // for in turn share nearly the same deadline.
        const auto deadline = start_ + *killAfter_;
        // Poll, so a child that ends before the moment is not mistaken for one we killed.
        for (;;) {
            pid_t w = ::wait4(pid_, &status, WNOHANG, &usage);
            if (w == pid_) break;
            if (std::chrono::steady_clock::now() >= deadline) {
                ::kill(pid_, SIGKILL);
                ::wait4(pid_, &status, 0, &usage);
                // The child may have exited between the last poll and the signal; the status
                // decides, so such a run is not reported as killed.
                r.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
                break;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    } else {
        while (::wait4(pid_, &status, 0, &usage) < 0 && errno == EINTR) {
        }
    }
    // The system may give the number to another process now, so the destructor must not signal it.
    pid_ = -1;
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    if (WIFEXITED(status)) r.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
    r.maxRssKb = usage.ru_maxrss;
    r.out = slurp(outName_);
    r.err = slurp(errName_);
    return r;
}

std::string Running::errSoFar() const {
    return slurp(errName_);
}

RunResult run(const RunOptions& o) {
    Running child(o);
    return child.wait();
}

void record(std::string_view part, const std::vector<std::string>& fields) {
    const char* dir = std::getenv("TARVOLO_RELIABILITY_OUT");
    if (!dir || !*dir) return;
    std::error_code ec;
    fs::create_directories(dir, ec);
    std::string line;
    for (const std::string& f : fields) {
        if (!line.empty()) line += '\t';
        // Tabs and line breaks inside a field become spaces, so one record stays one line with its
        // columns in place.
        for (char c : f) line += (c == '\t' || c == '\n' || c == '\r') ? ' ' : c;
    }
    line += '\n';
    const std::string path = std::string(dir) + "/" + std::string(part) + ".tsv";
    // One write to a file opened for appending: lines of parallel tests never interleave.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0666);
    if (fd < 0) return;
    [[maybe_unused]] auto n = ::write(fd, line.data(), line.size());
    ::close(fd);
}

// ---- OwnServer

namespace {

bool listening(int port) {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(s);
    return ok;
}

const char* kFirebirdLib = "/usr/lib/x86_64-linux-gnu/firebird/3.0";

void writeText(const fs::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) throw std::runtime_error("cannot write " + p.string());
}

}  // namespace

// Binds each port in turn and releases it at once, so nothing holds it for the caller. The search
// covers 1000 ports, so from may be at most 64536 to stay within 16 bits.
int freePort(int from) {
    for (int p = from; p < from + 1000; ++p) {
        int s = ::socket(AF_INET, SOCK_STREAM, 0);
        // With this option, old connections still in TIME_WAIT do not make a port look taken.
        int one = 1;
        ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(p));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bool ok = ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        ::close(s);
        if (ok) return p;
    }
    throw std::runtime_error("no free port");
}

// The root must be fresh, since creating a link that exists throws. The password stands between
// single quotes in the SQL, so it must contain none.
OwnServer::OwnServer(fs::path root, int port, std::string password)
    : root_(std::move(root)), port_(port), password_(std::move(password)) {
    fs::create_directories(root_ / "lock");
    fs::create_directories(root_ / "tmp");
    for (const char* link : {"plugins", "intl", "firebird.msg", "lib", "UDF"})
        fs::create_symlink(fs::path(kFirebirdLib) / link, root_ / link);
    fs::copy_file(fs::path(kFirebirdLib) / "plugins.conf", root_ / "plugins.conf");
    writeText(root_ / "databases.conf", "");
    writeText(root_ / "firebird.conf", "RemoteServicePort = " + std::to_string(port_) +
                                           "\nRemoteBindAddress = 127.0.0.1\nSecurityDatabase = " +
                                           (root_ / "security3.fdb").string() +
                                           "\nServerMode = Super\n");
    // The security database and its SYSDBA, made by the embedded engine under our root.
    const std::string sql = "create database '" + (root_ / "security3.fdb").string() +
                            "';\ncreate user SYSDBA password '" + password_ + "';\ncommit;\n";
    writeText(root_ / "init.sql", sql);
    RunResult r = run(
        {.args = {"/usr/bin/isql-fb", "-q", "-user", "SYSDBA", "-i", (root_ / "init.sql").string()},
         .env = {"FIREBIRD=" + root_.string(), "FIREBIRD_LOCK=" + (root_ / "lock").string(),
                 "FIREBIRD_TMP=" + (root_ / "tmp").string()}});
    // Removed before the result is checked, so the password's script does not stay behind after a
    // failed run either.
    fs::remove(root_ / "init.sql");
    if (r.exitCode != 0)
        throw std::runtime_error("cannot prepare the server's security database: " + r.err);
}

OwnServer::~OwnServer() {
    if (pid_ > 0) kill();
}

// Call it on a server that is not running, at first or after kill(), since it overwrites pid_.
void OwnServer::start() {
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        const std::string log = (root_ / "server.out").string();
        // Appended, so output from before a kill and restart is kept.
        int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        ::dup2(fd, 1);
        ::dup2(fd, 2);
        ::setenv("FIREBIRD", root_.c_str(), 1);
        ::setenv("FIREBIRD_LOCK", (root_ / "lock").c_str(), 1);
        ::setenv("FIREBIRD_TMP", (root_ / "tmp").c_str(), 1);
        ::execl("/usr/sbin/firebird", "firebird", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Waiting for the port is waiting for readiness, not a timed assertion.
    for (int i = 0; i < 600 && !listening(port_); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Reached after at most about 30 seconds of waiting (600 times 50 ms). pid_ stays set on the
    // throw, so the destructor still ends the process.
    if (!listening(port_)) throw std::runtime_error("the test's own server did not start");
}

// Waiting for the process matters for a restart: its port and files are released by the time
// start() runs again.
void OwnServer::kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
}

std::string OwnServer::location(const fs::path& database) const {
    return "127.0.0.1/" + std::to_string(port_) + ":" + database.string();
}

}  // namespace reliability
