// The communication library's setup tool, "qxapiset.exe", is the only one
// that writes its service's permission to watch the printer. This library
// reads the permission, and asks the tool to switch it on or off. The tool
// answers by posting kSetupResultMessage to the window named on its command
// line, with bit 0 of lParam set on success.
#pragma once

#include <windows.h>

#include "companion/process_start.h"
#include "frame/handles.h"

namespace pnx {

constexpr UINT kSetupResultMessage = WM_USER + 10;

// The permission as the communication library keeps it: generation 1 has it
// as the existence of its "SAgent" key, generation 2 and later as the
// REG_DWORD "AllowMonitoring" of "SAgent2". 1 allowed, 0 not (or unreadable).
int GetAllowMonitoring(int generation);

// Windows 9x only: the IPX/SPX-compatible protocol is installed and the newer
// communication component is not, so the service cannot watch the printer.
// Always 0 for generation 2 and later.
int IsNwlinkWithoutQxapi(int generation);

// What a start of the setup tool did.
struct SetupToolStart {
    StartOutcome outcome = StartOutcome::kStartFailed;  // also: no tool installed
    unique_handle process;  // the tool's process when the system gave it
};

// Starts the setup tool to allow (enable 1) or forbid (0) monitoring; it
// answers to window (null: no answer is asked for). From Vista on through
// the shell with elevation, before that as a plain process. 1 the tool was
// started, 0 not (no installation directory, the line does not fit, the
// start failed or the user refused the elevation). start, when given,
// receives the outcome and the process handle.
[[nodiscard]] int SetSAgent(HWND window, int enable, SetupToolStart* start = nullptr);

}  // namespace pnx
