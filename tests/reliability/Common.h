#pragma once
// Shared by the reliability tests: trial counts, the state of a table, table files, child
// processes, and the figures the suite leaves for the README's Reliability section.

#include "db/Connection.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

namespace reliability {

// True under ./test --long (TARVOLO_LONG=1): the full trial counts.
bool longRun();
int trials(int normal, int full);

// A table's row count and a hash of its rows in key order; "old state" and "new state".
struct TableState {
    std::uint64_t rows = 0;
    std::uint64_t hash = 0;
    friend bool operator==(const TableState&, const TableState&) = default;
};
std::string describe(const TableState& s);
TableState stateOf(db::Connection& conn, std::string_view table, std::string_view orderBy = "ID");

// A sequence counts every row deleted from `table`; sequences ignore rollback, so the count
// shows whether a DELETE was ever sent, even one undone later.
std::string deleteCounterTrigger(std::string_view table);
std::int64_t deletesCounted(db::Connection& conn);

// Fills `table` with rows 1..n of `valuesExpr`, an expression list over the integer :i.
void fillTable(db::Connection& conn, std::string_view table, std::uint64_t n,
               std::string_view valuesExpr);

// A table file as the export writes it: rule lines, header, one line per row. A row's value
// std::nullopt is written as an empty field.
using Row = std::vector<std::optional<std::string>>;
std::string tableFile(const std::vector<std::string>& header, std::uint64_t rows,
                      const std::function<void(std::uint64_t row, Row& values)>& rowAt);

// The tarvolo program and helpers built beside the tests.
std::string toolPath();
std::string helperPath(std::string_view name);

struct RunOptions {
    std::vector<std::string> args = {};  // args[0] is the program
    std::vector<std::string> env = {};   // NAME=VALUE, over the inherited environment
    std::optional<std::chrono::microseconds> killAfter = {};  // SIGKILL after this long
    std::optional<uid_t> uid = {};                            // run as this user
    std::optional<gid_t> gid = {};
    std::optional<std::filesystem::path> input = {};   // standard input; else the null device
    std::optional<std::filesystem::path> folder = {};  // the working folder
    std::vector<std::string> unset = {};  // variables of the inherited environment left out
};

struct RunResult {
    bool killed = false;  // ended by our SIGKILL
    int exitCode = -1;    // when it exited
    int signal = 0;       // when a signal ended it
    std::string out, err;
    long maxRssKb = 0;
    double seconds = 0;
    pid_t pid = -1;
};

RunResult run(const RunOptions& options);

// A program started and not yet waited for.
class Running {
  public:
    explicit Running(const RunOptions& options);
    ~Running();  // kills it if still running
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;
    pid_t pid() const { return pid_; }
    // What it wrote to its standard error so far.
    std::string errSoFar() const;
    RunResult wait();

  private:
    pid_t pid_ = -1;
    std::string outName_, errName_;
    std::string lockDir_;  // the engine's shared files of a process we kill
    std::chrono::steady_clock::time_point start_;
    std::optional<std::chrono::microseconds> killAfter_;
};

// Figures for the README: one line per record in $TARVOLO_RELIABILITY_OUT/<part>.tsv,
// fields separated by tabs. Nothing is written when the variable is unset.
void record(std::string_view part, const std::vector<std::string>& fields);

// A Firebird server of the test's own: its own root folder, port, lock folder and security
// database with its own SYSDBA, so killing it disturbs nobody else.
class OwnServer {
  public:
    OwnServer(std::filesystem::path root, int port, std::string password);
    ~OwnServer();
    OwnServer(const OwnServer&) = delete;
    OwnServer& operator=(const OwnServer&) = delete;

    void start();  // waits until it listens
    void kill();   // SIGKILL, and waits for it
    int port() const { return port_; }
    const std::string& password() const { return password_; }
    // "127.0.0.1/port:" + path
    std::string location(const std::filesystem::path& database) const;

  private:
    std::filesystem::path root_;
    int port_;
    std::string password_;
    pid_t pid_ = -1;
};

// The first free TCP port at or after `from` on 127.0.0.1.
int freePort(int from);

}  // namespace reliability
