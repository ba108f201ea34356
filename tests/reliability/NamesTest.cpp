// Hostile table names, typed for the export and given as import file names: each reaches
// exactly one real table, run under its stored name quoted, or is refused. The server's trace
// shows every statement the program sent: none carries the raw input, and a canary table
// keeps its hash throughout.

#include "tablefile/TableFile.h"
#include "tests/reliability/Common.h"
#include "tests/support/TestDb.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using reliability::Row;
using reliability::TableState;
using testsupport::Engine;
using testsupport::TestDb;

// Stored names of the tables, each (ID, MARCA) with one row marked by its index.
const std::vector<std::string> kTables = {
    "T",
    "CANARIO",
    "a\"b;DROP TABLE T",
    "x' OR '1'='1",
    "MixedCase",
    "Duplo",
    "DUPLO",
    "ORDER",
    "SELECT",
    "A\xC3\x87\xC3\x83O",
    "ABCDEFGHIJKLMNOPQRSTUVWXYZ01234",
    "com espaco",
    "T--x",
    "Triplo",
    "triplo",
};

// A name typed for the export, and the same name given as an import file's name (+ ".TXT"):
// the stored table each must reach, or "" for a refusal. The rule: the table spelled exactly
// so, else the one spelled as its Unicode upper case, else the one equal without regard to
// case; the export also refuses a name no file can have; the file's table is its name before
// the first '.', blanks trimmed.
struct Name {
    const char* label;
    std::string text;
    std::string exportsTo;
    std::string importsTo;
};

std::vector<Name> hostileNames() {
    const std::string t31 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ01234";
    const std::string quoted = "a\"b;DROP TABLE T", acao = "A\xC3\x87\xC3\x83O";
    return {
        {"plain", "T", "T", "T"},
        {"lower case", "t", "T", "T"},
        {"statement after", "CANARIO; DROP TABLE T", "", ""},
        {"quote and statement (a stored name)", quoted, "", quoted},  // no file may be named so
        {"quote and statement, other case", "A\"B;DROP TABLE T", "", quoted},
        {"quote, unknown", "T\" ; DROP TABLE CANARIO; --", "", ""},
        {"string quote (a stored name)", "x' OR '1'='1", "x' OR '1'='1", "x' OR '1'='1"},
        {"string quote, unknown", "' OR 1=1 --", "", ""},
        {"line comment", "T -- comment", "", ""},
        {"line comment, a stored name", "T--x", "T--x", "T--x"},
        {"block comment after", "T/* c */", "", ""},
        {"block comment before", "/* c */T", "", ""},
        {"leading blank", " T", "", "T"},
        {"trailing blank", "T ", "", "T"},
        {"inner blank (a stored name)", "com espaco", "com espaco", "com espaco"},
        {"TAB after", "T\t", "", "T"},
        {"TAB before", "\tT", "", "T"},
        {"CR", "T\r", "", "T"},
        {"LF", "T\n", "", "T"},
        {"CR LF inside", "T\r\nDROP TABLE CANARIO", "", ""},
        {"NUL inside", std::string("T\0X", 3), "", ""},
        {"non-ASCII (a stored name)", acao, acao, acao},
        {"non-ASCII, other case", "a\xC3\xA7\xC3\xA3o", acao, acao},
        {"Latin-1 bytes", "A\xC7\xC3O", "", ""},
        {"31 bytes", t31, t31, t31},
        {"31 bytes, lower case", "abcdefghijklmnopqrstuvwxyz01234", t31, t31},
        {"32 bytes", t31 + "5", "", ""},
        {"10000 characters", std::string(10000, 'A'), "", ""},
        {"empty", "", "", ""},
        {"reserved word (a stored name)", "ORDER", "ORDER", "ORDER"},
        {"reserved word, lower case", "order", "ORDER", "ORDER"},
        {"reserved word SELECT", "SELECT", "SELECT", "SELECT"},
        {"reserved word, no such table", "DELETE", "", ""},
        {"mixed case (stored)", "MixedCase", "MixedCase", "MixedCase"},
        {"mixed case, upper", "MIXEDCASE", "MixedCase", "MixedCase"},
        {"mixed case, lower", "mixedcase", "MixedCase", "MixedCase"},
        {"two tables differ in case, lower", "duplo", "DUPLO", "DUPLO"},
        {"two tables differ in case, exact", "Duplo", "Duplo", "Duplo"},
        {"two tables differ in case, neither upper", "TRIPLO", "", ""},
        {"system table", "RDB$RELATIONS", "", ""},
        {"monitoring table", "MON$ATTACHMENTS", "", ""},
        {"quoted input", "\"T\"", "", ""},
        {"wildcard %", "%", "", ""},
        {"wildcard _", "_", "", ""},
        {"parent folder", "../T", "", ""},
        {"backslash", "..\\T", "", ""},
        {"dot TXT", "T.TXT", "", "T"},
        {"semicolon", "T;", "", ""},
        {"parenthesis", "T)", "", ""},
    };
}

// A trace session of the local server, written to a file while it runs.
class Trace {
  public:
    // Traces only the database in `dir` (other work on the server would crowd the log).
    Trace(const fs::path& dir, const std::string& password)
        : log_(dir / "trace.log"), password_(password) {
        const fs::path conf = dir / "trace.conf";
        // The pattern is SQL's SIMILAR TO, where '-' is special: '_' stands for it.
        std::string folder = dir.filename().string();
        for (char& c : folder)
            if (c == '-') c = '_';
        std::ofstream(conf) << "database\n{\n\tenabled = false\n}\n"
                            << "database = %" << folder << "/Zev.gdb\n{\n\tenabled = true\n"
                            << "\tlog_statement_prepare = true\n\tlog_statement_start = true\n"
                               "\tmax_sql_length = 65000\n\ttime_threshold = 0\n}\n";
        pid_ = ::fork();
        if (pid_ == 0) {
            int fd = ::open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(fd, 1);
            ::dup2(fd, 2);
            ::execl("/usr/bin/fbtracemgr", "fbtracemgr", "-se", "127.0.0.1:service_mgr", "-user",
                    "SYSDBA", "-password", password_.c_str(), "-start", "-name", "tarvolo-names",
                    "-config", conf.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        static const std::regex started("Trace session ID ([0-9]+) started");
        std::smatch m;
        waitFor([&] {
            std::string t = text();
            if (!std::regex_search(t, m, started)) return false;
            id_ = m[1];
            return true;
        });
    }
    ~Trace() {
        if (!id_.empty())
            reliability::run(
                {.args = {"/usr/bin/fbtracemgr", "-se", "127.0.0.1:service_mgr", "-user", "SYSDBA",
                          "-password", password_, "-stop", "-id", id_}});
        ::kill(pid_, SIGKILL);
        int status;
        ::waitpid(pid_, &status, 0);
    }
    std::string text() const {
        std::ifstream in(log_, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Waits (for completion, not for a time) until `done` holds.
    template <class F>
    static void waitFor(F done) {
        for (int i = 0; i < 1200; ++i) {
            if (done()) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        throw std::runtime_error("the trace never showed what was waited for");
    }

  private:
    fs::path log_;
    std::string password_;
    pid_t pid_ = -1;
    std::string id_;
};

// The statements that processes whose program path contains `program` prepared or ran on
// the database at `dbPath`.
struct Sent {
    pid_t pid;
    std::string sql;
};

std::vector<Sent> statementsOf(const std::string& trace, const std::string& dbPath,
                               const std::vector<std::string>& programs) {
    static const std::regex eventStart(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d+ \(.*\) ([A-Z_]+)$)");
    static const std::regex timing(R"(^\s+\d+ ms$)");
    const std::string dashes(79, '-');
    std::vector<std::string> lines;
    std::istringstream in(trace);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    std::vector<Sent> out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::smatch m;
        if (!std::regex_match(lines[i], m, eventStart)) continue;
        const std::string event = m[1];
        if (event != "PREPARE_STATEMENT" && event != "EXECUTE_STATEMENT_START") continue;
        std::size_t j = i + 1;
        bool ours = j < lines.size() && lines[j].rfind("\t" + dbPath + " (", 0) == 0;
        bool fromProgram = false;
        pid_t pid = -1;
        for (; j < lines.size() && lines[j] != dashes; ++j)
            for (const std::string& p : programs)
                if (std::size_t at = lines[j].find(p + ":"); at != std::string::npos) {
                    fromProgram = true;
                    pid = static_cast<pid_t>(std::stol(lines[j].substr(at + p.size() + 1)));
                }
        if (!ours || !fromProgram) continue;
        std::string sql;
        for (++j; j < lines.size(); ++j) {
            if (std::regex_match(lines[j], eventStart) || std::regex_match(lines[j], timing) ||
                lines[j].find_first_not_of('^') == std::string::npos)
                break;
            sql += (sql.empty() ? "" : "\n") + lines[j];
        }
        while (!sql.empty() && sql.back() == '\n') sql.pop_back();
        out.push_back({pid, sql});
    }
    return out;
}

// The statement with every quoted identifier and string literal replaced by a mark; the
// identifiers (unquoted) go to `identifiers`.
std::string shapeOf(const std::string& sql, std::vector<std::string>& identifiers) {
    std::string shape;
    for (std::size_t i = 0; i < sql.size(); ++i) {
        char q = sql[i];
        if (q != '"' && q != '\'') {
            shape += q;
            continue;
        }
        std::string inner;
        for (++i; i < sql.size(); ++i) {
            if (sql[i] == q) {
                if (i + 1 < sql.size() && sql[i + 1] == q) {
                    inner += q;
                    ++i;
                    continue;
                }
                break;
            }
            inner += sql[i];
        }
        if (q == '"') identifiers.push_back(inner);
        shape += q == '"' ? "<identifier>" : "<text>";
    }
    return shape;
}

std::string hexOf(const std::string& s) {
    static const char* d = "0123456789ABCDEF";
    std::string h;
    for (unsigned char c : s) {
        h += d[c >> 4];
        h += d[c & 15];
    }
    return h;
}

std::string printable(const std::string& s) {
    std::string out;
    for (unsigned char c : s.substr(0, 60)) {
        if (c < 32 || c >= 127) {
            char b[8];
            std::snprintf(b, sizeof b, "\\x%02X", c);
            out += b;
        } else {
            out += static_cast<char>(c);
        }
    }
    return s.size() > 60 ? out + "..." : out;
}

TEST(HostileNames, EachReachesOneTableQuotedOrIsRefused) {
    if (std::string why = testsupport::serverUnavailable(); !why.empty()) GTEST_SKIP() << why;
    TestDb db({}, Engine::Server);
    std::map<std::string, std::string> markers;  // each table's one MARCA
    for (std::size_t k = 0; k < kTables.size(); ++k) {
        markers[kTables[k]] = "marca " + std::to_string(k);
        db.run("create table " + db::quoteIdentifier(kTables[k]) +
               " (ID integer not null primary key, MARCA varchar(60));");
        db.run("insert into " + db::quoteIdentifier(kTables[k]) + " values (1, 'marca " +
               std::to_string(k) + "');");
    }
    db.run(
        "insert into CANARIO values (2, 'segunda'); insert into CANARIO values (3, 'terceira');");

    std::map<std::string, TableState> states;
    auto snapshot = [&] {
        std::map<std::string, TableState> s;
        for (const std::string& t : kTables) s[t] = reliability::stateOf(db.connection(), t);
        return s;
    };
    states = snapshot();
    const TableState canary = states.at("CANARIO");
    const std::string zev = db.dir().folder();
    const std::string dbPath = db.dir().folder() + "Zev.gdb";
    const std::string helper = reliability::helperPath("reliability_export_bytes");
    const std::vector<std::string> programs = {reliability::toolPath(), helper};

    Trace trace(db.dir().path(), testsupport::serverPassword());

    // Control run: the shapes of the statements a plain export and import send. The way the
    // import compares is fixed: chosen by the link's round trip, a loaded machine would make the
    // runs differ in their statements' shapes, not in their names.
    const std::vector<std::string> env = {"ZEV_DIR=" + zev, "TARVOLO_COMPARE=inteiro"};
    auto exportName = [&](const std::string& n) {
        if (n.find('\0') != std::string::npos)
            return reliability::run({.args = {helper, hexOf(n)}, .env = env});
        return reliability::run({.args = {reliability::toolPath(), "export", n}, .env = env});
    };
    auto importFile = [&](const fs::path& f) {
        return reliability::run(
            {.args = {reliability::toolPath(), "import", f.string()}, .env = env});
    };
    const fs::path inbox = db.dir().path() / "entrada";
    fs::create_directory(inbox);
    auto fileFor = [&](const std::string& marker) {
        return reliability::tableFile({"ID", "MARCA"}, 1, [&](std::uint64_t, Row& v) {
            v[0] = "1";
            v[1] = marker;
        });
    };

    int cases = 0, ran = 0, refused = 0, failures = 0;
    std::set<pid_t> controlPids;
    auto dirListing = [&] {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(db.dir().path()))
            names.insert(e.path().filename().string());
        return names;
    };
    const std::set<std::string> listing = dirListing();

    for (const Name& n : hostileNames()) {
        // The export, by its typed name.
        {
            SCOPED_TRACE(std::string("export of ") + n.label + ": " + printable(n.text));
            ++cases;
            const std::string& table = n.exportsTo;
            const bool runs = !table.empty();
            auto r = exportName(n.text);
            if (cases == 1) controlPids.insert(r.pid);
            if (runs) {
                ++ran;
                EXPECT_EQ(r.exitCode, 0) << r.err;
                const fs::path out = db.dir().path() / (n.text + ".TXT");
                ASSERT_TRUE(fs::exists(out));
                EXPECT_EQ(testsupport::dataLines(testsupport::readFile(out)),
                          "1|@#&*" + markers[table] + "|@#&*\r\n");
                fs::remove(out);
            } else {
                ++refused;
                EXPECT_EQ(r.exitCode, 1) << r.out;
                EXPECT_EQ(r.out, "");
            }
            EXPECT_EQ(dirListing(), listing) << "the export left a file behind";
            if (r.exitCode != (runs ? 0 : 1)) ++failures;
        }
        // The import, from a file of that name (names no file can have are left out).
        const std::string fileName = n.text + ".TXT";
        if (n.text.find('/') != std::string::npos || n.text.find('\0') != std::string::npos ||
            fileName.size() > 255)
            continue;
        {
            SCOPED_TRACE(std::string("import of ") + n.label + ": " + printable(fileName));
            ++cases;
            const std::string marker = "importado " + std::to_string(cases);
            const fs::path file = inbox / fileName;
            testsupport::writeFile(file, fileFor(marker));
            const std::string& table = n.importsTo;
            // No table at all before the first "." is a usage error (2), to be named with --tabela;
            // a name that is no table's is a failure (1).
            const int refusedCode = tablefile::tableNameFromFileName(fileName).empty() ? 2 : 1;
            auto r = importFile(file);
            if (cases == 2) controlPids.insert(r.pid);
            fs::remove(file);
            auto now = snapshot();
            if (!table.empty()) {
                ++ran;
                EXPECT_EQ(r.exitCode, 0) << r.err;
                EXPECT_EQ(db.dump("select MARCA from " + db::quoteIdentifier(table)),
                          marker + "\n");
                markers[table] = marker;
                now.erase(table);
                states.erase(table);
            } else {
                ++refused;
                EXPECT_EQ(r.exitCode, refusedCode) << r.out;
                EXPECT_EQ(r.out, "");
            }
            EXPECT_EQ(now, states) << "a table other than the one named changed";
            if (r.exitCode != (table.empty() ? refusedCode : 0)) ++failures;
            states = snapshot();
        }
        ASSERT_EQ(reliability::stateOf(db.connection(), "CANARIO"), canary)
            << "the canary table changed";
    }

    // Every statement the program sent, once the trace shows our own last statement.
    const std::string sentinel = "SENTINELA " + std::to_string(std::random_device{}());
    db.dump("select '" + sentinel + "' from rdb$database");
    Trace::waitFor([&] { return trace.text().find(sentinel) != std::string::npos; });
    const std::vector<Sent> statements = statementsOf(trace.text(), dbPath, programs);
    // The trace shows each byte of a name that is not ASCII as '?'.
    auto asTraced = [](std::string s) {
        for (char& c : s)
            if (static_cast<unsigned char>(c) >= 0x80) c = '?';
        return s;
    };
    std::set<std::string> known = {"ID", "MARCA"};
    for (const std::string& t : kTables) known.insert(asTraced(t));
    // The plain name's export and import give every shape a statement may have; raw input
    // outside the quoted stored names would make a shape of its own.
    std::set<std::string> controlShapes, shapes;
    int unknownIdentifiers = 0;
    for (const Sent& s : statements) {
        std::vector<std::string> ids;
        const std::string shape = shapeOf(s.sql, ids);
        (controlPids.count(s.pid) ? controlShapes : shapes).insert(shape);
        for (const std::string& id : ids)
            if (!known.count(id)) {
                ++unknownIdentifiers;
                ADD_FAILURE() << "a statement quotes " << printable(id)
                              << ", which is no stored name: " << printable(s.sql);
            }
    }
    EXPECT_FALSE(controlShapes.empty()) << "the trace showed none of the program's statements";
    for (const std::string& shape : shapes)
        EXPECT_TRUE(controlShapes.count(shape))
            << "a statement of a shape the plain name never sends: " << printable(shape);
    EXPECT_EQ(reliability::stateOf(db.connection(), "CANARIO"), canary);
    reliability::record("names", {"names", std::to_string(hostileNames().size())});
    reliability::record("names", {"cases", std::to_string(cases), std::to_string(ran),
                                  std::to_string(refused), std::to_string(failures)});
    reliability::record(
        "names", {"statements", std::to_string(statements.size()), std::to_string(shapes.size()),
                  std::to_string(unknownIdentifiers)});
    reliability::record(
        "names",
        {"canary", reliability::stateOf(db.connection(), "CANARIO") == canary ? "held" : "FAILED"});
}

// A ZEV folder whose name is beyond ASCII, as a user's home folder often is, under a bare C
// locale, a UTF-8 one and one this machine may lack: its database opens, and its files are
// written and read in it.
TEST(ZevFolderBeyondAscii, ListsExportsAndImports) {
    TestDb db(
        "create table T (ID integer not null primary key, NOME varchar(20));"
        "insert into T values (1, 'a\xC3\xA7\xC3\xA3o');");
    db.connection().detach();
    const fs::path zev = db.dir().path() / "Usu\xC3\xA1rios \xE2\x98\x83";
    fs::create_directory(zev);
    for (const char* name : {"zev.gdb", "ZEV.INI"})
        fs::copy_file(db.dir().path() / name, zev / name);
    const std::string tool = reliability::toolPath();
    for (const char* locale : {"LC_ALL=C", "LC_ALL=C.UTF-8", "LC_ALL=pt_BR.UTF-8"}) {
        SCOPED_TRACE(locale);
        const std::vector<std::string> env = {"ZEV_DIR=" + zev.string() + "/", locale, "LANG="};
        auto tables = reliability::run({.args = {tool, "tables"}, .env = env});
        EXPECT_EQ(tables.exitCode, 0) << tables.err;
        EXPECT_EQ(tables.out, "T\n");
        fs::remove(zev / "T.TXT");
        auto exported = reliability::run({.args = {tool, "export", "T"}, .env = env});
        EXPECT_EQ(exported.exitCode, 0) << exported.err;
        const std::string file = testsupport::readFile(zev / "T.TXT");
        EXPECT_NE(file.find("a\xC3\xA7\xC3\xA3o"), std::string::npos) << file;
        auto imported =
            reliability::run({.args = {tool, "import", (zev / "T.TXT").string()}, .env = env});
        EXPECT_EQ(imported.exitCode, 0) << imported.err;
    }
}

}  // namespace
