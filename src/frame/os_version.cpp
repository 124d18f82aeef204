/*
 * Answers which Windows version and product suite the machine has. Version questions go through
 * QueryOsVersion, which prepares the structure and calls the function held in g_versionQuery;
 * QueryTerminalSuite asks through g_suiteQuery in the same way. Both pointers start at the system
 * queries and are plain variables without a lock, so a replacement has to be set before other
 * threads ask. IsProductSuite uses neither pointer and reads the registry directly.
 */
#include "frame/os_version.h"

#include <cstring>
#include <string>
#include <vector>

#include "frame/account_text.h"
#include "frame/reg_key.h"

namespace pnx {

namespace {

const char kProductOptionsKey[] = "System\\CurrentControlSet\\Control\\ProductOptions";

BOOL SystemVersionQuery(OSVERSIONINFOA* info) { return GetVersionExA(info); }

int SystemSuiteQuery(WORD suiteMask) {
    typedef ULONGLONG(WINAPI * SetConditionMaskFn)(ULONGLONG, DWORD, BYTE);
    typedef BOOL(WINAPI * VerifyFn)(OSVERSIONINFOEXA*, DWORD, DWORDLONG);
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    HMODULE kernel = GetModuleHandleA("KERNEL32.DLL");
    SetConditionMaskFn setMask =
        ntdll ? reinterpret_cast<SetConditionMaskFn>(GetProcAddress(ntdll, "VerSetConditionMask")) : nullptr;
    VerifyFn verify = kernel ? reinterpret_cast<VerifyFn>(GetProcAddress(kernel, "VerifyVersionInfoA")) : nullptr;
    if (!setMask || !verify) return -1;
    OSVERSIONINFOEXA info;
    std::memset(&info, 0, sizeof(info));
    info.dwOSVersionInfoSize = sizeof(info);
    info.wSuiteMask = suiteMask;
    // VER_AND asks that every bit of wSuiteMask be present; with the one bit 0x0010 from
    // QueryTerminalSuite it tests just that bit.
    ULONGLONG mask = setMask(0, VER_SUITENAME, VER_AND);
    return verify(&info, VER_SUITENAME, mask) ? 1 : 0;
}

VersionQuery g_versionQuery = SystemVersionQuery;
SuiteQuery g_suiteQuery = SystemSuiteQuery;

}  // namespace

void SetVersionQuery(VersionQuery query) { g_versionQuery = query ? query : SystemVersionQuery; }
void SetTerminalSuiteQuery(SuiteQuery query) { g_suiteQuery = query ? query : SystemSuiteQuery; }

int QueryTerminalSuite() {
    const WORD kSuiteTerminal = 0x0010;
    return g_suiteQuery(kSuiteTerminal);
}

BOOL QueryOsVersion(OSVERSIONINFOA* info) {
    if (info == nullptr) return FALSE;
    std::memset(info, 0, sizeof(*info));
    // The size is set after the clearing, because GetVersionExA fails on a structure whose size it
    // does not know.
    info->dwOSVersionInfoSize = sizeof(*info);
    return g_versionQuery(info);
}

bool IsNtPlatform() {
    OSVERSIONINFOA info;
    return QueryOsVersion(&info) && info.dwPlatformId >= VER_PLATFORM_WIN32_NT;
}

bool IsVistaOrLater() {
    OSVERSIONINFOA info;
    return QueryOsVersion(&info) && info.dwPlatformId == VER_PLATFORM_WIN32_NT && info.dwMajorVersion >= 6;
}

int IsProductSuite(const char* name) {
    if (name == nullptr) return 0;
    RegKey key(HKEY_LOCAL_MACHINE, kProductOptionsKey);
    if (!key.IsOpen()) return 0;
    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueExA(key.Handle(), "ProductSuite", nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
        type != REG_MULTI_SZ || size == 0)
        return 0;
    // The two extra bytes stay zero, so the list is terminated even when the stored data lacks its
    // closing NULs.
    std::vector<char> data(size + 2, '\0');
    DWORD got = size;
    if (RegQueryValueExA(key.Handle(), "ProductSuite", nullptr, &type, reinterpret_cast<BYTE*>(data.data()),
                         &got) != ERROR_SUCCESS ||
        type != REG_MULTI_SZ)
        return 0;
    if (got > size) got = size;
    const size_t nameLen = std::strlen(name);
    size_t pos = 0;
    // Each step skips an entry and its NUL: for "ab\0cd\0\0" pos goes 0, 3, 6, where the empty
    // entry ends the walk. An empty name therefore gives 0.
    while (pos < got) {
        std::string entry = BoundedText(data.data() + pos, got - pos, got - pos);
        if (entry.empty()) break;
        if (entry.size() == nameLen && entry == name) return 1;
        pos += entry.size() + 1;
    }
    return 0;
}

}  // namespace pnx
