// Small helpers of the identity functions: bounded text from outside data and
// account names of security identifiers.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace pnx {

// Names and paths of the identity functions fit this buffer size.
const DWORD kNameBuf = 260;
const char kWinlogonKey[] = "software\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon";

// Text of at most maxLen characters from data that need not be terminated.
std::string BoundedText(const char* data, size_t available, size_t maxLen);

// Account name and domain of a security identifier, each within kNameBuf.
bool LookupSidNames(PSID sid, std::string& user, std::string& domain);

// The token user of a token, in buf (which must outlive the result).
PSID TokenUserSid(HANDLE token, std::vector<DWORD>& buf);

}  // namespace pnx
