// The table or column a name stands for, however its letters are spelled in code points: the
// marks apart (NFD, as a Mac or some shares store file names) or joined to their letters (NFC).
#include "tests/support/TableFileBuilder.h"
#include "tests/support/TestDb.h"
#include "transfer/Errors.h"
#include "transfer/Export.h"
#include "transfer/Import.h"
#include "transfer/Names.h"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using testsupport::TestDb;

const values::RegionalFormats BR = values::RegionalFormats::brazilian();

// "AÇÃO" and "ação" with the cedilla and the tilde as marks of their own.
const std::string kAcaoDecomposed = "AC\u0327A\u0303O";
const std::string kAcaoLowerDecomposed = "ac\u0327a\u0303o";

struct MatchCase {
    const char* name;
    std::vector<std::string> names;
    std::string typed;
    int index;
};

class MatchName : public ::testing::TestWithParam<MatchCase> {};

TEST_P(MatchName, ComparesNormalizedNames) {
    EXPECT_EQ(transfer::findName(GetParam().names, GetParam().typed), GetParam().index);
}

INSTANTIATE_TEST_SUITE_P(
    Spellings, MatchName,
    ::testing::Values(
        MatchCase{"DecomposedTypedComposedStored", {"ID", "AÇÃO"}, kAcaoDecomposed, 1},
        MatchCase{"ComposedTypedDecomposedStored", {"ID", kAcaoDecomposed}, "AÇÃO", 1},
        MatchCase{"DecomposedLowerCase", {"ID", "AÇÃO"}, kAcaoLowerDecomposed, 1},
        // The exact bytes first, then the same NFC, then its upper case.
        MatchCase{"ExactBytesBeforeNormalized", {"AÇÃO", kAcaoDecomposed}, kAcaoDecomposed, 1},
        MatchCase{"NormalizedBeforeUpperCase", {"AÇÃO", "Ação"}, "Ac\u0327a\u0303o", 1},
        MatchCase{
            "NormalizedSpellingsOfTwoCasesCannotDecide", {"Ação", "ação"}, "AC\u0327A\u0303O", -1},
        MatchCase{"MarksInEitherOrder", {"CỘR"}, "co\u0302\u0323r", 0},
        MatchCase{"HangulJamo", {"\uD55C\uAE00"}, "\u1112\u1161\u11AB\u1100\u1173\u11AF", 0},
        MatchCase{"AMarkIsNotALetter", {"ACAO"}, kAcaoDecomposed, -1}),
    [](const auto& info) { return std::string(info.param.name); });

// A file name made on a Mac names the table, and a header of it names the columns.
TEST(DecomposedNames, AFileAndItsHeaderInNfdLoadTheTableAndItsColumns) {
    TestDb db(
        "create table \"AÇÃO\" (ID integer, \"DESCRIÇÃO\" varchar(20), \"OBSERVAÇÃO\" varchar(20));"
        "insert into \"AÇÃO\" values (1, 'velha', 'x');");
    const fs::path file = db.dir().path() / (kAcaoLowerDecomposed + ".txt");
    // Another order than the table's, so only the names can place the values.
    testsupport::writeFile(
        file, testsupport::tableFile({"OBSERVAC\u0327A\u0303O", "ID", "DESCRIC\u0327A\u0303O"},
                                     {{"nota", "7", "nova"}}));
    const transfer::ImportResult r = transfer::importTable(db.connection(), file, BR);
    EXPECT_EQ(r.table, "AÇÃO");
    EXPECT_EQ(db.dump("select ID, \"DESCRIÇÃO\", \"OBSERVAÇÃO\" from \"AÇÃO\""), "7|nova|nota\n");

    // Typed with its marks apart, the export finds the table too, and replaces its file there,
    // named in another case.
    const transfer::ExportResult e =
        transfer::exportTable(db.connection(), kAcaoDecomposed, db.dir().folder(), BR);
    EXPECT_EQ(e.rows, 1u);
    EXPECT_EQ(e.file, file);
    EXPECT_EQ(testsupport::dataLines(testsupport::readFile(file)), "7|@#&*nova|@#&*nota|@#&*\r\n");
    fs::remove(file);
    transfer::exportTable(db.connection(), kAcaoDecomposed, db.dir().folder(), BR);
    EXPECT_TRUE(fs::exists(db.dir().path() / (kAcaoDecomposed + ".TXT")));
}

// A table whose name was stored decomposed is found by its composed spelling.
TEST(DecomposedNames, ATableStoredInNfdIsFoundByItsNfcSpelling) {
    TestDb db("create table \"" + kAcaoDecomposed + "\" (ID integer); insert into \"" +
              kAcaoDecomposed + "\" values (1);");
    const fs::path file = db.dir().path() / "ação.txt";
    testsupport::writeFile(file, testsupport::tableFile({"ID"}, {{"8"}}));
    const transfer::ImportResult r = transfer::importTable(db.connection(), file, BR);
    EXPECT_EQ(r.table, kAcaoDecomposed);
    EXPECT_EQ(db.dump("select ID from \"" + kAcaoDecomposed + "\""), "8\n");
}

}  // namespace
