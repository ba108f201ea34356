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
            ASSERT_EQ(text::upperCase(utf8), qt.toStdString()) << "U+" << std::hex << static_cast<unsigned>(c);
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
    ::testing::Values(CaseCase{"Ascii", "Clientes", "CLIENTES", true}, CaseCase{"AsciiDiffers", "ABC", "abd", false},
                      CaseCase{"Portuguese", "ação", "AÇÃO", true}, CaseCase{"MixedScripts", "Łódź", "ŁÓDŹ", true},
                      CaseCase{"Greek", "σοφία", "ΣΟΦΊΑ", true}, CaseCase{"Cyrillic", "товары", "ТОВАРЫ", true},
                      CaseCase{"FinalSigma", "ς", "Σ", true}, CaseCase{"SharpSIsNoDoubleS", "straße", "STRASSE", false},
                      CaseCase{"SharpSKept", "straße", "STRAßE", true},
                      CaseCase{"DifferentLength", "AÇÃO", "ACAO", false},
                      CaseCase{"NotUtf8BytesAsTheyAre", "a\xe7\xe3o", "A\xc7\xc3O", false},
                      CaseCase{"NotUtf8SameBytes", "a\xe7\xe3o", "A\xe7\xe3O", true},
                      CaseCase{"TruncatedSequence", "\xc3", "\xc3", true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
