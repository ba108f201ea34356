#pragma once
// A real database per test: a temporary ZEV folder (ZEV_DIR points at it while the
// guard lives) holding a fresh database, embedded or through the local server.

#include "db/Connection.h"
#include "tests/support/Files.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace testsupport {

enum class Engine { Embedded, Server };

// The server tests' password, from TARVOLO_TEST_SERVER_PASSWORD; empty when unset.
std::string serverPassword();
// The server the tests talk to, as a location names it: TARVOLO_TEST_SERVER ("host" or
// "host/port", ./test --firebird4 sets 127.0.0.1/3054), else the machine's own, "localhost".
std::string serverAddress();
// "address:", what goes before a path on that server.
std::string serverPrefix();
// Why server tests cannot run here, or empty when they can.
std::string serverUnavailable();

class TestDb {
  public:
    // Creates zev.gdb in a new ZEV folder, runs `schema` (statements ended by ';'),
    // writes ZEV.INI so the program's own start-up finds it, and sets ZEV_DIR.
    explicit TestDb(std::string_view schema = {}, Engine engine = Engine::Embedded);
    ~TestDb();

    db::Connection& connection() { return conn_; }
    // Runs statements ended by ';' and commits.
    void run(std::string_view sql);
    // Runs one statement as it is (a block may hold ';') and commits.
    void runOne(std::string_view sql);
    // The rows of a query as text, columns separated by '|', rows by '\n'; NULL as "<null>".
    std::string dump(std::string_view query);
    std::string location() const { return location_; }
    const TempDir& dir() const { return dir_; }
    // The test database as the program attaches it, SYSDBA.
    db::AttachOptions params() const;
    Engine engine() const { return engine_; }

  private:
    TempDir dir_;
    Engine engine_;
    std::string location_;
    db::Connection conn_;
};

// Creates the function WAIT_GO(), which returns 1 once releaseWaitGo() was called (on a
// connection other than the one that waits), or after 20 s. A column computed by it holds
// the rows of a read back, as the collection of a million deleted rows does in use.
void createWaitGo(TestDb& db);
void releaseWaitGo(db::Connection& other);

// The lines after the three header lines of a table file, line ends kept.
std::string dataLines(const std::string& fileText);

}  // namespace testsupport
