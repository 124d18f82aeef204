// The tray notifier of a printer: its per-user Run entry, written when the
// tray icon is on and removed when it is off, and its start now. The printer
// travels in a launch parameter file in the temporary directory, or on the
// command line when no file can be made; the notifier's path is always
// quoted and a line that does not fit is never cut.
#pragma once

#include <windows.h>

namespace pnx {

// Run entry of the printer (HKCU ...\CurrentVersion\Run, value named by the
// printer): "<notifier>" /A "<file>" (or the /P /O /M form). 1 done, also
// when the Run key cannot be opened; 0 when the line does not fit, with
// nothing changed and no file left. Off: the value and the file it names
// (only one of ours in the temporary directory) are removed.
[[nodiscard]] int RegisterNotifierRun(DWORD trayIconEnable, const char* printerName, const char* driverName,
                                      const char* portName, const char* modelID);

// Starts the notifier: "<notifier>" /F "<file name>", the file holding /R
// when the tray icon is off; without a file the /P /O /M form, " /R"
// appended when off. 1 started; 0 not, and its file is deleted again.
[[nodiscard]] int LaunchNotifier(DWORD trayIconEnable, const char* printerName, const char* driverName,
                                 const char* portName, const char* modelID);

}  // namespace pnx
