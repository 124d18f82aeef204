// Session and user identity: terminal-server detection, shell processes, the
// interactive user, the process user and the profile list.
#include <gtest/gtest.h>

#include <algorithm>

#include "frame/identity.h"
#include "registry_fixture.h"
#include "test_support.h"

using namespace regtest;

namespace {

// Each test sees a machine key of its own.
class IdentityTest : public ::testing::Test {
protected:
    MachineOverride hklm{"identity_hklm"};
    // A fatal failure here makes gtest skip the test body, so a test never goes on to write its
    // Winlogon, ProductSuite or profile values without the override in place.
    void SetUp() override { ASSERT_TRUE(hklm.ok()); }
};

// Builds the list form of the registry: each name keeps its own NUL and one more NUL closes the
// list, so {"A", "B"} is stored as the five bytes A, NUL, B, NUL, NUL. The explicit size is needed
// because the data has NULs inside.
bool SetProductSuite(const std::vector<std::string>& names) {
    std::string data;
    for (const auto& n : names) data += n + '\0';
    data += '\0';
    return SetValue(HKEY_LOCAL_MACHINE, kProductOptions, "ProductSuite", REG_MULTI_SZ, data.data(),
                    static_cast<DWORD>(data.size()));
}

// The comparison runs one way: the process name has to begin with the whole shell name. A longer
// process name still matches, a shorter one does not, and an empty shell name is a prefix of
// everything.
TEST(ShellName, MatchesPrefixIgnoringCase) {
    struct Row {
        const char* exe;
        const char* shell;
        bool match;
    } rows[] = {
        {"explorer.exe", "explorer.exe", true},
        {"EXPLORER.EXE", "explorer.exe", true},
        {"explorer.exe.bak", "explorer.exe", true},
        {"explore.exe", "explorer.exe", false},
        {"explorer", "explorer.exe", false},
        {"anything.exe", "", true},
        {"myexplorer.exe", "explorer.exe", false},
    };
    for (size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); ++i)
        EXPECT_EQ(rows[i].match, pnx::MatchesShellName(rows[i].exe, rows[i].shell)) << "row " << i;
}

// The version decides which source is asked. NT 4 goes by the registry list, where a name counts
// only whole and in the same case; 5.1 and 6.1 are terminal servers without any question; 5.0 and
// 6.0 depend on the suite query, where a missing entry point means no. Windows 9x is never one,
// even with both sources saying yes.
TEST_F(IdentityTest, TerminalServerByVersion) {
    struct Row {
        DWORD platform, major, minor;
        std::vector<std::string> suite;  // ProductSuite; empty: no value
        int suiteAnswer;
        BOOL expected;
        int suiteAsked;
    } rows[] = {
        {VER_PLATFORM_WIN32_NT, 4, 0, {"Small Business", "Terminal Server"}, 0, TRUE, 0},
        {VER_PLATFORM_WIN32_NT, 4, 0, {"Terminal Server X", "terminal server"}, 1, FALSE, 0},
        {VER_PLATFORM_WIN32_NT, 4, 0, {}, 1, FALSE, 0},
        {VER_PLATFORM_WIN32_NT, 5, 1, {}, 0, TRUE, 0},
        {VER_PLATFORM_WIN32_NT, 6, 1, {}, 0, TRUE, 0},
        {VER_PLATFORM_WIN32_NT, 6, 0, {}, 1, TRUE, 1},
        {VER_PLATFORM_WIN32_NT, 5, 0, {}, 0, FALSE, 1},
        {VER_PLATFORM_WIN32_NT, 6, 0, {}, -1, FALSE, 1},  // entry points missing
        {VER_PLATFORM_WIN32_WINDOWS, 4, 10, {"Terminal Server"}, 1, FALSE, 0},
    };
    for (size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); ++i) {
        const Row& r = rows[i];
        // Rows with an empty suite write nothing, so a list left by an earlier row would otherwise
        // still be read.
        pnxtest::DeleteRegTree(HKEY_LOCAL_MACHINE, kProductOptions);
        if (!r.suite.empty()) {
            ASSERT_TRUE(SetProductSuite(r.suite));
        }
        FakeVersion version(r.platform, r.major, r.minor, r.suiteAnswer);
        pnx::WtsApi wts;
        wts.Reset();
        EXPECT_EQ(r.expected, wts.IsTerminalServer()) << "row " << i;
        // The count is per row, not a running total: the three rows that reach the suite query
        // expect 1 each, and the row after them expects 0 again.
        EXPECT_EQ(r.suiteAsked, FakeVersion::suiteAsked()) << "row " << i;
    }
}

TEST_F(IdentityTest, ProductSuiteOfAnotherTypeIsNoSuite) {
    ASSERT_TRUE(SetString(HKEY_LOCAL_MACHINE, kProductOptions, "ProductSuite", "Terminal Server"));
    EXPECT_EQ(0, pnx::IsProductSuite("Terminal Server"));
}

// Two conditions must both hold before a query goes through: the library is loaded and
// IsTerminalServer has answered yes. Loading alone leaves the call refused with the same error
// code as before.
TEST_F(IdentityTest, WtsCallsRefusedUntilLoadedOnTerminalServer) {
    pnx::WtsApi wts;
    wts.Reset();
    char* buffer = nullptr;
    DWORD bytes = 0;
    EXPECT_FALSE(wts.QuerySessionInformation(nullptr, pnx::kWtsCurrentSession, pnx::kWtsUserName, &buffer, &bytes));
    EXPECT_EQ(pnx::kErrWtsNotLoaded, GetLastError());
    ASSERT_TRUE(wts.Load());
    EXPECT_FALSE(wts.QuerySessionInformation(nullptr, pnx::kWtsCurrentSession, pnx::kWtsUserName, &buffer, &bytes));
    EXPECT_EQ(pnx::kErrWtsNotLoaded, GetLastError());  // not a terminal server yet
    wts.Unload();
    EXPECT_FALSE(wts.loaded());

    // Version 5.1 counts as a terminal server without a suite query, so the outcome does not
    // depend on the system running the test.
    FakeVersion version(VER_PLATFORM_WIN32_NT, 5, 1);
    ASSERT_TRUE(wts.IsTerminalServer());
    ASSERT_TRUE(wts.Load());
    std::string user;
    EXPECT_TRUE(pnx::QuerySessionString(wts, pnx::kWtsCurrentSession, pnx::kWtsUserName, user));
    EXPECT_EQ(ThisAccount().user, user);
}

TEST_F(IdentityTest, ShellProcessesByWinlogonShell) {
    const DWORD self = GetCurrentProcessId();
    DWORD ids[128];

    // The shell named as this program: this process is among them.
    ASSERT_TRUE(SetString(HKEY_LOCAL_MACHINE, kWinlogon, "Shell", ProgramFileName()));
    // The capacity goes in as bytes, while the result counts entries, which is why ids + n is the
    // end of the found range.
    DWORD n = pnx::FindShellProcesses(ids, sizeof(ids));
    EXPECT_NE(ids + n, std::find(ids, ids + n, self));

    // An empty shell name matches every process, up to the capacity.
    ASSERT_TRUE(SetString(HKEY_LOCAL_MACHINE, kWinlogon, "Shell", ""));
    // Eleven bytes hold two whole DWORDs; the three left over are not used. Three bytes alone hold
    // none, and a null buffer gives 0 whatever size is claimed.
    EXPECT_EQ(2u, pnx::FindShellProcesses(ids, 2 * sizeof(DWORD) + 3));
    EXPECT_EQ(0u, pnx::FindShellProcesses(ids, 3));
    EXPECT_EQ(0u, pnx::FindShellProcesses(nullptr, sizeof(ids)));

    // A missing value leaves the caller's buffer; a missing key fails.
    char name[16] = "keep";
    ASSERT_TRUE(pnxtest::DeleteRegTree(HKEY_LOCAL_MACHINE, kWinlogon));
    EXPECT_EQ(0, pnx::GetShellName(name, sizeof(name)));
    // Writing an unrelated value creates the key again without a "Shell" value, which separates
    // the missing value (1, buffer kept) from the missing key (0) just above.
    ASSERT_TRUE(SetString(HKEY_LOCAL_MACHINE, kWinlogon, "Other", "x"));
    EXPECT_EQ(1, pnx::GetShellName(name, sizeof(name)));
    EXPECT_STREQ("keep", name);
}

TEST_F(IdentityTest, ProcessAccountAndProcessUser) {
    const Account me = ThisAccount();
    ASSERT_FALSE(me.user.empty());
    char user[260], domain[260];
    ASSERT_EQ(1, pnx::GetProcessAccountName(GetCurrentProcessId(), user, sizeof(user), domain, sizeof(domain)));
    EXPECT_EQ(me.user, user);
    EXPECT_EQ(me.domain, domain);
    EXPECT_EQ(0, pnx::GetProcessAccountName(GetCurrentProcessId(), user, 0, domain, sizeof(domain)));

    // The account names compare with case. Upper case serves as the differing spelling, unless the
    // name is already all upper case, when lower case is taken: "bob" is tried as "BOB", and "BOB"
    // as "bob".
    std::string upper = me.user;
    for (char& c : upper) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    std::string lower = me.user;
    for (char& c : lower) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(1, pnx::IsProcessUser(me.user.c_str(), me.domain.c_str()));
    EXPECT_EQ(0, pnx::IsProcessUser((upper != me.user ? upper : lower).c_str(), me.domain.c_str()));
    EXPECT_EQ(0, pnx::IsProcessUser(me.user.c_str(), "ELSEWHERE"));
}

// The shell path (no terminal services): the shell's owner, else the
// Winlogon defaults, else nobody.
TEST_F(IdentityTest, LogonUserWithoutTerminalServices) {
    // Version 5.0 with a suite answer of 0 is not a terminal server, which sends the lookup down
    // the shell path.
    FakeVersion version(VER_PLATFORM_WIN32_NT, 5, 0, 0);
    const Account me = ThisAccount();
    std::string user, domain;

    ASSERT_TRUE(SetString(HKEY_LOCAL_MACHINE, kWinlogon, "Shell", ProgramFileName()));
    ASSERT_TRUE(SetString(HKEY_LOCAL_MACHINE, kWinlogon, "DefaultUserName", "alice"));
    ASSERT_TRUE(SetString(HKEY_LOCAL_MACHINE, kWinlogon, "DefaultDomainName", "OFFICE"));
    // The Winlogon defaults are already filled in here, so getting this account shows that a
    // running shell's owner comes before them.
    EXPECT_EQ(1, pnx::GetLogonUser(user, domain));
    EXPECT_EQ(me.user, user);
    EXPECT_EQ(me.domain, domain);

    ASSERT_TRUE(SetString(HKEY_LOCAL_MACHINE, kWinlogon, "Shell", "no-such-shell.exe"));
    EXPECT_EQ(1, pnx::GetLogonUser(user, domain));
    EXPECT_EQ("alice", user);
    EXPECT_EQ("OFFICE", domain);

    // Nobody in the Winlogon defaults either.
    ASSERT_TRUE(SetString(HKEY_LOCAL_MACHINE, kWinlogon, "DefaultUserName", ""));
    // The domain default is still "OFFICE"; an empty user name alone is enough for the answer to
    // be nobody.
    EXPECT_EQ(0, pnx::GetLogonUser(user, domain));
}

TEST_F(IdentityTest, LogonUserWithFailingTerminalServicesIgnoresWinlogon) {
    // Version 5.1 selects terminal services, and the library name set next cannot be loaded. The
    // Winlogon defaults are valid, yet they must not stand in for the failed query.
    FakeVersion version(VER_PLATFORM_WIN32_NT, 5, 1);
    pnx::SetWtsLibraryName("PNXNOWTS.DLL");
    ASSERT_TRUE(SetString(HKEY_LOCAL_MACHINE, kWinlogon, "DefaultUserName", "alice"));
    ASSERT_TRUE(SetString(HKEY_LOCAL_MACHINE, kWinlogon, "DefaultDomainName", "OFFICE"));
    // Both strings start filled so that the checks below prove they are cleared on failure.
    std::string user = "x", domain = "y";
    EXPECT_EQ(0, pnx::GetLogonUser(user, domain));
    EXPECT_EQ("", user);
    EXPECT_EQ("", domain);
    // The library name is set outside this test's objects and would carry over into later tests.
    pnx::SetWtsLibraryName(nullptr);
}

TEST_F(IdentityTest, ProfileKeyOfUser) {
    const Account me = ThisAccount();
    const std::vector<BYTE> system = SystemSid();
    ASSERT_FALSE(me.sid.empty());
    ASSERT_FALSE(system.empty());
    std::string out = "unchanged";
    EXPECT_EQ(0, pnx::FindUserProfileKey(me.user.c_str(), me.domain.c_str(), out));  // no profile list

    const std::string list = kProfileList;
    ASSERT_TRUE(SetString(HKEY_LOCAL_MACHINE, list + "\\A-NoSid", "ProfileImagePath", "C:\\x"));
    // A SID with five sub-authorities takes 8 + 5 * 4 = 28 bytes, so the length has to be checked
    // before the contents are used. Neither this entry nor the one without a "Sid" may end the
    // search.
    const BYTE broken[] = {1, 5, 0};  // claims five sub-authorities, holds none
    ASSERT_TRUE(SetValue(HKEY_LOCAL_MACHINE, list + "\\B-Broken", "Sid", REG_BINARY, broken, sizeof(broken)));
    ASSERT_TRUE(SetValue(HKEY_LOCAL_MACHINE, list + "\\C-System", "Sid", REG_BINARY, system.data(),
                         static_cast<DWORD>(system.size())));
    ASSERT_TRUE(SetValue(HKEY_LOCAL_MACHINE, list + "\\D-Me", "Sid", REG_BINARY, me.sid.data(),
                         static_cast<DWORD>(me.sid.size())));

    // The result is the bare name of the subkey, not its path.
    EXPECT_EQ(1, pnx::FindUserProfileKey(me.user.c_str(), me.domain.c_str(), out));
    EXPECT_EQ("D-Me", out);
    EXPECT_EQ(1, pnx::FindUserProfileKey("SYSTEM", "NT AUTHORITY", out));
    EXPECT_EQ("C-System", out);
    // The last lookup left "C-System" here, the very name a match ignoring case would give for
    // "system", so the string is reset to make a wrong write visible.
    out = "unchanged";
    EXPECT_EQ(0, pnx::FindUserProfileKey("system", "NT AUTHORITY", out));
    EXPECT_EQ(0, pnx::FindUserProfileKey(me.user.c_str(), "ELSEWHERE", out));
    EXPECT_EQ("unchanged", out);
}

}  // namespace
