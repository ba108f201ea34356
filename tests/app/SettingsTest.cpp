/*
 * Checks the way from the text of a settings file to the connection settings, first in its parts
 * and then as a whole. Tables of cases cover how a Database value becomes a location and how the
 * text is parsed, including encodings, quotes and an early end of file. The later cases write a
 * real file into a folder named by ZEV_DIR and read it back, expecting either settings or a
 * SettingsError whose message is checked. ZEV_DIR belongs to the whole process, so the tests that
 * set it empty it again at the end.
 */
#include "app/Settings.h"
#include "platform/Platform.h"
#include "tests/support/Files.h"

#include <gtest/gtest.h>

#include <string>

namespace {

namespace fs = std::filesystem;
using testsupport::writeFile;

struct LocationCase {
    const char* name;
    const char* value;
    const char* expected;
};

class Location : public ::testing::TestWithParam<LocationCase> {};

// The folder is passed with its closing separator because the results are plain concatenations:
// "/home/u/ZEV/" + "dados/" + "Zev.gdb".
TEST_P(Location, Resolves) {
    EXPECT_EQ(app::resolveLocation(GetParam().value, "/home/u/ZEV/"), GetParam().expected);
}

// Only the exact words REDE and LOCAL give zev.gdb in the ZEV folder. Any other value loses its
// first two characters, whatever they are, and gets Zev.gdb appended: "rede" leaves "de" and so
// "deZev.gdb", and "X" leaves nothing. What remains is put under the ZEV folder unless it is
// absolute or names a server or drive with a colon. Blanks count as characters: "  host:/d/ "
// loses the two in front and keeps the one at the end.
INSTANTIATE_TEST_SUITE_P(
    Values, Location,
    ::testing::Values(
        LocationCase{"Rede", "REDE", "/home/u/ZEV/zev.gdb"},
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

// Section and key names match in any case, blanks around names and values are dropped, and the
// first of two equal keys wins, so DATABASE=second is ignored. The Database=no under another
// section must not be found either.
TEST(IniFile, ProfileStringSemantics) {
    app::IniFile ini = app::IniFile::parse(
        "; comment\n[ Outra ]\nDatabase=no\n\n  [CONEXAO]  \r\n  database  =  XXhost:C:\\ZEV\\  "
        "\r\n"
        "DATABASE=second\nuser_name=ana\n",
        "ZEV.INI");
    EXPECT_EQ(ini.value("conexao", "Database"), "XXhost:C:\\ZEV\\");
    EXPECT_EQ(ini.value("Conexao", "User_Name"), "ana");
    // A missing key and a missing section both read as an empty string, so value() alone cannot
    // tell them from a key left empty; has() can.
    EXPECT_EQ(ini.value("conexao", "Password"), "");
    EXPECT_EQ(ini.value("nada", "Database"), "");
}

// Settings files as installations have them: what the Windows profile reader makes of each.
struct IniCase {
    const char* name;
    // A std::string rather than a char pointer, since the UTF-16 texts contain zero bytes that
    // would end a C string early.
    std::string text;
    const char* database;  // the value of [conexao] Database; null: no such key
};

class IniReading : public ::testing::TestWithParam<IniCase> {};

TEST_P(IniReading, ReadsAsTheWindowsReaderDoes) {
    const IniCase& c = GetParam();
    const app::IniFile ini = app::IniFile::parse(c.text, "/z/ZEV.INI");
    // Checked apart from the value, because "Database=" and no Database key at all both give an
    // empty value.
    EXPECT_EQ(ini.has("conexao", "Database"), c.database != nullptr);
    // A null expectation must not reach the comparison, which would read it as a C string.
    if (c.database) {
        EXPECT_EQ(ini.value("conexao", "Database"), c.database);
    }
}

// Puts the byte order mark in front and widens each character with a zero byte, which is right for
// ASCII only: '[' becomes 5B 00 in little-endian order and 00 5B in big-endian.
std::string utf16(std::string_view ascii, bool littleEndian) {
    std::string out = littleEndian ? "\xFF\xFE" : "\xFE\xFF";
    for (char c : ascii) {
        out += littleEndian ? c : '\0';
        out += littleEndian ? '\0' : c;
    }
    return out;
}

// Quotes go only as one matching pair around the trimmed value, so ""LOCAL"" keeps its inner pair
// and blanks inside the quotes survive. NothingAfterCtrlZIsRead has a \x01 after the Ctrl-Z, a
// byte that would get the file refused if it were read. In CtrlZBeforeTheKey the literal is split
// after \x1a because the D and a of Database are hexadecimal digits and would join the escape.
INSTANTIATE_TEST_SUITE_P(
    Files, IniReading,
    ::testing::Values(
        IniCase{"LineWithoutEqualsIsSkipped", "[conexao]\nnota: base local\nDatabase=LOCAL\n",
                "LOCAL"},
        IniCase{"KeyBeforeTheFirstSectionIsSkipped",
                "Database=XXoutro:/x/\n[conexao]\nDatabase=LOCAL\n", "LOCAL"},
        IniCase{"OnlyKeysOutsideSectionsMeanNoKey", "Database=LOCAL\n", nullptr},
        IniCase{"DoubleQuotesDropped", "[conexao]\nDatabase=\"LOCAL\"\n", "LOCAL"},
        IniCase{"SingleQuotesDropped", "[conexao]\nDatabase = 'XXhost:/d/' \n", "XXhost:/d/"},
        IniCase{"OnePairOfQuotesOnly", "[conexao]\nDatabase=\"\"LOCAL\"\"\n", "\"LOCAL\""},
        IniCase{"QuotesKeepInnerBlanks", "[conexao]\nDatabase=\" XX/d/ \"\n", " XX/d/ "},
        IniCase{"UnmatchedQuoteKept", "[conexao]\nDatabase=\"LOCAL\n", "\"LOCAL"},
        IniCase{"MixedQuotesKept", "[conexao]\nDatabase=\"LOCAL'\n", "\"LOCAL'"},
        IniCase{"UnclosedSectionIsNoSection", "[conexao]\nDatabase=LOCAL\n[outra\nUser_Name=x\n",
                "LOCAL"},
        IniCase{"Utf8Mark", "\xEF\xBB\xBF[conexao]\r\nDatabase=LOCAL\r\n", "LOCAL"},
        IniCase{"Utf16LittleEndian", utf16("[conexao]\r\nDatabase=REDE\r\n", true), "REDE"},
        IniCase{"Utf16BigEndian", utf16("[conexao]\r\nDatabase=REDE\r\n", false), "REDE"},
        IniCase{"EmptyValue", "[conexao]\nDatabase=\n", ""},
        // A Ctrl-Z ends the file, as DOS-era editors leave it; nothing after it is read.
        IniCase{"CtrlZAtTheEnd", "[conexao]\r\nDatabase=LOCAL\r\n\x1a", "LOCAL"},
        IniCase{"CtrlZEndsTheLastLine", "[conexao]\r\nDatabase=LOCAL\x1a", "LOCAL"},
        IniCase{"NothingAfterCtrlZIsRead",
                "[conexao]\r\nDatabase=LOCAL\r\n\x1a\r\n[conexao]\r\nUser_Name=x\x01\r\n", "LOCAL"},
        IniCase{"CtrlZBeforeTheKey",
                "[conexao]\r\n\x1a"
                "Database=LOCAL\r\n",
                nullptr},
        IniCase{"Utf16CtrlZAtTheEnd", utf16("[conexao]\r\nDatabase=REDE\r\n\x1a", true), "REDE"},
        IniCase{"EmptyFile", "", nullptr}),
    [](const auto& info) { return info.param.name; });

TEST(IniFile, WhatIsNoTextIsRefusedWithFileAndLine) {
    using namespace std::string_literals;
    // The s suffix keeps the zero bytes in the texts, which a plain literal would be cut at. The
    // last text has five bytes after its UTF-16 mark, so it ends in half a character.
    for (const std::string& text :
         {"[conexao]\nDatabase=LO\0CAL\n"s, "[conexao]\n\x01\x02\x03\x04garbage\nDatabase=LOCAL\n"s,
          "[conexao]\nDatabase=LOCAL\x1b\n"s, "\xFF\xFE[\0c\0\0"s}) {
        try {
            app::IniFile::parse(text, "/z/ZEV.INI");
            // Does not end the test, so the remaining texts are still tried.
            ADD_FAILURE() << "accepted: " << text;
        } catch (const app::SettingsError& e) {
            std::string m = e.what();
            EXPECT_NE(m.find("/z/ZEV.INI"), std::string::npos) << m;
            EXPECT_NE(m.find("não é um arquivo de texto: a linha"), std::string::npos) << m;
        }
    }
}

// The settings file as the program reads it at start-up: a real file in a ZEV folder whose name
// is beyond ASCII, as a user's profile folder often is.
struct SettingsCase {
    const char* name;
    std::string text;
    const char* database;  // the resolved location, relative to the folder when it starts with '+'
    const char* user;
    bool compression;
    const char* refusalHolds;  // non-null: refused, the message holding this and the file's name
    // Cases that leave this out also check the default: without EsperaBloqueio in the file the
    // wait is 60 seconds.
    unsigned lockWait = 60;
};

class Settings : public ::testing::TestWithParam<SettingsCase> {
  protected:
    Settings() {
        fs::create_directory(zev_);
        platform::setEnvironment("ZEV_DIR", platform::utf8FromPath(zev_));
        // Keeps a password set in the environment of whoever runs the tests out of the reading.
        platform::setEnvironment("ISC_PASSWORD", "");
    }
    // An empty ZEV_DIR counts as none, so later tests get the system's default folder and not this
    // deleted one.
    ~Settings() override { platform::setEnvironment("ZEV_DIR", ""); }

    // Must stay declared before zev_, whose initializer calls dir_.path(); members are built in
    // the order of their declaration.
    testsupport::TempDir dir_;
    const fs::path zev_ = dir_.path() / platform::pathFromUtf8("Usuários ZEV");
};

TEST_P(Settings, ReadFromTheZevFolder) {
    const SettingsCase& c = GetParam();
    const std::string folder = app::zevFolder();
    // The folder comes back with a separator that ZEV_DIR did not have. The test stops here if it
    // differs, since the file would otherwise be written to some other place.
    ASSERT_EQ(folder, platform::utf8FromPath(zev_) + platform::separator());
    EXPECT_EQ(app::settingsPath(), zev_ / "ZEV.INI");
    writeFile(app::settingsPath(), c.text);
    try {
        const app::ConnectionSettings s = app::readConnectionSettings(app::settingsPath(), folder);
        // Reading succeeded, so a case that expects a refusal ends here; its database and user are
        // only empty fillers.
        ASSERT_EQ(c.refusalHolds, nullptr) << "accepted";
        const std::string database = c.database;
        // "+dados/Zev.gdb" is compared as the folder followed by "dados/Zev.gdb", while a server
        // location such as "dbserver:/dados/zev/Zev.gdb" is compared as it stands.
        EXPECT_EQ(s.database, database.starts_with('+') ? folder + database.substr(1) : database);
        EXPECT_EQ(s.user, c.user);
        EXPECT_EQ(s.compression, c.compression);
        EXPECT_EQ(s.lockWaitSeconds, c.lockWait);
    } catch (const app::SettingsError& e) {
        // Stops an unexpected refusal before the null pointer is passed to find().
        ASSERT_NE(c.refusalHolds, nullptr) << e.what();
        const std::string m = e.what();
        EXPECT_NE(m.find(c.refusalHolds), std::string::npos) << m;
        EXPECT_NE(m.find(platform::utf8FromPath(app::settingsPath())), std::string::npos) << m;
    }
}

// Without User_Name the user is sysdba. Compressao takes 0 or 1 and refuses a word. EsperaBloqueio
// takes 0, but refuses "1m" although it starts with a digit, and 86401, one second more than the
// 86400 of a day. The refusals for such values quote the key and value as written.
INSTANTIATE_TEST_SUITE_P(
    Files, Settings,
    ::testing::Values(
        SettingsCase{"Local", "[conexao]\r\nDatabase=LOCAL\r\n", "+zev.gdb", "sysdba", false,
                     nullptr},
        SettingsCase{"RelativeFolderIsTheZevFolders", "[conexao]\nDatabase=XXdados/\n",
                     "+dados/Zev.gdb", "sysdba", false, nullptr},
        SettingsCase{"ServerUserAndCompression",
                     "[CONEXAO]\nDatabase=XXdbserver:/dados/zev/\nuser_name=ana\nCompressao=1\n",
                     "dbserver:/dados/zev/Zev.gdb", "ana", true, nullptr},
        SettingsCase{"CompressionOff", "[conexao]\nDatabase=LOCAL\nCompressao=0\n", "+zev.gdb",
                     "sysdba", false, nullptr},
        SettingsCase{"NoDatabase", "[conexao]\nUser_Name=ana\n", "", "", false,
                     "não tem a chave Database"},
        SettingsCase{"EmptyDatabase", "[conexao]\nDatabase=\n", "", "", false, "está vazia"},
        SettingsCase{"CompressionWord", "[conexao]\nDatabase=LOCAL\nCompressao=sim\n", "", "",
                     false, "Compressao=sim"},
        SettingsCase{"NoText", "[conexao]\nDatabase=LOCAL\x01\n", "", "", false,
                     "não é um arquivo de texto"},
        SettingsCase{"LockWait", "[conexao]\nDatabase=LOCAL\nEsperaBloqueio=5\n", "+zev.gdb",
                     "sysdba", false, nullptr, 5},
        SettingsCase{"NoLockWait", "[conexao]\nDatabase=LOCAL\nEsperaBloqueio=0\n", "+zev.gdb",
                     "sysdba", false, nullptr, 0},
        SettingsCase{"LockWaitNotANumber", "[conexao]\nDatabase=LOCAL\nEsperaBloqueio=1m\n", "", "",
                     false, "EsperaBloqueio=1m não é válido"},
        SettingsCase{"LockWaitBeyondADay", "[conexao]\nDatabase=LOCAL\nEsperaBloqueio=86401\n", "",
                     "", false, "EsperaBloqueio=86401 não é válido"},
        SettingsCase{"EndedByCtrlZ", "[conexao]\r\nDatabase=LOCAL\r\n\x1a", "+zev.gdb", "sysdba",
                     false, nullptr}),
    [](const auto& info) { return info.param.name; });

// What stands where the settings file should be and is no file is said in our words.
TEST(SettingsFile, AFolderInItsPlaceIsSaidSo) {
    testsupport::TempDir dir;
    const fs::path ini = dir.path() / "ZEV.INI";
    fs::create_directory(ini);
    try {
        app::IniFile::load(ini);
        FAIL() << "a folder was read as settings";
    } catch (const app::SettingsError& e) {
        EXPECT_EQ(std::string(e.what()), "Não foi possível ler o arquivo de configuração " +
                                             platform::utf8FromPath(ini) +
                                             ": é uma pasta, não um arquivo.");
    }
    // The same path now leads to nothing, which must give a different message from the folder's.
    fs::remove(ini);
    try {
        app::IniFile::load(ini);
        FAIL() << "a missing file was read as settings";
    } catch (const app::SettingsError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "O arquivo de configuração " + platform::utf8FromPath(ini) + " não existe.");
    }
}

TEST(ZevFolder, FromZevDirWithItsSeparatorElseTheSystemsDefault) {
    // Empty rather than removed: both must lead to the default folder, which already ends in a
    // separator.
    platform::setEnvironment("ZEV_DIR", "");
    EXPECT_EQ(app::zevFolder(), platform::defaultZevFolder());
    EXPECT_TRUE(platform::isSeparator(app::zevFolder().back()));
    platform::setEnvironment("ZEV_DIR", "ação/zev");
    EXPECT_EQ(app::zevFolder(), std::string("ação/zev") + platform::separator());
    // The form for notices keeps ZEV_DIR as it was given, without the added separator.
    EXPECT_EQ(app::zevFolderForNotice(), "ação/zev");
    // A separator already there is not doubled.
    platform::setEnvironment("ZEV_DIR", "ação/zev/");
    EXPECT_EQ(app::zevFolder(), "ação/zev/");
    platform::setEnvironment("ZEV_DIR", "");
}

}  // namespace
