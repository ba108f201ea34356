// Files no export wrote: garbage, huge lines, a million delimiters, a byte-order mark, every
// byte value inside values. `tarvolo import` gives a clear error or a correct load, never a
// crash, and its memory stays within a bound stated by the longest line.

#include "tests/reliability/Common.h"
#include "tests/support/TableFileBuilder.h"
#include "tests/support/TestDb.h"

#include <gtest/gtest.h>

#include <random>

namespace {

namespace fs = std::filesystem;
using reliability::TableState;
using testsupport::TestDb;

const std::string D = "|@#&*";

std::string header(const std::string& names) {
    return testsupport::headLines(names);
}

std::string garbage(std::size_t n, bool withoutCtrlZ) {
    std::mt19937 rng(7);
    std::string s(n, '\0');
    for (char& c : s) {
        c = static_cast<char>(rng() & 0xFF);
        if (withoutCtrlZ && c == '\x1a') c = 'z';
    }
    return s;
}

struct Case {
    const char* name;
    std::function<std::string()> file;
    // Empty: the import must refuse and change nothing. Otherwise the rows the query
    // `kCheck` must show afterwards.
    std::string loaded;
    std::size_t longestLine;
    const char* table = "H";
};

constexpr std::string_view kCheck =
    "select ID, NOME, octet_length(NOTAS), substring(NOTAS from 1 for 3), substring(NOTAS from "
    "char_length(NOTAS) - 2) "
    "from H order by ID";

std::string everyByteFile(const std::string& names) {
    std::string f = header(names);
    for (int b = 0; b < 256; ++b) {
        if (b == '\n' || b == 0x1a) continue;  // a line end and the end of input, by the format
        f += std::to_string(b + 1) + D + "A" + static_cast<char>(b) + "B" + D + "\r\n";
    }
    return f;
}

std::string everyByteExpected() {
    std::string e;
    for (int b = 0; b < 256; ++b) {
        if (b == '\n' || b == 0x1a) continue;
        std::string v = "A";
        if (b != '\r') v += static_cast<char>(b);  // a CR inside a line is dropped on reading
        v += "B";
        // The file carries no NOTAS: the row it keeps keeps its notes.
        const char* notes = b + 1 == 100 ? "|13|not|gas\n" : "|<null>|<null>|<null>\n";
        e += std::to_string(b + 1) + "|" + v + notes;
    }
    return e;
}

std::vector<Case> cases() {
    const std::size_t MB = 1000000;
    std::vector<Case> c;
    c.push_back({"BinaryGarbage", [=] { return garbage(4 * MB, false); }, "", 4 * MB});
    c.push_back({"GarbageAfterAHeader",
                 [=] { return header("ID|@#&*NOME|@#&*NOTAS|@#&*") + garbage(4 * MB, true); }, "",
                 4 * MB});
    c.push_back({"Empty", [] { return std::string(); }, "", 0});
    c.push_back(
        {"A100MBLineWithoutLineBreak", [=] { return std::string(100 * MB, 'x'); }, "", 100 * MB});
    c.push_back({"A100MBDataLine",
                 [=] {
                     return header("ID|@#&*NOME|@#&*NOTAS|@#&*") + "1" + D + "n" + D +
                            std::string(100 * MB, 'x') + D;
                 },
                 "1|n|100000000|xxx|xxx\n", 100 * MB});
    c.push_back({"TenMBLines",
                 [=] {
                     std::string f = header("ID|@#&*NOME|@#&*NOTAS|@#&*");
                     for (int i = 1; i <= 5; ++i)
                         f += std::to_string(i) + D + "n" + D + "<" + std::to_string(i) +
                              std::string(10 * MB, 'y') + std::to_string(i) + ">" + D + "\r\n";
                     return f;
                 },
                 [=] {
                     std::string e;
                     for (int i = 1; i <= 5; ++i)
                         e += std::to_string(i) + "|n|" + std::to_string(10 * MB + 4) + "|<" +
                              std::to_string(i) + "y|y" + std::to_string(i) + ">\n";
                     return e;
                 }(),
                 10 * MB});
    c.push_back({"AMillionDelimiters",
                 [=] {
                     std::string f = header("ID|@#&*NOME|@#&*NOTAS|@#&*") + "1" + D + "nome" + D;
                     for (int i = 0; i < 1000000; ++i) f += D;
                     return f + "\r\n";
                 },
                 "", 5 * MB});
    c.push_back({"ByteOrderMarkFirst",
                 [] {
                     return "\xEF\xBB\xBF" + header("ID|@#&*NOME|@#&*NOTAS|@#&*") + "7" + D +
                            "sete" + D + D + "\r\n";
                 },
                 "7|sete|<null>|<null>|<null>\n", 700});
    c.push_back({"EveryByteInsideValues", [] { return everyByteFile("ID|@#&*NOME|@#&*"); },
                 everyByteExpected(), 700});
    c.push_back({"CtrlZInsideAValueEndsTheInput",
                 [] {
                     return header("ID|@#&*NOME|@#&*") + "1" + D + "um" + D + "\r\n2" + D +
                            "do\x1as" + D + "\r\n3" + D + "tres" + D + "\r\n";
                 },
                 "", 700});
    c.push_back({"LineBreakInsideAValueSplitsTheRow",
                 [] { return header("ID|@#&*NOME|@#&*") + "1" + D + "u\nm" + D + "\r\n"; }, "",
                 700});
    c.push_back({"EveryByteIntoAUtf8Column", [] { return everyByteFile("ID|@#&*NOME|@#&*"); }, "",
                 700, "U"});
    return c;
}

class HostileFile : public testing::TestWithParam<Case> {};

TEST_P(HostileFile, ClearErrorOrCorrectLoadInBoundedMemory) {
    const Case& c = GetParam();
    TestDb db(
        "create table H (ID integer not null primary key, NOME varchar(300), NOTAS blob sub_type "
        "text);"
        "insert into H values (100, 'antigo', 'notas antigas'); insert into H values (101, 'antigo "
        "2', null);"
        "create table U (ID integer not null primary key, NOME varchar(300) character set utf8);"
        "insert into U values (100, 'antigo');");
    const std::string table = c.table;
    const TableState before = reliability::stateOf(db.connection(), table);
    const fs::path file = db.dir().path() / (table + ".TXT");
    testsupport::writeFile(file, c.file());
    const auto fileSize = fs::file_size(file);

    db.connection().detach();  // the program opens the database itself
    auto r = reliability::run({.args = {reliability::toolPath(), "import", file.string()},
                               .env = {"ZEV_DIR=" + db.dir().folder()}});
    fs::remove(file);
    db.connection() = db::Connection::open(db.params());

    EXPECT_EQ(r.signal, 0) << "the program died of signal " << r.signal;
    if (c.loaded.empty()) {
        EXPECT_EQ(r.exitCode, 4) << r.out;  // refused data
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find(table + ".TXT"), std::string::npos)
            << "the error names the file: " << r.err.substr(0, 300);
        EXPECT_EQ(reliability::stateOf(db.connection(), table), before);
    } else {
        EXPECT_EQ(r.exitCode, 0) << r.err.substr(0, 300);
        EXPECT_EQ(db.dump(kCheck), c.loaded);
    }
    // What the program may hold: its own start (the engine included) plus a few copies of the
    // longest line, whatever the file's size.
    // AddressSanitizer's shadow and quarantine weigh more than the program: the bound holds
    // for the plain build.
    const long boundKb = 96 * 1024 + static_cast<long>(3 * c.longestLine / 1024);
#ifndef __SANITIZE_ADDRESS__
    EXPECT_LE(r.maxRssKb, boundKb);
#endif
    const bool held =
        r.signal == 0 && r.exitCode == (c.loaded.empty() ? 4 : 0) && r.maxRssKb <= boundKb;
    reliability::record("hostile-files",
                        {c.name, held ? "held" : "FAILED", c.loaded.empty() ? "refused" : "loaded",
                         std::to_string(fileSize), std::to_string(r.maxRssKb),
                         std::to_string(boundKb), r.err.substr(0, 160)});
}

INSTANTIATE_TEST_SUITE_P(Import, HostileFile, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<Case>& i) {
                             return std::string(i.param.name);
                         });

}  // namespace

namespace {

// A line longer than the memory the program may take (a 5 GB file of NUL bytes, sparse on
// disk, under a 3 GB address-space limit): refused naming the line, as soon as it is longer
// than a row of the table can be, never read into memory.
TEST(HostileFileBeyondMemory, IsRefusedWithTheLineAndItsLength) {
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit allows";
#endif
    TestDb db(
        "create table H (ID integer not null primary key, NOME varchar(300));"
        "insert into H values (100, 'antigo');");
    const TableState before = reliability::stateOf(db.connection(), "H");
    const fs::path file = db.dir().path() / "H.TXT";
    const std::string head = header("ID|@#&*NOME|@#&*");
    testsupport::writeFile(file, head);
    constexpr std::uintmax_t kSize = 5ull << 30;
    fs::resize_file(file, kSize);
    db.connection().detach();
    auto r =
        reliability::run({.args = {"/bin/sh", "-c", "ulimit -v 3000000; exec \"$0\" import \"$1\"",
                                   reliability::toolPath(), file.string()},
                          .env = {"ZEV_DIR=" + db.dir().folder()}});
    fs::remove(file);
    db.connection() = db::Connection::open(db.params());
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exitCode, 4);
    EXPECT_EQ(r.err,
              "Arquivo H.TXT, linha 4: a linha passa de 442 bytes, mais do que um registro da "
              "tabela H pode "
              "guardar. Nada foi alterado.\n");
    EXPECT_EQ(reliability::stateOf(db.connection(), "H"), before);
}

}  // namespace
