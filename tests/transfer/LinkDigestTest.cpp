// The comparison through a server reads the table's text values only as the digests the server
// makes of them (its WIN1252 columns hold ASCII here: the schema's text reaches them as bytes): a
// change to any value of any type must still make its row a changed row, and a table's own file,
// stored forms the export writes otherwise among its values, must still find every row unchanged.

#include "platform/Platform.h"
#include "tests/support/TestDb.h"
#include "transfer/Export.h"
#include "transfer/Import.h"
#include "transfer/LinkDigest.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testsupport::Engine;
using testsupport::TestDb;

const values::RegionalFormats BR = values::RegionalFormats::brazilian();

constexpr std::string_view kSchema = R"(
create table T (
  ID integer not null primary key,
  P smallint, G bigint, V numeric(15,2), X numeric(18,4), R double precision, F float,
  D date, H time, M timestamp, L boolean,
  C char(12) character set WIN1252,
  W varchar(60) character set WIN1252,
  U varchar(60) character set UTF8,
  I varchar(60) character set WIN1252 collate WIN_PTBR,
  O varchar(20) character set OCTETS,
  N blob sub_type text character set WIN1252,
  B blob sub_type text character set UTF8
);
insert into T values (1, 1, 1, 1.25, 1.2345, 0.1, 1.5, '2001-02-03', '13:05:09.25',
  '2024-12-31 23:59:59.1234', true, 'ab', '  blanks around  ', '', 'Jose',
  'abc', 'linha 1' || ascii_char(13) || ascii_char(10) || 'linha 2', '');
insert into T values (2, 7, -1, 1234567890123.45, -0.0001, 1e300, -2.5, '1999-12-31',
  '00:00:01', '2020-02-29 10:20:30.5678', false, 'fixo', 'xxAQyy', 'ação', 'Jose',
  'xyz', 'Uma observacao longa de mais de dezesseis letras, que o hash dobra.', 'é');
insert into T (ID) values (3);
)";

const std::string kDelimiter = "|@#&*";

std::vector<std::string> split(const std::string& line) {
    std::vector<std::string> out;
    std::size_t from = 0, at;
    while ((at = line.find(kDelimiter, from)) != std::string::npos) {
        out.push_back(line.substr(from, at - from));
        from = at + kDelimiter.size();
    }
    return out;
}

std::string join(const std::vector<std::string>& values) {
    std::string out;
    for (const std::string& v : values) out += v + kDelimiter;
    return out;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t from = 0, at;
    while ((at = text.find("\r\n", from)) != std::string::npos) {
        out.push_back(text.substr(from, at - from));
        from = at + 2;
    }
    return out;
}

std::string unlined(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines) out += l + "\r\n";
    return out;
}

// The last digit of a number, a date or a time one more (9 becomes 0).
std::string bumped(std::string text) {
    const std::size_t at = text.find_last_of("0123456789");
    text[at] = text[at] == '9' ? '0' : static_cast<char>(text[at] + 1);
    return text;
}

struct Change {
    const char* name;
    const char* column;
    // The value the file gives row 2 instead of its exported one; none: bumped().
    const char* to = nullptr;
};

// The file in key order, as the export writes it, and in another: both compared with the
// table's digests.
class LinkDigest : public testing::TestWithParam<std::tuple<Change, bool>> {
  protected:
    void SetUp() override {
        if (std::string why = testsupport::serverUnavailable(); !why.empty()) GTEST_SKIP() << why;
        // The local server is no slow link: the digests are asked for.
        platform::setEnvironment("TARVOLO_COMPARE", "resumos");
        db_.emplace(kSchema, Engine::Server);
        transfer::exportTable(db_->connection(), "T", db_->dir().folder(), BR);
        file_ = db_->dir().path() / "T.TXT";
        exported_ = testsupport::readFile(file_);
    }
    void TearDown() override { platform::setEnvironment("TARVOLO_COMPARE", ""); }
    std::optional<TestDb> db_;
    fs::path file_;
    std::string exported_;
};

TEST_P(LinkDigest, EveryChangedValueMakesItsRowChangedThroughTheServer) {
    const Change& c = std::get<0>(GetParam());
    std::vector<std::string> all = lines(exported_);
    ASSERT_EQ(all.size(), 6u);  // three header lines, three rows
    const std::vector<std::string> names = split(all[1]);
    const auto column = std::find(names.begin(), names.end(), c.column) - names.begin();
    ASSERT_LT(static_cast<std::size_t>(column), names.size()) << c.column;
    std::vector<std::string> row = split(all[4]);
    ASSERT_EQ(row[0], "2");
    const std::string was = row[static_cast<std::size_t>(column)];
    row[static_cast<std::size_t>(column)] = c.to ? std::string(c.to) : bumped(was);
    ASSERT_NE(row[static_cast<std::size_t>(column)], was);
    all[4] = join(row);
    const std::string edited = unlined(all);
    if (std::get<1>(GetParam())) std::swap(all[3], all[5]);
    testsupport::writeFile(file_, unlined(all));

    const transfer::ImportResult r = transfer::importTable(db_->connection(), file_, BR);
    EXPECT_EQ(r.changed, 1u) << c.column << ": " << was << " -> " << row[column];
    EXPECT_EQ(r.unchanged, 2u);
    EXPECT_EQ(r.added + r.removed, 0u);
    // The table holds the file: its export now is the edited file.
    transfer::exportTable(db_->connection(), "T", db_->dir().folder(), BR);
    EXPECT_EQ(testsupport::readFile(file_), edited);
}

INSTANTIATE_TEST_SUITE_P(
    Types, LinkDigest,
    testing::Combine(
        testing::Values(
            Change{"SmallInt", "P"}, Change{"BigInt", "G"}, Change{"Numeric", "V"},
            Change{"NumericOfFourPlaces", "X"}, Change{"Double", "R"}, Change{"Float", "F"},
            Change{"Date", "D"}, Change{"Time", "H"}, Change{"TimestampsFourthPlace", "M"},
            Change{"Boolean", "L", "True"}, Change{"Char", "C", "fixa"},
            // HASH() alone takes AQ and BA for one: the reversed digest tells them apart.
            Change{"VarcharOfBytesThatCancel", "W", "xxBAyy"}, Change{"VarcharEmptied", "W", ""},
            Change{"Utf8Accent", "U", "açaõ"},
            Change{"CaseUnderAnInsensitiveCollation", "I", "JOSE"}, Change{"Octets", "O", "xyw"},
            Change{"TextBlob", "N",
                   "Uma observacao longa de mais de dezesseis letras, que o hash dobrA."},
            Change{"Utf8TextBlob", "B", "è"}),
        testing::Bool()),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) +
               (std::get<1>(info.param) ? "OutOfOrder" : "InKeyOrder");
    });

// The table's own file, whose first row holds values stored otherwise than the export writes
// them (blanks around a text, a line break in a note, '' where null is allowed), finds every row
// unchanged, and the reload writes nothing.
TEST(LinkDigestReload, TheTablesOwnFileIsUnchangedThroughTheServer) {
    if (std::string why = testsupport::serverUnavailable(); !why.empty()) GTEST_SKIP() << why;
    platform::setEnvironment("TARVOLO_COMPARE", "resumos");
    TestDb db(kSchema, Engine::Server);
    transfer::exportTable(db.connection(), "T", db.dir().folder(), BR);
    const std::string before = db.dump("select * from T order by ID");
    const transfer::ImportResult r =
        transfer::importTable(db.connection(), db.dir().path() / "T.TXT", BR);
    EXPECT_EQ(r.unchanged, 3u);
    EXPECT_EQ(r.changed + r.added + r.removed, 0u);
    EXPECT_EQ(db.dump("select * from T order by ID"), before);
    platform::setEnvironment("TARVOLO_COMPARE", "");
}

// SHA-256 as Firebird 4's CRYPT_HASH makes it, across the padding's edge cases.
TEST(LinkDigestHash, Sha256IsTheStandardOne) {
    const auto hex = [](std::string_view bytes) {
        std::string out;
        for (const unsigned char c : transfer::sha256(bytes)) {
            out += "0123456789abcdef"[c >> 4];
            out += "0123456789abcdef"[c & 15];
        }
        return out;
    };
    EXPECT_EQ(hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    EXPECT_EQ(hex(std::string(1000, 'a')),
              "41edece42d63e8d9bf515a9ba6932e1c20cbc9f5a5d134645adb5db1b9737ea3");
}

// The program's digest of bytes is the server's HASH() of them, forwards and reversed, folding
// past sixteen bytes as the engine does.
TEST(LinkDigestHash, IsTheServersHash) {
    if (std::string why = testsupport::serverUnavailable(); !why.empty()) GTEST_SKIP() << why;
    TestDb db("create table H (S varchar(200) character set OCTETS);", Engine::Server);
    const std::vector<std::string> texts{
        "", "a", "AQ", "BA", std::string("\xff\x01\x80", 3), std::string(100, 'z') + "fim"};
    for (const std::string& t : texts) {
        db.run("delete from H;");
        std::string literal;
        for (const char ch : t)
            literal += " || ascii_char(" + std::to_string(static_cast<unsigned char>(ch)) + ")";
        db.runOne("insert into H values (cast(''" + literal +
                  " as varchar(200) character set octets))");
        EXPECT_EQ(db.dump("select hash(S), hash(reverse(S)) from H"),
                  std::to_string(transfer::engineHash(t)) + "|" +
                      std::to_string(transfer::engineHashReversed(t)) + "\n")
            << t;
    }
}

}  // namespace
