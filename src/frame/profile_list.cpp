/*
 * Walks the subkeys of the machine's profile list and gives the name of the first whose stored
 * identifier resolves to the given user and domain.
 */
#include "frame/profile_list.h"

#include <windows.h>

#include <memory>

#include "frame/account_text.h"
#include "frame/reg_key.h"

namespace pnx {

namespace {

const char kProfileListKey[] = "software\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList";

// A security identifier read from outside (the registry): usable only when
// the buffer holds all of it.
bool IsWholeSid(const BYTE* data, DWORD size) {
    if (data == nullptr || size < 8) return false;
    // A SID has 8 fixed bytes and 4 for each sub-authority, whose count is byte 1: a count of 5
    // needs 28 bytes. Checked first, so that the API calls below do not read past the buffer.
    DWORD needed = 8 + 4u * data[1];
    if (needed > size) return false;
    return IsValidSid(const_cast<BYTE*>(data)) && GetLengthSid(const_cast<BYTE*>(data)) <= size;
}

}  // namespace

int FindUserProfileKey(const char* user, const char* domain, std::string& profileKey) {
    if (user == nullptr || domain == nullptr) return 0;
    RegKey list(HKEY_LOCAL_MACHINE, kProfileListKey);
    if (!list.IsOpen()) return 0;
    for (DWORD index = 0;; ++index) {
        std::string name = list.EnumSubKey(index);
        if (name.empty()) return 0;
        RegKey profile(list.Handle(), name.c_str());
        DWORD size = 0;
        std::unique_ptr<BYTE[]> sid = profile.QueryBinary("Sid", &size);
        // A subkey without this value is passed over; only an empty name ends the search without a
        // match.
        if (!sid) continue;
        std::string u, d;
        bool ok = IsWholeSid(sid.get(), size) && LookupSidNames(sid.get(), u, d);
        if (ok && u == user && d == domain) {
            profileKey = name;
            return 1;
        }
    }
}

}  // namespace pnx
