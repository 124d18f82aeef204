// Every companion program (the tray notifier, the agent, the communication
// setup tool) is started through this one helper. It always quotes the
// program path (a blank in an unquoted path runs the first word that exists
// as a program), builds the command line with bounded formatting and refuses
// a line that does not fit: a cut line can mean the opposite of what was
// asked (" /Agt=Off" cut to " /Agt=O"). Tests replace the starter to record
// what would run, or to play a refused elevation.
#pragma once

#include <windows.h>

#include <string>

#include "frame/handles.h"

namespace pnx {

// Command-line limits: the notifier's Run value holds at most 519
// characters; every other line is a 259-character buffer on the receiver's
// side.
constexpr size_t kRunCommandLineMax = 519;
constexpr size_t kCommandLineMax = 259;

// "\"program\"" followed by " " and arguments when there are any. False (and
// *line empty) when the program is empty, holds a double quote, or the line
// would be longer than maxChars characters.
[[nodiscard]] bool BuildCommandLine(const char* program, const char* arguments, size_t maxChars, std::string* line);

enum class StartOutcome {
    kStarted,
    kLineTooLong,   // refused before anything ran
    kStartFailed,   // the system could not start it
    kCancelled,     // the user refused the elevation prompt
};

// One start request. An elevated start goes through the shell with the verb
// "runas" (program and parameters apart); any other through CreateProcessA
// with the quoted command line and no application name.
struct ProgramStart {
    std::string program;
    std::string arguments;
    std::string commandLine;  // the quoted line as built (CreateProcessA's)
    std::string directory;    // the program's own folder, its current directory
    bool elevated = false;
    HWND owner = nullptr;     // the elevation prompt's owner
};

// What ran: the outcome, the process id when known, and the process handle
// when the caller asked for it (to wait for an elevated tool).
struct StartedProgram {
    StartOutcome outcome = StartOutcome::kStartFailed;
    DWORD processId = 0;
    unique_handle process;
};

using ProgramStarter = StartOutcome (*)(const ProgramStart& start, HANDLE* process, DWORD* processId);
// Installs f (null: the system's own start again) and returns the previous one.
ProgramStarter SetProgramStarter(ProgramStarter f);

// Starts program with arguments; the line is checked against maxChars first.
// keepProcess: the process handle is handed to the caller, else closed at once.
StartedProgram StartProgram(const char* program, const char* arguments, size_t maxChars, bool keepProcess = false);
// The same through the shell with the verb "runas" (Vista and later).
StartedProgram StartProgramElevated(HWND owner, const char* program, const char* arguments, size_t maxChars,
                                    bool keepProcess = false);

}  // namespace pnx
