// A settings file that holds a password is refused while group or others may read it.
#include "app/Settings.h"
#include "tests/support/Files.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// A refusal is expected only when both halves meet: a Password line in the file and a read bit for
// group or others in the mode.
struct ModeCase {
    const char* name;
    mode_t mode;
    bool password;
    bool refused;
};

class Protection : public ::testing::TestWithParam<ModeCase> {};

TEST_P(Protection, APasswordOthersMayReadIsRefused) {
    const ModeCase& c = GetParam();
    testsupport::TempDir dir;
    const auto ini = dir.path() / "ZEV.INI";
    testsupport::writeFile(ini, std::string("[conexao]\nDatabase=LOCAL\n") +
                                    (c.password ? "Password=canary-pw-2\n" : ""));
    // Done after the write, so that mode 0400 cannot stop the file from being written, and with
    // chmod because the umask does not alter the bits it sets.
    ASSERT_EQ(::chmod(ini.c_str(), c.mode), 0);
    try {
        const app::ConnectionSettings s = app::readConnectionSettings(ini, dir.folder());
        EXPECT_FALSE(c.refused);
        EXPECT_EQ(s.password, c.password ? "canary-pw-2" : "");
    } catch (const app::SettingsError& e) {
        EXPECT_TRUE(c.refused) << e.what();
        const std::string m = e.what();
        EXPECT_NE(m.find("(chmod 600)"), std::string::npos) << m;
        EXPECT_NE(m.find(ini.string()), std::string::npos) << m;
        // The refusal may name the file and the remedy, but the password must stay out of its
        // text.
        EXPECT_EQ(m.find("canary-pw-2"), std::string::npos) << m;
    }
}

// 0640 and 0604 each have a read bit within 044 and are refused, while 0602 & 044 is 0, so write
// access alone passes. 0644 passes too when the file has no Password line.
INSTANTIATE_TEST_SUITE_P(Modes, Protection,
                         ::testing::Values(ModeCase{"OwnerOnly", 0600, true, false},
                                           ModeCase{"OwnerReadOnly", 0400, true, false},
                                           ModeCase{"GroupReads", 0640, true, true},
                                           ModeCase{"OthersRead", 0604, true, true},
                                           ModeCase{"OthersWriteOnly", 0602, true, false},
                                           ModeCase{"NoPasswordAnyMode", 0644, false, false}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
