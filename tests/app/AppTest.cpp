/*
 * Tests how the program starts: reading ZEV.INI, attaching to the database it names, and making
 * the ZEV folder on a first run, plus the script splitter behind it. A test puts the settings in
 * place first and then constructs app::Tconect, whose state and messages it checks at once; the
 * first-run tests also call prepareZevFolder and look at the files left behind. ZEV_DIR,
 * ISC_PASSWORD and the current folder belong to the whole process, so tests that change them put
 * them back or unset them and cannot share a process at the same time.
 */
#include "app/FirstRun.h"
#include "app/Settings.h"
#include "app/Uconect.h"
#include "platform/Platform.h"
#include "tests/support/TestDb.h"
#include "text/messages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

namespace fs = std::filesystem;
using testsupport::TestDb;
using testsupport::writeFile;

// The second set of the user name replaces the value but keeps the key's first spelling, hence
// "User_Name=b". Setting an empty value drops the line instead of leaving "Database=".
TEST(Params, SetReplacesWithoutRegardToCaseAndEmptyRemoves) {
    app::ConnectionParams p;
    p.set("User_Name", "a");
    p.set("Database", "x");
    p.set("user_name", "b");
    p.set("Database", "");
    EXPECT_EQ(p.lines(), std::vector<std::string>{"User_Name=b"});
}

// The password must be readable by the code that connects, yet appear nowhere in the lines meant
// for display; the search covers whole lines, not just a Password key.
TEST(Params, ThePasswordIsNeverShownAndNoErrorResourceFileIsSet) {
    app::ConnectionParams p = app::connectionParams("/z/zev.gdb", "sysdba", "s3cret");
    EXPECT_EQ(p.get("Password"), "s3cret");
    EXPECT_FALSE(p.get("ErrorResourceFile"));
    for (const std::string& line : p.safeLines())
        EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
}

// GoogleTest makes a new fixture for each test, so each has its own database. Table T is its mark:
// a test that finds T knows which database was opened.
class Startup : public ::testing::Test {
  protected:
    // fs::permissions replaces the whole mode, so a later call with the default takes back a
    // group_read given by an earlier one.
    void writeIni(const std::string& text,
                  fs::perms perms = fs::perms::owner_read | fs::perms::owner_write) {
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
    // LOCAL resolves to zev.gdb in lower case, while the locations built from other values end in
    // Zev.gdb.
    EXPECT_EQ(c.params().get("Database"), db_.dir().folder() + "zev.gdb");
    EXPECT_EQ(c.params().get("User_Name"), "sysdba");
}

// The attachment asks for no SQL role: a role the user holds, of the name the parameter list
// once sent as one, is not taken on.
TEST_F(Startup, TheConnectionTakesNoRole) {
    // The role is granted, so asking for it would succeed and show in current_role. NONE below
    // therefore means that none was asked for.
    db_.run("create role ROLENAME; grant ROLENAME to SYSDBA;");
    writeIni("[conexao]\nDatabase=LOCAL\n");
    const std::unique_ptr<app::Tconect> c = app::openSession();
    ASSERT_TRUE(c->connected()) << c->failure();
    db::Transaction tra = c->session().connection.startRead();
    const auto row = db::queryRow(tra, "select trim(current_role) from rdb$database");
    ASSERT_EQ(row.size(), 1u);
    EXPECT_EQ(row[0], "NONE");
    EXPECT_FALSE(c->params().get("RoleName"));
}

// The settings are rewritten before each Tconect is made. The value "rede" is not the special
// REDE: its first two characters are dropped and Zev.gdb is added, which gives deZev.gdb.
TEST_F(Startup, FailuresLeaveTheConnectionClosedAndSayWhy) {
    struct Case {
        const char* ini;
        const char* reasonHolds;
    };
    const std::string ini = (db_.dir().path() / "ZEV.INI").string();
    for (const Case& k :
         {Case{"", "não tem a chave Database na seção [conexao]"},
          Case{"[outra]\nDatabase=LOCAL\n", "não tem a chave Database na seção [conexao]"},
          Case{"[conexao]\nDatabase\n", "não tem a chave Database"},
          Case{"[conexao]\nDatabase=\n", "está vazia"},
          Case{"[conexao]\nDatabase=rede\n", "deZev.gdb"},
          Case{"[conexao]\nDatabase=LOCAL\x01\n", "não é um arquivo de texto"}}) {
        writeIni(k.ini);
        app::Tconect c;
        EXPECT_FALSE(c.connected()) << k.ini;
        EXPECT_NE(c.failure().find(k.reasonHolds), std::string::npos) << c.failure();
        // The other five cases are faults of the settings file itself, so their messages must name
        // its path. This compares text, not pointers.
        if (std::string_view(k.reasonHolds) != "deZev.gdb") {
            EXPECT_NE(c.failure().find(ini), std::string::npos) << c.failure();
        }
    }
}

// Each oddity could spoil the result: a Database line before the section must not count, the
// comment and the line without '=' must be passed over, and the quotes and the CR must come off
// before the value equals LOCAL.
TEST_F(Startup, SettingsAsAWindowsInstallationWritesThemConnect) {
    writeIni(
        "nota: base local\r\nDatabase=XXoutro:/x/\r\n[conexao]\r\n; comentário\r\nbase do "
        "escritório\r\n"
        "Database=\"LOCAL\"\r\n");
    app::Tconect c;
    ASSERT_TRUE(c.connected()) << c.failure();
    EXPECT_EQ(c.params().get("Database"), db_.dir().folder() + "zev.gdb");
}

// The database of whatever folder the program was started from is never opened: without
// settings there is no connection, and a relative location is the ZEV folder's.
TEST_F(Startup, NeverTheCurrentFoldersDatabase) {
    // A decoy: a real database with the very name a bare location resolves to, in the folder that
    // is about to become the current one. Opening it by mistake would succeed, and the test would
    // see it.
    testsupport::TempDir elsewhere;
    {
        db::AttachOptions p;
        p.database = (elsewhere.path() / "Zev.gdb").string();
        p.user = "SYSDBA";
        db::Connection::create(p).detach();
    }
    const fs::path before = fs::current_path();
    fs::current_path(elsewhere.path());
    // Goes back to the former folder even when an ASSERT leaves the test early. Declared after
    // `elsewhere`, it is destroyed first, so the process has left the temporary folder before that
    // object goes.
    struct Restore {
        fs::path p;
        ~Restore() { fs::current_path(p); }
    } restore{before};

    // Without settings the start has to fail and name the file it wanted, not fall back on the
    // decoy.
    fs::remove(db_.dir().path() / "ZEV.INI");
    app::Tconect none;
    EXPECT_FALSE(none.connected());
    EXPECT_NE(none.failure().find((db_.dir().path() / "ZEV.INI").string() + " não existe"),
              std::string::npos)
        << none.failure();

    // XX is dropped and nothing is left before Zev.gdb. The ZEV folder holds zev.gdb, a different
    // name where case counts, so a connection here could only come from the decoy.
    writeIni("[conexao]\nDatabase=XX\n");  // the bare name Zev.gdb
    app::Tconect bare;
    EXPECT_FALSE(bare.connected()) << "opened " << *bare.params().get("Database");
    EXPECT_EQ(bare.params().get("Database"), db_.dir().folder() + "Zev.gdb");

    // Now a database is where the relative location should lead. The copy carries table T, which
    // the decoy lacks, so the table list tells the two apart.
    fs::create_directory(db_.dir().path() / "dados");
    fs::copy_file(db_.dir().path() / "zev.gdb", db_.dir().path() / "dados" / "Zev.gdb");
    writeIni("[conexao]\nDatabase=XXdados/\n");
    app::Tconect relative;
    ASSERT_TRUE(relative.connected()) << relative.failure();
    EXPECT_EQ(relative.params().get("Database"), db_.dir().folder() + "dados/Zev.gdb");
    EXPECT_EQ(relative.SQLConnection1.tableNames(), std::vector<std::string>{"T"});
}

// The same settings are tried twice and only the mode differs: readable by the group they are
// refused, with the remedy in the message but not the password; readable by the owner alone they
// connect.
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

// No settings are written before the first connection: it uses what TestDb set up for the server.
// The second replaces them with a password the server must refuse.
TEST(StartupServer, ServerFormWithCredentialsFromTheSettings) {
    if (std::string why = testsupport::serverUnavailable(); !why.empty()) GTEST_SKIP() << why;
    TestDb db("create table S (A integer);", testsupport::Engine::Server);
    app::Tconect c;
    ASSERT_TRUE(c.connected()) << c.failure();
    EXPECT_EQ(c.SQLConnection1.tableNames(), std::vector<std::string>{"S"});

    // A wrong password is refused, and the refusal does not repeat it.
    testsupport::writeFile(db.dir().path() / "ZEV.INI",
                           "[conexao]\nDatabase=XX" + testsupport::serverPrefix() +
                               db.dir().folder() +
                               "\nUser_Name=SYSDBA\nPassword=canary-wrong-pw\n");
    app::Tconect bad;
    EXPECT_FALSE(bad.connected());
    EXPECT_EQ(bad.failure().find("canary-wrong-pw"), std::string::npos) << bad.failure();
}

// A server that refuses a login for want of a password: the message says none was given and
// where one goes; a wrong one is refused as such.
TEST(StartupServer, NoPasswordGivenSaysWhereOneGoes) {
    if (std::string why = testsupport::serverUnavailable(); !why.empty()) GTEST_SKIP() << why;
    TestDb db("create table S (A integer);", testsupport::Engine::Server);
    // The Firebird client takes a password from ISC_PASSWORD when none is given, so it has to be
    // out of the way for the server to see a login without one.
    const char* inherited = std::getenv("ISC_PASSWORD");
    // Copied because the pointer from getenv need not stay valid once the variable is unset.
    const std::string saved = inherited ? inherited : "";
    ::unsetenv("ISC_PASSWORD");
    const fs::path ini = db.dir().path() / "ZEV.INI";
    writeFile(ini, "[conexao]\nDatabase=XXlocalhost:" + db.dir().folder() + "\n");
    app::Tconect none;
    EXPECT_FALSE(none.connected());
    // The reason is the program's own sentence, with the path of the settings file filled in; the
    // engine's text is kept apart in the detail.
    EXPECT_EQ(none.failureReason(), msg::fill(msg::kNoPasswordGiven, {ini.string()}));
    EXPECT_NE(none.failureDetail(), "");  // the engine's own words, under the reason

    writeFile(ini, "[conexao]\nDatabase=XXlocalhost:" + db.dir().folder() +
                       "\nPassword=canary-wrong-pw\n");
    // With a password in it, a file others can read is refused for its mode, and the login this
    // part is about would not be tried.
    fs::permissions(ini, fs::perms::owner_read | fs::perms::owner_write);
    app::Tconect wrong;
    EXPECT_EQ(wrong.failureReason(), msg::kLoginRefused);
    // Put back only if it was set before; an empty ISC_PASSWORD is not the same as none.
    if (inherited) ::setenv("ISC_PASSWORD", saved.c_str(), 1);
}

// Compressao in [conexao], from the settings file to what the server says of the connection.
struct CompressionCase {
    // Ends the generated test's name, so it must be unique in the list and hold only characters
    // GoogleTest accepts there: letters, digits and underscores.
    const char* name;
    testsupport::Engine engine;
    const char* setting;   // the line added to ZEV.INI, or nullptr for none
    const char* reported;  // WIRE_COMPRESSED as the connection sees it, or nullptr: refused
};

class Compression : public ::testing::TestWithParam<CompressionCase> {};

// Follows the setting from the file to the engine's own answer in the SYSTEM context, so a value
// that is read but not passed on fails here.
TEST_P(Compression, SettingReachesTheServer) {
    const CompressionCase& k = GetParam();
    // Embedded cases need no server and run everywhere.
    if (k.engine == testsupport::Engine::Server)
        if (std::string why = testsupport::serverUnavailable(); !why.empty()) GTEST_SKIP() << why;
    TestDb db("create table T (A integer);", k.engine);
    const fs::path ini = db.dir().path() / "ZEV.INI";
    // Added to the settings already in the file, so they stay in force; the line break in front
    // gives the new setting a line of its own.
    if (k.setting) writeFile(ini, testsupport::readFile(ini) + "\n" + k.setting + "\n");

    app::Tconect c;
    // A refused case must have a setting, since its text is looked for in the message: a null
    // `setting` together with a null `reported` would break the search below.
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
    // The value is a VARCHAR: two bytes of length, then that many bytes of text. memcpy reads the
    // length because the field's offset need not suit an aligned 16-bit read.
    if (!db::isNull(f, cur.row())) {
        std::uint16_t n;
        std::memcpy(&n, cur.row() + f.offset, sizeof n);
        got.assign(reinterpret_cast<const char*>(cur.row() + f.offset + 2), n);
    }
    EXPECT_EQ(got, k.reported);
}

using testsupport::Engine;
// No setting and Compressao=0 both report FALSE, so compression is off unless asked for. An
// embedded connection has no wire and reports null even when it is asked for.
INSTANTIATE_TEST_SUITE_P(
    Values, Compression,
    ::testing::Values(
        CompressionCase{"ServerAsked", Engine::Server, "Compressao=1", "TRUE"},
        CompressionCase{"ServerOff", Engine::Server, "Compressao=0", "FALSE"},
        CompressionCase{"ServerAbsent", Engine::Server, nullptr, "FALSE"},
        CompressionCase{"NameInAnyCase", Engine::Server, "COMPRESSAO=1", "TRUE"},
        CompressionCase{"EmbeddedHasNoWire", Engine::Embedded, "Compressao=1", "<null>"},
        CompressionCase{"WordRefused", Engine::Embedded, "Compressao=sim", nullptr},
        CompressionCase{"OtherNumberRefused", Engine::Server, "Compressao=2", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// A ZEV folder made ready on a new machine: what is missing is made, nothing that is there is
// replaced, and a ZEV.INI that is there decides.
class FirstRun : public ::testing::Test {
  protected:
    // home_ is a member and exists before this body runs. The ZEV folder inside it is named but
    // not made, so a first run finds nothing there.
    FirstRun() { ::setenv("ZEV_DIR", (home_.folder() + "ZEV/").c_str(), 1); }
    ~FirstRun() override { ::unsetenv("ZEV_DIR"); }
    fs::path zev() const { return home_.path() / "ZEV"; }
    testsupport::TempDir home_;
};

TEST_F(FirstRun, MakesTheFolderTheSettingsAndAnEmptyDatabaseThatTheStartOpens) {
    const app::FirstRun made = app::prepareZevFolder(false, "en_US");
    EXPECT_TRUE(made.createdFolder && made.createdSettings && made.createdDatabase);
    EXPECT_FALSE(made.demo);
    EXPECT_EQ(testsupport::readFile(zev() / "ZEV.INI"),
              msg::settingsTemplate(platform::systemWords()) +
                  msg::fill(msg::kSettingsRegionTemplate, {"en_US"}));
    EXPECT_EQ(made.report,
              "Pasta ZEV criada: " + zev().string() + "/\nConfiguração criada: " + zev().string() +
                  "/ZEV.INI (Database=LOCAL)\n" + msg::fill(msg::kInitRegion, {"en_US"}) +
                  "\nBanco de dados criado, vazio: " + zev().string() + "/zev.gdb\n");
    app::Tconect c;
    ASSERT_TRUE(c.connected()) << c.failure();
    EXPECT_TRUE(c.SQLConnection1.tableNames().empty());
    // The region recorded is the one every run then uses.
    EXPECT_EQ(c.session().region, "en_US");
    EXPECT_EQ(c.session().formats.decimalSeparator, ".");
    EXPECT_EQ(c.session().formats.dateOrder, values::DateOrder::MonthDayYear);
}

TEST_F(FirstRun, TheDemoAndWhatIsThereIsKept) {
    const app::FirstRun demo = app::prepareZevFolder(true);
    EXPECT_TRUE(demo.demo);
    std::vector<std::string> tables;
    {
        // Closed at the end of this block, so the file is not in use by this connection when its
        // bytes are saved for the comparison below.
        app::Tconect c;
        ASSERT_TRUE(c.connected()) << c.failure();
        tables = c.SQLConnection1.tableNames();
        db::Transaction tra = c.SQLConnection1.startRead();
        EXPECT_EQ(db::queryRow(tra, "select count(*) from CLIENTES").at(0), "120");
    }
    EXPECT_EQ(tables, (std::vector<std::string>{"CLIENTES", "FORNECEDORES", "FUNCIONARIOS",
                                                "ITENS_PEDIDO", "PEDIDOS", "PRODUTOS"}));
    const std::string database = testsupport::readFile(zev() / "zev.gdb");

    // Asked again: nothing to make, and the demo is never made over a database.
    const app::FirstRun again = app::prepareZevFolder(false);
    EXPECT_FALSE(again.createdFolder || again.createdSettings || again.createdDatabase);
    EXPECT_THROW(app::prepareZevFolder(true), app::FirstRunError);
    // Compares the whole file, which would show a demo that was begun over the database and then
    // refused.
    EXPECT_EQ(testsupport::readFile(zev() / "zev.gdb"), database);

    // A ZEV.INI of the user's own is read, never rewritten; a server's database is not made.
    writeFile(zev() / "ZEV.INI", "[conexao]\r\nDatabase=XXdbserver:/dados/zev/\r\n");
    // A host before the colon makes this a server's database. Nothing is thrown: the call returns
    // with `embedded` false and a report that says why no database was made.
    const app::FirstRun server = app::prepareZevFolder(false);
    EXPECT_FALSE(server.embedded);
    EXPECT_EQ(server.database, "dbserver:/dados/zev/Zev.gdb");
    EXPECT_NE(server.report.find("o Tarvolo não cria bancos em servidores"), std::string::npos)
        << server.report;
    EXPECT_EQ(testsupport::readFile(zev() / "ZEV.INI"),
              "[conexao]\r\nDatabase=XXdbserver:/dados/zev/\r\n");
    writeFile(zev() / "ZEV.INI", "[conexao]\r\nCompressao=talvez\r\n");
    try {
        app::prepareZevFolder(false);
        ADD_FAILURE() << "a ZEV.INI that cannot be used was taken";
    } catch (const app::FirstRunError& e) {
        // rfind with position 0 can match only at the start, so this asks whether the message
        // begins with the sentence; the cause after it is left open.
        EXPECT_EQ(std::string(e.what()).rfind(
                      "O arquivo de configuração já existe e não pode ser usado: ", 0),
                  0u)
            << e.what();
    }
}

// A database the settings name that is not there: only the ZEV folder's own (LOCAL, REDE) is
// made by a first run; one the settings point at elsewhere is never made there, though it could
// be (its folder is there and writable), and the start says where it looked, that ZEV.INI names
// it, and a value that is REDE or LOCAL but for its case.
struct MissingCase {
    // Used both as the end of the test's name and by PrintTo.
    const char* name;
    const char* database;  // Database= of ZEV.INI
    const char* file;      // the database it resolves to, in the ZEV folder
    // Whether a first run is to make the file; true only for the two special values in the list
    // below.
    bool made;
    bool miscased;
};

// GoogleTest finds this by the argument's type and prints the case's name in place of the struct's
// raw bytes.
void PrintTo(const MissingCase& c, std::ostream* os) {
    *os << c.name;
}

class MissingDatabase : public ::testing::TestWithParam<MissingCase> {
  protected:
    MissingDatabase() { ::setenv("ZEV_DIR", (home_.folder() + "ZEV/").c_str(), 1); }
    ~MissingDatabase() override { ::unsetenv("ZEV_DIR"); }
    testsupport::TempDir home_;
};

// Two steps: the start must report the database as missing and say whether a first run mends it,
// then the first run must do just what was said.
TEST_P(MissingDatabase, OnlyTheFoldersOwnIsMade) {
    const MissingCase& c = GetParam();
    const fs::path zev = home_.path() / "ZEV";
    // Makes the ZEV folder and also dados, so a missing folder cannot be the reason why nothing is
    // made in dados.
    fs::create_directories(zev / "dados");
    const fs::path ini = zev / "ZEV.INI";
    writeFile(ini, std::string("[conexao]\r\nDatabase=") + c.database + "\r\n");
    const std::string database = (zev / c.file).string();

    app::Tconect missing;
    ASSERT_EQ(missing.failureKind(), app::Tconect::Failure::DatabaseMissing) << missing.failure();
    EXPECT_EQ(missing.firstRunMends(), c.made);
    // The expected reason grows by case: LOCAL gets the first sentence alone, XXdados/ also the
    // one that names ZEV.INI, and "Local" a third about its spelling.
    std::string said = msg::fill(msg::kDatabaseFileAbsent, {database});
    if (!c.made) said += " " + msg::fill(msg::kDatabaseNamedBySettings, {ini.string(), c.database});
    if (c.miscased) said += " " + msg::fill(msg::kSpecialValueCase, {c.database});
    EXPECT_EQ(missing.failureReason(), said);

    if (c.made) {
        const app::FirstRun made = app::prepareZevFolder(false);
        EXPECT_TRUE(made.createdDatabase);
        app::Tconect opened;
        EXPECT_TRUE(opened.connected()) << opened.failure();
        // The search for .gdb files below would find the database just made.
        return;
    }
    try {
        app::prepareZevFolder(false);
        ADD_FAILURE() << "made a database where the settings point";
    } catch (const app::FirstRunError& e) {
        const std::string what = e.what();
        EXPECT_NE(what.find(ini.string()), std::string::npos) << what;
        EXPECT_NE(what.find(database), std::string::npos) << what;
        // The message ends with the hint about case where that is the likely slip, and otherwise
        // with the statement that nothing was made.
        EXPECT_TRUE(what.ends_with(c.miscased ? msg::fill(msg::kSpecialValueCase, {c.database})
                                              : std::string("Nada foi criado.")))
            << what;
    }
    // Walks the whole temporary folder, so a database made in some other place than the expected
    // one is found too.
    for (const auto& entry : fs::recursive_directory_iterator(home_.path()))
        EXPECT_NE(entry.path().extension(), ".gdb") << entry.path();
    EXPECT_EQ(testsupport::readFile(ini),
              std::string("[conexao]\r\nDatabase=") + c.database + "\r\n");
}

// REDE and LOCAL both lead to zev.gdb. In any other spelling they are ordinary values that lose
// two characters: "rede" gives deZev.gdb and "Local" gives calZev.gdb.
INSTANTIATE_TEST_SUITE_P(
    Startup, MissingDatabase,
    ::testing::Values(MissingCase{"Local", "LOCAL", "zev.gdb", true, false},
                      MissingCase{"Rede", "REDE", "zev.gdb", true, false},
                      MissingCase{"ElsewhereInTheFolder", "XXdados/", "dados/Zev.gdb", false,
                                  false},
                      MissingCase{"LowerCaseRede", "rede", "deZev.gdb", false, true},
                      MissingCase{"MixedCaseLocal", "Local", "calZev.gdb", false, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A plain file holds the folder's name, so the folder cannot be made. The message is compared
// whole, with the path and its closing slash.
TEST_F(FirstRun, AFolderThatCannotBeMadeIsSaid) {
    writeFile(home_.path() / "ZEV", "um arquivo, não uma pasta");
    try {
        app::prepareZevFolder(false);
        ADD_FAILURE() << "made a ZEV folder where a file is";
    } catch (const app::FirstRunError& e) {
        EXPECT_EQ(std::string(e.what()), "Não foi possível criar a pasta ZEV " + zev().string() +
                                             "/: já existe um arquivo com esse nome.");
    }
}

// The engine cannot make the database (here its file would be a link into a folder that is not
// there): no ZEV.INI is left to name it, so the next start offers the first run again.
TEST_F(FirstRun, ADatabaseTheEngineCannotMakeLeavesNoSettings) {
    fs::create_directories(zev());
    // A link may be made to a target that does not exist; the engine then fails because the folder
    // it leads to is missing.
    fs::create_symlink(home_.path() / "não há" / "zev.gdb", zev() / "zev.gdb");
    // Both kinds of first run are tried on the same folder. The second starts without settings
    // only because the first has left none, which the check at the end of each round confirms.
    for (bool demo : {false, true}) {
        try {
            app::prepareZevFolder(demo);
            ADD_FAILURE() << "a database was made through a link into nothing";
        } catch (const app::FirstRunError& e) {
            EXPECT_EQ(
                std::string(e.what()).rfind(
                    "Não foi possível criar o banco de dados " + zev().string() + "/zev.gdb: ", 0),
                0u)
                << e.what();
        }
        EXPECT_FALSE(fs::exists(zev() / "ZEV.INI")) << "demo " << demo;
    }
}

// Scripts as isql reads them: the terminator SET TERM sets, quotes and comments that hold it.
TEST(Script, RunsStatementsAsIsqlSplitsThem) {
    // Each statement holds a trap: semicolons inside comments and a string, a doubled quote
    // followed by what looks like a comment, a block whose inner semicolon must reach the engine
    // while ^ is the terminator, and a last statement with no terminator at all.
    TestDb db;
    app::runScript(db.connection(), R"(-- a comment; with a terminator
create table T (A varchar(40), B integer); /* and a block; comment */
insert into T values ('um; dois', 1);
insert into T values ('it''s -- no comment', 2);
commit;
set term ^ ;
execute block as begin
  insert into T values ('três', 3);
end^
set term ; ^
insert into "T" ("B") values (4))");
    // One row per insert, in order of B: a statement cut short or left out would change the list.
    // The last insert gives no A, which shows as <null>.
    EXPECT_EQ(db.dump("select A, B from T order by B"),
              "um; dois|1\nit's -- no comment|2\ntrês|3\n<null>|4\n");
}

// Compares the script built into the program with sql/demo.sql in the source folder, so the two
// cannot drift apart unnoticed.
TEST(Script, TheBuiltInDemoIsTheSqlFolders) {
    EXPECT_EQ(app::demoScript(), testsupport::readFile(fs::path(SOURCE_DIR) / "sql" / "demo.sql"));
}

}  // namespace
