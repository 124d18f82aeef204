// The SIDM agent: a program that the driver's installation puts somewhere on
// the machine (the source, named by HKLM ...\SIDMCommon "KS_AGENT2") and of
// which the library keeps an installed copy in a machine folder: brought up
// to date, started, and stopped by starting the copy again with "/R".
//
// The copy is an executable that is run, so the folder is made with explicit
// permissions (administrators and the system full control, users read and
// run), and only a copy made in this call or one byte-equal to the source is
// ever started.
#pragma once

#include <string>
#include <vector>

#include "companion/agent_compare.h"

namespace pnx {

// The running agent's top-level window.
constexpr char kAgentWindowTitle[] = "KIRVA PNX3 Agent Module2";
// The source when "KS_AGENT2" is missing or empty.
constexpr char kDefaultAgentName[] = "K_SDA102.EXE";

bool AgentWindowExists();

// Brings the agent up to date and starts it (enable 1) or stops it (0).
// Always 1; the work is traced.
int SetSIDMAgent(int enable);

// 1 the agent was started (or its current copy already runs), 0 it was
// stopped, -1 nothing done (not NT, no source or no usable copy).
int UpdateSIDMAgent(const char* source, int enable);

// The installed copy's path for the source into *target; *result the
// comparison of source and copy, 3 when none was made (disabling), -1 when
// nothing was done. False (target empty) when there is nothing to act on.
[[nodiscard]] bool ChkDate(const char* source, bool disable, int* result, std::string* target);

// PNX3_COMP_* of file 1 against file 2 (versions first, then times); the
// steps go to the second log.
int CompareTimeStamp(const char* file1, const char* file2);

// The agent folder on Vista and later: common application data + "\KIRVA" +
// "\PNX3 SIDMAgent", made (with the agent's permissions) when create is set.
[[nodiscard]] bool GetAgentFolder(bool create, std::string* folder);

// directory + name with exactly one backslash between them; false when
// either is empty.
[[nodiscard]] bool JoinPath(const char* directory, const char* name, std::string* out);

// Stops the agent whose installed copy is path: "<path>" /R when its window
// exists, a wait (messages pumped, wait cursor shown, the active window
// disabled) until its process ends, at most 10 s, then the copy is deleted.
// removeFolder: the agent folder is removed too when it is then empty (not
// during an update). 1 stopped and deleted, or nothing there; 0 otherwise.
int StopSidmAgent(const char* path, bool removeFolder);

// The security descriptor (self-relative) that the agent folder is made with;
// empty when it cannot be built.
std::vector<unsigned char> AgentFolderSecurityDescriptor();

// The two files hold the same bytes.
[[nodiscard]] bool SameFileContents(const char* file1, const char* file2);

}  // namespace pnx
