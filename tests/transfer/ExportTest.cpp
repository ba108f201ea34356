/*
 * Runs exports against small databases built for one test at a time and compares the resulting
 * files, the rows handed to a view and the refusals with expected text. Expected files are put
 * together from the delimiter, the two rules and a header, so a change of format shows up as a
 * difference in bytes. Refusal tests first plant an earlier file, provoke the failure, then check
 * that the file still holds its old content. The last tests also send exported files through the
 * import, to show that binary values come back unchanged. CollectingSink stands in for the view
 * wherever the delivered rows matter.
 */
#include "tests/support/TestDb.h"
#include "tests/transfer/Fixture.h"
#include "text/messages.h"
#include "transfer/Errors.h"
#include "transfer/Export.h"
#include "transfer/Import.h"
#include "transfer/Operations.h"
#include "transfer/TableReader.h"

#include <gtest/gtest.h>

#include <firebird/Interface.h>
#include <ibase.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>

namespace {

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::TestDb;
using testsupport::writeFile;

// Closes every value, the last one of a line included, so a line of n columns holds n delimiters
// and an empty value shows as two delimiters in a row.
const std::string D = "|@#&*";
// The rule above the header is three dashes longer than the one below it. The files are compared
// byte for byte, so the two constants cannot be merged into one.
const std::string kRuleA(690, '-');
const std::string kRuleB(687, '-');
// Fourteen names, in the order in which line() receives the values of a row. The filler row in
// file() counts on this number too, so a column added here needs one more delimiter there and one
// more value in both golden cases.
const std::string kHeader = "ID" + D + "PEQUENO" + D + "GRANDE" + D + "TEXTO" + D + "FIXO" + D +
                            "DATA" + D + "HORA" + D + "MOMENTO" + D + "VALOR" + D + "TAXA" + D +
                            "REAL_" + D + "FLUTUA" + D + "LOGICO" + D + "NOTAS" + D;

// Builds one data line by putting the delimiter after each value rather than between them: {"1",
// "a"} becomes 1|@#&*a|@#&* and then CR LF. An empty string therefore still takes up its column.
std::string line(std::initializer_list<std::string_view> values) {
    std::string out;
    for (std::string_view v : values) out.append(v).append(D);
    return out + "\r\n";
}

// Puts the two rules and the header around three rows. The caller gives the first and third rows,
// which depend on the regional format; the second holds an ID and nothing else, so it is the same
// in both formats and is built here.
std::string file(const std::string& row1, const std::string& row3) {
    return kRuleA + "\r\n" + kHeader + "\r\n" + kRuleB + "\r\n" + row1 + "2" + D + std::string() +
           [] {
               // Thirteen delimiters for the thirteen empty columns after ID; with the one already
               // written after the 2, the row has the fourteen that the header calls for.
               std::string s;
               for (int i = 0; i < 13; ++i) s += D;
               return s;
           }() +
           "\r\n" + row3;
}

// One regional format and the whole file expected under it. The name does double duty: it labels
// the test and picks the reference file, so "Brazilian" reads golden/TIPOS-Brazilian.TXT, and
// renaming a case means renaming its file.
struct GoldenCase {
    const char* name;
    values::RegionalFormats formats;
    std::string expected;
};

class ExportGolden : public ::testing::TestWithParam<GoldenCase> {};

// Holds one export to two expectations, the text built in this source and the reference file on
// disk, so neither can drift without the other. The reference path is relative, which means the
// test has to run from the folder that contains golden.
TEST_P(ExportGolden, WritesTheFileByteForByte) {
    TestDb db(fixture::kSchema);
    auto r = transfer::exportTable(db.connection(), "TIPOS", db.dir().folder(), GetParam().formats);
    EXPECT_FALSE(r.empty);
    EXPECT_EQ(r.rows, 3u);
    EXPECT_EQ(readFile(db.dir().path() / "TIPOS.TXT"), GetParam().expected);
    // The output is prepared under a temporary name; after a successful export none of those may
    // be left beside the finished file.
    EXPECT_TRUE(transfer::OutputFile::temporariesOf(db.dir().path() / "TIPOS.TXT").empty());
    // The reference file the build without the database checks its writing against.
    EXPECT_EQ(readFile(fs::path("golden") / ("TIPOS-" + std::string(GetParam().name) + ".TXT")),
              GetParam().expected);
}

// The same three stored rows in two formats. The values sit at the edges: the smallest 16-bit and
// largest 64-bit integers, a year 5 written as 0005, a negative amount below one, and exponents. A
// time shows its fraction when it has one, as in 13:05:09,250 against 1:05:09.250 PM, and drops it
// when it is zero, as in 00:00:00.
INSTANTIATE_TEST_SUITE_P(
    Regional, ExportGolden,
    ::testing::Values(
        GoldenCase{"Brazilian", values::RegionalFormats::brazilian(),
                   file(line({"1", "-32768", "9223372036854775807", "Último café", "ab",
                              "03/02/2001", "13:05:09,250", "07/03/0005 00:00:00", "-0,05",
                              "12,5000", "0,1", "1,5", "True", "linha 1 linha 2"}),
                        line({"3", "7", "-1", "a b c", "xyzxyz", "31/12/9999", "00:00:00",
                              "31/12/2024 23:59:59,9999", "1234567890123,45", "-0,0001", "1E+300",
                              "-2,5E-10", "False", ""}))},
        GoldenCase{"UnitedStates", values::RegionalFormats::unitedStates(),
                   file(line({"1", "-32768", "9223372036854775807", "Último café", "ab", "2/3/2001",
                              "1:05:09.250 PM", "3/7/0005 12:00:00 AM", "-0.05", "12.5000", "0.1",
                              "1.5", "True", "linha 1 linha 2"}),
                        line({"3", "7", "-1", "a b c", "xyzxyz", "12/31/9999", "12:00:00 AM",
                              "12/31/2024 11:59:59.9999 PM", "1234567890123.45", "-0.0001",
                              "1E+300", "-2.5E-10", "False", ""}))}),
    [](const auto& info) { return info.param.name; });

// The smallest file that is not empty: rule, header, rule and one data line, each ended by CR LF,
// with nothing after the last one.
TEST(Export, OneRowOneColumnGivesFourLines) {
    TestDb db("create table T (C varchar(5)); insert into T values ('v');");
    transfer::exportTable(db.connection(), "T", db.dir().folder(),
                          values::RegionalFormats::brazilian());
    EXPECT_EQ(readFile(db.dir().path() / "T.TXT"),
              kRuleA + "\r\nC" + D + "\r\n" + kRuleB + "\r\nv" + D + "\r\n");
}

// The table is found although it was typed in lower case, and since the folder holds no file for
// it yet, both the new file and the notice take the spelling as typed, not the one the database
// stores.
TEST(Export, TypedSpellingNamesTheFileAndTheNotice) {
    TestDb db("create table CLIENTES (A integer); insert into CLIENTES values (1);");
    auto r = transfer::exportTable(db.connection(), "clientes", db.dir().folder(),
                                   values::RegionalFormats::brazilian());
    EXPECT_EQ(r.file, db.dir().path() / "clientes.TXT");
    EXPECT_EQ(r.notice, "clientes.TXT Gerado com Sucesso em " + db.dir().path().string());
    EXPECT_TRUE(fs::exists(db.dir().path() / "clientes.TXT"));

    // A second export replaces the file.
    db.run("insert into CLIENTES values (2);");
    transfer::exportTable(db.connection(), "clientes", db.dir().folder(),
                          values::RegionalFormats::brazilian());
    // Both rows appear once. Had the second export appended to the first file, the line for 1
    // would be there twice.
    EXPECT_EQ(testsupport::dataLines(readFile(r.file)), "1" + D + "\r\n2" + D + "\r\n");
}

// A folder holds one file a table, whatever the case of its name, as on Windows.
TEST(Export, ReplacesTheTablesFileWhateverTheCaseOfItsName) {
    // Here a file named in upper case is already present, so the typed spelling gives way to it:
    // the existing file is replaced under its own name and no second file appears beside it.
    TestDb db("create table CLIENTES (A integer); insert into CLIENTES values (1);");
    const fs::path upper = db.dir().path() / "CLIENTES.TXT";
    writeFile(upper, "earlier");
    for (const char* typed : {"clientes", "Clientes"}) {
        const auto r = transfer::exportTable(db.connection(), typed, db.dir().folder(),
                                             values::RegionalFormats::brazilian());
        EXPECT_EQ(r.file, upper) << typed;
        EXPECT_EQ(testsupport::dataLines(readFile(upper)), "1" + D + "\r\n") << typed;
        // Puts the old content back so that the next spelling, and the export of a set after the
        // loop, start from a file that is visibly not theirs. Without it the second round could
        // pass on what the first one wrote.
        writeFile(upper, "earlier");
    }
    const auto set = transfer::exportSet(db.connection(), {"clientes"}, db.dir().folder(),
                                         values::RegionalFormats::brazilian());
    EXPECT_EQ(set.tables.at(0).file, upper);
    // Lists what the folder holds apart from the database and its settings file. A stray
    // clientes.TXT, which the checks on the upper-case path would miss, turns up here.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(db.dir().path()))
        if (e.path().extension() != ".gdb" && e.path().filename() != "ZEV.INI")
            names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"CLIENTES.TXT"});

    // Two files of the table: which one goes is the user's to say; nothing is written.
    const fs::path lower = db.dir().path() / "clientes.txt";
    writeFile(upper, "upper");
    writeFile(lower, "lower");
    // Tries the single export and the set in turn. The set is given an empty list of names and
    // must still come upon CLIENTES, as the refusal expected below names that table's two files.
    for (bool asSet : {false, true}) {
        try {
            if (asSet)
                transfer::exportSet(db.connection(), {}, db.dir().folder(),
                                    values::RegionalFormats::brazilian());
            else
                transfer::exportTable(db.connection(), "CLIENTES", db.dir().folder(),
                                      values::RegionalFormats::brazilian());
            ADD_FAILURE() << "two files of one table were not refused";
        } catch (const transfer::FileError& e) {
            EXPECT_NE(std::string(e.what()).find("CLIENTES.TXT e clientes.txt"), std::string::npos)
                << e.what();
        }
        // The two files were given different contents, so a swap, a replacement or a removal of
        // either one would show. ADD_FAILURE does not leave the test, so these checks run even
        // when the export was wrongly accepted.
        EXPECT_EQ(readFile(upper), "upper");
        EXPECT_EQ(readFile(lower), "lower");
    }
}

// An empty table is a result and not an error: the call returns with empty set and a notice for
// the user. The file from an earlier export stays, since there are no rows to replace it with.
TEST(Export, EmptyTableTouchesNoFile) {
    TestDb db("create table VAZIA (A integer);");
    writeFile(db.dir().path() / "VAZIA.TXT", "earlier");
    auto r = transfer::exportTable(db.connection(), "VAZIA", db.dir().folder(),
                                   values::RegionalFormats::brazilian());
    EXPECT_TRUE(r.empty);
    EXPECT_EQ(r.notice, "Não ha registro na Tabela.");
    EXPECT_EQ(readFile(db.dir().path() / "VAZIA.TXT"), "earlier");
}

TEST(Export, NamesThatAreNoTableAreRefusedBeforeAnyQuery) {
    TestDb db(
        "create table T (A integer); insert into T values (1); create table \"Mixed\" (A integer);"
        "create table \"mixed\" (A integer); insert into \"Mixed\" values (10); insert into "
        "\"mixed\" values (20);");
    // Besides an unknown name, the list holds names that would change the meaning of a query if
    // pasted into it: a lone quote, a second statement, a name already in quotes and a trailing
    // blank. Each must be looked up as it stands and simply not be found.
    for (const char* name : {"", "NADA", "T\"", "T; drop table T", "\"T\"", "T "}) {
        try {
            transfer::exportTable(db.connection(), name, db.dir().folder(),
                                  values::RegionalFormats::brazilian());
            ADD_FAILURE() << "accepted [" << name << "]";
        } catch (const transfer::TableNotFound& e) {
            // The empty name has to raise the same exception type, but its wording is not pinned
            // down here.
            if (*name) {
                EXPECT_EQ(std::string(e.what()),
                          "Tabela \"" + std::string(name) + "\" não encontrada no banco de dados.");
            }
        }
    }
    // Two tables that differ only in case, neither spelled as the name's upper case: refused,
    // naming both.
    try {
        // MIXED matches Mixed and mixed equally well once case is ignored, and no table is called
        // exactly MIXED, so the export cannot choose. The exception lists both candidates, which
        // lets a caller offer them to the user.
        transfer::exportTable(db.connection(), "MIXED", db.dir().folder(),
                              values::RegionalFormats::brazilian());
        ADD_FAILURE() << "accepted MIXED";
    } catch (const transfer::TableNotFound& e) {
        EXPECT_EQ(e.candidates, (std::vector<std::string>{"Mixed", "mixed"}));
        EXPECT_NE(std::string(e.what()).find("tabelas Mixed e mixed"), std::string::npos)
            << e.what();
    }
    // T still has its one row, so the "drop table" in the list above was treated as part of a name
    // and not executed.
    EXPECT_EQ(db.dump("select count(*) from T"), "1\n");
    // Counts the folder's entries after all the refusals: the two that belong to the test database
    // are there and no output was started for a refused name.
    EXPECT_EQ(std::distance(fs::directory_iterator(db.dir().path()), fs::directory_iterator()),
              2);  // zev.gdb, ZEV.INI
    // Exact spelling picks one of two tables that differ only in case.
    for (const auto& [typed, value] : {std::pair{"Mixed", "10"}, std::pair{"mixed", "20"}}) {
        // An exact match wins over the comparison without case. The two tables hold 10 and 20, so
        // the content of the file tells which of them was read.
        transfer::exportTable(db.connection(), typed, db.dir().folder(),
                              values::RegionalFormats::brazilian());
        EXPECT_EQ(testsupport::dataLines(readFile(db.dir().path() / (std::string(typed) + ".TXT"))),
                  std::string(value) + D + "\r\n")
            << typed;
    }
}

TEST(Export, AReadTheDatabaseRefusesIsToldInPortugueseAndKeepsTheEarlierFile) {
    TestDb db("create table SEGREDO (ID integer); insert into SEGREDO values (1);");
    testsupport::writeFile(db.dir().path() / "SEGREDO.TXT", "anterior");
    // Copies the options of the test's own connection and changes just the user, so the visitor
    // opens the same database and differs only in rights.
    db::AttachOptions p = db.params();
    p.user = "VISITANTE";  // no privilege on the table
    db::Connection visitor = db::Connection::open(p);
    try {
        transfer::exportTable(visitor, "SEGREDO", db.dir().folder(),
                              values::RegionalFormats::brazilian());
        FAIL() << "exported without the privilege";
    } catch (const transfer::ReadRefused& e) {
        // The message for the user names the table, the missing right and what became of the old
        // file. The engine's own English text is kept apart in detail, where it can help with a
        // diagnosis without being mixed into the message.
        EXPECT_EQ(std::string(e.what()),
                  "A exportação da tabela SEGREDO falhou: o usuário não tem permissão de leitura "
                  "(SELECT) na tabela "
                  "SEGREDO. O arquivo anterior foi mantido.");
        EXPECT_NE(e.detail.find("no permission"), std::string::npos) << e.detail;
    }
    EXPECT_EQ(readFile(db.dir().path() / "SEGREDO.TXT"), "anterior");
}

TEST(Export, TableNamesThatCannotBeFileNamesAreRefused) {
    TestDb db(
        "create table \"../x\" (A integer); insert into \"../x\" values (1);"
        "create table \"A/B\" (A integer); insert into \"A/B\" values (1);");
    // A table name becomes part of a path. "../x" would put x.TXT in the parent folder, and "A/B"
    // would need a subfolder A; both are legal as quoted identifiers, so the export has to refuse
    // them itself.
    for (const char* name : {"../x", "A/B"})
        EXPECT_THROW(transfer::exportTable(db.connection(), name, db.dir().folder(),
                                           values::RegionalFormats::brazilian()),
                     transfer::BadFileName)
            << name;
    // Looks in the parent folder, where "../x" would have ended up, as a check of the export's own
    // folder would not notice a file written there.
    EXPECT_FALSE(fs::exists(db.dir().path().parent_path() / "x.TXT"));
}

// Fails the k-th file operation, counting every call.
TEST(Export, MissingFolderAndUncarriableValuesLeaveNothing) {
    TestDb db(
        "create table T (A varchar(20), B blob sub_type binary);"
        "insert into T values ('ok', x'414243'); insert into T values ('x|@#&*y', null);");
    try {
        transfer::exportTable(db.connection(), "T", db.dir().folder() + "no/",
                              values::RegionalFormats::brazilian());
        ADD_FAILURE() << "wrote into a missing folder";
    } catch (const transfer::FileError&) {
    }
    // Planted before the refusals that follow, so that one check after both of them shows whether
    // either touched it.
    writeFile(db.dir().path() / "T.TXT", "earlier");
    try {
        transfer::exportTable(db.connection(), "T", db.dir().folder(),
                              values::RegionalFormats::brazilian());
        ADD_FAILURE() << "wrote a value holding the delimiter";
    } catch (const transfer::CannotCarry& e) {
        // Rows are counted from 1. The first row is fine and the second is refused, so the failure
        // comes when the export is already under way, which is when a half-written file could
        // replace the earlier one.
        EXPECT_EQ(e.row, 2u);
        EXPECT_EQ(e.column, "A");
        EXPECT_EQ(std::string(e.what()),
                  "Tabela T, registro 2, coluna A: o valor contém o delimitador \"|@#&*\" e não "
                  "pode ser gravado no "
                  "arquivo texto.");
    }
    // A binary value is written as its bytes whatever they are (BinaryValues below); a text
    // holding a Ctrl-Z is not.
    db.run("delete from T; insert into T values ('a' || ascii_char(26) || 'b', x'0D0A41');");
    EXPECT_THROW(transfer::exportTable(db.connection(), "T", db.dir().folder(),
                                       values::RegionalFormats::brazilian()),
                 transfer::CannotCarry);
    EXPECT_EQ(readFile(db.dir().path() / "T.TXT"), "earlier");
    EXPECT_TRUE(transfer::OutputFile::temporariesOf(db.dir().path() / "T.TXT").empty());

    // The same table with values the file can hold exports normally, which shows that the refusals
    // came from the values and left nothing behind that blocks a later export. The binary 414243
    // is written as the bytes ABC.
    db.run("delete from T; insert into T values ('ok', x'414243');");
    transfer::exportTable(db.connection(), "T", db.dir().folder(),
                          values::RegionalFormats::brazilian());
    EXPECT_EQ(testsupport::dataLines(readFile(db.dir().path() / "T.TXT")),
              "ok" + D + "ABC" + D + "\r\n");
}

// A view that remembers what it was given as plain text, so tests can compare whole rows: 1 and a
// null become "1;<null>;". Spelling out the null keeps it apart from an empty string, a difference
// the text file does not show.
class CollectingSink : public transfer::RowSink {
  public:
    // Forgets the earlier rows along with the columns. A read that begins again with a reset
    // therefore leaves its rows here once, and one sink can serve several exports.
    void reset(const std::vector<transfer::ViewColumn>& c) override {
        columns.clear();
        for (const auto& column : c) columns.push_back(column.name);
        rows.clear();
    }
    // Copies each value into a string of its own, because a string_view does not own its text and
    // the rows are compared after the export has returned.
    void addRow(std::span<const std::optional<std::string_view>> v) override {
        std::string r;
        for (const auto& x : v) r += (x ? std::string(*x) : "<null>") + ";";
        rows.push_back(r);
    }
    std::vector<std::string> columns, rows;
};

// Text blobs are first read inline up to a length guessed from the first rows, embedded and
// through the server alike; a longer value later starts the read over, sized by a scan, and
// values longer than any VARCHAR go through the blob API. Whichever way, the file and the view
// hold every row once, byte for byte.
TEST(Export, TextBlobsOfAnyLengthGiveTheSameBytes) {
    struct Case {
        const char* name;
        std::vector<std::size_t> after;  // lengths of the rows after the sampled ones; 0: null
    };
    // Each list follows the sampled rows. The first stays near the sampled lengths, the second
    // goes past them with 5000 and then returns to a short value, and the third adds 40000, longer
    // than any VARCHAR, with a null behind it, to show that a long value does not disturb its
    // neighbours.
    const Case cases[] = {
        {"all within the guess", {10}},
        {"one past the guess", {5000, 7}},
        {"past any VARCHAR too", {40000, 0, 5000, 7}},
    };
    // The server round is skipped when no server can be reached, so a pass on such a machine
    // speaks for the embedded engine alone.
    for (auto engine : {testsupport::Engine::Embedded, testsupport::Engine::Server}) {
        if (engine == testsupport::Engine::Server && !testsupport::serverUnavailable().empty())
            continue;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) +
                         (engine == testsupport::Engine::Server ? " over TCP" : " embedded"));
            // The sampled rows hold at most 8 bytes, so the guess stays far below 5000.
            std::vector<std::size_t> lengths;
            // Every third row gets length 0, which is stored as a null, and the others get 5 to 8:
            // i = 1 gives 6, i = 3 gives 0, i = 7 gives 8. The count comes from the reader's own
            // constant, so the longer values begin right after the sample even if that constant
            // changes.
            for (unsigned i = 0; i < transfer::TableReader::kSampledRows; ++i)
                lengths.push_back(i % 3 ? 5 + i % 4 : 0);
            lengths.insert(lengths.end(), c.after.begin(), c.after.end());
            TestDb db("create table T (ID integer, B blob sub_type text);", engine);
            std::string expectedFile;
            std::vector<std::string> expectedView;
            {
                // The inner block ends the statement and the transaction before the export starts,
                // and the commit makes the rows visible to it.
                db::Transaction tra = db.connection().startWrite();
                db::Statement ins(tra, "insert into T values (?, ?)");
                for (std::size_t i = 0; i < lengths.size(); ++i) {
                    const std::string id = std::to_string(i + 1);
                    std::string value(lengths[i], 'x');
                    // One different byte in the middle, at index 2500 of 5000, so pieces of a long
                    // value that were joined in the wrong order, dropped or repeated give another
                    // string. In a run of x alone, some of those mistakes would go unseen.
                    if (!value.empty()) value[value.size() / 2] = 'y';
                    db::storeText(ins.params()[0], ins.buffer(), id,
                                  values::RegionalFormats::brazilian());
                    // Length 0 means a null blob. The same row is then expected as an empty value
                    // in the file and as <null> in the view.
                    if (value.empty())
                        db::setNull(ins.params()[1], ins.buffer(), true);
                    else
                        ins.storeBlob(ins.params()[1], value);
                    ins.execute();
                    expectedFile += id + D + value + D + "\r\n";
                    expectedView.push_back(id + ";" + (value.empty() ? "<null>" : value) + ";");
                }
                tra.commit();
            }
            CollectingSink view;
            auto r = transfer::exportTable(db.connection(), "T", db.dir().folder(),
                                           values::RegionalFormats::brazilian(), &view);
            EXPECT_EQ(r.rows, lengths.size());
            const std::string text = readFile(db.dir().path() / "T.TXT");
            ASSERT_GE(text.size(), expectedFile.size());
            EXPECT_TRUE(text.ends_with(expectedFile));
            // Compares the full list of rows, not just its end, so rows delivered before a read
            // started over would show here if they had stayed in the view.
            EXPECT_EQ(view.rows, expectedView);
            EXPECT_TRUE(transfer::OutputFile::temporariesOf(db.dir().path() / "T.TXT").empty());
        }
    }
}

TEST(Export, ViewReceivesTheRowsAndProgressCanCancel) {
    TestDb db("create table T (A integer, B varchar(3));");
    db.runOne(
        "execute block as declare i integer = 0; begin while (i < 5000) do begin insert into T "
        "values (:i, 'b'); i = i + 1; end end");
    writeFile(db.dir().path() / "T.TXT", "earlier");
    CollectingSink sink;
    // Keeps the last count reported. It must equal the number of rows at the end, so a progress
    // display that follows it finishes on the true total.
    std::uint64_t seen = 0;
    auto r = transfer::exportTable(db.connection(), "T", db.dir().folder(),
                                   values::RegionalFormats::brazilian(), &sink,
                                   [&](transfer::Stage, std::uint64_t n) {
                                       seen = n;
                                       return true;
                                   });
    EXPECT_EQ(sink.columns, (std::vector<std::string>{"A", "B"}));
    ASSERT_EQ(sink.rows.size(), 5000u);
    EXPECT_EQ(seen, 5000u);
    EXPECT_EQ(r.rows, 5000u);

    writeFile(db.dir().path() / "T.TXT", "earlier");
    // The callback's return value steers the export: true goes on, false raises Cancelled. The
    // earlier file had to be planted again, since the successful export above replaced it.
    EXPECT_THROW(transfer::exportTable(db.connection(), "T", db.dir().folder(),
                                       values::RegionalFormats::brazilian(), &sink,
                                       [](transfer::Stage, std::uint64_t) { return false; }),
                 transfer::Cancelled);
    EXPECT_EQ(readFile(db.dir().path() / "T.TXT"), "earlier");
}

// A read whose first rows the engine holds back (in use, the collection of a million rows an
// earlier import replaced; here a computed column that waits for a flag) runs on a job's thread,
// so its caller lives on while it waits; where the stage allows, the caller's stop ends the read
// at once, before any row. The wait gives up after 20 s, so a read that was not stopped ends
// instead of hanging the test (and then reads its row).
struct HeldCase {
    const char* name;
    const char* column;  // the computed column that waits
};

// Found by the test library when it prints a parameter; without it, a failure would show the raw
// bytes of the struct instead of the case's name. The same goes for the other PrintTo below.
void PrintTo(const HeldCase& c, std::ostream* os) {
    *os << c.name;
}

class HeldRows : public ::testing::TestWithParam<HeldCase> {};

TEST_P(HeldRows, TheCallerHearsWhileItWaitsAndCanCancel) {
    TestDb db;
    // The function has to exist before the table, because the computed column refers to it in its
    // definition.
    testsupport::createWaitGo(db);
    db.run(std::string("create table T (ID integer, W ") + GetParam().column +
           "); insert into T (ID) values (1);");
    const values::RegionalFormats formats = values::RegionalFormats::brazilian();

    // Stopped while the engine holds the rows: no row reached the view, the file is as it was.
    writeFile(db.dir().path() / "T.TXT", "earlier");
    CollectingSink sink;
    transfer::Job::Hooks hooks;
    hooks.report = [](transfer::Stage stage, std::uint64_t) {
        EXPECT_EQ(stage, transfer::Stage::Exporting);
    };
    hooks.rows = &sink;
    // The job gets a means of cancelling this very connection, since a read held inside the engine
    // does not come back to look at a flag.
    transfer::Job job(transfer::cancelOf(db.connection()), std::move(hooks));
    job.start(
        transfer::Stage::Exporting,
        [&](transfer::JobContext& context) {
            // The export is given the job's own view and progress, not the sink itself, so rows
            // and reports pass through the job. The lambda refers to db and formats, which are
            // declared before the job and so outlive it.
            transfer::exportTable(db.connection(), "T", db.dir().folder(), formats, &context.rows,
                                  context.progress);
        },
        std::string(msg::kCancelledExport));
    // Each wait lasts up to 20 ms and tells whether the job is done. The comparison is with
    // exactly 3, so the stop is asked for once, however many more rounds it takes to act.
    int rounds = 0;  // the caller's own, while it waits
    while (!job.wait(std::chrono::milliseconds(20)))
        if (++rounds == 3) job.stop();
    EXPECT_GE(rounds, 3);
    // The failure happens on the job's thread and is kept there; throwing it again here lets the
    // test check its type as if the export had been called directly.
    EXPECT_THROW(std::rethrow_exception(job.failure()), transfer::Cancelled);
    EXPECT_TRUE(sink.rows.empty());
    EXPECT_EQ(readFile(db.dir().path() / "T.TXT"), "earlier");

    // A reload cannot be cancelled: it waits, reporting, until the rows come.
    db::Connection other = db::Connection::open(db.params());
    // Set in two places to prove an order: the first progress report sets released, and the
    // arrival of the row copies its value. A report that came after the row would leave
    // rowAfterRelease false.
    bool released = false, rowAfterRelease = false;
    struct Sink : CollectingSink {
        std::function<void()> onRow;
        void addRow(std::span<const std::optional<std::string_view>> v) override {
            onRow();
            CollectingSink::addRow(v);
        }
    } view;
    view.onRow = [&] { rowAfterRelease = released; };
    const auto rows = transfer::loadView(db.connection(), "T", formats, view,
                                         [&](transfer::Stage stage, std::uint64_t) {
                                             EXPECT_EQ(stage, transfer::Stage::Reloading);
                                             // The release goes through the second connection,
                                             // because the first one is busy with the very read
                                             // that waits. The callback returns false each time,
                                             // which would cancel an export; the reload must carry
                                             // on regardless and deliver its row.
                                             if (!released) {
                                                 testsupport::releaseWaitGo(other);
                                                 released = true;
                                             }
                                             return false;
                                         });
    EXPECT_EQ(rows, 1u);
    EXPECT_TRUE(rowAfterRelease) << "the reload did not report before its first row";
    EXPECT_EQ(view.rows, std::vector<std::string>{"1;1;"});
}

// Both cases wait in the same function. The first meets it when a plain column is fetched; the
// second wraps it in a text blob, whose lengths are looked at before the rows are read, so that
// earlier step has to be stoppable as well.
INSTANTIATE_TEST_SUITE_P(
    Reads, HeldRows,
    ::testing::Values(HeldCase{"FirstFetch", "computed by (WAIT_GO())"},
                      HeldCase{"TextBlobLengthScan",
                               "computed by (cast(WAIT_GO() as blob sub_type text))"}),
    [](const auto& info) { return std::string(info.param.name); });

// Rows reach the file and the view in primary-key order whatever order the table stores them in,
// so the files of two days compare line by line; a table without a primary key goes as stored.
// The reader's own default stays the stored order, the one the import's comparison reads in.
struct OrderCase {
    const char* name;
    const char* schema;    // T, filled below in an order of its own
    const char* keyOrder;  // the ORDER BY of the expected file, empty: as stored
};

void PrintTo(const OrderCase& c, std::ostream* os) {
    *os << c.name;
}

class ExportOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(ExportOrder, FileAndViewFollowThePrimaryKey) {
    const OrderCase& c = GetParam();
    // 7919 shares no factor with 3000, so the first loop gives A each value from 0 to 2999 once,
    // in a scattered order: i = 1 gives 1919, i = 2 gives 838. The delete takes out 600 of them,
    // and 37 against 300 does the same for 3000 to 3299. No key repeats, which the primary keys
    // require.
    TestDb db(c.schema);
    // Keys scrambled on the way in; the deletes leave holes that later rows fill.
    db.runOne(
        "execute block as declare i integer = 0; begin while (i < 3000) do begin "
        "insert into T (A, B, C) values (mod(:i * 7919, 3000), mod(:i, 3), 'v' || :i); i = i + 1; "
        "end "
        "delete from T where mod(A, 5) = 0; "
        "i = 0; while (i < 300) do begin insert into T (A, B, C) values (3000 + mod(:i * 37, 300), "
        "1, 'n' || :i); "
        "i = i + 1; end end");
    const std::string stored = db.dump("select A, B, C from T");
    // Without a key order, the expected text is the stored order itself, so one test body serves
    // tables with and without a primary key.
    const std::string expected =
        *c.keyOrder ? db.dump(std::string("select A, B, C from T order by ") + c.keyOrder) : stored;
    // Guards the test against proving nothing: if the rows happened to be stored in key order, an
    // export that ignored the key would pass too.
    if (*c.keyOrder) {
        ASSERT_NE(expected, stored) << "the table must store its rows out of key order";
    }

    CollectingSink view;
    transfer::exportTable(db.connection(), "T", db.dir().folder(),
                          values::RegionalFormats::brazilian(), &view);
    std::string fileRows;
    {
        const std::string lines = testsupport::dataLines(readFile(db.dir().path() / "T.TXT"));
        std::size_t at = 0;
        while (at < lines.size()) {
            const std::size_t end = lines.find("\r\n", at);
            std::string row = lines.substr(at, end - at);
            // Turns the file's line into the form dump() uses: each delimiter becomes a single
            // bar, and the bar left after the last value is removed below. So 5|@#&*1|@#&*v7|@#&*
            // becomes 5|1|v7.
            for (std::size_t d; (d = row.find(D)) != std::string::npos;)
                row.replace(d, D.size(), "|");
            row.pop_back();
            fileRows += row + "\n";
            at = end + 2;
        }
    }
    EXPECT_EQ(fileRows, expected);
    std::string viewRows;
    // Takes a copy of each row, because view.rows is needed unchanged for the comparison with the
    // reload further down.
    for (std::string r : view.rows) {
        std::replace(r.begin(), r.end(), ';', '|');
        r.pop_back();
        viewRows += r + "\n";
    }
    EXPECT_EQ(viewRows, expected);

    CollectingSink reload;
    transfer::loadView(db.connection(), "T", values::RegionalFormats::brazilian(), reload);
    // Loading the view without writing a file must show the same rows in the same order, so the
    // screen does not rearrange itself depending on which of the two filled it.
    EXPECT_EQ(reload.rows, view.rows);

    transfer::TableReader reader(db.connection(), "T", values::RegionalFormats::brazilian());
    std::string asStored;
    while (reader.next() == transfer::TableReader::Next::Row) {
        for (const auto& v : reader.values()) asStored += std::string(v.value_or("")) + "|";
        // The bar after the last value becomes the line end, which gives the same form as the
        // dump.
        asStored.back() = '\n';
    }
    EXPECT_EQ(asStored, stored);
}

// The composite case declares its key as (B, A) while the columns stand as A, B, so sorting by
// column position would fail. The unique constraint in the third case has an index but is not a
// primary key, and must not bring about any ordering.
INSTANTIATE_TEST_SUITE_P(
    Export, ExportOrder,
    ::testing::Values(
        OrderCase{"SingleKey",
                  "create table T (A integer not null primary key, B integer, C varchar(8));", "A"},
        OrderCase{"KeyOfTwoColumnsInTheKeysOrder",
                  "create table T (A integer not null, B integer not null, C varchar(8), "
                  "constraint PK_T primary key (B, A));",
                  "B, A"},
        OrderCase{"UniqueButNoPrimaryKeyAsStored",
                  "create table T (A integer not null unique, B integer, C varchar(8));", ""},
        OrderCase{"NoKeyAsStored", "create table T (A integer, B integer, C varchar(8));", ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// A header the reader would split or cut differently from the table's columns is never written.
TEST(Export, ColumnNamesTheFormatCannotCarryStopTheExportNamingTheColumn) {
    struct Case {
        std::string column, says;
    };
    // The last name is split into two literals because a hexadecimal escape takes in every hex
    // digit that follows: written in one piece, the B would be read as part of the escape and not
    // as a letter of the name.
    for (const Case& c : {Case{"A|@#&*B", "o delimitador \"|@#&*\""},
                          Case{"A\nB", "uma quebra de linha"}, Case{"A\rB", "uma quebra de linha"},
                          Case{"A\x1a"
                               "B",
                               "o caractere Ctrl-Z"}}) {
        // A new database for each name, as every case creates the same table T and then checks
        // that no T.TXT exists.
        TestDb db;
        // The name has to be quoted as an identifier, since a delimiter, a line break or a Ctrl-Z
        // is allowed in a column name only inside quotes.
        db.runOne("create table T (ID integer, " + db::quoteIdentifier(c.column) + " varchar(5))");
        db.run("insert into T values (1, 'a');");
        try {
            transfer::exportTable(db.connection(), "T", db.dir().folder(),
                                  values::RegionalFormats::brazilian());
            ADD_FAILURE() << "wrote the header of " << c.column;
        } catch (const transfer::CannotCarry& e) {
            EXPECT_EQ(e.column, c.column);
            EXPECT_EQ(std::string(e.what()),
                      "Tabela T, coluna " + c.column + ": o nome da coluna contém " + c.says +
                          " e não pode ser gravado no cabeçalho do arquivo texto.");
        }
        EXPECT_FALSE(fs::exists(db.dir().path() / "T.TXT"));
    }
}

}  // namespace

namespace {

using namespace Firebird;

// Stores {1, 2, 3} in the integer[3] column ARR of T's row ID = `id`, through the client's own
// array API (SQL cannot write an array): the slice first, then the row gets its id.
void putArray(const TestDb& db, int id) {
    IMaster* master = fb_get_master_interface();
    // This wrapper turns a failed interface call into an exception, which is why the calls below
    // are not checked one by one.
    ThrowStatusWrapper st(master->getStatus());
    IXpbBuilder* dpb = master->getUtilInterface()->getXpbBuilder(&st, IXpbBuilder::DPB, nullptr, 0);
    dpb->insertString(&st, isc_dpb_user_name, "SYSDBA");
    IProvider* provider = master->getDispatcher();
    IAttachment* att = provider->attachDatabase(&st, db.location().c_str(),
                                                dpb->getBufferLength(&st), dpb->getBuffer(&st));
    // The parameter block can go once the attachment is made; until then the provider reads from
    // its buffer.
    dpb->dispose();
    ITransaction* tra = att->startTransaction(&st, 0, nullptr);

    // Describes the column to the array API by hand: elements of four bytes, one dimension, and
    // bounds 1 to 3, which is what integer[3] declares. The description has to agree with the
    // table made by the test that calls this.
    ISC_ARRAY_DESC desc{};
    desc.array_desc_dtype = blr_long;
    desc.array_desc_length = sizeof(ISC_LONG);
    std::strcpy(desc.array_desc_field_name, "ARR");
    std::strcpy(desc.array_desc_relation_name, "T");
    desc.array_desc_dimensions = 1;
    desc.array_desc_bounds[0] = {1, 3};
    ISC_STATUS_ARRAY legacy{};
    unsigned char sdl[512];
    short room = sizeof sdl, sdlLength = 0;
    // This older call reports through its return value and a status array instead of throwing, so
    // it needs its own check. A failed ASSERT leaves this function but not the test that called
    // it.
    ASSERT_EQ(isc_array_gen_sdl(legacy, &desc, &room, sdl, &sdlLength), 0);
    ISC_LONG elements[3] = {1, 2, 3};
    // A zero id asks for a new array; putSlice writes the id of the one it made back into it. That
    // id belongs to this transaction until a row refers to it, so the update below has to run in
    // the same one.
    ISC_QUAD arrayId{};
    att->putSlice(&st, tra, &arrayId, static_cast<unsigned>(sdlLength), sdl, 0, nullptr,
                  sizeof elements, reinterpret_cast<unsigned char*>(elements));

    IStatement* update = att->prepare(&st, tra, 0, "update T set ARR = ? where ID = ?", 3, 0);
    IMessageMetadata* in = update->getInputMetadata(&st);
    // The message is laid out by the statement's metadata: values and null flags go to the offsets
    // it gives, and a flag of 0 means the value is not null. The array travels as its 8-byte id
    // and not as its elements.
    std::vector<unsigned char> message(in->getMessageLength(&st));
    std::memcpy(message.data() + in->getOffset(&st, 0), &arrayId, sizeof arrayId);
    std::memset(message.data() + in->getNullOffset(&st, 0), 0, sizeof(short));
    std::memcpy(message.data() + in->getOffset(&st, 1), &id, sizeof id);
    std::memset(message.data() + in->getNullOffset(&st, 1), 0, sizeof(short));
    update->execute(&st, tra, in, message.data(), nullptr, nullptr);
    in->release();
    update->free(&st);
    tra->commit(&st);
    att->detach(&st);
    provider->release();
    st.dispose();
}

// An array column cannot be carried by the file: an empty (null) array is written as an empty
// value, and a row that holds one stops the export naming the row and the column.
TEST(Export, ArrayColumnsAreWrittenEmptyWhenNullAndRefusedWhenTheyHoldAnArray) {
    TestDb db(
        "create table T (ID integer not null primary key, ARR integer[3], NOME varchar(5));"
        "insert into T (ID, NOME) values (1, 'a'); insert into T (ID, NOME) values (2, 'b');"
        "insert into T (ID, NOME) values (3, 'c');");
    const transfer::ExportResult r = transfer::exportTable(db.connection(), "T", db.dir().folder(),
                                                           values::RegionalFormats::brazilian());
    EXPECT_EQ(r.rows, 3u);
    const std::string earlier = readFile(db.dir().path() / "T.TXT");
    const std::size_t header = earlier.find("\r\n") + 2;
    EXPECT_EQ(earlier.substr(header, earlier.find("\r\n", header) - header),
              "ID" + D + "ARR" + D + "NOME" + D);
    // With the array null, two delimiters stand next to each other between ID and NOME, so NOME
    // keeps its place as the third column.
    EXPECT_EQ(testsupport::dataLines(earlier), "1" + D + D + "a" + D + "\r\n" + "2" + D + D + "b" +
                                                   D + "\r\n" + "3" + D + D + "c" + D + "\r\n");

    putArray(db, 2);
    // Makes sure the array is really stored and visible to the test's own connection before
    // anything is concluded. Otherwise the export below would rightly succeed and the failure
    // would point at the wrong place.
    ASSERT_EQ(db.dump("select ID from T where ARR is not null"), "2\n");
    try {
        transfer::exportTable(db.connection(), "T", db.dir().folder(),
                              values::RegionalFormats::brazilian());
        FAIL() << "an array was written";
    } catch (const transfer::CannotCarry& e) {
        EXPECT_EQ(e.row, 2u);
        EXPECT_EQ(e.column, "ARR");
        EXPECT_EQ(e.why, transfer::CannotCarry::Why::Array);
        EXPECT_EQ(std::string(e.what()),
                  "Tabela T, registro 2, coluna ARR: a coluna é um array e guarda valores, que o "
                  "arquivo texto não "
                  "pode guardar (só um array vazio, nulo, é gravado).");
    }
    // The file from the first export, with its three rows, is still there in full, although the
    // refusal came after row 1 had been read.
    EXPECT_EQ(readFile(db.dir().path() / "T.TXT"), earlier);
    EXPECT_TRUE(transfer::OutputFile::temporariesOf(db.dir().path() / "T.TXT").empty());
}

// ---- Binary values: bytes, which the text rule's trimming and folding would change

struct BinaryCase {
    // Describes one binary value from three sides: how SQL writes it, how the file must show it,
    // and, where trimmed is not null, the shorter value that an older export would have left in a
    // table.
    const char* name;
    const char* type;     // the column's
    const char* literal;  // the value it holds
    std::string written;  // the value's text in the file
    const char* trimmed;  // what an older export made of it, where that was another value
};

class BinaryValues : public ::testing::TestWithParam<BinaryCase> {};

// Exported, then loaded into the emptied table, each value is its bytes again; its text in the
// file is the bytes as they are wherever the text rule carries them (every older file's), and
// x'…' of their hexadecimal digits wherever it would not. The file's value is exact: a table
// holding what the older export made of it takes the file's bytes back.
TEST_P(BinaryValues, RoundTripByteForByte) {
    const BinaryCase& c = GetParam();
    // N follows the binary column so that the line shows where the value ends: if its bytes were
    // to swallow or break a delimiter, "um" would no longer be in its place.
    TestDb db("create table T (ID integer not null primary key, V " + std::string(c.type) +
              ", N varchar(10)); insert into T values (1, " + c.literal + ", 'um');");
    const std::string stored = db.dump("select V from T");
    const fs::path file = db.dir().path() / "T.TXT";
    transfer::exportTable(db.connection(), "T", db.dir().folder(),
                          values::RegionalFormats::brazilian());
    EXPECT_EQ(testsupport::dataLines(readFile(file)), "1" + D + c.written + D + "um" + D + "\r\n");

    // Empties the table so that the import has to build the value from the file, instead of
    // finding the row already there.
    db.run("delete from T;");
    transfer::importTable(db.connection(), file, values::RegionalFormats::brazilian());
    EXPECT_EQ(db.dump("select V from T"), stored);
    // Check mode compares without loading. One unchanged row means that the value read from the
    // file equals the stored one, so loading the same file again would not rewrite it.
    const auto again =
        transfer::importTable(db.connection(), file, values::RegionalFormats::brazilian(), {},
                              transfer::ImportMode::Check);
    EXPECT_EQ(again.unchanged, 1u);

    if (c.trimmed) {
        // Puts the shortened value into the table. The import has to see that x'4142' and
        // x'00414200' differ and write the file's bytes; a comparison that trimmed both sides
        // would count the row as unchanged.
        db.run(std::string("update T set V = ") + c.trimmed + ";");
        const auto restored =
            transfer::importTable(db.connection(), file, values::RegionalFormats::brazilian());
        EXPECT_EQ(restored.changed, 1u);
        EXPECT_EQ(db.dump("select V from T"), stored);
    }
}

using namespace std::string_literals;

// In a CHAR the zero bytes that fill it up are not part of the value, so 4142 in char(4) is
// written as AB. A blank before that filling would be lost at the end of a text, so 414220 is
// written in full as x'41422000'. Bytes 41FF7F80 have nothing to trim or fold and go out as they
// are. The literal with a zero byte inside needs its s suffix, or it would end there.
INSTANTIATE_TEST_SUITE_P(
    Bytes, BinaryValues,
    testing::Values(
        BinaryCase{"CharZeroAtBothEnds", "char(4) character set octets", "x'00414200'",
                   "x'00414200'", "x'4142'"},
        BinaryCase{"CharPaddingIsNoEnd", "char(4) character set octets", "x'4142'", "AB", nullptr},
        BinaryCase{"CharBlankBeforeItsPadding", "char(4) character set octets", "x'414220'",
                   "x'41422000'", "x'4142'"},
        BinaryCase{"VarcharBlanksAtBothEnds", "varchar(8) character set octets", "x'20414220'",
                   "x'20414220'", "x'4142'"},
        BinaryCase{"VarcharZeroAtItsEnd", "varchar(8) character set octets", "x'414200'",
                   "x'414200'", "x'4142'"},
        BinaryCase{"VarcharControlByteFirst", "varchar(8) character set octets", "x'1F41'",
                   "x'1F41'", "x'41'"},
        BinaryCase{"VarcharLineBreakInside", "varchar(8) character set octets", "x'410D0A42'",
                   "x'410D0A42'", "x'412042'"},
        BinaryCase{"VarcharHoldsTheDelimiter", "varchar(8) character set octets", "x'417C4023262A'",
                   "x'417C4023262A'", nullptr},
        BinaryCase{"VarcharHoldsCtrlZ", "varchar(8) character set octets", "x'411A42'", "x'411A42'",
                   nullptr},
        // Bytes that spell the hexadecimal form are written in it, so they read back as
        // themselves.
        BinaryCase{"VarcharSpellsTheForm", "varchar(8) character set octets", "x'7827303027'",
                   "x'7827303027'", nullptr},
        BinaryCase{"VarcharHighBytesAsTheyAre", "varchar(8) character set octets", "x'41FF7F80'",
                   "A\xFF\x7F\x80", nullptr},
        BinaryCase{"VarcharBytesInsideAsTheyAre", "varchar(8) character set octets", "x'41000942'",
                   "A\0\tB"s, nullptr},
        BinaryCase{"BlobZeroAtBothEnds", "blob sub_type binary", "x'00414200'", "x'00414200'",
                   "x'4142'"},
        BinaryCase{"BlobLineBreakFirst", "blob sub_type binary", "x'0D0A41'", "x'0D0A41'", nullptr},
        BinaryCase{"BlobAsItIs", "blob sub_type binary", "x'414243'", "ABC", nullptr},
        BinaryCase{"OctetsTextBlob", "blob sub_type text character set octets", "x'410A'",
                   "x'410A'", "x'41'"}),
    [](const auto& info) { return std::string(info.param.name); });

// What older exports wrote (the text rule applied) is read as it always was, and a hand-made
// text that only looks like the form is its own bytes; the form is read where the program writes
// it.
TEST(BinaryValues, OlderFilesLoadAsTheyDid) {
    // The columns cover fixed, varying and blob storage, because the same text in the file ends up
    // differently: the CHAR is filled with zero bytes to its 8, while the other two keep the
    // length they were given.
    TestDb db(
        "create table T (ID integer not null primary key, C char(8) character set octets,"
        " V varchar(12) character set octets, B blob sub_type binary);");
    const fs::path file = db.dir().path() / "T.TXT";
    const std::string head = std::string(690, '-') + "\r\nID" + D + "C" + D + "V" + D + "B" + D +
                             "\r\n" + std::string(687, '-') + "\r\n";
    // Row 2 holds x'4142', whose bytes AB the export would write plainly, so the text stays seven
    // characters and is not decoded. The blank in x'41 42' and the odd digit in x'0' also leave
    // them as text. X'0041' is decoded even with its capital X, since a zero byte at the front
    // does call for the form.
    writeFile(file, head + "1" + D + "AB" + D + "AB" + D + "AB" + D + "\r\n" +  //
                        "2" + D + "x'4142'" + D + "x'4142'" + D + "x'41 42'" + D + "\r\n" + "3" +
                        D + D + "X'0041'" + D + "x'0'" + D + "\r\n");
    transfer::importTable(db.connection(), file, values::RegionalFormats::brazilian());
    EXPECT_EQ(db.dump("select ID, C, V, B from T order by ID"),
              "1|AB\0\0\0\0\0\0|AB|AB\n"
              "2|x'4142'\0|x'4142'|x'41 42'\n"
              "3|<null>|\0A|x'0'\n"s);
}

// A key of bytes (a UUID as CHAR(16) OCTETS) that other rows refer to: keys that differ only in
// a blank or zero byte at an end are other rows, and the files of both tables load back as they
// were exported.
TEST(BinaryValues, BinaryKeysPairAndLoadByTheirBytes) {
    // The keys are chosen for their ends: two begin with a control byte, one with a blank, and
    // x'AB' is filled up with fifteen zero bytes. Trimming any of them as text would change the
    // key or break the reference from F.
    TestDb db(
        "create table P (ID char(16) character set octets not null primary key, N varchar(10));"
        "create table F (ID integer not null primary key,"
        " P char(16) character set octets references P (ID));"
        "insert into P values (x'01AB00000000000000000000000000FF', 'um');"
        "insert into P values (x'02AB00000000000000000000000000FF', 'dois');"
        "insert into P values (x'20AB00000000000000000000000000FF', 'tres');"
        "insert into P values (x'AB', 'quatro');"
        "insert into F values (1, x'01AB00000000000000000000000000FF');"
        "insert into F values (2, x'20AB00000000000000000000000000FF');"
        "insert into F values (3, x'AB');");
    const std::string parents = db.dump("select ID, N from P order by ID");
    const std::string children = db.dump("select ID, P from F order by ID");
    transfer::exportSet(db.connection(), {"P", "F"}, db.dir().folder(),
                        values::RegionalFormats::brazilian());
    const fs::path p = db.dir().path() / "P.TXT", f = db.dir().path() / "F.TXT";
    EXPECT_NE(readFile(p).find("x'01AB00000000000000000000000000FF'" + D + "um"),
              std::string::npos);
    // The short key is written as its single byte at the start of a line, without the zero bytes
    // that fill the column; the other keys need the hexadecimal form because of their first byte.
    EXPECT_NE(readFile(p).find("\r\n\xAB" + D + "quatro"), std::string::npos);

    const auto same = transfer::importTable(
        db.connection(), p, values::RegionalFormats::brazilian(), {}, transfer::ImportMode::Check);
    EXPECT_EQ(same.unchanged, 4u);
    // Changes one name in the file and leaves its key alone. The import has to pair that row by
    // its bytes and update it, which gives one changed and three unchanged; a key read wrongly
    // would show as a row added and another removed.
    writeFile(p, [&] {
        std::string text = readFile(p);
        text.replace(text.find("dois"), 4, "DOIS");
        return text;
    }());
    const auto changed =
        transfer::importTable(db.connection(), p, values::RegionalFormats::brazilian());
    EXPECT_EQ(changed.changed, 1u);
    EXPECT_EQ(changed.unchanged, 3u);
    EXPECT_EQ(db.dump("select N from P where ID = x'02AB00000000000000000000000000FF'"), "DOIS\n");

    // The rows of F go first, because they refer to P and the foreign key would stop the delete
    // the other way round.
    db.run("delete from F; delete from P;");
    transfer::importSet(db.connection(), {p, f}, values::RegionalFormats::brazilian());
    // The file of P was edited above, so the parents are expected as first stored but with DOIS in
    // place of dois. The children were not touched and must match their first dump exactly.
    std::string expected = parents;
    expected.replace(expected.find("dois"), 4, "DOIS");
    EXPECT_EQ(db.dump("select ID, N from P order by ID"), expected);
    EXPECT_EQ(db.dump("select ID, P from F order by ID"), children);
}

}  // namespace
