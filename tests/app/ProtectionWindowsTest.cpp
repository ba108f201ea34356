// A settings file that holds a password is refused while its ACL lets anyone but its owner, the
// system and the administrators read it. The ACLs are set as Windows sets them, on real files.
#include "app/Settings.h"
#include "platform/Platform.h"
#include "tests/support/Files.h"

#include <gtest/gtest.h>

#include <vector>

#include <windows.h>
#include <aclapi.h>

namespace {

enum class Who { User, System, Administrators, Users, Everyone, AuthenticatedUsers };

struct Entry {
    Who who;
    ACCESS_MASK mask;
    BYTE flags = 0;
};

struct AclCase {
    const char* name;
    bool nullDacl;
    std::vector<Entry> entries;
    bool refused;
};

std::vector<BYTE> sidOf(Who who) {
    if (who == Who::User) {
        HANDLE token = nullptr;
        ::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token);
        DWORD size = 0;
        ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
        std::vector<BYTE> buffer(size);
        ::GetTokenInformation(token, TokenUser, buffer.data(), size, &size);
        ::CloseHandle(token);
        const PSID sid = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
        std::vector<BYTE> out(::GetLengthSid(sid));
        ::CopySid(static_cast<DWORD>(out.size()), out.data(), sid);
        return out;
    }
    const WELL_KNOWN_SID_TYPE type = who == Who::System           ? WinLocalSystemSid
                                     : who == Who::Administrators ? WinBuiltinAdministratorsSid
                                     : who == Who::Users          ? WinBuiltinUsersSid
                                     : who == Who::Everyone       ? WinWorldSid
                                                                  : WinAuthenticatedUserSid;
    DWORD size = SECURITY_MAX_SID_SIZE;
    std::vector<BYTE> out(size);
    EXPECT_TRUE(::CreateWellKnownSid(type, nullptr, out.data(), &size));
    out.resize(size);
    return out;
}

// Gives the file exactly these entries, nothing inherited.
void setAcl(const std::filesystem::path& file, const AclCase& c) {
    if (c.nullDacl) {
        ASSERT_EQ(::SetNamedSecurityInfoW(const_cast<wchar_t*>(file.c_str()), SE_FILE_OBJECT,
                                          DACL_SECURITY_INFORMATION, nullptr, nullptr, nullptr, nullptr),
                  ERROR_SUCCESS);
        return;
    }
    std::vector<std::vector<BYTE>> sids;
    DWORD size = sizeof(ACL);
    for (const Entry& e : c.entries) {
        sids.push_back(sidOf(e.who));
        size += sizeof(ACCESS_ALLOWED_ACE) + static_cast<DWORD>(sids.back().size());
    }
    std::vector<BYTE> buffer(size);
    auto* acl = reinterpret_cast<PACL>(buffer.data());
    ASSERT_TRUE(::InitializeAcl(acl, size, ACL_REVISION));
    for (std::size_t k = 0; k < c.entries.size(); ++k)
        ASSERT_TRUE(::AddAccessAllowedAceEx(acl, ACL_REVISION, c.entries[k].flags, c.entries[k].mask, sids[k].data()));
    ASSERT_EQ(::SetNamedSecurityInfoW(const_cast<wchar_t*>(file.c_str()), SE_FILE_OBJECT,
                                      DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                                      nullptr, acl, nullptr),
              ERROR_SUCCESS);
}

class Protection : public ::testing::TestWithParam<AclCase> {};

TEST_P(Protection, APasswordOthersMayReadIsRefused) {
    const AclCase& c = GetParam();
    testsupport::TempDir dir;
    const auto ini = dir.path() / platform::pathFromUtf8("configuração") / "ZEV.INI";
    std::filesystem::create_directory(ini.parent_path());
    testsupport::writeFile(ini, "[conexao]\r\nDatabase=LOCAL\r\nPassword=canary-pw-3\r\n");
    setAcl(ini, c);
    EXPECT_EQ(platform::readableByOthers(ini), c.refused);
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

constexpr ACCESS_MASK kRead = FILE_GENERIC_READ;
constexpr ACCESS_MASK kFull = FILE_ALL_ACCESS;

INSTANTIATE_TEST_SUITE_P(
    Acls, Protection,
    ::testing::Values(
        AclCase{"OwnerOnly", false, {{Who::User, kFull}}, false},
        AclCase{"OwnerSystemAndAdministrators",
                false,
                {{Who::User, kFull}, {Who::System, kFull}, {Who::Administrators, kFull}},
                false},
        AclCase{"UsersRead", false, {{Who::User, kFull}, {Who::Users, kRead}}, true},
        AclCase{"EveryoneReads", false, {{Who::User, kFull}, {Who::Everyone, FILE_READ_DATA}}, true},
        AclCase{"AuthenticatedUsersGenericRead", false, {{Who::User, kFull}, {Who::AuthenticatedUsers, GENERIC_READ}},
                true},
        AclCase{"EveryoneOnlyItsAttributes", false, {{Who::User, kFull}, {Who::Everyone, FILE_READ_ATTRIBUTES}},
                false},
        AclCase{"EveryoneWritesOnly", false, {{Who::User, kFull}, {Who::Everyone, FILE_WRITE_DATA}}, false},
        AclCase{"InheritOnlyEntryDoesNotApply",
                false,
                {{Who::User, kFull}, {Who::Everyone, kRead, INHERIT_ONLY_ACE | OBJECT_INHERIT_ACE}},
                false},
        AclCase{"NoDaclAtAll", true, {}, true}),
    [](const auto& info) { return info.param.name; });

}  // namespace
