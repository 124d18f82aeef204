#include "frame/session.h"

#include <cstring>

#include "frame/account_text.h"
#include "frame/os_version.h"
#include "frame/process_owner.h"
#include "frame/reg_key.h"

namespace pnx {

namespace {
const char kDefaultWtsLibrary[] = "WTSAPI32.DLL";
const DWORD kMaxShellProcesses = 128;
std::string g_wtsLibrary = kDefaultWtsLibrary;
}  // namespace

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
