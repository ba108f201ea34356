#include "app/Settings.h"
#include "app/Uconect.h"
#include "db/messages.h"
#include "tests/support/TestDb.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

namespace fs = std::filesystem;
using testsupport::TestDb;
using testsupport::writeFile;

struct LocationCase {
    const char* name;
    const char* value;
    const char* expected;
};

class Location : public ::testing::TestWithParam<LocationCase> {};

TEST_P(Location, Resolves) {
    EXPECT_EQ(app::resolveLocation(GetParam().value, "/home/u/ZEV/"), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Values, Location,
    ::testing::Values(LocationCase{"Rede", "REDE", "/home/u/ZEV/zev.gdb"},
                      LocationCase{"Local", "LOCAL", "/home/u/ZEV/zev.gdb"},
                      LocationCase{"LowerCaseRedeIsNotSpecial", "rede", "deZev.gdb"},
                      LocationCase{"Empty", "", "Zev.gdb"},
                      LocationCase{"OneChar", "X", "Zev.gdb"},
                      LocationCase{"TwoChars", "XY", "Zev.gdb"},
                      LocationCase{"ServerForm", "XXserver:/dados/zev/", "server:/dados/zev/Zev.gdb"},
                      LocationCase{"WindowsPath", "C:C:\\ZEV\\", "C:\\ZEV\\Zev.gdb"},
                      LocationCase{"NoTrimming", "  host:/d/ ", "host:/d/ Zev.gdb"}),
    [](const auto& info) { return info.param.name; });

TEST(Params, SetReplacesWithoutRegardToCaseAndEmptyRemoves) {
    db::ConnectionParams p;
    p.set("User_Name", "a");
    p.set("Database", "x");
    p.set("user_name", "b");
    p.set("Database", "");
    EXPECT_EQ(p.lines(), std::vector<std::string>{"User_Name=b"});
}

TEST(Params, ConnectionListHoldsTheFixedLinesAndHidesThePassword) {
    db::ConnectionParams p = app::connectionParams("/z/zev.gdb", "sysdba", "s3cret");
    const std::vector<std::string> expected = {
        "DriverName=Interbase",    "BlobSize=-1",      "CommitRetain=False",
        "Database=/z/zev.gdb",     "LocaleCode=0000",  "User_Name=sysdba",
        "Password=s3cret",         "RoleName=RoleName", "SQLDialect=3",
        "Interbase TransIsolation=ReadCommited", "WaitOnLocks=True"};
    EXPECT_EQ(p.lines(), expected);
    EXPECT_FALSE(p.get("ErrorResourceFile"));
    EXPECT_FALSE(p.get("ServerCharSet"));
    for (const std::string& line : p.safeLines()) EXPECT_EQ(line.find("s3cret"), std::string::npos);
}

TEST(IniFile, ProfileStringSemantics) {
    app::IniFile ini = app::IniFile::parse(
        "; comment\n[ Outra ]\nDatabase=no\n\n  [CONEXAO]  \r\n  database  =  XXhost:C:\\ZEV\\  \r\n"
        "DATABASE=second\nuser_name=ana\n",
        "ZEV.INI");
    EXPECT_EQ(ini.value("conexao", "Database"), "XXhost:C:\\ZEV\\");
    EXPECT_EQ(ini.value("Conexao", "User_Name"), "ana");
    EXPECT_EQ(ini.value("conexao", "Password"), "");
    EXPECT_EQ(ini.value("nada", "Database"), "");
}

TEST(IniFile, BadLinesAreRefusedWithFileAndLine) {
    for (const char* text : {"[conexao]\nDatabase LOCAL\n", "Database=LOCAL\n", "[conexao\nDatabase=LOCAL\n"}) {
        try {
            app::IniFile::parse(text, "/z/ZEV.INI");
            ADD_FAILURE() << "accepted: " << text;
        } catch (const app::SettingsError& e) {
            std::string m = e.what();
            EXPECT_NE(m.find("/z/ZEV.INI"), std::string::npos) << m;
            EXPECT_NE(m.find("linha"), std::string::npos) << m;
        }
    }
}

class Startup : public ::testing::Test {
protected:
    void writeIni(const std::string& text, fs::perms perms = fs::perms::owner_read | fs::perms::owner_write) {
        writeFile(db_.dir().path() / "ZEV.INI", text);
        fs::permissions(db_.dir().path() / "ZEV.INI", perms);
    }
    TestDb db_{"create table T (A integer);"};
};

TEST_F(Startup, LocalOpensTheDatabaseInTheZevFolder) {
    writeIni("[conexao]\nDatabase=LOCAL\n");
    app::Tconect c;
    ASSERT_TRUE(c.connected()) << c.failure();
    EXPECT_EQ(c.SQLConnection1.tableNames(), std::vector<std::string>{"T"});
    EXPECT_EQ(c.params().get("Database"), db_.dir().folder() + "zev.gdb");
    EXPECT_EQ(c.params().get("User_Name"), "sysdba");
}

TEST_F(Startup, FailuresLeaveTheConnectionClosedAndSayWhy) {
    struct Case {
        const char* ini;
        const char* reasonHolds;
    };
    for (const Case& k : {Case{"", "Zev.gdb"}, Case{"[conexao]\nDatabase=rede\n", "deZev.gdb"},
                          Case{"[conexao]\nDatabase\n", "linha 2"}}) {
        writeIni(k.ini);
        app::Tconect c;
        EXPECT_FALSE(c.connected()) << k.ini;
        EXPECT_NE(c.failure().find(k.reasonHolds), std::string::npos) << c.failure();
    }
}

TEST_F(Startup, PasswordInAFileOthersCanReadIsRefused) {
    writeIni("[conexao]\nDatabase=LOCAL\nPassword=canary-pw-1\n",
             fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    app::Tconect c;
    EXPECT_FALSE(c.connected());
    EXPECT_NE(c.failure().find("chmod 600"), std::string::npos) << c.failure();
    EXPECT_EQ(c.failure().find("canary-pw-1"), std::string::npos);

    writeIni("[conexao]\nDatabase=LOCAL\nPassword=canary-pw-1\n");
    app::Tconect ok;
    EXPECT_TRUE(ok.connected()) << ok.failure();
}

TEST(StartupServer, ServerFormWithCredentialsFromTheSettings) {
    if (std::string why = testsupport::serverUnavailable(); !why.empty()) GTEST_SKIP() << why;
    TestDb db("create table S (A integer);", testsupport::Engine::Server);
    app::Tconect c;
    ASSERT_TRUE(c.connected()) << c.failure();
    EXPECT_EQ(c.SQLConnection1.tableNames(), std::vector<std::string>{"S"});

    // A wrong password is refused, and the refusal does not repeat it.
    testsupport::writeFile(db.dir().path() / "ZEV.INI",
                           "[conexao]\nDatabase=XXlocalhost:" + db.dir().folder() +
                               "\nUser_Name=SYSDBA\nPassword=canary-wrong-pw\n");
    app::Tconect bad;
    EXPECT_FALSE(bad.connected());
    EXPECT_EQ(bad.failure().find("canary-wrong-pw"), std::string::npos) << bad.failure();
}

// Compressao in [conexao], from the settings file to what the server says of the connection.
struct CompressionCase {
    const char* name;
    testsupport::Engine engine;
    const char* setting;   // the line added to ZEV.INI, or nullptr for none
    const char* reported;  // WIRE_COMPRESSED as the connection sees it, or nullptr: refused
};

class Compression : public ::testing::TestWithParam<CompressionCase> {};

TEST_P(Compression, SettingReachesTheServer) {
    const CompressionCase& k = GetParam();
    if (k.engine == testsupport::Engine::Server)
        if (std::string why = testsupport::serverUnavailable(); !why.empty()) GTEST_SKIP() << why;
    TestDb db("create table T (A integer);", k.engine);
    const fs::path ini = db.dir().path() / "ZEV.INI";
    if (k.setting) writeFile(ini, testsupport::readFile(ini) + "\n" + k.setting + "\n");

    app::Tconect c;
    if (!k.reported) {
        EXPECT_FALSE(c.connected());
        EXPECT_NE(c.failure().find(ini.string()), std::string::npos) << c.failure();
        EXPECT_NE(c.failure().find(k.setting), std::string::npos) << c.failure();
        return;
    }
    ASSERT_TRUE(c.connected()) << c.failure();
    db::Transaction tra = c.SQLConnection1.startRead();
    db::Cursor cur(tra, "select rdb$get_context('SYSTEM', 'WIRE_COMPRESSED') from rdb$database");
    ASSERT_TRUE(cur.fetch());
    const db::Field& f = cur.fields().at(0);
    std::string got = "<null>";
    if (!db::isNull(f, cur.row())) {
        std::uint16_t n;
        std::memcpy(&n, cur.row() + f.offset, sizeof n);
        got.assign(reinterpret_cast<const char*>(cur.row() + f.offset + 2), n);
    }
    EXPECT_EQ(got, k.reported);
}

using testsupport::Engine;
INSTANTIATE_TEST_SUITE_P(
    Values, Compression,
    ::testing::Values(CompressionCase{"ServerAsked", Engine::Server, "Compressao=1", "TRUE"},
                      CompressionCase{"ServerOff", Engine::Server, "Compressao=0", "FALSE"},
                      CompressionCase{"ServerAbsent", Engine::Server, nullptr, "FALSE"},
                      CompressionCase{"NameInAnyCase", Engine::Server, "COMPRESSAO=1", "TRUE"},
                      CompressionCase{"EmbeddedHasNoWire", Engine::Embedded, "Compressao=1", "<null>"},
                      CompressionCase{"WordRefused", Engine::Embedded, "Compressao=sim", nullptr},
                      CompressionCase{"OtherNumberRefused", Engine::Server, "Compressao=2", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
