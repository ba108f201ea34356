// A file in its key's order is compared with its table by a merge, any other by the index of its
// keys; both ways must come to the same rows. Each case loads one table from one file both ways,
// on two databases made alike, and holds the counts, the rows and the refusals to each other:
// keys of numbers (negative, longer ones after shorter), texts the export trims, a composite key
// in another order than its columns, texts the database orders otherwise than their trimmed
// bytes, a collation that is not the bytes' order, and files out of order early or late.

#include "tablefile/Format.h"
#include "tests/support/TableFileBuilder.h"
#include "tests/support/TestDb.h"
#include "transfer/Errors.h"
#include "transfer/Export.h"
#include "transfer/Import.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testsupport::Engine;
using testsupport::TestDb;
using testsupport::writeFile;

const values::RegionalFormats BR = values::RegionalFormats::brazilian();

struct Case {
    const char* name;
    const char* schema;              // table T, its rows
    const char* header;              // the file's column names, '|' between them
    std::vector<const char*> lines;  // the file's data lines, '|' between values
    bool merged;                     // compared by the merge when the index is not asked for
    std::uint64_t unchanged, changed, added, removed;
    const char* rows;               // T afterwards, as dump() shows it ordered by the key
    const char* refused = nullptr;  // instead: the refusal says this
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

std::string fields(std::string_view text) {
    std::string out;
    std::size_t from = 0;
    while (true) {
        const std::size_t bar = text.find('|', from);
        out.append(text.substr(from, bar - from)).append(tablefile::kDelimiter);
        if (bar == std::string_view::npos) return out;
        from = bar + 1;
    }
}

std::string fileOf(const Case& c) {
    std::string out = testsupport::headLines(fields(c.header));
    for (const char* line : c.lines) out.append(fields(line)).append(tablefile::kLineEnd);
    return out;
}

struct Outcome {
    transfer::ImportResult result;
    std::string rows, refusal;
};

class CompareOrder : public testing::TestWithParam<Case> {
  protected:
    Outcome load(bool keyIndex) {
        const Case& c = GetParam();
        TestDb db(c.schema, Engine::Embedded);
        const fs::path file = db.dir().path() / "T.TXT";
        writeFile(file, fileOf(c));
        transfer::ImportOptions options;
        options.keyIndex = keyIndex;
        Outcome out;
        try {
            out.result = transfer::importTable(db.connection(), file, BR, {},
                                               transfer::ImportMode::Load, {}, options);
        } catch (const transfer::FileRefused& e) {
            out.refusal = e.what();
        }
        std::string key = "select * from T order by 1";
        if (std::string_view(c.header).substr(0, 2) == "A|") key = "select * from T order by 2, 1";
        out.rows = db.dump(key);
        return out;
    }
};

TEST_P(CompareOrder, MergeAndIndexComeToTheSameRows) {
    const Case& c = GetParam();
    const Outcome merge = load(false), index = load(true);
    EXPECT_EQ(merge.refusal, index.refusal);
    EXPECT_EQ(merge.rows, index.rows);
    if (c.refused) {
        EXPECT_NE(merge.refusal.find(c.refused), std::string::npos) << merge.refusal;
        return;
    }
    ASSERT_EQ(merge.refusal, "");
    EXPECT_EQ(merge.rows, c.rows);
    EXPECT_EQ(merge.result.merged, c.merged);
    EXPECT_FALSE(index.result.merged);
    for (const Outcome* o : {&merge, &index}) {
        EXPECT_EQ(o->result.unchanged, c.unchanged);
        EXPECT_EQ(o->result.changed, c.changed);
        EXPECT_EQ(o->result.added, c.added);
        EXPECT_EQ(o->result.removed, c.removed);
    }
}

constexpr const char* kNumbers =
    "create table T (ID integer not null primary key, V varchar(10));"
    "insert into T values (10, 'a'); insert into T values (20, 'b');"
    "insert into T values (30, 'c'); insert into T values (40, 'd');"
    "insert into T values (50, 'e'); insert into T values (60, 'f');";
constexpr const char* kNumbersAfter = "20|B\n25|n\n30|c\n50|e\n60|f\n70|m\n";

const Case kCases[] = {
    // Rows dropped before the first line and between two, lines added between two and after the
    // last.
    {"NumbersInOrder",
     kNumbers,
     "ID|V",
     {"20|B", "25|n", "30|c", "50|e", "60|f", "70|m"},
     true,
     3,
     1,
     2,
     2,
     kNumbersAfter},
    {"NumbersShuffled",
     kNumbers,
     "ID|V",
     {"60|f", "20|B", "70|m", "30|c", "25|n", "50|e"},
     false,
     3,
     1,
     2,
     2,
     kNumbersAfter},
    // Out of order only at the end: the merge has gone nearly all the way.
    {"NumbersLastTwoSwapped",
     kNumbers,
     "ID|V",
     {"20|B", "25|n", "30|c", "50|e", "70|m", "60|f"},
     false,
     3,
     1,
     2,
     2,
     kNumbersAfter},
    // 9 before 10 and -5 before -1, as numbers and not as texts.
    {"NegativeAndLongerNumbers",
     "create table T (ID bigint not null primary key, V varchar(10));"
     "insert into T values (-5, 'a'); insert into T values (-1, 'b');"
     "insert into T values (9, 'c'); insert into T values (10, 'd');"
     "insert into T values (9223372036854775807, 'e');",
     "ID|V",
     {"-5|a", "-1|B", "0|n", "9|c", "10|d", "9223372036854775807|e"},
     true,
     4,
     1,
     1,
     0,
     "-5|a\n-1|B\n0|n\n9|c\n10|d\n9223372036854775807|e\n"},
    // The export writes '  001' as '001': the row it changes is updated by its stored key.
    {"TextsTheExportTrims",
     "create table T (K varchar(10) not null primary key, V varchar(10));"
     "insert into T values ('  001', 'a'); insert into T values ('002 ', 'b');"
     "insert into T values ('a', 'c'); insert into T values ('b', 'd');",
     "K|V",
     {"001|A", "002|b", "a|c", "ab|n", "b|D"},
     true,
     2,
     2,
     1,
     0,
     "  001|A\n002 |b\na|c\nab|n\nb|D\n"},
    // ' b' comes before 'a' in the table, after it trimmed: the table is out of the merge's
    // order, however the file is.
    {"BlanksBeforeATextReorderTheTable",
     "create table T (K varchar(10) not null primary key, V varchar(10));"
     "insert into T values (' b', 'a'); insert into T values ('a', 'b');"
     "insert into T values ('c', 'c');",
     "K|V",
     {"a|b", "b|a", "c|C"},
     false,
     2,
     1,
     0,
     0,
     " b|a\na|b\nc|C\n"},
    // Under a language's collation 'a' < 'B' < 'c', in bytes 'B' < 'a': never merged.
    {"ACollationNotTheBytesOrder",
     "create table T (K varchar(10) character set win1252 not null primary key collate win_ptbr,"
     " V varchar(10));"
     "insert into T values ('a', 'a'); insert into T values ('B', 'b');"
     "insert into T values ('c', 'c');",
     "K|V",
     {"a|a", "B|b2", "c|c", "D|n"},
     false,
     2,
     1,
     1,
     0,
     "a|a\nB|b2\nc|c\nD|n\n"},
    // UTF-8 in bytes is the characters' order: 'z' before 'é'.
    {"Utf8TextsInTheirBytesOrder",
     "create table T (K varchar(10) character set utf8 not null primary key, V varchar(10));"
     "insert into T values ('e', 'a'); insert into T values ('z', 'b');"
     "insert into T values ('\xc3\xa9', 'c');",
     "K|V",
     {"e|a", "z|b", "\xc3\xa9|C"},
     true,
     2,
     1,
     0,
     0,
     "e|a\nz|b\n\xc3\xa9|C\n"},
    // The key (B, A): 'x' 2 before 'x' 10, then 'y'.
    {"CompositeKeyInAnotherOrder",
     "create table T (A integer not null, B varchar(5) not null, V varchar(10),"
     " primary key (B, A));"
     "insert into T values (2, 'x', 'a'); insert into T values (10, 'x', 'b');"
     "insert into T values (1, 'y', 'c');",
     "A|B|V",
     {"2|x|a", "5|x|n", "10|x|b", "1|y|C"},
     true,
     2,
     1,
     1,
     0,
     "2|x|a\n5|x|n\n10|x|b\n1|y|C\n"},
    // A key twice, next to itself: refused naming both lines, whichever way.
    {"AKeyTwiceNextToItself",
     kNumbers,
     "ID|V",
     {"10|a", "20|b", "20|c", "30|c"},
     true,
     0,
     0,
     0,
     0,
     nullptr,
     "20"},
    {"AKeyTwiceApart",
     kNumbers,
     "ID|V",
     {"10|a", "20|b", "30|c", "20|c"},
     false,
     0,
     0,
     0,
     0,
     nullptr,
     "20"},
};

INSTANTIATE_TEST_SUITE_P(Files, CompareOrder, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The table's own export, in its key's order, is merged; after it changes, the file loads as the
// index would load it.
TEST(CompareOrderExport, TheExportIsMergedBack) {
    TestDb db(
        "create table T (K char(4) not null, N integer not null, V varchar(10),"
        " primary key (K, N));"
        "insert into T values ('b', 1, 'x'); insert into T values ('a', 10, 'y');"
        "insert into T values ('a', 9, 'z'); insert into T values ('c', 1, 'w');",
        Engine::Embedded);
    const fs::path folder = db.dir().path() / "out";
    fs::create_directory(folder);
    transfer::exportTable(db.connection(), "T", folder.string() + "/", BR);
    const auto r = transfer::importTable(db.connection(), folder / "T.TXT", BR);
    EXPECT_TRUE(r.merged);
    EXPECT_EQ(r.unchanged, 4u);
}

}  // namespace
