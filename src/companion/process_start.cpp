#include "companion/process_start.h"

#include <atomic>
#include <cstring>

#include <shellapi.h>
#include "frame/system_calls.h"

#include "frame/library_path.h"

namespace pnx {

bool BuildCommandLine(const char* program, const char* arguments, size_t maxChars, std::string* line) {
    line->clear();
    // A double quote inside the path would close the quoted part early and turn the rest into
    // arguments.
    if (!program || !*program || std::strchr(program, '"')) return false;
    std::string built;
    built.reserve(maxChars + 1);
    built += '"';
    built += program;
    built += '"';
    if (arguments && *arguments) {
        built += ' ';
        built += arguments;
    }
    // Quotes and the separating blank count too: a 10-character program with 5 characters of
    // arguments gives 10 + 2 + 1 + 5 = 18.
    if (built.size() > maxChars) return false;
    *line = std::move(built);
    return true;
}

namespace {

StartOutcome SystemStart(const ProgramStart& start, HANDLE* process, DWORD* processId) {
    if (start.elevated) {
        SHELLEXECUTEINFOA info{};
        info.cbSize = sizeof(info);
        info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
        info.hwnd = start.owner;
        info.lpVerb = "runas";
        info.lpFile = start.program.c_str();
        info.lpParameters = start.arguments.empty() ? nullptr : start.arguments.c_str();
        info.lpDirectory = start.directory.empty() ? nullptr : start.directory.c_str();
        info.nShow = SW_SHOWNORMAL;
        if (!sys::ShellExecuteExA(&info)) {
            return GetLastError() == ERROR_CANCELLED ? StartOutcome::kCancelled : StartOutcome::kStartFailed;
        }
        if (info.hProcess) {
            *processId = GetProcessId(info.hProcess);
            *process = info.hProcess;
        }
        return StartOutcome::kStarted;
    }
    // CreateProcessA may write into its command line.
    std::string line = start.commandLine;
    STARTUPINFOA startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    if (!CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr,
                        start.directory.empty() ? nullptr : start.directory.c_str(), &startup, &info)) {
        return StartOutcome::kStartFailed;
    }
    CloseHandle(info.hThread);
    *processId = info.dwProcessId;
    *process = info.hProcess;
    return StartOutcome::kStarted;
}

std::atomic<ProgramStarter> g_starter{&SystemStart};

StartedProgram Run(ProgramStart& start, size_t maxChars, bool keepProcess) {
    StartedProgram result;
    if (!BuildCommandLine(start.program.c_str(), start.arguments.c_str(), maxChars, &start.commandLine)) {
        result.outcome = StartOutcome::kLineTooLong;
        return result;
    }
    // A companion runs in its own folder, not in the host's current directory
    // (which the host's user may control and the program may load from).
    if (ClassifyLibraryName(start.program) == LibraryNameKind::kFullPath)
        start.directory = FolderOfPath(start.program);
    HANDLE process = nullptr;
    result.outcome = g_starter.load()(start, &process, &result.processId);
    if (process) {
        if (keepProcess) {
            result.process.reset(process);
        } else {
            CloseHandle(process);
        }
    }
    return result;
}

}  // namespace

ProgramStarter SetProgramStarter(ProgramStarter f) {
    return g_starter.exchange(f ? f : &SystemStart);
}

StartedProgram StartProgram(const char* program, const char* arguments, size_t maxChars, bool keepProcess) {
    ProgramStart start;
    start.program = program ? program : "";
    start.arguments = arguments ? arguments : "";
    return Run(start, maxChars, keepProcess);
}

StartedProgram StartProgramElevated(HWND owner, const char* program, const char* arguments, size_t maxChars,
                                    bool keepProcess) {
    ProgramStart start;
    start.program = program ? program : "";
    start.arguments = arguments ? arguments : "";
    start.elevated = true;
    start.owner = owner;
    return Run(start, maxChars, keepProcess);
}

}  // namespace pnx
