#include "app/Settings.h"
#include "app/Uconect.h"
#include "text/messages.h"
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
                      LocationCase{"LowerCaseRedeIsNotSpecial", "rede", "/home/u/ZEV/deZev.gdb"},
                      LocationCase{"OneChar", "X", "/home/u/ZEV/Zev.gdb"},
                      LocationCase{"TwoChars", "XY", "/home/u/ZEV/Zev.gdb"},
                      LocationCase{"RelativeFolderIsTheZevFolders", "XXdados/", "/home/u/ZEV/dados/Zev.gdb"},
                      LocationCase{"AbsoluteFolder", "XX/srv/zev/", "/srv/zev/Zev.gdb"},
                      LocationCase{"ServerForm", "XXserver:/dados/zev/", "server:/dados/zev/Zev.gdb"},
                      LocationCase{"ServerRelativePathIsTheServers", "XXserver:dados/", "server:dados/Zev.gdb"},
                      LocationCase{"ServerWithPort", "XXserver/3051:/d/", "server/3051:/d/Zev.gdb"},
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

TEST(Params, ThePasswordIsNeverShownAndNoErrorResourceFileIsSet) {
    db::ConnectionParams p = app::connectionParams("/z/zev.gdb", "sysdba", "s3cret");
    EXPECT_EQ(p.get("Password"), "s3cret");
    EXPECT_FALSE(p.get("ErrorResourceFile"));
    for (const std::string& line : p.safeLines()) EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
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

// Settings files as installations have them: what the Windows profile reader makes of each.
struct IniCase {
    const char* name;
    std::string text;
    const char* database;  // the value of [conexao] Database; null: no such key
};

class IniReading : public ::testing::TestWithParam<IniCase> {};

TEST_P(IniReading, ReadsAsTheWindowsReaderDoes) {
    const IniCase& c = GetParam();
    const app::IniFile ini = app::IniFile::parse(c.text, "/z/ZEV.INI");
    EXPECT_EQ(ini.has("conexao", "Database"), c.database != nullptr);
    if (c.database) {
        EXPECT_EQ(ini.value("conexao", "Database"), c.database);
    }
}

std::string utf16(std::string_view ascii, bool littleEndian) {
    std::string out = littleEndian ? "\xFF\xFE" : "\xFE\xFF";
    for (char c : ascii) {
        out += littleEndian ? c : '\0';
        out += littleEndian ? '\0' : c;
    }
    return out;
}

INSTANTIATE_TEST_SUITE_P(
    Files, IniReading,
    ::testing::Values(
        IniCase{"LineWithoutEqualsIsSkipped", "[conexao]\nnota: base local\nDatabase=LOCAL\n", "LOCAL"},
        IniCase{"KeyBeforeTheFirstSectionIsSkipped", "Database=XXoutro:/x/\n[conexao]\nDatabase=LOCAL\n", "LOCAL"},
        IniCase{"OnlyKeysOutsideSectionsMeanNoKey", "Database=LOCAL\n", nullptr},
        IniCase{"DoubleQuotesDropped", "[conexao]\nDatabase=\"LOCAL\"\n", "LOCAL"},
        IniCase{"SingleQuotesDropped", "[conexao]\nDatabase = 'XXhost:/d/' \n", "XXhost:/d/"},
        IniCase{"OnePairOfQuotesOnly", "[conexao]\nDatabase=\"\"LOCAL\"\"\n", "\"LOCAL\""},
        IniCase{"QuotesKeepInnerBlanks", "[conexao]\nDatabase=\" XX/d/ \"\n", " XX/d/ "},
        IniCase{"UnmatchedQuoteKept", "[conexao]\nDatabase=\"LOCAL\n", "\"LOCAL"},
        IniCase{"MixedQuotesKept", "[conexao]\nDatabase=\"LOCAL'\n", "\"LOCAL'"},
        IniCase{"UnclosedSectionIsNoSection", "[conexao]\nDatabase=LOCAL\n[outra\nUser_Name=x\n", "LOCAL"},
        IniCase{"Utf8Mark", "\xEF\xBB\xBF[conexao]\r\nDatabase=LOCAL\r\n", "LOCAL"},
        IniCase{"Utf16LittleEndian", utf16("[conexao]\r\nDatabase=REDE\r\n", true), "REDE"},
        IniCase{"Utf16BigEndian", utf16("[conexao]\r\nDatabase=REDE\r\n", false), "REDE"},
        IniCase{"EmptyValue", "[conexao]\nDatabase=\n", ""},
        IniCase{"EmptyFile", "", nullptr}),
    [](const auto& info) { return info.param.name; });

TEST(IniFile, WhatIsNoTextIsRefusedWithFileAndLine) {
    using namespace std::string_literals;
    for (const std::string& text : {"[conexao]\nDatabase=LO\0CAL\n"s, "[conexao]\n\x01\x02\x03\x04garbage\nDatabase=LOCAL\n"s,
                                    "[conexao]\nDatabase=LOCAL\x1b\n"s, "\xFF\xFE[\0c\0\0"s}) {
        try {
            app::IniFile::parse(text, "/z/ZEV.INI");
            ADD_FAILURE() << "accepted: " << text;
        } catch (const app::SettingsError& e) {
            std::string m = e.what();
            EXPECT_NE(m.find("/z/ZEV.INI"), std::string::npos) << m;
            EXPECT_NE(m.find("não é um arquivo de texto: a linha"), std::string::npos) << m;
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
    const std::string ini = (db_.dir().path() / "ZEV.INI").string();
    for (const Case& k : {Case{"", "não tem a chave Database na seção [conexao]"},
                          Case{"[outra]\nDatabase=LOCAL\n", "não tem a chave Database na seção [conexao]"},
                          Case{"[conexao]\nDatabase\n", "não tem a chave Database"},
                          Case{"[conexao]\nDatabase=\n", "está vazia"},
                          Case{"[conexao]\nDatabase=rede\n", "deZev.gdb"},
                          Case{"[conexao]\nDatabase=LOCAL\x01\n", "não é um arquivo de texto"}}) {
        writeIni(k.ini);
        app::Tconect c;
        EXPECT_FALSE(c.connected()) << k.ini;
        EXPECT_NE(c.failure().find(k.reasonHolds), std::string::npos) << c.failure();
        if (std::string_view(k.reasonHolds) != "deZev.gdb") {
            EXPECT_NE(c.failure().find(ini), std::string::npos) << c.failure();
        }
    }
}

TEST_F(Startup, SettingsAsAWindowsInstallationWritesThemConnect) {
    writeIni("nota: base local\r\nDatabase=XXoutro:/x/\r\n[conexao]\r\n; comentário\r\nbase do escritório\r\n"
             "Database=\"LOCAL\"\r\n");
    app::Tconect c;
    ASSERT_TRUE(c.connected()) << c.failure();
    EXPECT_EQ(c.params().get("Database"), db_.dir().folder() + "zev.gdb");
}

// The database of whatever folder the program was started from is never opened: without
// settings there is no connection, and a relative location is the ZEV folder's.
TEST_F(Startup, NeverTheCurrentFoldersDatabase) {
    testsupport::TempDir elsewhere;
    {
        db::ConnectionParams p;
        p.set("Database", (elsewhere.path() / "Zev.gdb").string());
        p.set("User_Name", "SYSDBA");
        db::Connection::create(p).detach();
    }
    const fs::path before = fs::current_path();
    fs::current_path(elsewhere.path());
    struct Restore {
        fs::path p;
        ~Restore() { fs::current_path(p); }
    } restore{before};

    fs::remove(db_.dir().path() / "ZEV.INI");
    app::Tconect none;
    EXPECT_FALSE(none.connected());
    EXPECT_NE(none.failure().find((db_.dir().path() / "ZEV.INI").string() + " não existe"), std::string::npos)
        << none.failure();

    writeIni("[conexao]\nDatabase=XX\n");  // the bare name Zev.gdb
    app::Tconect bare;
    EXPECT_FALSE(bare.connected()) << "opened " << *bare.params().get("Database");
    EXPECT_EQ(bare.params().get("Database"), db_.dir().folder() + "Zev.gdb");

    fs::create_directory(db_.dir().path() / "dados");
    fs::copy_file(db_.dir().path() / "zev.gdb", db_.dir().path() / "dados" / "Zev.gdb");
    writeIni("[conexao]\nDatabase=XXdados/\n");
    app::Tconect relative;
    ASSERT_TRUE(relative.connected()) << relative.failure();
    EXPECT_EQ(relative.params().get("Database"), db_.dir().folder() + "dados/Zev.gdb");
    EXPECT_EQ(relative.SQLConnection1.tableNames(), std::vector<std::string>{"T"});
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
