/*
 * Gives each test a database of its own in a temporary folder, embedded or through a server on
 * this machine. The constructor creates the database, runs the schema, writes a ZEV.INI that
 * describes it and points ZEV_DIR at the folder; run, runOne and dump then share one connection,
 * each opening its own transactions. ZEV_DIR belongs to the whole process, so with two TestDb
 * alive the later one wins and either destructor unsets it for both. Once all tests have ended, a
 * global test environment shuts the engine down.
 */
#include "tests/support/TestDb.h"

#include "app/Uconect.h"
#include "db/Fields.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cstdlib>

namespace testsupport {

namespace fs = std::filesystem;

std::string serverPassword() {
    const char* p = std::getenv("TARVOLO_TEST_SERVER_PASSWORD");
    // A std::string cannot be built from a null pointer, so an unset variable becomes an empty
    // text here.
    return p ? p : "";
}

std::string serverAddress() {
    const char* a = std::getenv("TARVOLO_TEST_SERVER");
    return a && *a ? a : "localhost";
}

std::string serverPrefix() {
    return serverAddress() + ":";
}

std::string serverUnavailable() {
    if (serverPassword().empty()) return "TARVOLO_TEST_SERVER_PASSWORD is not set (./test sets it)";
    // Only servers of this machine: the host part is for the location, the port is what counts.
    const std::string address = serverAddress();
    const std::size_t slash = address.find('/');
    const int port = slash == std::string::npos ? 3050 : std::atoi(address.c_str() + slash + 1);
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Only the TCP connect is tried, with no login, so a wrong password passes here and shows when
    // a database is attached.
    bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(s);
    return ok ? ""
              : "no Firebird server listens on 127.0.0.1:" + std::to_string(port) +
                    " (./test starts one)";
}

namespace {

// Statements ended by ';' outside quotes.
std::vector<std::string> statements(std::string_view sql) {
    std::vector<std::string> out;
    std::string cur;
    char quote = 0;
    for (char c : sql) {
        // A doubled quote closes and reopens the text at once, so 'a'';b' stays in one statement.
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == ';') {
            // Blank pieces are dropped, so a line end between two semicolons is not sent as a
            // statement.
            if (cur.find_first_not_of(" \t\r\n") != std::string::npos) out.push_back(cur);
            cur.clear();
            continue;
        }
        cur += c;
    }
    if (cur.find_first_not_of(" \t\r\n") != std::string::npos) out.push_back(cur);
    return out;
}

}  // namespace

TestDb::TestDb(std::string_view schema, Engine engine) : engine_(engine) {
    // The server form of the settings ends in "Zev.gdb", LOCAL in "zev.gdb".
    std::string file = dir_.folder() + (engine == Engine::Server ? "Zev.gdb" : "zev.gdb");
    location_ = engine == Engine::Server ? serverPrefix() + file : file;
    // params() reads location_ and engine_, so both must be set before this line. conn_ is also
    // the last member declared and thus the first destroyed, before dir_ removes the folder.
    conn_ = db::Connection::create(params());
    if (!schema.empty()) run(schema);
    std::string ini =
        "[conexao]\nDatabase=" +
        std::string(engine == Engine::Server ? "XX" + serverPrefix() + dir_.folder() : "LOCAL") +
        "\n";
    if (engine == Engine::Server) ini += "User_Name=SYSDBA\nPassword=" + serverPassword() + "\n";
    writeFile(dir_.path() / "ZEV.INI", ini);
    fs::permissions(dir_.path() / "ZEV.INI", fs::perms::owner_read | fs::perms::owner_write);
    ::setenv("ZEV_DIR", dir_.folder().c_str(), 1);
}

TestDb::~TestDb() {
    ::unsetenv("ZEV_DIR");
}

db::AttachOptions TestDb::params() const {
    return app::attachOptions(app::connectionParams(
        location_, "SYSDBA", engine_ == Engine::Server ? serverPassword() : ""));
}

void TestDb::run(std::string_view sql) {
    for (const std::string& s : statements(sql)) {
        // One transaction per statement: Firebird lets a new table be used only after the commit
        // that creates it. If a statement throws, those before it stay committed.
        db::Transaction tra = conn_.startWrite();
        tra.execute(s);
        tra.commit();
    }
}

void TestDb::runOne(std::string_view sql) {
    db::Transaction tra = conn_.startWrite();
    tra.execute(sql);
    tra.commit();
}

void createWaitGo(TestDb& db) {
    // A sequence, not a table: a read sees its value as it is now, whatever its snapshot.
    db.run("create sequence GO;");
    // The body holds ';', which run() would split. gen_id(GO, 0) reads the sequence without moving
    // it, and cast('NOW' as timestamp) is taken anew on each turn, where CURRENT_TIMESTAMP would
    // stand still during the statement.
    db.runOne(
        "create function WAIT_GO returns integer as declare t timestamp; begin "
        "t = cast('NOW' as timestamp); "
        "while (gen_id(GO, 0) = 0 and "
        "datediff(millisecond from t to cast('NOW' as timestamp)) < 20000) do t = t; "
        "return 1; end");
}

void releaseWaitGo(db::Connection& other) {
    db::Transaction tra = other.startWrite();
    // Sequences stand outside transactions, so the waiting loop sees the step from 0 to 1 at once.
    // Nothing sets GO back: later WAIT_GO calls return immediately.
    tra.execute("execute block as declare n bigint; begin n = gen_id(GO, 1); end");
    tra.commit();
}

std::string dataLines(const std::string& text) {
    std::size_t pos = 0;
    // Each turn moves past one line end: "a\nb\nc\nd\n" leaves "d\n". A text with fewer than three
    // line ends gives an empty result.
    for (int i = 0; i < 3 && pos != std::string::npos; ++i) {
        pos = text.find('\n', pos);
        if (pos != std::string::npos) ++pos;
    }
    return pos == std::string::npos ? std::string() : text.substr(pos);
}

std::string TestDb::dump(std::string_view query) {
    db::Transaction tra = conn_.startRead();
    db::Cursor cur(tra, query);
    std::string out, blob;
    const values::RegionalFormats rf = values::RegionalFormats::brazilian();
    while (cur.fetch()) {
        bool first = true;
        for (const db::Field& f : cur.fields()) {
            if (!first) out += '|';
            first = false;
            if (db::isNull(f, cur.row())) {
                out += "<null>";
            } else if (f.isBlob()) {
                cur.readBlob(f, blob);
                out += blob;
            } else {
                db::appendText(out, f, cur.row(), rf);
            }
        }
        out += '\n';
    }
    return out;
}

namespace {

// As the program does at the end of main: the client's and the engine's threads end before
// the process does (the leak checker of a sanitized build cannot stop them while they run).
class EngineShutdown : public testing::Environment {
  public:
    void TearDown() override { db::shutdownEngine(); }
};

// The initializer registers the environment before main runs the tests; the pointer itself is not
// needed afterwards, as googletest owns and deletes the object.
[[maybe_unused]] testing::Environment* const kEngineShutdown =
    testing::AddGlobalTestEnvironment(new EngineShutdown);

}  // namespace

}  // namespace testsupport
