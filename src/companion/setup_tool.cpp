#include "companion/setup_tool.h"

#include <cstdio>
#include <string>

#include "comm/qx_api.h"
#include "frame/os_version.h"
#include "frame/reg_key.h"
#include "frame/trace_log.h"

namespace pnx {

namespace {

const char kSAgentKey[] = "software\\KIRVA\\QXPrinter\\SAgent";
const char kSAgent2Key[] = "software\\KIRVA\\QXPrinter\\SAgent2";
const char kQxApiInfoKey[] = "Software\\KIRVA\\QXAPIInfo";
const char kNwlinkKey[] = "Enum\\Network\\NWLINK";
const char kToolName[] = "qxapiset.exe";
// "InstallDir" is read with a buffer of this many bytes; the tool's path may
// not be longer than a path buffer either.
constexpr DWORD kInstallDirBytes = 260;
constexpr size_t kToolPathMax = MAX_PATH - 1;

bool KeyExists(const char* path) {
    RegKey key(HKEY_LOCAL_MACHINE, path, FALSE, KEY_READ);
    return key.IsOpen();
}

// The tool's full path from "InstallDir"; empty when it is not set or the
// path would not fit.
std::string SetupToolPath() {
    RegKey key(HKEY_LOCAL_MACHINE, kQxApiInfoKey, FALSE, KEY_READ);
    std::string path = key.QueryString("InstallDir", "", kInstallDirBytes);
    if (path.empty()) return path;
    // On a double-byte system the last byte may be the second half of a
    // character: only a backslash that is a character of its own counts.
    const char* end = path.c_str() + path.size();
    const char* last = CharPrevA(path.c_str(), end);
    if (!(last + 1 == end && *last == '\\')) path += '\\';
    path += kToolName;
    if (path.size() > kToolPathMax) path.clear();
    return path;
}

}  // namespace

int GetAllowMonitoring(int generation) {
    RegKey key(HKEY_LOCAL_MACHINE, generation >= 2 ? kSAgent2Key : kSAgentKey, FALSE, KEY_READ);
    if (!key.IsOpen()) return 0;
    if (generation < 2) return 1;
    DWORD value = 0;
    DWORD size = sizeof(value);
    DWORD type = 0;
    if (RegQueryValueExA(key.Handle(), "AllowMonitoring", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) !=
            ERROR_SUCCESS ||
        type != REG_DWORD || size != sizeof(value))
        return 0;
    return value != 0 ? 1 : 0;
}

int IsNwlinkWithoutQxapi(int generation) {
    if (generation >= 2) return 0;
    if (IsQxApiSettingsKeyPresent()) return 0;
    return KeyExists(kNwlinkKey) ? 1 : 0;
}

int SetSAgent(HWND window, int enable, SetupToolStart* start) {
    TraceScope scope("CWaitDlg::SetSAgent");
    SetupToolStart local;
    SetupToolStart& result = start ? *start : local;
    result.outcome = StartOutcome::kStartFailed;
    result.process.reset();

    const std::string tool = SetupToolPath();
    if (tool.empty()) {
        scope.Printf("no setup tool: InstallDir is not set or too long\n");
        return 0;
    }
    scope.Printf("szQxapiPath = %s\n", tool.c_str());

    char parameters[kCommandLineMax + 1];
    const int n = std::snprintf(parameters, sizeof(parameters), "/Act=Ch /QXP=A:NC /Ret=WM:%lx;%x %s",
                                static_cast<unsigned long>(reinterpret_cast<UINT_PTR>(window)), kSetupResultMessage,
                                enable ? " /Agt=On" : " /Agt=Off");
    if (n < 0 || static_cast<size_t>(n) >= sizeof(parameters)) {
        result.outcome = StartOutcome::kLineTooLong;
        return 0;
    }

    StartedProgram started;
    if (IsVistaOrLater()) {
        scope.Printf("szCmdLine = %s\n", parameters);
        started = StartProgramElevated(window, tool.c_str(), parameters, kCommandLineMax, true);
    } else {
        std::string line;
        if (BuildCommandLine(tool.c_str(), parameters, kCommandLineMax, &line)) scope.Printf("szCmdLine = %s\n", line.c_str());
        started = StartProgram(tool.c_str(), parameters, kCommandLineMax, true);
    }
    // The outcome says what happened; the last error is only a hint for a
    // failed start.
    scope.Printf("nStartOutcome = %d, dwLastErr = %lu\n", static_cast<int>(started.outcome),
                 static_cast<unsigned long>(GetLastError()));
    result.outcome = started.outcome;
    result.process = std::move(started.process);
    return started.outcome == StartOutcome::kStarted ? 1 : 0;
}

}  // namespace pnx
