#include "app/EngineHost.h"

#include "app/Engine.h"

#include "db/Error.h"
#include "platform/Platform.h"
#include "text/messages.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#ifndef _WIN32
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <vector>

extern char** environ;
#endif

namespace app {

#ifdef _WIN32

bool engineHostUsed() {
    return false;
}
std::string engineHostFolder() {
    return {};
}
db::Connection openThroughHost(const db::AttachOptions&, bool) {
    throw EngineHostError(std::string(msg::kEngineHostNone));
}

#else

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

struct Installation {
    fs::path root;    // the installed engine's root: plugins, intl, firebird.msg...
    fs::path server;  // its server program
    fs::path isql;    // its isql, which makes the host's security database
};

// Where the installed engine is, when its server program is there too.
std::optional<Installation> installation() {
    // FIREBIRD_LOCK of the user's asks for the engine in-process, in that folder; so does a
    // process that did not prepare the engine (prepareEngine()), as the tests' own.
    if (!ownLockFolder()) return std::nullopt;
    std::error_code ec;
    const std::string named = platform::environment("FIREBIRD");
    Installation i;
    if (!named.empty()) {
        // An installation of its own (/opt/firebird): its programs beside its plugins.
        i.root = named;
        i.server = i.root / "bin" / "firebird";
        i.isql = i.root / "bin" / "isql";
    } else {
        i.root = db::engineRoot();
        i.server = "/usr/sbin/firebird";
        i.isql = "/usr/bin/isql-fb";
    }
    if (i.root.empty() || !fs::is_directory(i.root / "plugins", ec) ||
        ::access(i.server.c_str(), X_OK) != 0 || ::access(i.isql.c_str(), X_OK) != 0)
        return std::nullopt;
    return i;
}

std::string readWhole(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Written whole or not at all, by a rename: a reader never sees half of it.
bool writeWhole(const fs::path& p, const std::string& text) {
    const fs::path fresh = p.string() + ".new-" + std::to_string(::getpid());
    const int fd =
        ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool ok = true;
    std::size_t done = 0;
    while (ok && done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) done += static_cast<std::size_t>(n);
    }
    ok = ::close(fd) == 0 && ok;
    if (ok) ok = ::rename(fresh.c_str(), p.c_str()) == 0;
    if (!ok) ::unlink(fresh.c_str());
    return ok;
}

bool linkInto(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    if (fs::read_symlink(to, ec) == from) return true;
    const fs::path fresh = to.string() + ".new-" + std::to_string(::getpid());
    fs::remove(fresh, ec);
    fs::create_symlink(from, fresh, ec);
    if (!ec) fs::rename(fresh, to, ec);
    return !ec;
}

// The engine refuses a character sets' library reached through a link (it compares the real path
// with the one it asked for): a copy, made again when the installed one changes.
bool copyInto(const fs::path& from, const fs::path& to) {
    std::error_code ec, sizeEc, timeEc;
    if (fs::is_regular_file(fs::symlink_status(to, ec)) &&
        fs::file_size(to, sizeEc) == fs::file_size(from, sizeEc) && !sizeEc &&
        fs::last_write_time(to, timeEc) == fs::last_write_time(from, timeEc) && !timeEc)
        return true;
    const fs::path fresh = to.string() + ".new-" + std::to_string(::getpid());
    fs::remove(fresh, ec);
    fs::copy_file(from, fresh, ec);
    if (!ec) fs::last_write_time(fresh, fs::last_write_time(from, ec), ec);
    if (!ec) fs::rename(fresh, to, ec);
    return !ec;
}

// The locks of the host's folder, each held with flock by whoever has it open.
//   start.lock  held while a process looks for the host or starts it, and while the host ends;
//   users.lock  held shared by every process that uses the host, for its whole life;
//   host.lock   held by the host (its keeper and its server) while it lives.
// The kernel lets go of a flock when the process ends, however it ends: nothing is left held.
int openLock(const fs::path& p) {
    return ::open(p.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
}

bool lockFd(int fd, int how) {
    int r;
    while ((r = ::flock(fd, how)) != 0 && errno == EINTR) {
    }
    return r == 0;
}

// True when someone holds the lock of `p` (the host lives).
bool heldByOther(const fs::path& p) {
    const int fd = openLock(p);
    if (fd < 0) return false;
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return !free;
}

struct HostState {
    int port = 0;
    pid_t server = 0;
};

std::optional<HostState> readState(const fs::path& p) {
    std::istringstream in(readWhole(p));
    HostState s;
    long server = 0;
    if (!(in >> s.port >> server) || s.port <= 0 || s.port > 65535 || server <= 0)
        return std::nullopt;
    s.server = static_cast<pid_t>(server);
    return s;
}

// True when process `pid` (of this account) has a socket listening on 127.0.0.1:`port`: the host's
// server, not another program that took the port.
bool listensOn(pid_t pid, int port) {
    std::istringstream tcp(readWhole("/proc/net/tcp"));
    std::string line;
    std::vector<std::string> inodes;
    char want[32];
    std::snprintf(want, sizeof want, "0100007F:%04X", static_cast<unsigned>(port));
    std::getline(tcp, line);
    while (std::getline(tcp, line)) {
        std::istringstream f(line);
        std::string slot, local, remote, state, queues, timer, retr, uid, timeout, inode;
        f >> slot >> local >> remote >> state >> queues >> timer >> retr >> uid >> timeout >> inode;
        if (local == want && state == "0A") inodes.push_back("socket:[" + inode + "]");
    }
    if (inodes.empty()) return false;
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    DIR* dir = ::opendir(fds.c_str());
    if (!dir) return false;
    bool found = false;
    while (const dirent* e = ::readdir(dir)) {
        char target[64];
        const std::string link = fds + "/" + e->d_name;
        const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
        if (n <= 0) continue;
        target[n] = '\0';
        for (const std::string& i : inodes)
            if (i == target) found = true;
    }
    ::closedir(dir);
    return found;
}

int freePort() {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return 0;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(s);
    return port;
}

std::string newPassword() {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string out;
    while (out.size() < 32) {
        unsigned char bytes[64];
        const ssize_t n = ::getrandom(bytes, sizeof bytes, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw EngineHostError(std::string(msg::kEngineHostNoRandom));
        for (ssize_t i = 0; i < n && out.size() < 32; ++i)
            if (bytes[i] < 248) out += kAlphabet[bytes[i] % 62];  // 248 = 4 * 62: no bias
    }
    return out;
}

std::string sqlString(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
    return out + "'";
}

// A program run to its end, `input` on its standard input, its output kept (for the detail).
int runTool(const std::vector<std::string>& args, const std::vector<std::string>& env,
            const std::string& input, std::string* output) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0) return -1;
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        return -1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, out[1], 2);
    std::vector<char*> argv, envp;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    if (spawned != 0) {
        ::close(in[1]);
        ::close(out[0]);
        return -1;
    }
    // The script is small: it fits the pipe, and the tool reads it before it says much.
    [[maybe_unused]] const ssize_t w = ::write(in[1], input.data(), input.size());
    ::close(in[1]);
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(out[0], buffer, sizeof buffer)) != 0) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        if (output) output->append(buffer, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// ---- The keeper: the host's first process, which runs its server and ends it

// Everything it needs, made before the fork: after it only calls the system allows in a child of
// a process with threads (no allocation, no locks of the C library).
struct Keeper {
    std::string root, hostLock, startLock, usersLock, state, stateNew, log, server;
    std::vector<std::string> envText;
    std::vector<char*> envp;
    char* argv[2] = {nullptr, nullptr};
    int port = 0;
    int idleSeconds = 60;
};

void putNumber(char*& at, long value) {
    char digits[24];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0);
    while (n > 0) *at++ = digits[--n];
}

long nowSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec;
}

void pause(long millis) {
    timespec t{millis / 1000, (millis % 1000) * 1000000L};
    while (::nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
}

// True once the server has ended (and is reaped).
bool ended(pid_t server) {
    int status;
    const pid_t r = ::waitpid(server, &status, WNOHANG);
    return r == server || (r < 0 && errno == ECHILD);
}

void stopServer(pid_t server) {
    ::kill(server, SIGTERM);
    for (int i = 0; i < 200; ++i) {  // 10 s for the server to close its databases
        if (ended(server)) return;
        pause(50);
    }
    ::kill(server, SIGKILL);
    int status;
    while (::waitpid(server, &status, 0) < 0 && errno == EINTR) {
    }
}

[[noreturn]] void keep(const Keeper& k) {
    // Nothing of the starting process: its files (a lock it holds would stay held), its signals.
    if (::syscall(SYS_close_range, 3u, ~0u, 0u) != 0)
        for (int fd = 3; fd < 4096; ++fd) ::close(fd);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int s = 1; s < NSIG; ++s)
        if (s != SIGKILL && s != SIGSTOP) ::signal(s, SIG_DFL);
    const int null = ::open("/dev/null", O_RDWR);
    const int log = ::open(k.log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW, 0600);
    ::dup2(null, 0);
    ::dup2(log >= 0 ? log : null, 1);
    ::dup2(log >= 0 ? log : null, 2);
    if (null > 2) ::close(null);
    if (log > 2) ::close(log);
    ::umask(077);
    ::prctl(PR_SET_NAME, "tarvolo-host");
    if (::chdir(k.root.c_str()) != 0) ::_exit(1);
    // Without O_CLOEXEC: the server holds it too, so the host is alive while either lives.
    const int host = ::open(k.hostLock.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW, 0600);
    if (host < 0 || ::flock(host, LOCK_EX | LOCK_NB) != 0) ::_exit(1);
    struct stat mine {};
    ::fstat(host, &mine);

    const pid_t keeper = ::getpid();
    const pid_t server = ::fork();
    if (server < 0) ::_exit(1);
    if (server == 0) {
        // Ends with its keeper, however the keeper ends.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != keeper) ::_exit(1);
        ::execve(k.server.c_str(), k.argv, k.envp.data());
        ::_exit(127);
    }
    {
        char text[48];
        char* at = text;
        putNumber(at, k.port);
        *at++ = ' ';
        putNumber(at, server);
        *at++ = '\n';
        const int fd = ::open(k.stateNew.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0600);
        if (fd >= 0) {
            [[maybe_unused]] const ssize_t n = ::write(fd, text, static_cast<size_t>(at - text));
            ::close(fd);
            ::rename(k.stateNew.c_str(), k.state.c_str());
        }
    }

    long idleSince = -1;
    for (;;) {
        pause(250);
        if (ended(server)) break;
        // The folder gone (a runtime folder cleared at logout, a test's removed): nobody finds
        // this host any more.
        struct stat named {};
        if (::stat(k.hostLock.c_str(), &named) != 0 || named.st_ino != mine.st_ino ||
            named.st_dev != mine.st_dev) {
            stopServer(server);
            break;
        }
        const int start = ::open(k.startLock.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        if (start < 0) continue;
        if (::flock(start, LOCK_EX | LOCK_NB) != 0) {  // someone is looking for the host
            ::close(start);
            idleSince = -1;
            continue;
        }
        const int users =
            ::open(k.usersLock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        const bool idle = users >= 0 && ::flock(users, LOCK_EX | LOCK_NB) == 0;
        if (!idle) {
            idleSince = -1;
        } else if (idleSince < 0) {
            idleSince = nowSeconds();
        } else if (nowSeconds() - idleSince >= k.idleSeconds) {
            // Ended while nobody can start to use it: the start lock is held until it is gone.
            stopServer(server);
            ::unlink(k.state.c_str());
            ::_exit(0);
        }
        if (users >= 0) ::close(users);
        ::close(start);
    }
    ::unlink(k.state.c_str());
    ::_exit(0);
}

// The keeper started apart from this process (a session of its own, so a Ctrl+C in the terminal
// does not reach it, and no parent waits for it).
bool startKeeper(const Keeper& k) {
    const pid_t child = ::fork();
    if (child < 0) return false;
    if (child == 0) {
        ::setsid();
        const pid_t keeper = ::fork();
        if (keeper != 0) ::_exit(keeper < 0 ? 1 : 0);
        keep(k);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// ---- The host's folder

struct Host {
    fs::path folder;
    Installation installed;
    int usersFd = -1;  // held shared for the life of the process
    std::string password;
    int port = 0;
};

std::mutex hostMutex;

int idleSeconds() {
    const std::string text = platform::environment("TARVOLO_ENGINE_IDLE");
    if (text.empty()) return 60;
    try {
        const int v = std::stoi(text);
        return v < 1 ? 1 : v;
    } catch (...) {  // not a number: the default, as for no value
        return 60;
    }
}

std::string tail(const fs::path& p) {
    std::string text = readWhole(p);
    if (text.size() > 600) text = text.substr(text.size() - 600);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    return text;
}

// The root the server reads: the installed engine's files by links, the character sets' library
// copied, and a firebird.conf of the host's own.
void makeRoot(const Host& h, int port) {
    const fs::path& root = h.folder;
    const fs::path& installed = h.installed.root;
    std::error_code ec;
    for (const char* name : {"plugins", "firebird.msg", "lib", "UDF", "plugins.conf"}) {
        if (fs::exists(installed / name, ec) && !linkInto(installed / name, root / name))
            throw EngineHostError(msg::fill(
                msg::kEngineHostFolderFailed,
                {platform::utf8FromPath(root), platform::errorText(errno ? errno : EIO)}));
    }
    for (const char* sub : {"intl", "lock", "tmp"})
        if (!platform::makePrivateFolder(root / sub))
            throw EngineHostError(msg::fill(
                msg::kEngineHostFolderFailed,
                {platform::utf8FromPath(root / sub), platform::errorText(errno ? errno : EIO)}));
    for (const fs::directory_entry& e : fs::directory_iterator(installed / "intl", ec)) {
        const std::string file = e.path().filename().string();
        const bool library = file.find(".so") != std::string::npos;
        if (!(library ? copyInto(e.path(), root / "intl" / file)
                      : writeWhole(root / "intl" / file, readWhole(e.path()))))
            throw EngineHostError(msg::fill(
                msg::kEngineHostFolderFailed,
                {platform::utf8FromPath(root / "intl"), platform::errorText(errno ? errno : EIO)}));
    }
    // Only this machine, only Srp with the host's password; Super holds each file it opens
    // against every other program. The cache and the garbage collection as the engine in-process
    // had them (Connection.cpp says why).
    const std::string conf =
        "RemoteServicePort = " + std::to_string(port) +
        "\nRemoteBindAddress = 127.0.0.1\nIPv6V6Only = 1\n"
        "ServerMode = Super\nAuthServer = Srp\nUserManager = Srp\nWireCrypt = Enabled\n"
        "SecurityDatabase = " +
        platform::utf8FromPath(root / "security3.fdb") +
        "\nDefaultDbCachePages = 8192\nGCPolicy = cooperative\n"
        "RemoteAccess = true\nExternalFileAccess = None\nUdfAccess = None\n";
    if (!writeWhole(root / "firebird.conf", conf) || !writeWhole(root / "databases.conf", ""))
        throw EngineHostError(
            msg::fill(msg::kEngineHostFolderFailed,
                      {platform::utf8FromPath(root), platform::errorText(errno ? errno : EIO)}));
}

// Its words in UTF-8, as the names of the files it opens (a C locale refuses any beyond ASCII).
std::vector<std::string> serverEnvironment(const fs::path& root) {
    return {"FIREBIRD=" + platform::utf8FromPath(root),
            "FIREBIRD_LOCK=" + platform::utf8FromPath(root / "lock"),
            "FIREBIRD_TMP=" + platform::utf8FromPath(root / "tmp"),
            "PATH=/usr/sbin:/usr/bin:/sbin:/bin", "LC_ALL=C.UTF-8"};
}

// The security database and its one password, made once per folder.
void makeSecurity(Host& h) {
    const fs::path pwFile = h.folder / "password";
    const fs::path security = h.folder / "security3.fdb";
    std::error_code ec;
    if (fs::exists(security, ec) && fs::exists(pwFile, ec)) {
        h.password = readWhole(pwFile);
        if (h.password.size() == 32) return;
    }
    fs::remove(security, ec);
    const std::string password = newPassword();
    const std::string script = "create database " + sqlString(platform::utf8FromPath(security)) +
                               ";\ncreate user SYSDBA password " + sqlString(password) +
                               ";\ncommit;\n";
    std::string said;
    const int rc = runTool({h.installed.isql.string(), "-q", "-user", "SYSDBA"},
                           serverEnvironment(h.folder), script, &said);
    if (rc != 0 || !fs::exists(security, ec)) {
        fs::remove(security, ec);
        throw EngineHostError(
            msg::fill(msg::kEngineHostStartFailed, {platform::utf8FromPath(h.folder)}), said);
    }
    ::chmod(security.c_str(), 0600);
    if (!writeWhole(pwFile, password))
        throw EngineHostError(
            msg::fill(msg::kEngineHostFolderFailed,
                      {platform::utf8FromPath(pwFile), platform::errorText(errno ? errno : EIO)}));
    h.password = password;
}

// Under the start lock: the host that lives, or a new one. Its port in h.
void findOrStart(Host& h) {
    const fs::path hostLock = h.folder / "host.lock";
    const fs::path stateFile = h.folder / "host";
    bool started = false;
    int port = 0;
    for (int attempt = 0; attempt < 3; ++attempt) {
        const Clock::time_point until = Clock::now() + std::chrono::seconds(started ? 60 : 10);
        while (Clock::now() < until) {
            const bool alive = heldByOther(hostLock);
            if (!alive) break;
            if (const auto s = readState(stateFile); s && listensOn(s->server, s->port)) {
                // Its password as the folder keeps it; never made anew under a live host.
                if (h.password.empty()) h.password = readWhole(h.folder / "password");
                if (h.password.size() != 32)
                    throw EngineHostError(msg::fill(msg::kEngineHostNotAnswering,
                                                    {platform::utf8FromPath(h.folder)}));
                h.port = s->port;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (heldByOther(hostLock)) {
            // A host that lives and does not listen: said, never killed on a guess.
            throw EngineHostError(
                msg::fill(msg::kEngineHostNotAnswering, {platform::utf8FromPath(h.folder)}),
                tail(h.folder / "host.log"));
        }
        if (started) {
            // The one we started ended before it listened (another program took its port?):
            // once more on another port, then said with what the server wrote.
            std::string detail = tail(h.folder / "firebird.log");
            if (attempt == 2) {
                if (detail.empty()) detail = tail(h.folder / "host.log");
                throw EngineHostError(
                    msg::fill(msg::kEngineHostStartFailed, {platform::utf8FromPath(h.folder)}),
                    detail);
            }
        }
        std::error_code ec;
        fs::remove(stateFile, ec);
        port = freePort();
        if (port == 0)
            throw EngineHostError(
                msg::fill(msg::kEngineHostStartFailed, {platform::utf8FromPath(h.folder)}));
        makeRoot(h, port);
        makeSecurity(h);
        Keeper k;
        k.root = platform::utf8FromPath(h.folder);
        k.hostLock = platform::utf8FromPath(hostLock);
        k.startLock = platform::utf8FromPath(h.folder / "start.lock");
        k.usersLock = platform::utf8FromPath(h.folder / "users.lock");
        k.state = platform::utf8FromPath(stateFile);
        k.stateNew = k.state + ".new";
        k.log = platform::utf8FromPath(h.folder / "host.log");
        k.server = h.installed.server.string();
        k.envText = serverEnvironment(h.folder);
        for (std::string& e : k.envText) k.envp.push_back(e.data());
        k.envp.push_back(nullptr);
        k.argv[0] = k.server.data();
        k.port = port;
        k.idleSeconds = idleSeconds();
        if (!startKeeper(k))
            throw EngineHostError(
                msg::fill(msg::kEngineHostStartFailed, {platform::utf8FromPath(h.folder)}));
        started = true;
        // Its lock taken before the keeper's start returned? Not always: give it its moment.
        for (int i = 0; i < 100 && !heldByOther(hostLock); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

Host* host() {
    static Host* const made = []() -> Host* {
        const std::optional<Installation> installed = installation();
        if (!installed) return nullptr;
        // One host for all of the account's logins on this machine: a command that cron or
        // ssh starts without XDG_RUNTIME_DIR finds the desktop session's host in its folder.
        std::string runtime;
        if (platform::environment("XDG_RUNTIME_DIR").empty()) {
            const std::string session = "/run/user/" + std::to_string(::getuid());
            struct stat st {};
            if (::lstat(session.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
                st.st_uid == ::getuid() && (st.st_mode & 077) == 0)
                runtime = session + "/";
        }
        if (runtime.empty()) runtime = platform::privateRuntimeFolder();
        if (runtime.empty()) return nullptr;
        Host* h = new Host;  // for the life of the process, as its hold on the users' lock
        h->folder = platform::pathFromUtf8(runtime + "engine");
        h->installed = *installed;
        return h;
    }();
    return made;
}

// The host's port and password, started if need be; this process then counts as one of its users.
void ready(Host& h) {
    if (!platform::makePrivateFolder(h.folder))
        throw EngineHostError(msg::fill(
            msg::kEngineHostFolderFailed,
            {platform::utf8FromPath(h.folder), platform::errorText(errno ? errno : EIO)}));
    const int start = openLock(h.folder / "start.lock");
    if (start < 0 || !lockFd(start, LOCK_EX)) {
        const int err = errno;
        if (start >= 0) ::close(start);
        throw EngineHostError(
            msg::fill(msg::kEngineHostFolderFailed,
                      {platform::utf8FromPath(h.folder), platform::errorText(err ? err : EIO)}));
    }
    struct Unlock {
        int fd;
        ~Unlock() { ::close(fd); }
    } unlock{start};
    if (h.usersFd < 0) {
        const int users = openLock(h.folder / "users.lock");
        if (users < 0 || !lockFd(users, LOCK_SH)) {
            const int err = errno;
            if (users >= 0) ::close(users);
            throw EngineHostError(msg::fill(
                msg::kEngineHostFolderFailed,
                {platform::utf8FromPath(h.folder), platform::errorText(err ? err : EIO)}));
        }
        h.usersFd = users;
    }
    findOrStart(h);
}

bool regularName(const std::string& name) {
    if (name.empty() || name.size() > 63) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        const bool digit = c >= '0' && c <= '9';
        if (!(letter || (i > 0 && (digit || c == '_' || c == '$')))) return false;
    }
    return true;
}

db::AttachOptions hostOptions(const Host& h, const db::AttachOptions& local,
                              const std::string& user) {
    db::AttachOptions o = local;
    std::error_code ec;
    const fs::path file = fs::absolute(platform::pathFromUtf8(local.database), ec);
    o.database = "127.0.0.1/" + std::to_string(h.port) + ":" +
                 platform::utf8FromPath(ec ? platform::pathFromUtf8(local.database) : file);
    o.user = user;
    o.password = h.password;
    o.wireCompression = false;
    // The host alone, never a server of the machine with the same path; a link of this machine
    // that only its own account can log in on.
    o.config = "Providers = Remote\nAuthClient = Srp\nWireCrypt = Disabled\n";
    return o;
}

}  // namespace

bool engineHostUsed() {
    return host() != nullptr;
}

std::string engineHostFolder() {
    const Host* h = host();
    return h ? platform::utf8FromPath(h->folder) : std::string();
}

db::Connection openThroughHost(const db::AttachOptions& options, bool create) {
    Host* h = host();
    if (!h) throw EngineHostError(std::string(msg::kEngineHostNone));
    std::string user = options.user.empty() ? std::string("SYSDBA") : options.user;
    if (!regularName(user)) user = db::quoteIdentifier(user);
    std::string upper = user;
    for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    for (int attempt = 0;; ++attempt) {
        db::AttachOptions o;
        {
            std::lock_guard lock(hostMutex);
            ready(*h);
            o = hostOptions(*h, options, user);
        }
        try {
            return create ? db::Connection::create(o) : db::Connection::open(o);
        } catch (const db::Error& e) {
            // A host that ended between our look and the attach (its idle end, a kill): found
            // again or started anew, once.
            if (attempt == 0 && e.noServer()) continue;
            // The settings' user, new to the host (it says so as a login refused, or a login
            // that failed): made with the host's password, and tried once more.
            if (attempt == 0 && upper != "SYSDBA") {
                try {
                    db::AttachOptions admin = hostOptions(*h, options, "SYSDBA");
                    admin.database = "127.0.0.1/" + std::to_string(h->port) + ":" +
                                     platform::utf8FromPath(h->folder / "security3.fdb");
                    db::Connection security = db::Connection::open(admin);
                    db::Transaction t = security.startWrite();
                    t.execute("create or alter user " + user + " password " +
                              sqlString(h->password));
                    t.commit();
                    security.detach();
                } catch (const db::Error&) {  // the attach's own failure is the one to say
                    throw e;
                }
                continue;
            }
            throw;
        }
    }
}

#endif

}  // namespace app
