// The administrator check over group lists: the Administrators alias in any
// state, its absence, failures, and group blocks whose counts or SIDs lie.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <vector>

#include "companion/admin_user.h"

namespace {

// A TOKEN_GROUPS block holding the given well-known SIDs, SIDs behind the
// array, as the system lays it out.
std::vector<BYTE> Groups(const std::vector<std::pair<WELL_KNOWN_SID_TYPE, DWORD>>& sids) {
    const std::size_t header = offsetof(TOKEN_GROUPS, Groups) + sids.size() * sizeof(SID_AND_ATTRIBUTES);
    std::vector<BYTE> block(header + sids.size() * SECURITY_MAX_SID_SIZE);
    TOKEN_GROUPS* groups = reinterpret_cast<TOKEN_GROUPS*>(block.data());
    groups->GroupCount = static_cast<DWORD>(sids.size());
    std::size_t at = header;
    for (std::size_t i = 0; i < sids.size(); ++i) {
        DWORD size = SECURITY_MAX_SID_SIZE;
        EXPECT_TRUE(CreateWellKnownSid(sids[i].first, nullptr, block.data() + at, &size));
        groups->Groups[i].Sid = block.data() + at;
        groups->Groups[i].Attributes = sids[i].second;
        at += size;
    }
    block.resize(at);
    return block;
}

// The seam's answer is built in the caller's vector (moved, not copied: the
// SIDs are pointed at inside it).
std::vector<std::pair<WELL_KNOWN_SID_TYPE, DWORD>> g_answer;
bool g_fail = false;
bool Answer(std::vector<BYTE>* groups) {
    *groups = Groups(g_answer);
    return !g_fail;
}

TEST(AdminUser, AdministratorsInTheGroupListWhateverItsAttributes) {
    const struct {
        std::vector<std::pair<WELL_KNOWN_SID_TYPE, DWORD>> sids;
        int expected;
    } cases[] = {
        {{{WinWorldSid, SE_GROUP_ENABLED}, {WinBuiltinUsersSid, SE_GROUP_ENABLED}}, 0},
        {{{WinWorldSid, SE_GROUP_ENABLED}, {WinBuiltinAdministratorsSid, SE_GROUP_ENABLED}}, 1},
        {{{WinBuiltinAdministratorsSid, SE_GROUP_USE_FOR_DENY_ONLY}}, 1},
        {{{WinBuiltinUsersSid, 0}, {WinLocalSystemSid, 0}, {WinBuiltinPowerUsersSid, 0}}, 0},
        {{}, 0},
    };
    int row = 0;
    for (const auto& c : cases) {
        const std::vector<BYTE> block = Groups(c.sids);
        EXPECT_EQ(c.expected, pnx::GroupsHoldAdministrators(block.data(), static_cast<DWORD>(block.size())))
            << "row " << row;
        ++row;
    }
}

TEST(AdminUser, BlocksThatLieAreRefused) {
    std::vector<BYTE> block = Groups({{WinWorldSid, 0}, {WinBuiltinAdministratorsSid, 0}});
    TOKEN_GROUPS* groups = reinterpret_cast<TOKEN_GROUPS*>(block.data());
    const DWORD size = static_cast<DWORD>(block.size());
    EXPECT_EQ(0, pnx::GroupsHoldAdministrators(block.data(), offsetof(TOKEN_GROUPS, Groups) - 1));
    EXPECT_EQ(0, pnx::GroupsHoldAdministrators(nullptr, size));

    groups->GroupCount = 100000;  // more groups than the block holds
    EXPECT_EQ(0, pnx::GroupsHoldAdministrators(block.data(), size));
    groups->GroupCount = 2;

    PSID admins = groups->Groups[1].Sid;
    static BYTE outside[SECURITY_MAX_SID_SIZE];
    std::memcpy(outside, admins, GetLengthSid(admins));
    groups->Groups[1].Sid = outside;  // a SID outside the block
    EXPECT_EQ(0, pnx::GroupsHoldAdministrators(block.data(), size));
    groups->Groups[1].Sid = admins;

    // The block ends inside the administrators' SID.
    EXPECT_EQ(0, pnx::GroupsHoldAdministrators(block.data(), size - 1));
    EXPECT_EQ(1, pnx::GroupsHoldAdministrators(block.data(), size));
}

TEST(AdminUser, TheTokenQueryDecides) {
    pnx::TokenGroupsQuery previous = pnx::SetTokenGroupsQuery(&Answer);
    g_fail = false;
    g_answer = {{WinBuiltinUsersSid, SE_GROUP_ENABLED}};
    EXPECT_EQ(0, pnx::IsAdminUser());
    g_answer = {{WinBuiltinUsersSid, SE_GROUP_ENABLED}, {WinBuiltinAdministratorsSid, SE_GROUP_ENABLED}};
    EXPECT_EQ(1, pnx::IsAdminUser());
    g_fail = true;
    EXPECT_EQ(0, pnx::IsAdminUser());
    pnx::SetTokenGroupsQuery(previous);
    // The Wine user is an administrator.
    EXPECT_EQ(1, pnx::IsAdminUser());
}

}  // namespace
