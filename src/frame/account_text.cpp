#include "frame/account_text.h"

namespace pnx {

// Text of at most maxLen characters from data that need not be terminated.
std::string BoundedText(const char* data, size_t available, size_t maxLen) {
    size_t limit = available < maxLen ? available : maxLen;
    size_t n = 0;
    while (n < limit && data[n] != '\0') ++n;
    return std::string(data, n);
}

// Account name and domain of a security identifier, each within kNameBuf.
bool LookupSidNames(PSID sid, std::string& user, std::string& domain) {
    char u[kNameBuf] = {0};
    char d[kNameBuf] = {0};
    DWORD us = kNameBuf;
    DWORD ds = kNameBuf;
    SID_NAME_USE use;
    if (!LookupAccountSidA(nullptr, sid, u, &us, d, &ds, &use)) return false;
    u[kNameBuf - 1] = '\0';
    d[kNameBuf - 1] = '\0';
    user = u;
    domain = d;
    return true;
}

// The token user of a token, in buf (which must outlive the result).
PSID TokenUserSid(HANDLE token, std::vector<DWORD>& buf) {
    DWORD needed = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &needed);
    if (needed == 0) return nullptr;
    buf.assign(needed / sizeof(DWORD) + 1, 0);
    if (!GetTokenInformation(token, TokenUser, buf.data(), static_cast<DWORD>(buf.size() * sizeof(DWORD)), &needed))
        return nullptr;
    return reinterpret_cast<TOKEN_USER*>(buf.data())->User.Sid;
}

}  // namespace pnx
