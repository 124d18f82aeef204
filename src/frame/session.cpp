#include "frame/session.h"

#include <cstring>
#include <mutex>
#include <vector>

#include "frame/account_text.h"
#include "frame/library_load.h"
#include "frame/os_version.h"
#include "frame/process_owner.h"
#include "frame/reg_key.h"

namespace pnx {

namespace {
const char kDefaultWtsLibrary[] = "WTSAPI32.DLL";
const DWORD kMaxShellProcesses = 128;
std::string g_wtsLibrary = kDefaultWtsLibrary;

// What the shell's owner was read from: the Winlogon key as it was (its
// number of values and time of last change, which cover "Shell" and the
// default logon names) and the shell process (identifier, start time and
// session, so that a new process under an old identifier is not taken for
// it).
struct ShellOwner {
    DWORD values = 0;
    FILETIME winlogonWritten{0, 0};
    DWORD processId = 0;
    FILETIME started{0, 0};
    DWORD sessionId = 0;
    std::string user, domain;
};

bool SameTime(const FILETIME& a, const FILETIME& b) {
    return a.dwLowDateTime == b.dwLowDateTime && a.dwHighDateTime == b.dwHighDateTime;
}

bool QueryWinlogonStamp(ShellOwner* stamp) {
    RegKey key(HKEY_LOCAL_MACHINE, kWinlogonKey);
    if (!key.IsOpen()) return false;
    return RegQueryInfoKeyA(key.Handle(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &stamp->values,
                            nullptr, nullptr, nullptr, &stamp->winlogonWritten) == ERROR_SUCCESS;
}

// Start time and session of a running process; false when it has ended or
// cannot be asked.
bool QueryRunningProcess(DWORD processId, FILETIME* started, DWORD* sessionId) {
    unique_handle process(OpenProcess(PROCESS_QUERY_INFORMATION | SYNCHRONIZE, FALSE, processId));
    if (!process) return false;
    if (WaitForSingleObject(process.get(), 0) != WAIT_TIMEOUT) return false;
    FILETIME exited, kernel, user;
    if (!GetProcessTimes(process.get(), started, &exited, &kernel, &user)) return false;
    return ProcessIdToSessionId(processId, sessionId) != FALSE;
}

// The shell's owner found last. Guarded by g_shellOwnerLock, which the
// host's thread and the status windows' poll threads share; the lock is held
// only while the copy is read or replaced.
std::mutex g_shellOwnerLock;
bool g_haveShellOwner = false;
ShellOwner g_shellOwner;

// The owner found last, while the Winlogon key and the shell process are
// as they were then.
bool ReuseShellOwner(const ShellOwner& winlogon, ShellOwner* out) {
    {
        std::lock_guard<std::mutex> lock(g_shellOwnerLock);
        if (!g_haveShellOwner) return false;
        *out = g_shellOwner;
    }
    if (out->values != winlogon.values || !SameTime(out->winlogonWritten, winlogon.winlogonWritten)) return false;
    FILETIME started;
    DWORD sessionId = 0;
    return QueryRunningProcess(out->processId, &started, &sessionId) && SameTime(started, out->started) &&
           sessionId == out->sessionId;
}

void RememberShellOwner(const ShellOwner& owner) {
    std::lock_guard<std::mutex> lock(g_shellOwnerLock);
    g_shellOwner = owner;
    g_haveShellOwner = true;
}

}  // namespace

void ForgetLogonUser() {
    std::lock_guard<std::mutex> lock(g_shellOwnerLock);
    g_haveShellOwner = false;
}

void SetWtsLibraryName(const char* name) { g_wtsLibrary = name ? name : kDefaultWtsLibrary; }

void WtsApi::Reset() {
    m_bLoaded = FALSE;
    m_bTerminalServer = FALSE;
}

BOOL WtsApi::IsTerminalServer() {
    OSVERSIONINFOA info;
    if (!QueryOsVersion(&info) || info.dwPlatformId != VER_PLATFORM_WIN32_NT) return m_bTerminalServer;
    if (info.dwMajorVersion <= 4) {
        m_bTerminalServer = IsProductSuite("Terminal Server") ? TRUE : FALSE;
    } else if (info.dwMinorVersion > 0) {
        m_bTerminalServer = TRUE;
    } else {
        m_bTerminalServer = QueryTerminalSuite() == 1 ? TRUE : FALSE;
    }
    return m_bTerminalServer;
}

namespace {
// Names of the terminal-services libraries that this process keeps loaded.
// Mapping the library afresh for every identity question and unmapping it
// after cost about a millisecond each time; with one reference kept for the
// life of the process, each Load below only counts a reference up. The
// kept reference is never given back: freeing it at unload would happen
// inside the loader lock. g_keptWtsLock guards the list; the load runs
// without it. The library comes from the system directory only.
std::mutex g_keptWtsLock;
std::vector<std::string> g_keptWtsLibraries;

void KeepWtsLibrary(const std::string& name) {
    {
        std::lock_guard<std::mutex> lock(g_keptWtsLock);
        for (const std::string& kept : g_keptWtsLibraries)
            if (kept == name) return;
    }
    HMODULE module = LoadSystemLibrary(name.c_str());
    if (!module) return;
    std::lock_guard<std::mutex> lock(g_keptWtsLock);
    for (const std::string& kept : g_keptWtsLibraries)
        if (kept == name) {
            FreeLibrary(module);  // another thread kept it first
            return;
        }
    g_keptWtsLibraries.push_back(name);
}
}  // namespace

BOOL WtsApi::Load() {
    HMODULE module = LoadSystemLibrary(g_wtsLibrary.c_str());
    if (module) {
        m_module.reset(module);
        m_bLoaded = TRUE;
        try {
            KeepWtsLibrary(g_wtsLibrary);
        } catch (...) {
            // Out of memory: the library is loaded for this operation only.
        }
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
    if (ok && bytes > 0 && buffer) out = BoundedText(buffer, bytes, kNameBuf - 1);
    if (buffer) wts.FreeMemory(buffer);
    return ok;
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
                    // A name that cannot be read stays empty.
                    (void)QuerySessionString(wts, sessionId, kWtsUserName, user);
                    (void)QuerySessionString(wts, sessionId, kWtsDomainName, domain);
                }
                wts.FreeMemory(buffer);
            }
            wts.Unload();
        }
        return user.empty() ? 0 : 1;
    }

    // The owner of the shell process found last, while that process runs
    // and the Winlogon key has not changed: no process snapshot and no
    // account lookup.
    ShellOwner stamp;
    const bool stamped = QueryWinlogonStamp(&stamp);
    ShellOwner last;
    if (stamped && ReuseShellOwner(stamp, &last)) {
        user = last.user;
        domain = last.domain;
        if (trace)
            trace->Printf("Logon user reused : %s, %s (shell process %lu)\n", user.c_str(), domain.c_str(),
                          static_cast<unsigned long>(last.processId));
        return 1;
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
            // Remembered only when the Winlogon key was read before the
            // snapshot: a change after it moves the stamp on.
            if (stamped && !user.empty() && !domain.empty() &&
                QueryRunningProcess(ids[i], &stamp.started, &stamp.sessionId)) {
                stamp.processId = ids[i];
                stamp.user = user;
                stamp.domain = domain;
                try {
                    RememberShellOwner(stamp);
                } catch (...) {
                    // Out of memory: the next call looks again.
                }
            }
            break;
        }
    }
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

}  // namespace pnx
