// The owners of processes: the shell's processes and their account, and the
// account of the current process.
#pragma once

#include <windows.h>

#include "frame/trace_log.h"

namespace pnx {

// Account name and domain of the owner of a process; 1 on success.
[[nodiscard]] int GetProcessAccountName(DWORD processId, char* user, DWORD userSize, char* domain, DWORD domainSize);

// 1 when the Winlogon key opens; its "Shell" value (if present and it fits)
// is then copied into buffer, otherwise the buffer is left as it was.
[[nodiscard]] int GetShellName(char* buffer, DWORD size);

// True when an executable file name begins with the shell name, ignoring
// case (an empty shell name matches every name).
bool MatchesShellName(const char* exeFile, const char* shellName);

// Stores the identifiers of the shell's processes (sizeBytes / 4 at most);
// the number stored.
DWORD FindShellProcesses(DWORD* processIds, DWORD sizeBytes);

// 1 when the current process runs as exactly this user and domain (case
// matters).
[[nodiscard]] int IsProcessUser(const char* user, const char* domain, const TraceScope* trace = nullptr);

}  // namespace pnx
