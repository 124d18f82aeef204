// Who sits at the screen: the terminal-services session's user, or the owner
// of the shell's process, or the machine's default logon user.
#pragma once

#include <windows.h>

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

// File name of the terminal-services library, loaded from the system
// directory (tests may point it at a missing file; null restores
// WTSAPI32.DLL).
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
[[nodiscard]] BOOL QuerySessionString(WtsApi& wts, DWORD sessionId, int infoClass, std::string& out);

// The interactive user (each at most 259 characters). 1 when a user was
// found, 0 when none was (the names are then empty or unusable). Lines go to
// the caller's trace scope when one is given.
// Without terminal services the owner of the shell process is remembered:
// while that process runs (same identifier, start time and session) and the
// Winlogon key is unchanged, the next call answers with it.
[[nodiscard]] int GetLogonUser(std::string& user, std::string& domain, const TraceScope* trace = nullptr);

// Forgets the remembered shell owner (tests, benchmarks).
void ForgetLogonUser();

}  // namespace pnx
