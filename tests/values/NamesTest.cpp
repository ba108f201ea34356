#include "text/Names.h"

#include <QList>
#include <QString>

#include <gtest/gtest.h>

#include <string>

namespace {

// Qt's upper case is what the windows would show of a name; wherever it is one code point the
// core must give the same, for every code point there is.
TEST(UpperCase, AgreesWithQtForEveryOneToOneLetter) {
    int checked = 0, longer = 0;
    for (char32_t c = 1; c <= 0x10FFFF; ++c) {
        if (c >= 0xD800 && c < 0xE000) continue;
        const QString one = QString::fromUcs4(&c, 1);
        const std::string utf8 = one.toStdString();
        const QString qt = one.toUpper();
        if (qt.toUcs4().size() == 1) {
            ASSERT_EQ(text::upperCase(utf8), qt.toStdString())
                << "U+" << std::hex << static_cast<unsigned>(c);
            ++checked;
        } else {
            // ß, ŉ, ǰ, ligatures: their upper case is longer, and a name keeps them as they are.
            ASSERT_EQ(text::upperCase(utf8), utf8) << "U+" << std::hex << static_cast<unsigned>(c);
            ++longer;
        }
    }
    EXPECT_GT(checked, 1000000);
    EXPECT_GT(longer, 50);
}

struct CaseCase {
    const char* name;
    std::string a, b;
    bool equal;
};

class EqualsNoCase : public ::testing::TestWithParam<CaseCase> {};

TEST_P(EqualsNoCase, ComparesUpperCases) {
    EXPECT_EQ(text::equalsNoCase(GetParam().a, GetParam().b), GetParam().equal);
    EXPECT_EQ(text::equalsNoCase(GetParam().b, GetParam().a), GetParam().equal);
}

INSTANTIATE_TEST_SUITE_P(
    Names, EqualsNoCase,
    ::testing::Values(
        CaseCase{"Ascii", "Clientes", "CLIENTES", true},
        CaseCase{"AsciiDiffers", "ABC", "abd", false}, CaseCase{"Portuguese", "ação", "AÇÃO", true},
        CaseCase{"MixedScripts", "Łódź", "ŁÓDŹ", true}, CaseCase{"Greek", "σοφία", "ΣΟΦΊΑ", true},
        CaseCase{"Cyrillic", "товары", "ТОВАРЫ", true}, CaseCase{"FinalSigma", "ς", "Σ", true},
        CaseCase{"SharpSIsNoDoubleS", "straße", "STRASSE", false},
        CaseCase{"SharpSKept", "straße", "STRAßE", true},
        CaseCase{"DifferentLength", "AÇÃO", "ACAO", false},
        CaseCase{"NotUtf8BytesAsTheyAre", "a\xe7\xe3o", "A\xc7\xc3O", false},
        CaseCase{"NotUtf8SameBytes", "a\xe7\xe3o", "A\xe7\xe3O", true},
        CaseCase{"TruncatedSequence", "\xc3", "\xc3", true},
        // The same letters as one code point each or with their marks apart.
        CaseCase{"DecomposedAndComposed", "ac\u0327a\u0303o", "AÇÃO", true},
        CaseCase{"BothDecomposed", "ac\u0327a\u0303o", "AC\u0327A\u0303O", true},
        CaseCase{"MarksInEitherOrder", "o\u0302\u0323", "Ộ", true},
        CaseCase{"AMarkIsNoLetter", "ação", "acao", false}),
    [](const auto& info) { return std::string(info.param.name); });

// Qt's NFC for every code point it knows, and for its decomposed spelling: the same as ours
// (the forms of assigned code points never change from one Unicode version to the next).
TEST(Nfc, AgreesWithQtForEveryCodePointAndItsDecomposition) {
    int checked = 0, changed = 0;
    for (char32_t c = 1; c <= 0x10FFFF; ++c) {
        if ((c >= 0xD800 && c < 0xE000) || QChar::unicodeVersion(c) == QChar::Unicode_Unassigned)
            continue;
        const QString one = QString::fromUcs4(&c, 1);
        const std::string composed = one.normalized(QString::NormalizationForm_C).toStdString();
        ASSERT_EQ(text::nfc(one.toStdString()), composed)
            << "U+" << std::hex << static_cast<unsigned>(c);
        const std::string decomposed = one.normalized(QString::NormalizationForm_D).toStdString();
        ASSERT_EQ(text::nfc(decomposed), composed)
            << "U+" << std::hex << static_cast<unsigned>(c) << " decomposed";
        ++checked;
        if (decomposed != one.toStdString()) ++changed;
    }
    EXPECT_GT(checked, 200000);
    EXPECT_GT(changed, 13000);  // the Hangul syllables and some two thousand others
}

struct NfcCase {
    const char* name;
    std::string text, nfc;
};

class Nfc : public ::testing::TestWithParam<NfcCase> {};

TEST_P(Nfc, Composes) {
    EXPECT_EQ(text::nfc(GetParam().text), GetParam().nfc);
    EXPECT_EQ(text::nfc(GetParam().nfc), GetParam().nfc) << "NFC is its own NFC";
}

INSTANTIATE_TEST_SUITE_P(
    Texts, Nfc,
    ::testing::Values(
        NfcCase{"Ascii", "CLIENTES_2", "CLIENTES_2"},
        NfcCase{"PortugueseDecomposed", "ac\u0327a\u0303o.txt", "ação.txt"},
        NfcCase{"AlreadyComposed", "AÇÃO", "AÇÃO"},
        // Dot below (class 220) goes before the circumflex (230), then both join the o.
        NfcCase{"TwoMarksOutOfOrder", "o\u0302\u0323", "\u1ED9"},
        NfcCase{"TwoMarksInOrder", "o\u0323\u0302", "\u1ED9"},
        // A second mark of the same class is blocked by the first and stays.
        NfcCase{"SameClassBlocks", "a\u0308\u0308", "\u00E4\u0308"},
        // A mark of a lower class that joins nothing stays between, and the one after it still
        // joins the letter.
        NfcCase{"MarkWithoutCompositionBetween", "a\u0301\u0316", "\u00E1\u0316"},
        NfcCase{"HangulLeadingAndVowel", "\u1100\u1161", "\uAC00"},
        NfcCase{"HangulWithTrailingConsonant", "\u1112\u1161\u11AB", "\uD55C"},
        NfcCase{"HangulSyllableAndTrailingConsonant", "\uAC00\u11A8", "\uAC01"},
        NfcCase{"HangulNotAConsonantAfterAFullSyllable", "\uAC01\u11A8", "\uAC01\u11A8"},
        NfcCase{"SingletonAngstromSign", "\u212B", "\u00C5"},
        NfcCase{"ExcludedDevanagariQa", "\u0958", "\u0915\u093C"},
        NfcCase{"MarkBeforeAnyLetter", "\u0301a", "\u0301a"},
        NfcCase{"NotUtf8PassesAndBlocks", "e\xff\u0301\xc3", "e\xff\u0301\xc3"},
        NfcCase{"Greek", "\u03B1\u0301\u0345", "\u1FB4"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
