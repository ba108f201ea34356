// A canary password in the settings file, through every failure we can provoke and the runs
// that succeed: it appears nowhere but in the settings file — not on stdout or stderr, not in
// any file the program writes, not in any error text of the connection and transfer layers.

#include "tests/reliability/Common.h"
#include "tests/support/TestDb.h"

#include "app/HostFormats.h"
#include "app/Uconect.h"
#include "transfer/Export.h"
#include "transfer/Import.h"

#include <gtest/gtest.h>

#include <random>

namespace {

namespace fs = std::filesystem;
using reliability::Row;
using testsupport::TempDir;

// Names go into the text as well as contents, so a password used as a file or folder name would
// count too. The contents of ZEV.INI are left out because the password belongs there.
std::string everythingWritten(const fs::path& folder) {
    std::string all;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
        all += e.path().filename().string() + "\n";
        if (e.is_regular_file() && e.path().filename() != "ZEV.INI")
            all += testsupport::readFile(e.path());
    }
    return all;
}

// The search resumes one character after each hit, so overlapping matches count as well: "aa" is
// found twice in "aaa".
std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
}

struct Setting {
    const char* name;
    std::string ini;  // the settings file; %P is the canary
    // Chooses mode 0644 for ZEV.INI instead of 0600.
    bool othersMayRead = false;
    // Entries of the form NAME=value, with %P filled in as in `ini`. A non-empty list also tells
    // the last check of the loop that ZEV.INI itself holds no password.
    std::vector<std::string> env = {};
};

TEST(Secrets, TheCanaryPasswordAppearsNowhereButTheSettings) {
    // The random number keeps the word from turning up in any output by chance. It must not
    // contain "%P", or `fill` below would not end.
    const std::string canary = "Canario" + std::to_string(std::random_device{}()) + "Senha";
    TempDir dir;
    reliability::OwnServer server(dir.path() / "servidor", reliability::freePort(3251), canary);
    server.start();
    const fs::path data = dir.path() / "dados";
    fs::create_directory(data);
    // Opened to everyone so that the server process can create the database here, whichever user
    // it runs as.
    fs::permissions(data, fs::perms::all);
    {
        db::Connection c = db::Connection::create(app::attachOptions(
            app::connectionParams(server.location(data / "Zev.gdb"), "SYSDBA", canary)));
        db::Transaction tra = c.startWrite();
        tra.execute("create table T (ID integer not null primary key, NOME varchar(20) not null)");
        tra.commit();
        reliability::fillTable(c, "T", 3, ":i, 'nome ' || :i");
        c.detach();
    }
    const std::string at =
        "XX127.0.0.1/" + std::to_string(server.port()) + ":" + data.string() + "/";
    // Nothing is started on this port, so the "server down" setting finds no listener there.
    const int closedPort = reliability::freePort(3351);

    // Only the first entry is expected to connect, and the loop recognises it by its name, so
    // renaming it would send it down the failure path. The wrong passwords are the canary with an
    // "x" appended: they still contain the canary, so a leak of a rejected password is counted
    // too.
    const std::vector<Setting> settings = {
        {"right password", "[conexao]\nDatabase=" + at + "\nUser_Name=SYSDBA\nPassword=%P\n"},
        {"wrong password", "[conexao]\nDatabase=" + at + "\nUser_Name=SYSDBA\nPassword=%Px\n"},
        {"wrong user", "[conexao]\nDatabase=" + at + "\nUser_Name=NINGUEM\nPassword=%P\n"},
        {"server down", "[conexao]\nDatabase=XX127.0.0.1/" + std::to_string(closedPort) + ":" +
                            data.string() + "/\nPassword=%P\n"},
        {"wrong location on the server", "[conexao]\nDatabase=XX127.0.0.1/" +
                                             std::to_string(server.port()) +
                                             ":/nao/existe/\nUser_Name=SYSDBA\nPassword=%P\n"},
        {"no local database", "[conexao]\nDatabase=LOCAL\nPassword=%P\n"},
        {"malformed settings",
         "[conexao]\nDatabase=" + at + "\nPassword=%P\nisto \x01\x02 nao e texto\n"},
        {"malformed line holding the password", "[conexao]\nDatabase=" + at + "\nPassword %P\n"},
        {"value outside a section", "Password=%P\n[conexao]\nDatabase=" + at + "\n"},
        {"settings readable by others", "[conexao]\nDatabase=" + at + "\nPassword=%P\n", true},
        {"password from the environment, wrong",
         "[conexao]\nDatabase=" + at + "\nUser_Name=SYSDBA\n",
         false,
         {"ISC_PASSWORD=%Px"}},
    };

    // The commands, each as good and bad as we can make them.
    const std::string goodFile =
        reliability::tableFile({"ID", "NOME"}, 2, [](std::uint64_t i, Row& v) {
            v[0] = std::to_string(i);
            v[1] = "novo";
        });
    // NOME gets no value here although T declares it not null.
    const std::string refusedFile = reliability::tableFile(
        {"ID", "NOME"}, 2, [](std::uint64_t i, Row& v) { v[0] = std::to_string(i); });
    // "um" is no integer, so the value of ID cannot be converted.
    const std::string badValueFile =
        reliability::tableFile({"ID", "NOME"}, 1, [](std::uint64_t, Row& v) {
            v[0] = "um";
            v[1] = "x";
        });

    // Each pass replaces the first "%P" left, until none is found; "%Px" becomes the canary
    // followed by "x".
    auto fill = [&](std::string s) {
        for (std::size_t p; (p = s.find("%P")) != std::string::npos;) s.replace(p, 2, canary);
        return s;
    };
    // `leaks` adds up the hits of the three checks in the loop, for the record at the end.
    int runs = 0, scenarios = 0, leaks = 0;
    for (const Setting& s : settings) {
        SCOPED_TRACE(s.name);
        // A folder of its own for each setting (zev-1, zev-2 and so on) keeps files left by one
        // scenario out of the search of the next.
        const fs::path zev = dir.path() / ("zev-" + std::to_string(++scenarios));
        fs::create_directory(zev);
        testsupport::writeFile(zev / "ZEV.INI", fill(s.ini));
        fs::permissions(zev / "ZEV.INI", s.othersMayRead
                                             ? fs::perms::owner_read | fs::perms::owner_write |
                                                   fs::perms::group_read | fs::perms::others_read
                                             : fs::perms::owner_read | fs::perms::owner_write);
        testsupport::writeFile(zev / "T.TXT", goodFile);
        testsupport::writeFile(zev / "t.recusado.txt", refusedFile);
        testsupport::writeFile(zev / "T.VALOR.TXT", badValueFile);
        // The tool gets its folder through the environment, with the final slash that marks it as
        // a folder prefix.
        std::vector<std::string> env = {"ZEV_DIR=" + zev.string() + "/"};
        for (const std::string& e : s.env) env.push_back(fill(e));
        // Renamed copies keep the table name: every import here loads T.
        // A server counts failed logins from an address and makes every fourth wait 8 s: a
        // failed connection runs few commands, against a freshly started server.
        server.kill();
        server.start();
        const bool right = std::string(s.name) == "right password";
        // Failing and succeeding commands are mixed on purpose. T.FALTA.TXT is not written, so its
        // import meets a file that does not exist, and the quote in one table name tries a name
        // that needs escaping.
        std::vector<std::vector<std::string>> commands = {
            {"tables"},
            {"export", "T"},
            {"export", "t"},
            {"export", "NADA"},
            {"export", "T\"; --"},
            {"check", (zev / "T.TXT").string()},
            {"import", (zev / "t.recusado.txt").string()},
            {"import", (zev / "T.VALOR.TXT").string()},
            {"import", (zev / "T.FALTA.TXT").string()},
            {"import", (zev / "T.TXT").string()},
            {"bogus"},
        };
        // Two runs of the tool and the connection made in this process below come to three logins
        // for each server start, assuming one login each: one short of the fourth, which would
        // wait.
        if (!right) commands = {{"export", "T"}, {"import", (zev / "T.TXT").string()}};
        for (const auto& c : commands) {
            std::vector<std::string> args = {reliability::toolPath()};
            args.insert(args.end(), c.begin(), c.end());
            auto r = reliability::run({.args = args, .env = env});
            ++runs;
            // Both streams are searched whatever the exit code, since a run that succeeds could
            // print the password as well.
            const std::size_t n = count(r.out, canary) + count(r.err, canary);
            leaks += static_cast<int>(n);
            EXPECT_EQ(n, 0u) << c[0] << ": " << r.out << r.err;
            // Among the commands run with the right password, only the import of the good file has
            // its exit code checked; several of the others are meant to fail.
            if (right && c[0] == "import" && c[1] == (zev / "T.TXT").string()) {
                EXPECT_EQ(r.exitCode, 0) << r.err;
            }
            if (!right) {
                EXPECT_EQ(r.exitCode, 3) << c[0] << r.out;  // no connection
            }
        }
        // The layers' own error texts, in this process, as the windows would show them.
        ::setenv("ZEV_DIR", (zev.string() + "/").c_str(), 1);
        // These variables belong to the whole process and would carry over into the next scenario,
        // so ISC_PASSWORD and ZEV_DIR are unset after the block. Another name in `Setting::env`
        // would need its own unsetenv there.
        for (const std::string& e : s.env) {
            const std::string kv = fill(e);
            ::setenv(kv.substr(0, kv.find('=')).c_str(), kv.substr(kv.find('=') + 1).c_str(), 1);
        }
        {
            // Built only after the environment is set, because the settings are found through
            // ZEV_DIR. Its failure text is searched even when the connection did not succeed.
            app::Tconect conect;
            std::string texts = conect.failure();
            if (conect.connected()) {
                for (const char* name : {"NADA", "T\"x"}) {
                    try {
                        transfer::exportTable(conect.SQLConnection1, name, zev.string() + "/",
                                              app::hostFormats());
                    } catch (const std::exception& e) {
                        texts += e.what();
                    }
                }
                // The same three bad imports as above, now called directly, so that the exception
                // texts are seen before the tool words them for its output. No throw is demanded:
                // only what the texts contain matters.
                for (const char* file : {"t.recusado.txt", "T.VALOR.TXT", "T.FALTA.TXT"}) {
                    try {
                        transfer::importTable(conect.SQLConnection1, zev / file,
                                              app::hostFormats());
                    } catch (const std::exception& e) {
                        texts += e.what();
                    }
                }
            }
            const std::size_t n = count(texts, canary);
            leaks += static_cast<int>(n);
            EXPECT_EQ(n, 0u) << texts;
        }
        ::unsetenv("ISC_PASSWORD");
        ::unsetenv("ZEV_DIR");
        // Searched after the tool runs and the connection in this process have ended, so whatever
        // they left in the folder is included.
        const std::size_t n = count(everythingWritten(zev), canary);
        leaks += static_cast<int>(n);
        EXPECT_EQ(n, 0u) << "a file in the ZEV folder holds the password";
        // Proves that the canary really was in the settings, without which the zeros above would
        // mean nothing. It appears once in each file, or not at all where the environment carries
        // it, and this also shows that no run copied it into the file again.
        EXPECT_EQ(count(testsupport::readFile(zev / "ZEV.INI"), canary), s.env.empty() ? 1u : 0u);
    }
    // With the 11 settings above, the runs come to 31: 11 commands for the right password and two
    // for each of the other ten.
    reliability::record("secrets",
                        {std::to_string(scenarios), std::to_string(runs), std::to_string(leaks)});
}

}  // namespace
