// The SIDM agent: a program that the driver's installation puts somewhere on
// the machine (the source, named by HKLM ...\SIDMCommon "KS_AGENT2") and of
// which the library keeps an installed copy in a machine folder: brought up
// to date, started, and stopped by starting the copy again with "/R".
//
// The copy is an executable that an administrator runs, so both levels of
// its folder must be trusted (owned by administrators or the system, nobody
// else may write or re-permit them; see agent_folder.h), and no file there
// is ever started unless it holds the source's bytes while it is held open
// against writing. The running agent is the process whose program is the
// copy and which owns a window with the agent's title: the title alone can
// be faked by anyone.
#pragma once

#include <string>
#include <vector>

#include "companion/agent_compare.h"
#include "companion/agent_folder.h"

namespace pnx {

// The running agent's top-level window.
constexpr char kAgentWindowTitle[] = "KIRVA PNX3 Agent Module2";
// The source when "KS_AGENT2" is missing or empty.
constexpr char kDefaultAgentName[] = "K_SDA102.EXE";

// Nothing was done because a folder of the agent is not trusted and could not
// be made so (the process is not elevated, or a junction stands there).
constexpr int kAgentRefused = -2;

// An agent of the installed copy runs (its process owns a window with the
// agent's title and runs the copy).
bool AgentWindowExists();

// Brings the agent up to date and starts it (enable 1) or stops it (0).
// 1, or kAgentRefused when its folder is not trusted; the work is traced.
int SetSIDMAgent(int enable);

// 1 the agent was started (or its current copy already runs), 0 it was
// stopped, -1 nothing done (not NT, no source or no usable copy),
// kAgentRefused its folder is not trusted.
int UpdateSIDMAgent(const char* source, int enable);

// The installed copy's path for the source into *target; *result the
// comparison of source and copy, 3 when none was made (disabling), -1 when
// nothing was done. False (target empty) when there is nothing to act on;
// *refused then tells whether an untrusted folder was the reason.
[[nodiscard]] bool ChkDate(const char* source, bool disable, int* result, std::string* target,
                           bool* refused = nullptr);

// PNX3_COMP_* of file 1 against file 2 (versions first, then times); the
// steps go to the second log.
int CompareTimeStamp(const char* file1, const char* file2);

// The agent folder on Vista and later: common application data + "\KIRVA" +
// "\PNX3 SIDMAgent", each level made (with the agent's permissions) when
// create is set, checked, and made trusted when it is not and the process is
// elevated. Only a trusted folder is handed out.
FolderState PrepareAgentFolder(bool create, std::string* folder);
[[nodiscard]] bool GetAgentFolder(bool create, std::string* folder);

// directory + name with exactly one backslash between them; false when
// either is empty.
[[nodiscard]] bool JoinPath(const char* directory, const char* name, std::string* out);

// Stops the agent whose installed copy is path: when an agent of that copy
// runs, "<path>" /R (or "<source>" /R when the copy is an older one being
// replaced), started only as a verified copy of source, and a wait (messages
// pumped, wait cursor shown, the active window disabled) until its process
// ends, at most 10 s; then the copy is deleted. The folder stays: removing it
// would hand its name to whoever makes it first. 1 stopped and deleted, or
// nothing there; 0 otherwise.
int StopSidmAgent(const char* source, const char* path);

// The two files hold the same bytes.
[[nodiscard]] bool SameFileContents(const char* file1, const char* file2);

}  // namespace pnx
