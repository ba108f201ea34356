// The plan's choice for the rows a file changes: where it changes most rows of a table that
// nothing can tell a deleted and inserted row from an updated one in, they are deleted and
// inserted (new record versions, no chains for the readers after), and check, the load and the
// set say so; anywhere else they are updated in place. Either way the table ends as its file.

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

constexpr std::string_view kRows =
    "insert into T values (1, 'um', 10); insert into T values (2, 'dois', 20);"
    "insert into T values (3, 'tres', 30); insert into T values (4, 'quatro', 40);";

// Each row's record, as its db_key's bytes in numbers.
std::string recordsQuery() {
    std::string bytes;
    for (int i = 1; i <= 8; ++i)
        bytes += (bytes.empty() ? "" : " || '.' || ") +
                 std::string("ascii_val(substring(rdb$db_key from ") + std::to_string(i) +
                 " for 1))";
    return "select ID, " + bytes + " from T order by ID";
}

struct PlanCase {
    const char* name;
    const char* schema;  // T (ID, NOME, N) and what else the case needs, before kRows
    const char* header;  // the file's header names
    int changed;         // of the four rows, the first `changed` get a new NOME
    bool rewritten;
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
    TestDb db(std::string(c.schema) + std::string(kRows), std::get<1>(GetParam()));
    const bool withN = std::string(c.header).find("*N|") != std::string::npos;
    std::string text = testsupport::headLines(c.header), expected;
    const char* names[] = {"um", "dois", "tres", "quatro"};
    for (int id = 1; id <= 4; ++id) {
        const std::string nome = std::string(names[id - 1]) + (id <= c.changed ? " novo" : "");
        const std::string n = std::to_string(id * 10);
        text += std::to_string(id) + "|@#&*" + nome + "|@#&*" + (withN ? n + "|@#&*" : "") + "\r\n";
        expected += std::to_string(id) + "|" + nome + "|" + n + "\n";
    }
    const std::filesystem::path file = db.dir().path() / "T.TXT";
    testsupport::writeFile(file, text);
    const std::string keysBefore = db.dump(recordsQuery());

    const std::string note = msg::fill(msg::kRewrittenRows, {"T", std::to_string(c.changed)});
    const auto checked =
        transfer::importTable(db.connection(), file, BR, {}, transfer::ImportMode::Check);
    EXPECT_EQ(checked.notice.find(note) != std::string::npos, c.rewritten) << checked.notice;
    EXPECT_EQ(db.dump(recordsQuery()), keysBefore);

    const auto r = transfer::importTable(db.connection(), file, BR);
    EXPECT_EQ(r.changed, static_cast<std::uint64_t>(c.changed));
    EXPECT_EQ(r.unchanged, static_cast<std::uint64_t>(4 - c.changed));
    EXPECT_EQ(r.added + r.removed, 0u);
    EXPECT_EQ(r.rewritten, c.rewritten ? static_cast<std::uint64_t>(c.changed) : 0u);
    EXPECT_EQ(r.summary.find(note) != std::string::npos, c.rewritten) << r.summary;
    EXPECT_EQ(db.dump("select ID, NOME, N from T order by ID"), expected);
    // A row deleted and inserted is another record; an updated or unchanged one keeps its own.
    const std::string keysAfter = db.dump(recordsQuery());
    EXPECT_EQ(keysAfter.substr(keysAfter.find("\n4|")), keysBefore.substr(keysBefore.find("\n4|")));
    EXPECT_EQ(
        keysAfter.substr(0, keysAfter.find('\n')) != keysBefore.substr(0, keysBefore.find('\n')),
        c.rewritten);
}

constexpr const char* kPlain =
    "create table T (ID integer not null primary key, NOME varchar(20), N integer);";

INSTANTIATE_TEST_SUITE_P(
    Cases, Plan,
    testing::Combine(
        testing::Values(
            PlanCase{"MostRowsOfATableNothingRefersTo", kPlain, "ID|@#&*NOME|@#&*N|@#&*", 3, true},
            PlanCase{"HalfTheRows", kPlain, "ID|@#&*NOME|@#&*N|@#&*", 2, false},
            PlanCase{
                "ATableAnotherRefersTo",
                "create table T (ID integer not null primary key, NOME varchar(20), N integer);"
                "create table F (ID integer references T (ID));",
                "ID|@#&*NOME|@#&*N|@#&*", 3, false},
            PlanCase{
                "ATableWithATrigger",
                "create table T (ID integer not null primary key, NOME varchar(20), N integer);"
                "create trigger T_BU for T before update as begin end;",
                "ID|@#&*NOME|@#&*N|@#&*", 3, false},
            PlanCase{"ATableWithAnotherUniqueKey",
                     "create table T (ID integer not null primary key, NOME varchar(20) unique,"
                     " N integer);",
                     "ID|@#&*NOME|@#&*N|@#&*", 3, false},
            PlanCase{"AFileThatLeavesAColumnOut", kPlain, "ID|@#&*NOME|@#&*", 3, false}),
        testing::Values(Engine::Embedded, Engine::Server)),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) +
               (std::get<1>(info.param) == Engine::Server ? "Tcp" : "Embedded");
    });

}  // namespace
