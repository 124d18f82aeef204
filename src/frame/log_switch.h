// The machine-wide "log" switch of the trace: HKEY_LOCAL_MACHINE
// "Software\Kirva\PNX3" "log", a DWORD; absent or unreadable means off.
#pragma once

#include <windows.h>

namespace pnx {

// Reads the switch. The kernel's own registry functions are used where the
// kernel exports them (Windows 7 and later, and Wine): the registry's library
// forwards to the same functions there, so a redirected HKEY_LOCAL_MACHINE
// and the 32-bit view of the registry are the same, and no library is
// loaded. Where the kernel has none (NT 5.0 and 5.1) they come from the
// registry's library, which is loaded then. Never called while the library
// is loaded or unloaded.
DWORD ReadLogSwitch();

// Tests: read as NT 5 does, from the registry's library (true), or as
// the system offers (false).
void SetLogSwitchFromRegistryLibrary(bool registryLibrary);

}  // namespace pnx
