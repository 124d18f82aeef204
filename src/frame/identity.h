// Who sits at the screen: terminal-services session, shell process owner,
// the account of the current process and the user's entry in the machine's
// profile list. Also the printer-open call used to test whether a printer
// exists. Every failure gives 0, an empty string or "not found".
#pragma once

#include <windows.h>
#include <winspool.h>

#include <string>

#include "frame/handles.h"
#include "frame/trace_log.h"

namespace pnx {

// Last-error codes set by WtsApi.
const DWORD kErrWtsNotLoaded = 0x2001000A;    // library not loaded or no terminal services
const DWORD kErrWtsNoEntryPoint = 0x2001000B;  // entry point not found

// Terminal-services information classes used here.
const int kWtsSessionId = 4;
const int kWtsUserName = 5;
const int kWtsDomainName = 7;
const DWORD kWtsCurrentSession = 0xFFFFFFFF;

// The operating-system version as the identity functions see it. Tests may
// replace the query (null restores GetVersionExA).
using VersionQuery = BOOL (*)(OSVERSIONINFOA* info);
void SetVersionQuery(VersionQuery query);
BOOL QueryOsVersion(OSVERSIONINFOA* info);
// True on the NT platform family.
bool IsNtPlatform();

// VerifyVersionInfoA for the terminal-server suite with VerSetConditionMask,
// both looked up at run time: 1 or 0, -1 when an entry point is missing.
// Tests may replace it (null restores the system query).
using SuiteQuery = int (*)(WORD suiteMask);
void SetTerminalSuiteQuery(SuiteQuery query);

// File name the terminal-services library is loaded by (tests may point it
// at a missing file; null restores WTSAPI32.DLL).
void SetWtsLibraryName(const char* name);

// Owns the terminal-services library for the length of one operation.
class WtsApi {
public:
    WtsApi() = default;
    ~WtsApi() { Unload(); }
    WtsApi(const WtsApi&) = delete;
    WtsApi& operator=(const WtsApi&) = delete;

    void Reset();
    // Computes and stores whether terminal services are present.
    BOOL IsTerminalServer();
    // Loads the library; the loaded flag.
    BOOL Load();
    // The entry point's result; 0 (with the last error set) unless loaded on
    // a terminal server.
    BOOL QuerySessionInformation(HANDLE server, DWORD sessionId, int infoClass, char** buffer, DWORD* bytes);
    void FreeMemory(void* buffer);
    void Unload();

    bool loaded() const { return m_bLoaded != FALSE; }
    bool terminalServer() const { return m_bTerminalServer != FALSE; }

private:
    unique_hmodule m_module;
    BOOL m_bLoaded = FALSE;
    BOOL m_bTerminalServer = FALSE;
};

// Asks the current server about a session; out receives the text (at most
// 259 characters) when the query returned data. The query's result.
BOOL QuerySessionString(WtsApi& wts, DWORD sessionId, int infoClass, std::string& out);

// 1 when HKLM ProductOptions "ProductSuite" is a multi-string holding name.
int IsProductSuite(const char* name);

// Account name and domain of the owner of a process; 1 on success.
int GetProcessAccountName(DWORD processId, char* user, DWORD userSize, char* domain, DWORD domainSize);

// 1 when the Winlogon key opens; its "Shell" value (if present and it fits)
// is then copied into buffer, otherwise the buffer is left as it was.
int GetShellName(char* buffer, DWORD size);

// True when an executable file name begins with the shell name, ignoring
// case (an empty shell name matches every name).
bool MatchesShellName(const char* exeFile, const char* shellName);

// Stores the identifiers of the shell's processes (sizeBytes / 4 at most);
// the number stored.
DWORD FindShellProcesses(DWORD* processIds, DWORD sizeBytes);

// The interactive user (each at most 259 characters). 1 when a user was
// found, 0 when none was (the names are then empty or unusable). Lines go to
// the caller's trace scope when one is given.
int GetLogonUser(std::string& user, std::string& domain, const TraceScope* trace = nullptr);

// 1 when the current process runs as exactly this user and domain (case
// matters).
int IsProcessUser(const char* user, const char* domain, const TraceScope* trace = nullptr);

// Name of the ProfileList subkey whose "Sid" belongs to the user; 1 if found.
int FindUserProfileKey(const char* user, const char* domain, std::string& profileKey);

// Opens a printer by ANSI name, then (NT) by its wide name. The open result;
// the caller closes the handle. When the wide call is not tried, the last
// error is the one of the ANSI call.
BOOL OpenPrinterAny(const char* printerName, HANDLE* handle, PRINTER_DEFAULTSA* defaults);

}  // namespace pnx
