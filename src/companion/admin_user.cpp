/*
 * Fetches the token's group block through a replaceable query and looks in it for the
 * Administrators SID, which is built locally. The query sits in an atomic pointer, so it can be
 * exchanged while other threads ask. A failure at any step counts as not being an administrator.
 */
#include "companion/admin_user.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "frame/handles.h"

namespace pnx {
namespace {

constexpr DWORD kMaxGroupsBytes = 1024 * 1024;

bool QueryTokenGroups(std::vector<BYTE>* groups) {
    HANDLE raw = nullptr;
    if (!OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &raw)) {
        // Only a thread without a token falls back to the process; any other error fails, so an
        // impersonating thread is not judged by the process's groups.
        if (GetLastError() != ERROR_NO_TOKEN || !OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw))
            return false;
    }
    unique_handle token(raw);
    DWORD needed = 0;
    // This call is expected to fail for want of a buffer; only the size it reports is used.
    GetTokenInformation(token.get(), TokenGroups, nullptr, 0, &needed);
    if (needed < sizeof(TOKEN_GROUPS) - sizeof(SID_AND_ATTRIBUTES) || needed > kMaxGroupsBytes) return false;
    // The SID pointers in the block are addresses within this same buffer, so it must be examined
    // in place and not as a copy.
    groups->assign(needed, 0);
    return GetTokenInformation(token.get(), TokenGroups, groups->data(), needed, &needed) != FALSE &&
           needed <= groups->size();
}

std::atomic<TokenGroupsQuery> g_query{&QueryTokenGroups};

// A SID of the block: its fixed part and its sub-authorities inside it.
bool SidInside(const BYTE* block, DWORD size, PSID sid) {
    const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(block);
    const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(sid);
    if (at < begin || at - begin > size) return false;
    // The test above keeps this subtraction from wrapping.
    const std::size_t room = size - (at - begin);
    const std::size_t fixed = 8;  // revision, count, identifier authority
    if (room < fixed) return false;
    const BYTE* p = static_cast<const BYTE*>(sid);
    // The count byte p[1] may be read only once 8 bytes are known to be there; a SID with 2
    // sub-authorities needs 8 + 4 * 2 = 16.
    return room >= fixed + 4u * p[1] && IsValidSid(sid);
}

}  // namespace

int GroupsHoldAdministrators(const BYTE* groups, DWORD size) {
    const std::size_t header = offsetof(TOKEN_GROUPS, Groups);
    if (groups == nullptr || size < header) return 0;
    const TOKEN_GROUPS* list = reinterpret_cast<const TOKEN_GROUPS*>(groups);
    const DWORD count = list->GroupCount;
    // Checked by division, so a huge count cannot overflow and lead the loop past the block.
    if (count > (size - header) / sizeof(SID_AND_ATTRIBUTES)) return 0;

    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    BYTE adminsBuf[SECURITY_MAX_SID_SIZE] = {};
    PSID admins = adminsBuf;
    if (!InitializeSid(admins, &nt, 2)) return 0;
    *GetSidSubAuthority(admins, 0) = SECURITY_BUILTIN_DOMAIN_RID;
    *GetSidSubAuthority(admins, 1) = DOMAIN_ALIAS_RID_ADMINS;

    for (DWORD i = 0; i < count; ++i) {
        PSID sid = list->Groups[i].Sid;
        // One SID outside the block discredits the whole list, even if a later entry would match.
        if (!SidInside(groups, size, sid)) return 0;
        if (EqualSid(sid, admins)) return 1;
    }
    return 0;
}

int IsAdminUser() {
    std::vector<BYTE> groups;
    if (!g_query.load()(&groups) || groups.empty()) return 0;
    return GroupsHoldAdministrators(groups.data(), static_cast<DWORD>(groups.size()));
}

TokenGroupsQuery SetTokenGroupsQuery(TokenGroupsQuery query) {
    // The former query is returned so that the caller can put it back.
    return g_query.exchange(query ? query : &QueryTokenGroups);
}

}  // namespace pnx
