#include "tests/support/TestDb.h"
#include "tests/transfer/Fixture.h"
#include "transfer/Errors.h"
#include "transfer/Export.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::TestDb;
using testsupport::writeFile;

const std::string D = "|@#&*";
const std::string kRuleA(690, '-');
const std::string kRuleB(687, '-');
const std::string kHeader = "ID" + D + "PEQUENO" + D + "GRANDE" + D + "TEXTO" + D + "FIXO" + D +
                            "DATA" + D + "HORA" + D + "MOMENTO" + D + "VALOR" + D + "TAXA" + D +
                            "REAL_" + D + "FLUTUA" + D + "LOGICO" + D + "NOTAS" + D;

std::string line(std::initializer_list<std::string_view> values) {
    std::string out;
    for (std::string_view v : values) out.append(v).append(D);
    return out + "\r\n";
}

std::string file(const std::string& row1, const std::string& row3) {
    return kRuleA + "\r\n" + kHeader + "\r\n" + kRuleB + "\r\n" + row1 + "2" + D + std::string() +
           [] {
               std::string s;
               for (int i = 0; i < 13; ++i) s += D;
               return s;
           }() +
           "\r\n" + row3;
}

struct GoldenCase {
    const char* name;
    db::RegionalFormats formats;
    std::string expected;
};

class ExportGolden : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(ExportGolden, WritesTheFileByteForByte) {
    TestDb db(fixture::kSchema);
    auto r = transfer::exportTable(db.connection(), "TIPOS", db.dir().folder(), GetParam().formats);
    EXPECT_FALSE(r.empty);
    EXPECT_EQ(r.rows, 3u);
    EXPECT_EQ(readFile(db.dir().path() / "TIPOS.TXT"), GetParam().expected);
    EXPECT_FALSE(fs::exists(db.dir().path() / "TIPOS.TXT.tmp"));
}

INSTANTIATE_TEST_SUITE_P(
    Regional, ExportGolden,
    ::testing::Values(
        GoldenCase{"Brazilian", db::RegionalFormats::brazilian(),
                   file(line({"1", "-32768", "9223372036854775807", "Último café", "ab",
                              "03/02/2001", "13:05:09,25", "07/03/0005 00:00:00", "-0,05",
                              "12,5000", "0,1", "1,5", "True", "linha 1 linha 2"}),
                        line({"3", "7", "-1", "a b c", "xyzxyz", "31/12/9999", "00:00:00",
                              "31/12/2024 23:59:59,9999", "1234567890123,45", "-0,0001", "1E+300",
                              "-2,5E-10", "False", ""}))},
        GoldenCase{"UnitedStates", db::RegionalFormats::unitedStates(),
                   file(line({"1", "-32768", "9223372036854775807", "Último café", "ab", "2/3/2001",
                              "1:05:09.25 PM", "3/7/0005 12:00:00 AM", "-0.05", "12.5000", "0.1",
                              "1.5", "True", "linha 1 linha 2"}),
                        line({"3", "7", "-1", "a b c", "xyzxyz", "12/31/9999", "12:00:00 AM",
                              "12/31/2024 11:59:59.9999 PM", "1234567890123.45", "-0.0001",
                              "1E+300", "-2.5E-10", "False", ""}))}),
    [](const auto& info) { return info.param.name; });

TEST(Export, OneRowOneColumnGivesFourLines) {
    TestDb db("create table T (C varchar(5)); insert into T values ('v');");
    transfer::exportTable(db.connection(), "T", db.dir().folder(),
                          db::RegionalFormats::brazilian());
    EXPECT_EQ(readFile(db.dir().path() / "T.TXT"),
              kRuleA + "\r\nC" + D + "\r\n" + kRuleB + "\r\nv" + D + "\r\n");
}

TEST(Export, TypedSpellingNamesTheFileAndTheNotice) {
    TestDb db("create table CLIENTES (A integer); insert into CLIENTES values (1);");
    auto r = transfer::exportTable(db.connection(), "clientes", db.dir().folder(),
                                   db::RegionalFormats::brazilian());
    EXPECT_EQ(r.file, db.dir().path() / "clientes.TXT");
    EXPECT_EQ(r.notice, "clientes.TXT Gerado com Sucesso em " + db.dir().path().string());
    EXPECT_TRUE(fs::exists(db.dir().path() / "clientes.TXT"));

    // A second export replaces the file.
    db.run("insert into CLIENTES values (2);");
    transfer::exportTable(db.connection(), "clientes", db.dir().folder(),
                          db::RegionalFormats::brazilian());
    EXPECT_EQ(testsupport::dataLines(readFile(r.file)), "1" + D + "\r\n2" + D + "\r\n");
}

TEST(Export, EmptyTableTouchesNoFile) {
    TestDb db("create table VAZIA (A integer);");
    writeFile(db.dir().path() / "VAZIA.TXT", "earlier");
    auto r = transfer::exportTable(db.connection(), "VAZIA", db.dir().folder(),
                                   db::RegionalFormats::brazilian());
    EXPECT_TRUE(r.empty);
    EXPECT_EQ(r.notice, "Não ha registro na Tabela.");
    EXPECT_EQ(readFile(db.dir().path() / "VAZIA.TXT"), "earlier");
}

TEST(Export, NamesThatAreNoTableAreRefusedBeforeAnyQuery) {
    TestDb db(
        "create table T (A integer); insert into T values (1); create table \"Mixed\" (A integer);"
        "create table \"MIXED\" (A integer);");
    for (const char* name : {"", "NADA", "T\"", "T; drop table T", "\"T\"", "T ", "mixed"}) {
        try {
            transfer::exportTable(db.connection(), name, db.dir().folder(),
                                  db::RegionalFormats::brazilian());
            ADD_FAILURE() << "accepted [" << name << "]";
        } catch (const transfer::TableNotFound& e) {
            if (*name) {
                EXPECT_EQ(std::string(e.what()),
                          "Tabela " + std::string(name) + " não encontrada no banco de dados.");
            }
        }
    }
    EXPECT_EQ(db.dump("select count(*) from T"), "1\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(db.dir().path()), fs::directory_iterator()),
              2);  // zev.gdb, ZEV.INI
    // Exact spelling picks one of two tables that differ only in case.
    EXPECT_NO_THROW(transfer::exportTable(db.connection(), "Mixed", db.dir().folder(),
                                          db::RegionalFormats::brazilian()));
}

TEST(Export, TableNamesThatCannotBeFileNamesAreRefused) {
    TestDb db(
        "create table \"../x\" (A integer); insert into \"../x\" values (1);"
        "create table \"A/B\" (A integer); insert into \"A/B\" values (1);");
    for (const char* name : {"../x", "A/B"})
        EXPECT_THROW(transfer::exportTable(db.connection(), name, db.dir().folder(),
                                           db::RegionalFormats::brazilian()),
                     transfer::BadFileName)
            << name;
    EXPECT_FALSE(fs::exists(db.dir().path().parent_path() / "x.TXT"));
}

// Fails the k-th file operation, counting every call.
class FailingIo : public transfer::FileIo {
  public:
    explicit FailingIo(int failAt) : failAt_(failAt) {}
    std::FILE* open(const fs::path& p) override { return tick() ? FileIo::open(p) : nullptr; }
    bool write(std::FILE* f, const char* d, std::size_t n) override {
        return tick() && FileIo::write(f, d, n);
    }
    bool flush(std::FILE* f) override { return tick() && FileIo::flush(f); }
    bool close(std::FILE* f) override {
        bool ok = tick();
        FileIo::close(f);
        return ok;
    }
    bool rename(const fs::path& a, const fs::path& b) override {
        return tick() && FileIo::rename(a, b);
    }
    int calls = 0;

  private:
    bool tick() {
        if (++calls != failAt_) return true;
        errno = EIO;
        return false;
    }
    int failAt_;
};

TEST(Export, AnyFailingFileOperationKeepsTheEarlierFile) {
    TestDb db(fixture::kSchema);
    const fs::path target = db.dir().path() / "TIPOS.TXT";
    for (int k = 1;; ++k) {
        writeFile(target, "earlier");
        FailingIo io(k);
        try {
            transfer::exportTable(db.connection(), "TIPOS", db.dir().folder(),
                                  db::RegionalFormats::brazilian(), nullptr, {}, io);
        } catch (const transfer::FileError& e) {
            EXPECT_EQ(readFile(target), "earlier") << "operation " << k;
            EXPECT_FALSE(fs::exists(transfer::OutputFile::temporaryFor(target)))
                << "operation " << k;
            EXPECT_NE(std::string(e.what()).find(target.string()), std::string::npos) << e.what();
            continue;
        }
        EXPECT_GT(k, 4) << "the export made only " << io.calls << " file operations";
        EXPECT_NE(readFile(target), "earlier");
        break;
    }
}

TEST(Export, MissingFolderAndUncarriableValuesLeaveNothing) {
    TestDb db(
        "create table T (A varchar(20), B blob sub_type binary);"
        "insert into T values ('ok', x'414243'); insert into T values ('x|@#&*y', null);");
    try {
        transfer::exportTable(db.connection(), "T", db.dir().folder() + "no/",
                              db::RegionalFormats::brazilian());
        ADD_FAILURE() << "wrote into a missing folder";
    } catch (const transfer::FileError&) {
    }
    writeFile(db.dir().path() / "T.TXT", "earlier");
    try {
        transfer::exportTable(db.connection(), "T", db.dir().folder(),
                              db::RegionalFormats::brazilian());
        ADD_FAILURE() << "wrote a value holding the delimiter";
    } catch (const transfer::CannotCarry& e) {
        EXPECT_EQ(e.row, 2u);
        EXPECT_EQ(e.column, "A");
        EXPECT_EQ(std::string(e.what()),
                  "Tabela T, registro 2, coluna A: o valor contém o delimitador \"|@#&*\" e não "
                  "pode ser gravado no "
                  "arquivo texto.");
    }
    db.run("delete from T; insert into T values ('ok', x'0D0A41');");
    EXPECT_THROW(transfer::exportTable(db.connection(), "T", db.dir().folder(),
                                       db::RegionalFormats::brazilian()),
                 transfer::CannotCarry);
    EXPECT_EQ(readFile(db.dir().path() / "T.TXT"), "earlier");
    EXPECT_FALSE(fs::exists(db.dir().path() / "T.TXT.tmp"));

    db.run("delete from T; insert into T values ('ok', x'414243');");
    transfer::exportTable(db.connection(), "T", db.dir().folder(),
                          db::RegionalFormats::brazilian());
    EXPECT_EQ(testsupport::dataLines(readFile(db.dir().path() / "T.TXT")),
              "ok" + D + "ABC" + D + "\r\n");
}

class CollectingSink : public transfer::RowSink {
  public:
    void reset(const std::vector<std::string>& c) override {
        columns = c;
        rows.clear();
    }
    void addRow(std::span<const std::optional<std::string_view>> v) override {
        std::string r;
        for (const auto& x : v) r += (x ? std::string(*x) : "<null>") + ";";
        rows.push_back(r);
    }
    std::vector<std::string> columns, rows;
};

// In-process text blobs are first read inline up to a length guessed from the first rows;
// a longer value later starts the read over, sized by a scan, and values longer than any
// VARCHAR go through the blob API. Whichever way, the file and the view hold every row once,
// byte for byte.
TEST(Export, TextBlobsOfAnyLengthGiveTheSameBytes) {
    struct Case {
        const char* name;
        std::vector<std::size_t> after;  // lengths of the rows after the sampled ones; 0: null
    };
    const Case cases[] = {
        {"all within the guess", {10}},
        {"one past the guess", {5000, 7}},
        {"past any VARCHAR too", {40000, 0, 5000, 7}},
    };
    for (auto engine : {testsupport::Engine::Embedded, testsupport::Engine::Server}) {
        if (engine == testsupport::Engine::Server && !testsupport::serverUnavailable().empty()) continue;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (engine == testsupport::Engine::Server ? " over TCP" : " embedded"));
            // The sampled rows hold at most 8 bytes, so the guess stays far below 5000.
            std::vector<std::size_t> lengths;
            for (unsigned i = 0; i < transfer::TableReader::kSampledRows; ++i) lengths.push_back(i % 3 ? 5 + i % 4 : 0);
            lengths.insert(lengths.end(), c.after.begin(), c.after.end());
            TestDb db("create table T (ID integer, B blob sub_type text);", engine);
            std::string expectedFile;
            std::vector<std::string> expectedView;
            {
                db::Transaction tra = db.connection().startWrite();
                db::Statement ins(tra, "insert into T values (?, ?)");
                for (std::size_t i = 0; i < lengths.size(); ++i) {
                    const std::string id = std::to_string(i + 1);
                    std::string value(lengths[i], 'x');
                    if (!value.empty()) value[value.size() / 2] = 'y';
                    db::storeText(ins.params()[0], ins.buffer(), id, db::RegionalFormats::brazilian());
                    if (value.empty()) db::setNull(ins.params()[1], ins.buffer(), true);
                    else ins.storeBlob(ins.params()[1], value);
                    ins.execute();
                    expectedFile += id + D + value + D + "\r\n";
                    expectedView.push_back(id + ";" + (value.empty() ? "<null>" : value) + ";");
                }
                tra.commit();
            }
            CollectingSink view;
            auto r = transfer::exportTable(db.connection(), "T", db.dir().folder(), db::RegionalFormats::brazilian(),
                                           &view);
            EXPECT_EQ(r.rows, lengths.size());
            const std::string text = readFile(db.dir().path() / "T.TXT");
            ASSERT_GE(text.size(), expectedFile.size());
            EXPECT_TRUE(text.ends_with(expectedFile));
            EXPECT_EQ(view.rows, expectedView);
            EXPECT_FALSE(fs::exists(db.dir().path() / "T.TXT.tmp"));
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
    std::uint64_t seen = 0;
    auto r = transfer::exportTable(db.connection(), "T", db.dir().folder(),
                                   db::RegionalFormats::brazilian(), &sink, [&](transfer::Stage, std::uint64_t n) {
                                       seen = n;
                                       return true;
                                   });
    EXPECT_EQ(sink.columns, (std::vector<std::string>{"A", "B"}));
    ASSERT_EQ(sink.rows.size(), 5000u);
    EXPECT_EQ(seen, 5000u);
    EXPECT_EQ(r.rows, 5000u);

    writeFile(db.dir().path() / "T.TXT", "earlier");
    EXPECT_THROW(transfer::exportTable(db.connection(), "T", db.dir().folder(),
                                       db::RegionalFormats::brazilian(), &sink,
                                       [](transfer::Stage, std::uint64_t) { return false; }),
                 transfer::Cancelled);
    EXPECT_EQ(readFile(db.dir().path() / "T.TXT"), "earlier");
}

}  // namespace
