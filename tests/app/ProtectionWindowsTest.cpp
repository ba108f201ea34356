// A settings file that holds a password is refused while its ACL lets anyone but its owner, the
// system and the administrators read it. The descriptors are made by Windows' own SDDL parser;
// `{U}` stands for the current user.
#include "app/Settings.h"
#include "platform/Platform.h"
#include "platform/WindowsSecurity.h"
#include "tests/support/Files.h"

#include <gtest/gtest.h>

// First: the other system headers need its types.
#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

namespace {

std::wstring currentUserSid() {
    HANDLE token = nullptr;
    ::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token);
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<BYTE> buffer(size);
    ::GetTokenInformation(token, TokenUser, buffer.data(), size, &size);
    ::CloseHandle(token);
    LPWSTR text = nullptr;
    ::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text);
    std::wstring out = text;
    ::LocalFree(text);
    return out;
}

std::wstring sddl(const char* pattern) {
    std::wstring out;
    for (const char* p = pattern; *p; ++p) out += static_cast<wchar_t>(*p);
    for (std::size_t at; (at = out.find(L"{U}")) != std::wstring::npos;)
        out.replace(at, 3, currentUserSid());
    return out;
}

struct AclCase {
    const char* name;
    const char* sddl;
    bool othersRead;
};

class Protection : public ::testing::TestWithParam<AclCase> {};

TEST_P(Protection, WhoElseMayReadTheSettings) {
    PSECURITY_DESCRIPTOR sd = nullptr;
    ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(
        sddl(GetParam().sddl).c_str(), SDDL_REVISION_1, &sd, nullptr));
    EXPECT_EQ(platform::othersMayRead(sd), GetParam().othersRead);
    ::LocalFree(sd);
}

// A descriptor without any DACL (Wine's SDDL parser makes an empty one of NO_ACCESS_CONTROL).
TEST(Protection, NoDaclAtAllLetsEveryoneRead) {
    SECURITY_DESCRIPTOR sd{};
    ASSERT_TRUE(::InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION));
    ASSERT_TRUE(::SetSecurityDescriptorDacl(&sd, TRUE, nullptr, FALSE));
    EXPECT_TRUE(platform::othersMayRead(&sd));
}

INSTANTIATE_TEST_SUITE_P(
    Acls, Protection,
    ::testing::Values(
        AclCase{"OwnerOnly", "O:{U}D:P(A;;FA;;;{U})", false},
        AclCase{"OwnerSystemAndAdministrators", "O:{U}D:P(A;;FA;;;{U})(A;;FA;;;SY)(A;;FA;;;BA)",
                false},
        AclCase{"OwnedByTheAdministratorsReadByTheUser", "O:BAD:P(A;;FA;;;BA)(A;;FR;;;{U})", false},
        AclCase{"UsersRead", "O:{U}D:P(A;;FA;;;{U})(A;;FR;;;BU)", true},
        AclCase{"EveryoneReads", "O:{U}D:P(A;;FA;;;{U})(A;;0x1;;;WD)", true},
        AclCase{"AuthenticatedUsersGenericRead", "O:{U}D:P(A;;FA;;;{U})(A;;GR;;;AU)", true},
        AclCase{"AnotherUserFullControl", "O:{U}D:P(A;;FA;;;{U})(A;;FA;;;S-1-5-21-1-2-3-1001)",
                true},
        AclCase{"EveryoneOnlyItsAttributes", "O:{U}D:P(A;;FA;;;{U})(A;;0x80;;;WD)", false},
        AclCase{"EveryoneWritesOnly", "O:{U}D:P(A;;FA;;;{U})(A;;FW;;;WD)", false},
        AclCase{"InheritOnlyEntryDoesNotApply", "O:{U}D:P(A;;FA;;;{U})(A;OIIO;FR;;;WD)", false},
        AclCase{"EmptyDaclNobody", "O:{U}D:P", false}),
    [](const auto& info) { return info.param.name; });

// The settings file itself: a DACL set as Windows sets it, read back and weighed by the
// settings reader. Wine keeps no DACL of its own for a file (it derives one from the Unix
// mode), so there the case cannot be set up.
struct FileCase {
    const char* name;
    const char* sddl;
    bool refused;
};

class ProtectedFile : public ::testing::TestWithParam<FileCase> {};

TEST_P(ProtectedFile, APasswordOthersMayReadIsRefused) {
    const FileCase& c = GetParam();
    testsupport::TempDir dir;
    const auto ini = dir.path() / platform::pathFromUtf8("configuração") / "ZEV.INI";
    std::filesystem::create_directory(ini.parent_path());
    testsupport::writeFile(ini, "[conexao]\r\nDatabase=LOCAL\r\nPassword=canary-pw-3\r\n");
    PSECURITY_DESCRIPTOR wanted = nullptr;
    ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(
        sddl(c.sddl).c_str(), SDDL_REVISION_1, &wanted, nullptr));
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    ::GetSecurityDescriptorDacl(wanted, &present, &dacl, &defaulted);
    ASSERT_EQ(
        ::SetNamedSecurityInfoW(const_cast<wchar_t*>(ini.c_str()), SE_FILE_OBJECT,
                                DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                nullptr, nullptr, dacl, nullptr),
        ERROR_SUCCESS);
    ::LocalFree(wanted);
    PSECURITY_DESCRIPTOR kept = nullptr;
    ASSERT_EQ(::GetNamedSecurityInfoW(ini.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                      nullptr, nullptr, nullptr, nullptr, &kept),
              ERROR_SUCCESS);
    LPWSTR keptText = nullptr;
    ::ConvertSecurityDescriptorToStringSecurityDescriptorW(
        kept, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &keptText, nullptr);
    const std::wstring keptDacl = keptText;
    ::LocalFree(keptText);
    ::LocalFree(kept);
    const std::wstring wantedText = sddl(c.sddl);
    if (keptDacl != wantedText.substr(wantedText.find(L"D:")))
        GTEST_SKIP() << "this system did not keep the DACL it was given (Wine derives a file's "
                        "DACL from its Unix mode)";

    try {
        const app::ConnectionSettings s = app::readConnectionSettings(ini, dir.folder());
        EXPECT_FALSE(c.refused);
        EXPECT_EQ(s.password, "canary-pw-3");
    } catch (const app::SettingsError& e) {
        EXPECT_TRUE(c.refused) << e.what();
        const std::string m = e.what();
        EXPECT_NE(m.find("icacls ZEV.INI /inheritance:r"), std::string::npos) << m;
        EXPECT_NE(m.find(platform::utf8FromPath(ini)), std::string::npos) << m;
        EXPECT_EQ(m.find("canary-pw-3"), std::string::npos) << m;
    }
}

// A settings file as the system makes it in a user's temporary folder: on Windows its DACL is
// inherited and the user's own; under Wine it is derived from the Unix mode 0644 and lets
// everyone read. Either way the reader goes by what the file's DACL says.
TEST(ProtectedFile, AsTheSystemMakesItTheDaclDecides) {
    testsupport::TempDir dir;
    const auto ini = dir.path() / "ZEV.INI";
    testsupport::writeFile(ini, "[conexao]\r\nDatabase=LOCAL\r\nPassword=canary-pw-4\r\n");
    PSECURITY_DESCRIPTOR sd = nullptr;
    ASSERT_EQ(::GetNamedSecurityInfoW(ini.c_str(), SE_FILE_OBJECT,
                                      OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                      nullptr, nullptr, nullptr, nullptr, &sd),
              ERROR_SUCCESS);
    const bool othersRead = platform::othersMayRead(sd);
    ::LocalFree(sd);
    bool refused = false;
    try {
        app::readConnectionSettings(ini, dir.folder());
    } catch (const app::SettingsError& e) {
        refused = true;
        EXPECT_NE(std::string(e.what()).find("icacls ZEV.INI /inheritance:r"), std::string::npos)
            << e.what();
    }
    EXPECT_EQ(refused, othersRead);
}

INSTANTIATE_TEST_SUITE_P(Acls, ProtectedFile,
                         ::testing::Values(FileCase{"OwnerOnly", "O:{U}D:P(A;;FA;;;{U})", false},
                                           FileCase{"UsersRead",
                                                    "O:{U}D:P(A;;FA;;;{U})(A;;FR;;;BU)", true}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
