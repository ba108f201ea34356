// The plan's choice for the rows a file changes: where it changes most rows of a table that
// nothing can tell a deleted and inserted row from an updated one in, they are deleted and
// inserted (new records, no version chains for the readers after), and check and the load say
// so; anywhere else they are updated in place. Either way the table ends as its file.

#include "tests/support/TableFileBuilder.h"
#include "tests/support/TestDb.h"
#include "text/messages.h"
#include "transfer/Import.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using testsupport::Engine;
using testsupport::TestDb;

const values::RegionalFormats BR = values::RegionalFormats::brazilian();

// The rows of T: ID 1 to `rows`, NOME 'nome ID', N ID * 10.
void fill(TestDb& db, int rows) {
    db.runOne("execute block as declare i integer = 1; begin while (i <= " + std::to_string(rows) +
              ") do begin insert into T (ID, NOME, N) values (:i, 'nome ' || :i, :i * 10);"
              " i = i + 1; end end");
}

// The records of the first row and of the last, as their db_keys' bytes in numbers.
std::string recordsQuery(int rows) {
    std::string bytes;
    for (int i = 1; i <= 8; ++i)
        bytes += (bytes.empty() ? "" : " || '.' || ") +
                 std::string("ascii_val(substring(rdb$db_key from ") + std::to_string(i) +
                 " for 1))";
    return "select ID, " + bytes + " from T where ID in (1, " + std::to_string(rows) +
           ") order by ID";
}

struct PlanCase {
    const char* name;
    const char* schema;  // T (ID, NOME, N) and what else the case needs
    const char* header;  // the file's header names
    int rows;            // of T
    int changed;         // the first `changed` rows get a new NOME
    bool rewritten;
    bool emptied = false;  // the whole table deleted and every line inserted
};

class Plan : public testing::TestWithParam<std::tuple<PlanCase, Engine>> {
  protected:
    void SetUp() override {
        if (std::get<1>(GetParam()) == Engine::Server)
            if (std::string why = testsupport::serverUnavailable(); !why.empty())
                GTEST_SKIP() << why;
    }
};

TEST_P(Plan, ChangedRowsAreRewrittenOnlyWhereNothingCanTellAndTheTableEndsAsItsFile) {
    const PlanCase& c = std::get<0>(GetParam());
    TestDb db(c.schema, std::get<1>(GetParam()));
    fill(db, c.rows);
    const bool withN = std::string(c.header).find("*N|") != std::string::npos;
    std::string text = testsupport::headLines(c.header), expected;
    for (int id = 1; id <= c.rows; ++id) {
        const std::string nome = "nome " + std::to_string(id) + (id <= c.changed ? " novo" : "");
        const std::string n = std::to_string(id * 10);
        text += std::to_string(id) + "|@#&*" + nome + "|@#&*" + (withN ? n + "|@#&*" : "") + "\r\n";
        expected += std::to_string(id) + "|" + nome + "|" + n + "\n";
    }
    const std::filesystem::path file = db.dir().path() / "T.TXT";
    testsupport::writeFile(file, text);
    const std::string before = db.dump(recordsQuery(c.rows));

    const std::string note =
        c.emptied ? msg::fill(msg::kEmptiedAndFilledRows, {"T", std::to_string(c.rows)})
                  : msg::fill(msg::kRewrittenRows, {"T", std::to_string(c.changed)});
    const auto checked =
        transfer::importTable(db.connection(), file, BR, {}, transfer::ImportMode::Check);
    EXPECT_EQ(checked.notice.find(note) != std::string::npos, c.rewritten) << checked.notice;
    EXPECT_EQ(db.dump(recordsQuery(c.rows)), before);

    const auto r = transfer::importTable(db.connection(), file, BR);
    EXPECT_EQ(r.changed, static_cast<std::uint64_t>(c.changed));
    EXPECT_EQ(r.unchanged, static_cast<std::uint64_t>(c.rows - c.changed));
    EXPECT_EQ(r.added + r.removed, 0u);
    EXPECT_EQ(r.rewritten, c.rewritten ? static_cast<std::uint64_t>(c.changed) : 0u);
    EXPECT_EQ(r.summary.find(note) != std::string::npos, c.rewritten) << r.summary;
    EXPECT_EQ(db.dump("select ID, NOME, N from T order by ID"), expected);
    // A row deleted and inserted is another record; an updated or unchanged one keeps its own.
    const std::string after = db.dump(recordsQuery(c.rows));
    const auto first = [](const std::string& s) { return s.substr(0, s.find('\n')); };
    const auto last = [](const std::string& s) { return s.substr(s.find('\n')); };
    EXPECT_EQ(last(after) != last(before), c.emptied);
    EXPECT_EQ(first(after) != first(before), c.rewritten) << before << after;
}

constexpr const char* kPlain =
    "create table T (ID integer not null primary key, NOME varchar(20), N integer);";
constexpr const char* kAll = "ID|@#&*NOME|@#&*N|@#&*";
constexpr int kRows = 2000;

INSTANTIATE_TEST_SUITE_P(
    Cases, Plan,
    testing::Combine(
        testing::Values(
            PlanCase{"MostRowsOfATableNothingRefersTo", kPlain, kAll, kRows, 1500, true},
            PlanCase{"HalfTheRows", kPlain, kAll, kRows, 1000, false},
            PlanCase{"NearlyEveryRow", kPlain, kAll, kRows, 1900, true, true},
            PlanCase{"AFewRows", kPlain, kAll, 4, 3, false},
            PlanCase{
                "ATableAnotherRefersTo",
                "create table T (ID integer not null primary key, NOME varchar(20), N integer);"
                "create table F (ID integer references T (ID));",
                kAll, kRows, 1500, false},
            PlanCase{
                "ATableWithATrigger",
                "create table T (ID integer not null primary key, NOME varchar(20), N integer);"
                "create trigger T_BU for T before update as begin end;",
                kAll, kRows, 1500, false},
            PlanCase{"ATableWithAnotherUniqueKey",
                     "create table T (ID integer not null primary key, NOME varchar(20) unique,"
                     " N integer);",
                     kAll, kRows, 1500, false},
            PlanCase{"AFileThatLeavesAColumnOut", kPlain, "ID|@#&*NOME|@#&*", kRows, 1500, false}),
        testing::Values(Engine::Embedded, Engine::Server)),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) +
               (std::get<1>(info.param) == Engine::Server ? "Tcp" : "Embedded");
    });

}  // namespace
