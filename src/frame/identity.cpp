/*
 * Finds the logged-on user by one of two routes, and supplies the version, suite, account and
 * printer-open queries around it. GetLogonUser asks the terminal-services library when WtsApi
 * reports a terminal server; otherwise it takes the owner of the first shell process whose account
 * resolves, and failing that the Winlogon default names. WtsApi needs its calls in order:
 * IsTerminalServer and Load set the flags that the later calls check, and Unload comes after the
 * last FreeMemory. The version query, the suite query and the library name sit in replaceable
 * globals that are read without a lock.
 */
#include "frame/identity.h"

#include <tlhelp32.h>

#include <cctype>
#include <cstring>
#include <vector>

#include "frame/reg_key.h"

namespace pnx {

namespace {

const char kWinlogonKey[] = "software\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon";
const char kProfileListKey[] = "software\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList";
const char kProductOptionsKey[] = "System\\CurrentControlSet\\Control\\ProductOptions";
const char kDefaultShell[] = "explorer.exe";
const char kDefaultWtsLibrary[] = "WTSAPI32.DLL";
const DWORD kNameBuf = 260;
const DWORD kMaxShellProcesses = 128;
const WORD kSuiteTerminal = 0x0010;
const DWORD kNoMappingForChar = 1113;  // ERROR_NO_UNICODE_TRANSLATION

BOOL SystemVersionQuery(OSVERSIONINFOA* info) { return GetVersionExA(info); }

// Returns 1 when the suite test holds, 0 when it doesn't and -1 when either entry point is
// missing. IsTerminalServer compares with 1, so -1 counts as no terminal server there.
// GetModuleHandleA adds no reference to the modules, so there is nothing to free.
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
    ULONGLONG mask = setMask(0, VER_SUITENAME, VER_AND);
    return verify(&info, VER_SUITENAME, mask) ? 1 : 0;
}

VersionQuery g_versionQuery = SystemVersionQuery;
SuiteQuery g_suiteQuery = SystemSuiteQuery;
std::string g_wtsLibrary = kDefaultWtsLibrary;

// Text of at most maxLen characters from data that need not be terminated.
std::string BoundedText(const char* data, size_t available, size_t maxLen) {
    // The smaller limit wins: with 300 bytes available and maxLen 259, at most 259 characters are
    // taken, and fewer if a NUL comes first. With a limit of 0 no byte is read.
    size_t limit = available < maxLen ? available : maxLen;
    size_t n = 0;
    while (n < limit && data[n] != '\0') ++n;
    return std::string(data, n);
}

// A security identifier read from outside (the registry): usable only when
// the buffer holds all of it.
bool IsWholeSid(const BYTE* data, DWORD size) {
    // The second byte holds the count of sub-authorities, so it may be read only after the size
    // test. Each takes 4 bytes after an 8-byte head: a count of 5 needs 8 + 20 = 28 bytes, and a
    // 24-byte buffer is refused before IsValidSid could read past its end.
    if (data == nullptr || size < 8) return false;
    DWORD needed = 8 + 4u * data[1];
    if (needed > size) return false;
    return IsValidSid(const_cast<BYTE*>(data)) && GetLengthSid(const_cast<BYTE*>(data)) <= size;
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
    // The extra element rounds up: 42 bytes give 42 / 4 + 1 = 11 elements, or 44 bytes. The
    // returned SID points into this storage, so resizing or destroying buf invalidates it.
    buf.assign(needed / sizeof(DWORD) + 1, 0);
    if (!GetTokenInformation(token, TokenUser, buf.data(), static_cast<DWORD>(buf.size() * sizeof(DWORD)), &needed))
        return nullptr;
    return reinterpret_cast<TOKEN_USER*>(buf.data())->User.Sid;
}

}  // namespace

// Passing null puts the system query back, so a caller that installs a substitute can undo it
// without keeping the old pointer.
void SetVersionQuery(VersionQuery query) { g_versionQuery = query ? query : SystemVersionQuery; }
void SetTerminalSuiteQuery(SuiteQuery query) { g_suiteQuery = query ? query : SystemSuiteQuery; }
void SetWtsLibraryName(const char* name) { g_wtsLibrary = name ? name : kDefaultWtsLibrary; }

BOOL QueryOsVersion(OSVERSIONINFOA* info) {
    if (info == nullptr) return FALSE;
    std::memset(info, 0, sizeof(*info));
    // GetVersionExA needs the structure size filled in beforehand, so this has to follow the
    // memset, which would wipe it.
    info->dwOSVersionInfoSize = sizeof(*info);
    return g_versionQuery(info);
}

bool IsNtPlatform() {
    OSVERSIONINFOA info;
    return QueryOsVersion(&info) && info.dwPlatformId >= VER_PLATFORM_WIN32_NT;
}

// --- WtsApi -------------------------------------------------------------

void WtsApi::Reset() {
    m_bLoaded = FALSE;
    m_bTerminalServer = FALSE;
}

// The result stays in m_bTerminalServer, which the query and free calls check, so this must run
// before them. Major version 4 and lower look for the suite in the registry; above that, a nonzero
// minor version such as 5.1 counts at once, while a zero one such as 5.0 asks the suite query. If
// the version can't be read or the platform isn't NT, the earlier value stays.
BOOL WtsApi::IsTerminalServer() {
    OSVERSIONINFOA info;
    if (!QueryOsVersion(&info) || info.dwPlatformId != VER_PLATFORM_WIN32_NT) return m_bTerminalServer;
    if (info.dwMajorVersion <= 4) {
        m_bTerminalServer = IsProductSuite("Terminal Server") ? TRUE : FALSE;
    } else if (info.dwMinorVersion > 0) {
        m_bTerminalServer = TRUE;
    } else {
        m_bTerminalServer = g_suiteQuery(kSuiteTerminal) == 1 ? TRUE : FALSE;
    }
    return m_bTerminalServer;
}

BOOL WtsApi::Load() {
    HMODULE module = LoadLibraryA(g_wtsLibrary.c_str());
    if (module) {
        m_module.reset(module);
        m_bLoaded = TRUE;
    }
    return m_bLoaded;
}

BOOL WtsApi::QuerySessionInformation(HANDLE server, DWORD sessionId, int infoClass, char** buffer, DWORD* bytes) {
    typedef BOOL(WINAPI * QueryFn)(HANDLE, DWORD, int, LPSTR*, DWORD*);
    if (!m_bLoaded || !m_bTerminalServer || !m_module) {
        SetLastError(kErrWtsNotLoaded);
        return FALSE;
    }
    QueryFn query = reinterpret_cast<QueryFn>(GetProcAddress(m_module.get(), "WTSQuerySessionInformationA"));
    if (!query) {
        SetLastError(kErrWtsNoEntryPoint);
        return FALSE;
    }
    return query(server, sessionId, infoClass, buffer, bytes);
}

// Releasing a buffer needs the library still loaded, so this must come before Unload. Afterwards
// it only sets an error, and the buffer stays allocated.
void WtsApi::FreeMemory(void* buffer) {
    typedef void(WINAPI * FreeFn)(PVOID);
    if (!m_bLoaded || !m_bTerminalServer || !m_module) {
        SetLastError(kErrWtsNotLoaded);
        return;
    }
    FreeFn freeMemory = reinterpret_cast<FreeFn>(GetProcAddress(m_module.get(), "WTSFreeMemory"));
    if (!freeMemory) {
        SetLastError(kErrWtsNoEntryPoint);
        return;
    }
    freeMemory(buffer);
}

void WtsApi::Unload() {
    m_module.reset();
    Reset();
}

BOOL QuerySessionString(WtsApi& wts, DWORD sessionId, int infoClass, std::string& out) {
    char* buffer = nullptr;
    DWORD bytes = 0;
    BOOL ok = wts.QuerySessionInformation(nullptr, sessionId, infoClass, &buffer, &bytes);
    // out changes only when the query gave data, which is why GetLogonUser clears its strings
    // first; the return value alone doesn't show that text arrived. The byte count bounds the
    // read, and a buffer is freed even if the query failed.
    if (ok && bytes > 0 && buffer) out = BoundedText(buffer, bytes, kNameBuf - 1);
    if (buffer) wts.FreeMemory(buffer);
    return ok;
}

// --- Registry-based identity ----------------------------------------------

int IsProductSuite(const char* name) {
    if (name == nullptr) return 0;
    RegKey key(HKEY_LOCAL_MACHINE, kProductOptionsKey);
    if (!key.IsOpen()) return 0;
    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueExA(key.Handle(), "ProductSuite", nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
        type != REG_MULTI_SZ || size == 0)
        return 0;
    std::vector<char> data(size + 2, '\0');
    DWORD got = size;
    if (RegQueryValueExA(key.Handle(), "ProductSuite", nullptr, &type, reinterpret_cast<BYTE*>(data.data()),
                         &got) != ERROR_SUCCESS ||
        type != REG_MULTI_SZ)
        return 0;
    if (got > size) got = size;
    const size_t nameLen = std::strlen(name);
    size_t pos = 0;
    // Entries lie end to end, each closed by a NUL, and an empty one ends the list. "Terminal
    // Server" has 15 characters, so the entry after it starts 16 bytes further on. The comparison
    // is exact, including case.
    while (pos < got) {
        std::string entry = BoundedText(data.data() + pos, got - pos, got - pos);
        if (entry.empty()) break;
        if (entry.size() == nameLen && entry == name) return 1;
        pos += entry.size() + 1;
    }
    return 0;
}

int GetProcessAccountName(DWORD processId, char* user, DWORD userSize, char* domain, DWORD domainSize) {
    if (!user || !domain || userSize == 0 || domainSize == 0) return 0;
    // Querying the token needs no more than this right; asking for all rights
    // is refused for other accounts' processes without need.
    unique_handle process(OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, processId));
    if (!process) return 0;
    unique_handle token;
    if (!OpenProcessToken(process.get(), TOKEN_READ, token.put())) return 0;
    std::vector<DWORD> buf;
    PSID sid = TokenUserSid(token.get(), buf);
    if (!sid) return 0;
    DWORD us = userSize;
    DWORD ds = domainSize;
    SID_NAME_USE use;
    if (!LookupAccountSidA(nullptr, sid, user, &us, domain, &ds, &use)) return 0;
    user[userSize - 1] = '\0';
    domain[domainSize - 1] = '\0';
    return 1;
}

// A return of 1 tells that the Winlogon key opened, not that a name was copied: a missing or
// overlong value leaves the buffer as the caller had it.
int GetShellName(char* buffer, DWORD size) {
    RegKey key(HKEY_LOCAL_MACHINE, kWinlogonKey);
    if (!key.IsOpen()) return 0;
    if (buffer == nullptr || size == 0) return 1;
    std::vector<char> data(size + 1, '\0');
    DWORD got = size;
    DWORD type = 0;
    if (RegQueryValueExA(key.Handle(), "Shell", nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &got) ==
        ERROR_SUCCESS) {
        std::string value = BoundedText(data.data(), got < size ? got : size, size);
        if (value.size() < size) std::memcpy(buffer, value.c_str(), value.size() + 1);
    }
    return 1;
}

// Tests a prefix, not equality: the loop ends with shellName, so "Explorer.EXE" and
// "explorer.exe2" both match "explorer.exe", while "explorer" does not. The casts matter because
// tolower is undefined for negative char values.
bool MatchesShellName(const char* exeFile, const char* shellName) {
    if (exeFile == nullptr || shellName == nullptr) return false;
    for (size_t i = 0; shellName[i] != '\0'; ++i) {
        if (exeFile[i] == '\0') return false;
        if (std::tolower(static_cast<unsigned char>(exeFile[i])) !=
            std::tolower(static_cast<unsigned char>(shellName[i])))
            return false;
    }
    return true;
}

DWORD FindShellProcesses(DWORD* processIds, DWORD sizeBytes) {
    if (processIds == nullptr || sizeBytes < sizeof(DWORD)) return 0;
    const DWORD capacity = sizeBytes / sizeof(DWORD);
    char shell[kNameBuf] = {0};
    if (!GetShellName(shell, kNameBuf)) std::memcpy(shell, kDefaultShell, sizeof(kDefaultShell));

    // CreateToolhelp32Snapshot reports failure as INVALID_HANDLE_VALUE, so the file-handle owner
    // is used; unique_handle would take that value for an open handle.
    unique_hfile snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) return 0;
    PROCESSENTRY32 entry;
    std::memset(&entry, 0, sizeof(entry));
    entry.dwSize = sizeof(entry);
    DWORD count = 0;
    for (BOOL more = Process32First(snapshot.get(), &entry); more && count < capacity;
         more = Process32Next(snapshot.get(), &entry)) {
        entry.szExeFile[sizeof(entry.szExeFile) - 1] = '\0';
        if (MatchesShellName(entry.szExeFile, shell)) processIds[count++] = entry.th32ProcessID;
    }
    return count;
}

int GetLogonUser(std::string& user, std::string& domain, const TraceScope* trace) {
    user.clear();
    domain.clear();
    WtsApi wts;
    wts.Reset();
    if (wts.IsTerminalServer()) {
        if (wts.Load()) {
            char* buffer = nullptr;
            DWORD bytes = 0;
            BOOL ok = wts.QuerySessionInformation(nullptr, kWtsCurrentSession, kWtsSessionId, &buffer, &bytes);
            if (buffer) {
                if (ok && bytes >= sizeof(DWORD)) {
                    DWORD sessionId = 0;
                    std::memcpy(&sessionId, buffer, sizeof(sessionId));
                    QuerySessionString(wts, sessionId, kWtsUserName, user);
                    QuerySessionString(wts, sessionId, kWtsDomainName, domain);
                }
                wts.FreeMemory(buffer);
            }
            wts.Unload();
        }
        // On a terminal server this answer is final, even when empty or when the library didn't
        // load: the shell and Winlogon routes below aren't tried.
        return user.empty() ? 0 : 1;
    }

    DWORD ids[kMaxShellProcesses] = {0};
    DWORD found = FindShellProcesses(ids, sizeof(ids));
    for (DWORD i = 0; i < found; ++i) {
        char u[kNameBuf] = {0};
        char d[kNameBuf] = {0};
        if (GetProcessAccountName(ids[i], u, kNameBuf, d, kNameBuf)) {
            user = u;
            domain = d;
            if (trace) {
                trace->Printf("GetProcessAccountName : success\n");
                trace->Printf("Logon user name : %s\n", u);
                trace->Printf("Logon domain name : %s\n", d);
            }
            break;
        }
    }
    // One missing name discards both: the pair is then read from Winlogon, so user and domain
    // never come from different sources.
    if (user.empty() || domain.empty()) {
        if (trace) trace->Printf("GetProcessAccountName : failed\n");
        RegKey key(HKEY_LOCAL_MACHINE, kWinlogonKey);
        if (!key.IsOpen()) {
            user.clear();
            domain.clear();
            return 0;
        }
        user = key.QueryString("DefaultUserName", "", kNameBuf).substr(0, kNameBuf - 1);
        domain = key.QueryString("DefaultDomainName", "", kNameBuf).substr(0, kNameBuf - 1);
        if (trace) {
            trace->Printf("Logon user name : %s\n", user.c_str());
            trace->Printf("Logon domain name : %s\n", domain.c_str());
        }
    }
    return user.empty() ? 0 : 1;
}

int IsProcessUser(const char* user, const char* domain, const TraceScope* trace) {
    if (user == nullptr || domain == nullptr) return 0;
    unique_handle token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_READ, token.put())) return 0;
    std::vector<DWORD> buf;
    PSID sid = TokenUserSid(token.get(), buf);
    std::string name, dom;
    if (!sid || !LookupSidNames(sid, name, dom)) return 0;
    if (name != user || dom != domain) return 0;
    if (trace) trace->Printf("same logon user\n");
    return 1;
}

int FindUserProfileKey(const char* user, const char* domain, std::string& profileKey) {
    if (user == nullptr || domain == nullptr) return 0;
    RegKey list(HKEY_LOCAL_MACHINE, kProfileListKey);
    if (!list.IsOpen()) return 0;
    // An empty name ends the enumeration. profileKey is written only on a match and receives the
    // subkey's name, not a full path. A profile without a Sid value, or with one that fails the
    // checks, is passed over.
    for (DWORD index = 0;; ++index) {
        std::string name = list.EnumSubKey(index);
        if (name.empty()) return 0;
        RegKey profile(list.Handle(), name.c_str());
        DWORD size = 0;
        std::unique_ptr<BYTE[]> sid = profile.QueryBinary("Sid", &size);
        if (!sid) continue;
        std::string u, d;
        bool ok = IsWholeSid(sid.get(), size) && LookupSidNames(sid.get(), u, d);
        if (ok && u == user && d == domain) {
            profileKey = name;
            return 1;
        }
    }
}

BOOL OpenPrinterAny(const char* printerName, HANDLE* handle, PRINTER_DEFAULTSA* defaults) {
    if (handle == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    HANDLE h = nullptr;
    BOOL ok = OpenPrinterA(const_cast<char*>(printerName), &h, defaults);
    if (ok && h) {
        *handle = h;
        return ok;
    }
    // Saved at once, because the version check and the conversion below can overwrite the last
    // error. It is restored at the end only if OpenPrinterW was not reached; otherwise the wide
    // call's own result and error stand.
    const DWORD ansiError = GetLastError();
    if (printerName && IsNtPlatform()) {
        // Cleared so that the test for kNoMappingForChar below sees only an error of this
        // conversion and not one left by OpenPrinterA.
        SetLastError(0);
        int chars = MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED | MB_ERR_INVALID_CHARS, printerName, -1, nullptr, 0);
        if (chars > 0 && GetLastError() != kNoMappingForChar) {
            std::vector<wchar_t> wide(static_cast<size_t>(chars), L'\0');
            if (MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED | MB_ERR_INVALID_CHARS, printerName, -1, wide.data(),
                                    chars) > 0) {
                PRINTER_DEFAULTSW wideDefaults = {nullptr, nullptr, defaults ? defaults->DesiredAccess : 0};
                HANDLE hw = nullptr;
                BOOL okWide = OpenPrinterW(wide.data(), &hw, defaults ? &wideDefaults : nullptr);
                *handle = okWide ? hw : nullptr;
                return okWide;
            }
        }
    }
    *handle = ok ? h : nullptr;
    SetLastError(ansiError);
    return ok;
}

}  // namespace pnx
