#include "companion/agent.h"

#include <windows.h>

#include <cstring>
#include <vector>

#include "companion/agent_folder.h"
#include "companion/process_start.h"
#include "frame/library_load.h"
#include "frame/handles.h"
#include "frame/os_version.h"
#include "frame/reg_key.h"
#include "frame/trace_log.h"
#include "frame/version_resource.h"

namespace pnx {
namespace {

const char kSidmCommonKey[] = "software\\KIRVA\\PNX3\\SIDMCommon";
constexpr DWORD kStopWaitMs = 10000;
constexpr DWORD kPumpSliceMs = 100;

bool IsFile(const char* path) {
    const DWORD attrs = GetFileAttributesA(path);
    return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool CommonAppDataFolder(std::string* out) {
    using GetFolderFn = BOOL(WINAPI*)(HWND, LPSTR, int, BOOL);
    unique_hmodule shell(LoadSystemLibrary("shell32.dll"));
    if (!shell) return false;
    GetFolderFn getFolder =
        reinterpret_cast<GetFolderFn>(reinterpret_cast<void*>(GetProcAddress(shell.get(), "SHGetSpecialFolderPathA")));
    char dir[MAX_PATH + 1] = {};
    if (!getFolder || !getFolder(GetActiveWindow(), dir, 0x23 /* common application data */, FALSE)) return false;
    dir[MAX_PATH] = '\0';
    *out = dir;
    while (!out->empty() && out->back() == '\\') out->pop_back();
    return !out->empty();
}

bool WriteTime(const char* path, uint64_t* time) {
    unique_hfile file(CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    FILETIME written{};
    if (!GetFileTime(file.get(), nullptr, nullptr, &written)) return false;
    *time = (static_cast<uint64_t>(written.dwHighDateTime) << 32) | written.dwLowDateTime;
    return true;
}

// Waits until the agent's processes have ended, at most timeoutMs. The
// calling thread may own a dialog: its messages are pumped meanwhile (it
// repaints), its active window is disabled (no second OK while waiting) and
// the wait cursor is shown. A quit message taken on the way is posted again.
// Only the processes are waited for: a window with the agent's title can be
// made by anyone and kept open for ever.
void WaitForAgentToEnd(const std::vector<unique_handle>& processes, DWORD timeoutMs) {
    std::vector<HANDLE> handles;
    for (const unique_handle& p : processes) handles.push_back(p.get());
    if (handles.empty() || handles.size() >= MAXIMUM_WAIT_OBJECTS) return;
    HWND active = GetActiveWindow();
    const bool disabled = active != nullptr && EnableWindow(active, FALSE) == FALSE;
    HCURSOR wait = LoadCursorA(nullptr, MAKEINTRESOURCEA(32514) /* IDC_WAIT */);
    HCURSOR previous = SetCursor(wait);
    bool quit = false;
    WPARAM quitCode = 0;
    const DWORD count = static_cast<DWORD>(handles.size());
    const DWORD start = GetTickCount();
    for (;;) {
        if (WaitForMultipleObjects(count, handles.data(), TRUE, 0) != WAIT_TIMEOUT) break;
        const DWORD elapsed = GetTickCount() - start;
        if (elapsed >= timeoutMs) break;
        const DWORD slice = timeoutMs - elapsed < kPumpSliceMs ? timeoutMs - elapsed : kPumpSliceMs;
        if (quit) {
            // Messages are no longer taken: wait without them.
            WaitForMultipleObjects(count, handles.data(), TRUE, slice);
        } else {
            MsgWaitForMultipleObjects(count, handles.data(), TRUE, slice, QS_ALLINPUT);
        }
        MSG msg;
        while (!quit && PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                quit = true;
                quitCode = msg.wParam;
                break;
            }
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
            SetCursor(wait);
        }
    }
    if (disabled) EnableWindow(active, TRUE);
    SetCursor(previous);
    if (quit) PostQuitMessage(static_cast<int>(quitCode));
}

// The full path of a process's program; empty when it cannot be read.
std::string ProcessImagePath(HANDLE process) {
    using QueryFn = BOOL(WINAPI*)(HANDLE, DWORD, LPSTR, PDWORD);
    char path[MAX_PATH * 2] = {};
    DWORD size = sizeof(path);
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    const QueryFn query =
        kernel ? reinterpret_cast<QueryFn>(reinterpret_cast<void*>(GetProcAddress(kernel, "QueryFullProcessImageNameA")))
               : nullptr;
    if (query != nullptr) return query(process, 0, path, &size) && size < sizeof(path) ? std::string(path, size) : "";
    // Before Vista: the process's first module, through the process status
    // library of the system directory.
    using ModuleNameFn = DWORD(WINAPI*)(HANDLE, HMODULE, LPSTR, DWORD);
    const unique_hmodule psapi(LoadSystemLibrary("psapi.dll"));
    const ModuleNameFn moduleName =
        psapi ? reinterpret_cast<ModuleNameFn>(reinterpret_cast<void*>(GetProcAddress(psapi.get(), "GetModuleFileNameExA")))
              : nullptr;
    if (moduleName == nullptr) return "";
    const DWORD got = moduleName(process, nullptr, path, sizeof(path));
    return got > 0 && got < sizeof(path) ? std::string(path, got) : "";
}

BOOL CALLBACK CollectAgentWindow(HWND window, LPARAM lParam) {
    char title[sizeof(kAgentWindowTitle) + 1] = {};
    const int n = GetWindowTextA(window, title, sizeof(title));
    if (n == static_cast<int>(sizeof(kAgentWindowTitle) - 1) && std::strcmp(title, kAgentWindowTitle) == 0)
        reinterpret_cast<std::vector<HWND>*>(lParam)->push_back(window);
    return TRUE;
}

// The running agents of the installed copy at target: the processes that own
// a top-level window with the agent's title and whose program is that copy.
// windows receives how many windows carry the title, genuine or not.
std::vector<unique_handle> RunningAgents(const std::string& target, std::size_t* windows = nullptr) {
    std::vector<HWND> titled;
    EnumWindows(&CollectAgentWindow, reinterpret_cast<LPARAM>(&titled));
    if (windows) *windows = titled.size();
    std::vector<DWORD> seen;
    std::vector<unique_handle> agents;
    const DWORD access = SYNCHRONIZE | (IsVistaOrLater() ? 0x1000 /* PROCESS_QUERY_LIMITED_INFORMATION */
                                                         : PROCESS_QUERY_INFORMATION | PROCESS_VM_READ);
    for (HWND window : titled) {
        DWORD processId = 0;
        GetWindowThreadProcessId(window, &processId);
        if (processId == 0) continue;
        bool known = false;
        for (DWORD id : seen) known = known || id == processId;
        if (known) continue;
        seen.push_back(processId);
        unique_handle process(OpenProcess(access, FALSE, processId));
        if (!process) continue;
        const std::string image = ProcessImagePath(process.get());
        if (!image.empty() && lstrcmpiA(image.c_str(), target.c_str()) == 0) agents.push_back(std::move(process));
    }
    return agents;
}

// The system directory, where the copy lives before Vista.
bool SystemDirectory(std::string* folder) {
    char system[MAX_PATH + 1] = {};
    const UINT n = GetSystemDirectoryA(system, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return false;
    *folder = system;
    return true;
}

// The copy of the source (its file name) in folder; empty when the source
// has no folder part or the path would not fit.
std::string CopyPathIn(const std::string& folder, const char* source) {
    const char* name = source ? std::strrchr(source, '\\') : nullptr;
    std::string joined;
    return name != nullptr && JoinPath(folder.c_str(), name, &joined) && joined.size() < MAX_PATH ? joined : "";
}

// The installed copy's path for the source, without making or checking any
// folder; empty when the source has no folder part or there is no agent
// folder on this system.
std::string InstalledCopyPath(const char* source) {
    std::string folder;
    if (IsVistaOrLater()) {
        if (!CommonAppDataFolder(&folder)) return "";
        folder += "\\KIRVA\\PNX3 SIDMAgent";
    } else if (!SystemDirectory(&folder)) {
        return "";
    }
    return CopyPathIn(folder, source);
}

std::string AgentSource() {
    RegKey key(HKEY_LOCAL_MACHINE, kSidmCommonKey);
    std::string source = key.IsOpen() ? key.QueryString("KS_AGENT2", "", MAX_PATH) : std::string();
    return source.empty() ? std::string(kDefaultAgentName) : source;
}

unique_hfile OpenForCompare(const char* path, DWORD share) {
    return unique_hfile(CreateFileA(path, GENERIC_READ, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

bool SameContents(HANDLE a, HANDLE b) {
    LARGE_INTEGER sizeA{}, sizeB{};
    if (!GetFileSizeEx(a, &sizeA) || !GetFileSizeEx(b, &sizeB) || sizeA.QuadPart != sizeB.QuadPart) return false;
    std::vector<char> bufA(64 * 1024), bufB(64 * 1024);
    for (;;) {
        DWORD gotA = 0, gotB = 0;
        if (!ReadFile(a, bufA.data(), static_cast<DWORD>(bufA.size()), &gotA, nullptr) ||
            !ReadFile(b, bufB.data(), static_cast<DWORD>(bufB.size()), &gotB, nullptr) || gotA != gotB)
            return false;
        if (gotA == 0) return true;
        if (std::memcmp(bufA.data(), bufB.data(), gotA) != 0) return false;
    }
}

// Starts file (with arguments) only while it is held open without write or
// delete sharing and holds the source's bytes: from the comparison until the
// process is made nobody can write, replace or remove it, so what was
// compared is what runs. A file that someone else has open for writing is
// not started.
bool StartVerified(const char* source, const std::string& file, const char* arguments, const TraceScope& scope) {
    const unique_hfile held = OpenForCompare(file.c_str(), FILE_SHARE_READ);
    if (!held) {
        scope.Printf("%s not held for the start: %lu\n", file.c_str(), static_cast<unsigned long>(GetLastError()));
        return false;
    }
    const unique_hfile original = OpenForCompare(source, FILE_SHARE_READ);
    if (!original || !SameContents(original.get(), held.get())) {
        scope.Printf("%s is not the source's copy: not started\n", file.c_str());
        return false;
    }
    const StartedProgram started = StartProgram(file.c_str(), arguments, kCommandLineMax);
    if (started.outcome != StartOutcome::kStarted) {
        scope.Printf("start of %s failed (%d)\n", file.c_str(), static_cast<int>(started.outcome));
        return false;
    }
    return true;
}

bool StartAgent(const char* source, const std::string& target, const TraceScope& scope) {
    return StartVerified(source, target, nullptr, scope);
}

// The copy is always a new file: whatever stands at the target (another
// program, or a hard link that someone put there to have a file elsewhere
// overwritten) is removed first, and the copy fails rather than write into
// anything that appears there meanwhile.
bool CopyAgent(const char* source, const std::string& target, const TraceScope& scope) {
    if (!DeleteFileA(target.c_str())) {
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_NOT_FOUND) {
            scope.Printf("%s not replaced: %lu\n", target.c_str(), static_cast<unsigned long>(error));
            return false;
        }
    }
    if (CopyFileA(source, target.c_str(), TRUE)) return true;
    scope.Printf("copy to %s failed: %lu\n", target.c_str(), static_cast<unsigned long>(GetLastError()));
    return false;
}

}  // namespace

bool AgentWindowExists() {
    const std::string target = InstalledCopyPath(AgentSource().c_str());
    return !target.empty() && !RunningAgents(target).empty();
}

int SetSIDMAgent(int enable) {
    TraceScope scope("SetSIDMAgent()");
    scope.Printf("bEnable = %d\n", enable);
    std::string source;
    RegKey key(HKEY_LOCAL_MACHINE, kSidmCommonKey);
    if (key.IsOpen()) {
        source = key.QueryString("KS_AGENT2", "", MAX_PATH);
        scope.Printf("AgentName from reg. = %s\n", source.c_str());
    }
    if (source.empty()) source = kDefaultAgentName;
    scope.Printf("AgentName = %s\n", source.c_str());
    return UpdateSIDMAgent(source.c_str(), enable) == kAgentRefused ? kAgentRefused : 1;
}

int UpdateSIDMAgent(const char* source, int enable) {
    TraceScope scope("UpdateSIDMAgent()");
    if (!IsNtPlatform()) return -1;
    const bool disable = enable != 1;
    int result = -1;
    std::string target;
    bool refused = false;
    if (!ChkDate(source, disable, &result, &target, &refused)) return refused ? kAgentRefused : -1;
    if (disable) {
        (void)StopSidmAgent(source, target.c_str());
        return 0;
    }
    switch (result) {
    case PNX3_COMP_FILE1_IS_NEW:
        scope.Printf("PNX3_COMP_FILE1_IS_NEW (%s)\n", source);
        // A copy still running cannot be replaced; the copy below then fails
        // and nothing is started.
        if (!StopSidmAgent(source, target.c_str())) scope.Printf("the installed copy did not stop\n");
        if (!CopyAgent(source, target, scope)) return -1;
        scope.Printf("lpszKickExe = %s <ON>\n", target.c_str());
        return StartAgent(source, target, scope) ? 1 : -1;
    case PNX3_COMP_FILE2_NOTFOUND:
        scope.Printf("PNX3_COMP_FILE2_NOTFOUND (%s)\n", source);
        if (!CopyAgent(source, target, scope)) return -1;
        scope.Printf("lpszKickExe = %s <ON>\n", target.c_str());
        return StartAgent(source, target, scope) ? 1 : -1;
    case PNX3_COMP_SAME:
        scope.Printf("PNX3_COMP_SAME (%s) <ON>\n", source);
        if (!RunningAgents(target).empty()) {
            scope.Printf("the agent runs already\n");
            return 1;
        }
        // Same version and time, yet other bytes: not the source's copy.
        if (!SameFileContents(source, target.c_str())) {
            scope.Printf("%s differs from its source: copied again\n", target.c_str());
            if (!CopyAgent(source, target, scope)) return -1;
        }
        return StartAgent(source, target, scope) ? 1 : -1;
    default:
        return -1;
    }
}

bool ChkDate(const char* source, bool disable, int* result, std::string* target, bool* refused) {
    TraceScope scope("ChkDate()");
    *result = -1;
    target->clear();
    if (refused) *refused = false;
    if (!IsNtPlatform() || source == nullptr || *source == '\0') return false;
    std::string folder;
    if (IsVistaOrLater()) {
        const FolderState state = PrepareAgentFolder(!disable, &folder);
        if (state != FolderState::kReady) {
            if (refused) *refused = state == FolderState::kRefused;
            if (state == FolderState::kRefused) scope.Printf("the agent folder is not trusted: nothing done\n");
            return false;
        }
    } else if (!SystemDirectory(&folder)) {
        return false;
    }
    scope.Printf("NEW SPEC PATH = %s\n", folder.c_str());
    const std::string joined = CopyPathIn(folder, source);
    if (joined.empty()) {
        *result = 3;
        return false;
    }
    scope.Printf(" Create lpTargetExeName = %s\n", joined.c_str());
    if (disable) {
        *result = 3;
        *target = joined;
        return true;
    }
    *result = CompareTimeStamp(source, joined.c_str());
    if (*result != PNX3_COMP_FILE1_IS_NEW && *result != PNX3_COMP_SAME && *result != PNX3_COMP_FILE2_NOTFOUND)
        return false;
    *target = joined;
    return true;
}

int CompareTimeStamp(const char* file1, const char* file2) {
    uint64_t time1 = 0, time2 = 0;
    const bool exists1 = file1 != nullptr && WriteTime(file1, &time1);
    const bool exists2 = file2 != nullptr && WriteTime(file2, &time2);
    if (!exists1 || !exists2) {
        if (exists1) {
            TraceAppend("CompareTimeStamp [1] - Not exist %s.\r\n", file2 ? file2 : "");
            return PNX3_COMP_FILE2_NOTFOUND;
        }
        if (exists2) {
            TraceAppend("CompareTimeStamp [2] - Not exist %s.\r\n", file1 ? file1 : "");
            return PNX3_COMP_FILE1_NOTFOUND;
        }
        TraceAppend("CompareTimeStamp [3] - Not exist %s, %s.\r\n", file1 ? file1 : "", file2 ? file2 : "");
        return PNX3_COMP_BOTH_NOTFOUND;
    }

    char version1[64];
    char version2[64];
    const int read1 = GetFileVersionString(file1, version1, sizeof(version1));
    const int read2 = GetFileVersionString(file2, version2, sizeof(version2));
    std::string line;
    if (!read1 || !read2) {
        TraceAppend("CompareTimeStamp : PNX3_COMP_SAME (3) PNX3GetVersion is faild [%d:%d].\r\n", read1, read2);
    } else {
        TraceAppend("CompareTimeStamp [4a] - %s is \"%s\".\r\n", file1, version1);
        TraceAppend("CompareTimeStamp [4b] - %s is \"%s\".\r\n", file2, version2);
        const CompareResult byVersion = CompareVersionTexts(version1, version2, &line);
        TraceAppend("%s", line.c_str());
        if (byVersion != PNX3_COMP_SAME) return byVersion;
    }
    const CompareResult byTime = CompareWriteTimes(time1, time2, &line);
    TraceAppend("%s", line.c_str());
    return byTime;
}

FolderState PrepareAgentFolder(bool create, std::string* folder) {
    folder->clear();
    std::string path;
    if (!CommonAppDataFolder(&path)) return FolderState::kFailed;
    // Both levels must be trusted: whoever may change "KIRVA" can rename the
    // agent's folder away and put another in its place.
    for (const char* level : {"\\KIRVA", "\\PNX3 SIDMAgent"}) {
        path += level;
        if (path.size() >= MAX_PATH) return FolderState::kFailed;
        bool repaired = false;
        const FolderState state = PrepareFolder(path, create, &repaired);
        if (state != FolderState::kReady) return state;
        if (repaired && std::strcmp(level, "\\PNX3 SIDMAgent") == 0) RemovePlantedFiles(path);
    }
    *folder = path;
    return FolderState::kReady;
}

bool GetAgentFolder(bool create, std::string* folder) {
    return PrepareAgentFolder(create, folder) == FolderState::kReady;
}

bool JoinPath(const char* directory, const char* name, std::string* out) {
    out->clear();
    if (directory == nullptr || name == nullptr || *directory == '\0' || *name == '\0') return false;
    const std::size_t n = std::strlen(directory);
    *out = directory;
    if (directory[n - 1] != '\\' && *name != '\\') *out += '\\';
    *out += name;
    return true;
}

int StopSidmAgent(const char* source, const char* path) {
    TraceScope scope("StopSidmAgent()");
    if (path == nullptr || *path == '\0') return 0;
    if (!IsFile(path)) {
        scope.Printf(" <<< STOP >>> Not Exist %s\n", path);
        return 1;
    }
    // Only a running agent is asked to stop, and only one whose program is
    // this copy: a window with its title alone proves nothing.
    std::size_t windows = 0;
    const std::vector<unique_handle> agents = RunningAgents(path, &windows);
    if (!agents.empty()) {
        // The stop runs the copy when it holds the source's bytes, else the
        // source itself (an older copy that is being replaced): never a file
        // that was not compared with the source.
        const bool copyIsSource = source != nullptr && SameFileContents(source, path);
        const std::string stopper = copyIsSource || source == nullptr ? std::string(path) : std::string(source);
        scope.Printf(" <<< STOP >>> Exec = \"%s\" /R\n", stopper.c_str());
        if (source != nullptr && StartVerified(source, stopper, "/R", scope)) {
            WaitForAgentToEnd(agents, kStopWaitMs);
        } else {
            scope.Printf(" <<< STOP >>> not started\n");
        }
    } else if (windows > 0) {
        scope.Printf(" <<< STOP >>> %u window(s) titled \"%s\" of another program: ignored\n",
                     static_cast<unsigned>(windows), kAgentWindowTitle);
    }
    if (!DeleteFileA(path)) {
        scope.Printf(" <<< STOP >>> %s not deleted: %lu\n", path, static_cast<unsigned long>(GetLastError()));
        return 0;
    }
    return 1;
}

bool SameFileContents(const char* file1, const char* file2) {
    const unique_hfile a = OpenForCompare(file1, FILE_SHARE_READ);
    const unique_hfile b = OpenForCompare(file2, FILE_SHARE_READ);
    return a && b && SameContents(a.get(), b.get());
}

}  // namespace pnx
