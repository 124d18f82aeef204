// The table of open windows shared by all processes of the session: at most
// one status window and one preferences dialog per printer. Windows register
// under the printer name (or the port name in port mode) in one of two named,
// page-file-backed mappings; a second request for the same printer finds the
// live window and hands over to it.
//
// Every operation runs under the session-wide mutex kMonitorTableMutexName,
// so two processes never take the same free record or move the end marker
// twice. Key names longer than 520 characters (which the large table cannot
// hold with a terminator), empty key names and names whose first byte is
// 0xFF (the end marker) are never stored: registering one gives 2, finding
// one gives null, unregistering one does nothing.
#pragma once

#include <windows.h>

#include <string>

namespace pnx {

// Window kinds: 0 the preferences dialog, 1 (and 2) the status window, 3 spare.
enum MonitorWindowKind { kMonitorKindPreferences = 0, kMonitorKindStatus = 1, kMonitorKindStatus2 = 2, kMonitorKind3 = 3 };

extern const char kMonitorTableMutexName[];

// Results of RegisterMonitorWindow.
constexpr int kMonitorRegistered = 0;
constexpr int kMonitorAlreadyOpen = 1;
constexpr int kMonitorTableUnusable = 2;

// The mapping name of the table for the key (the port name when portMode is
// 1, else the printer name) in out; returns its length, or 0 (out empty)
// when a string is missing.
int GetMapFileName(std::string& out, const char* printerName, const char* portName, int portMode);

// Creates the mapping for the key's table, or opens it when it exists; a new
// table gets its end marker. Null when the mapping or its first view cannot
// be made. The caller closes the handle.
HANDLE OpenMonitorTable(const char* keyName, const char* mappingName);

// Registers hWnd as the window of that kind for the printer. Port mode: the
// printer name is empty and the port name is not; the key is then the port
// name. 0 registered; 1 a live window of the kind is registered already
// (*otherWindow) or the kind is not 0 to 3 (*otherWindow null); 2 the table
// cannot be used. *tableHandle receives the table's handle whenever it was
// opened, also with results 1 and 2; the caller keeps it while the window is
// registered and closes it after UnregisterMonitorWindow.
[[nodiscard]] int RegisterMonitorWindow(const char* printerName, const char* portName, int kind, HWND hWnd, HWND* otherWindow,
                          HANDLE* tableHandle);

// Clears the kind's window of the printer (the port name's entry when
// portMode is non-zero); the entry is freed when no window remains in it.
void UnregisterMonitorWindow(HANDLE tableHandle, const char* printerName, const char* portName, int kind,
                             int portMode);

// The live window of that kind registered for the printer (the port name
// when the printer name is empty), or null. Opens only an existing table.
HWND FindMonitorWindow(const char* printerName, const char* portName, int kind);

}  // namespace pnx
