// Whether the user belongs to the local administrators: the groups of the
// calling thread's token (the process's when the thread has none) hold the
// Administrators alias S-1-5-32-544, whatever the group's attributes.
#pragma once

#include <windows.h>

#include <vector>

namespace pnx {

// 1 when the user is an administrator, 0 when not and on any failure.
[[nodiscard]] int IsAdminUser();

// The decision over a TOKEN_GROUPS block as GetTokenInformation hands it
// out: every group count and SID is checked to lie inside the block.
[[nodiscard]] int GroupsHoldAdministrators(const BYTE* groups, DWORD size);

// Fills *groups with the token's TOKEN_GROUPS block; false on failure. Tests
// replace it to play a standard user (null restores the token query).
using TokenGroupsQuery = bool (*)(std::vector<BYTE>* groups);
TokenGroupsQuery SetTokenGroupsQuery(TokenGroupsQuery query);

}  // namespace pnx
