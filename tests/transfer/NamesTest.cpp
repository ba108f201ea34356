// What a name from the user stands for, and which names can be files: plain functions, no
// database.

#include "transfer/Export.h"
#include "transfer/Names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One row of the table below. The index counts from 0 in names, so the order in which a case lists
// its names matters.
struct MatchCase {
    const char* name;
    std::vector<std::string> names;  // the connection's, as stored
    std::string typed;
    int index;                            // -1: none, or several
    std::vector<std::size_t> candidates;  // when several differ from it only in case
};

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of MatchCase.
// Without it, a failure would print the struct as raw bytes.
void PrintTo(const MatchCase& c, std::ostream* os) {
    *os << c.name;
}

// Shares its name with transfer::NameMatch, which is why the test body writes that type with its
// namespace.
class NameMatch : public ::testing::TestWithParam<MatchCase> {};

// findName has to give the same index as matchName. Only matchName also tells why there is none:
// candidates is filled when several names fit equally and stays empty when nothing fits.
TEST_P(NameMatch, FindsTheTableTheNameStandsFor) {
    const MatchCase& c = GetParam();
    const transfer::NameMatch m = transfer::matchName(c.names, c.typed);
    EXPECT_EQ(m.index, c.index);
    EXPECT_EQ(m.candidates, c.candidates);
    EXPECT_EQ(transfer::findName(c.names, c.typed), c.index);
}

// The cases fix an order: the exact name, then its upper case, then a single name differing only
// in case. "cliENTES" is not stored, nor is CLIENTES, and both "Clientes" and "clienteS" differ
// only in case, so the result is -1 with candidates 0 and 1. With "cLIENTES" just one such name
// exists and it is taken. "straße" finds STRAßE only because ß is kept; a full upper-casing would
// turn it into STRASSE.
INSTANTIATE_TEST_SUITE_P(
    Names, NameMatch,
    ::testing::Values(
        MatchCase{"Exact", {"CLIENTES", "PEDIDOS"}, "PEDIDOS", 1, {}},
        MatchCase{"UpperCaseOfTheTyped", {"CLIENTES", "PEDIDOS"}, "clientes", 0, {}},
        // An unquoted SQL name is its upper case: "Clientes" is CLIENTES even beside "clientes".
        MatchCase{"UpperCaseBeforeOtherSpellings", {"clientes", "CLIENTES"}, "Clientes", 1, {}},
        MatchCase{"ExactBeforeUpperCase", {"CLIENTES", "clientes"}, "clientes", 1, {}},
        MatchCase{"TheOneThatDiffersOnlyInCase", {"Clientes", "PEDIDOS"}, "cLIENTES", 0, {}},
        MatchCase{"SeveralThatDifferOnlyInCase",
                  {"Clientes", "clienteS", "PEDIDOS"},
                  "cliENTES",
                  -1,
                  {0, 1}},
        MatchCase{"UnicodeLetters", {"AÇÃO", "STRAßE"}, "ação", 0, {}},
        MatchCase{"SharpSKeepsItsCase", {"AÇÃO", "STRAßE"}, "straße", 1, {}},
        MatchCase{"NoneOfThem", {"CLIENTES"}, "CLIENTE", -1, {}},
        MatchCase{"Empty", {"CLIENTES"}, "", -1, {}},
        MatchCase{"APrefixIsNoMatch", {"PEDIDOS"}, "pe", -1, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The name labels the test, while typed is the text being judged, which may hold characters a test
// name cannot.
struct FileNameCase {
    const char* name;
    std::string typed;
    bool usable;
};

void PrintTo(const FileNameCase& c, std::ostream* os) {
    *os << c.name;
}

class FileName : public ::testing::TestWithParam<FileNameCase> {};

// The typed text is added to the failure message because the test's name shows only the label.
TEST_P(FileName, IsUsableOnEverySystemWeRunOn) {
    EXPECT_EQ(transfer::usableAsFileName(GetParam().typed), GetParam().usable) << GetParam().typed;
}

// Two dots in a row are refused anywhere, a single one is not. A device name counts only as the
// whole part before the first dot, less the blanks after it: "CON.OLD" and "NUL  " are refused,
// "A.CON" and "CONTAS" pass. COM and LPT need exactly one digit from 1 to 9, so COM0, COM10 and
// LPT pass, but the superscript one counts as a digit.
INSTANTIATE_TEST_SUITE_P(
    Names, FileName,
    ::testing::Values(
        FileNameCase{"Plain", "CLIENTES", true}, FileNameCase{"LowerCase", "clientes", true},
        FileNameCase{"Accented", "AÇÃO", true}, FileNameCase{"WithABlank", "MEUS DADOS", true},
        FileNameCase{"Empty", "", false}, FileNameCase{"Slash", "A/B", false},
        FileNameCase{"Backslash", "A\\B", false}, FileNameCase{"Parent", "..", false},
        FileNameCase{"ParentInside", "A..B", false}, FileNameCase{"Colon", "C:X", false},
        FileNameCase{"Star", "A*", false}, FileNameCase{"Question", "A?", false},
        FileNameCase{"Quote", "A\"B", false}, FileNameCase{"Pipe", "A|B", false},
        FileNameCase{"Angle", "<A>", false}, FileNameCase{"ControlCharacter", "A\tB", false},
        FileNameCase{"Delete", "A\x7F", false},
        // Windows opens a device for these, whatever the case, extension and
        // blanks after them; refused on every system, so a file written here
        // can go there.
        FileNameCase{"Con", "CON", false}, FileNameCase{"NulLowerCase", "nul", false},
        FileNameCase{"Aux", "Aux", false}, FileNameCase{"Prn", "PRN", false},
        FileNameCase{"Com1", "COM1", false}, FileNameCase{"Com9", "com9", false},
        FileNameCase{"Lpt1", "LPT1", false}, FileNameCase{"ComSuperscriptOne", "COM\u00B9", false},
        FileNameCase{"ConWithAnExtension", "CON.OLD", false},
        FileNameCase{"NulWithBlanks", "NUL  ", false},
        FileNameCase{"ComZeroIsNoDevice", "COM0", true},
        FileNameCase{"Com10IsNoDevice", "COM10", true},
        FileNameCase{"ADeviceNameInside", "CONTAS", true}, FileNameCase{"LptAlone", "LPT", true},
        FileNameCase{"ADeviceAfterTheDot", "A.CON", true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
