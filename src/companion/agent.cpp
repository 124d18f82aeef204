#include "companion/agent.h"

#include <windows.h>
#include <sddl.h>

#include <cstring>
#include <vector>

#include "companion/process_start.h"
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

// Administrators and the system full control, users read and run; inherited
// by the files made inside, nothing inherited from the parent ("P").
const char kAgentFolderSddl[] = "D:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;0x1200a9;;;BU)";

inline void local_free(PSECURITY_DESCRIPTOR p) noexcept { LocalFree(p); }
using unique_local_sd = unique_any<PSECURITY_DESCRIPTOR, null_traits<PSECURITY_DESCRIPTOR, local_free>>;

bool IsFile(const char* path) {
    const DWORD attrs = GetFileAttributesA(path);
    return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// Makes a directory with the agent's permissions. An existing one (which
// anyone may have made first below the common application data) gets them
// set, so that the copy put into it cannot be replaced by a user.
bool MakeAgentDirectory(const std::string& path, bool ownPermissions) {
    unique_local_sd sd;
    if (ownPermissions &&
        !ConvertStringSecurityDescriptorToSecurityDescriptorA(kAgentFolderSddl, SDDL_REVISION_1, sd.put(), nullptr))
        return false;
    SECURITY_ATTRIBUTES attributes{};
    attributes.nLength = sizeof(attributes);
    attributes.lpSecurityDescriptor = sd.get();
    if (CreateDirectoryA(path.c_str(), sd ? &attributes : nullptr)) return true;
    // It was there already, or someone made it just now. A junction or link
    // in the folder's place would lead the permissions and the copy into
    // another folder.
    const DWORD attrs = GetFileAttributesA(path.c_str());
    if (attrs == INVALID_FILE_ATTRIBUTES || (attrs & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
        (attrs & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        return false;
    if (ownPermissions && !SetFileSecurityA(path.c_str(), DACL_SECURITY_INFORMATION, sd.get())) {
        const DWORD error = GetLastError();  // before the trace opens its file
        TraceScope scope("MakeAgentDirectory");
        scope.Printf("permissions of %s not set: %lu\n", path.c_str(), static_cast<unsigned long>(error));
    }
    return true;
}

bool CommonAppDataFolder(std::string* out) {
    using GetFolderFn = BOOL(WINAPI*)(HWND, LPSTR, int, BOOL);
    unique_hmodule shell(LoadLibraryA("shell32.dll"));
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

// Removes the agent folder made by GetAgentFolder, and its "KIRVA" parent,
// each only when empty. Before Vista the copy lives in the system directory,
// which is left alone.
void RemoveAgentFolder(const TraceScope& scope) {
    std::string folder;
    if (!IsVistaOrLater() || !GetAgentFolder(false, &folder)) return;
    if (RemoveDirectoryA(folder.c_str())) scope.Printf(" <<< STOP >>> removed %s\n", folder.c_str());
    const std::size_t slash = folder.rfind('\\');
    if (slash != std::string::npos) (void)RemoveDirectoryA(folder.substr(0, slash).c_str());
}

// Waits until the agent's window is gone and its process (when it could be
// opened) has ended, at most timeoutMs. The calling thread may own a dialog:
// its messages are pumped meanwhile (it repaints), its active window is
// disabled (no second OK while waiting) and the wait cursor is shown. A quit
// message taken on the way is posted again.
void WaitForAgentToEnd(HANDLE process, DWORD timeoutMs) {
    HWND active = GetActiveWindow();
    const bool disabled = active != nullptr && EnableWindow(active, FALSE) == FALSE;
    HCURSOR wait = LoadCursorA(nullptr, MAKEINTRESOURCEA(32514) /* IDC_WAIT */);
    HCURSOR previous = SetCursor(wait);
    bool quit = false;
    WPARAM quitCode = 0;
    const DWORD start = GetTickCount();
    for (;;) {
        const bool processGone = process == nullptr || WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
        if (processGone && FindWindowA(nullptr, kAgentWindowTitle) == nullptr) break;
        const DWORD elapsed = GetTickCount() - start;
        if (elapsed >= timeoutMs) break;
        const DWORD slice = timeoutMs - elapsed < kPumpSliceMs ? timeoutMs - elapsed : kPumpSliceMs;
        if (quit) {
            // Messages are no longer taken: wait without them.
            if (process != nullptr && !processGone) {
                WaitForSingleObject(process, slice);
            } else {
                Sleep(slice);
            }
        } else if (process != nullptr && !processGone) {
            MsgWaitForMultipleObjects(1, &process, FALSE, slice, QS_ALLINPUT);
        } else {
            MsgWaitForMultipleObjects(0, nullptr, FALSE, slice, QS_ALLINPUT);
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

// Starts the installed copy only while it is held open without write or
// delete sharing and holds the source's bytes: from the comparison until the
// process is made nobody can write, replace or remove it, so what was
// compared is what runs. A copy that someone else has open for writing is
// not started.
bool StartAgent(const char* source, const std::string& target, const TraceScope& scope) {
    const unique_hfile held = OpenForCompare(target.c_str(), FILE_SHARE_READ);
    if (!held) {
        scope.Printf("%s not held for the start: %lu\n", target.c_str(), static_cast<unsigned long>(GetLastError()));
        return false;
    }
    const unique_hfile original = OpenForCompare(source, FILE_SHARE_READ);
    if (!original || !SameContents(original.get(), held.get())) {
        scope.Printf("%s is not the source's copy: not started\n", target.c_str());
        return false;
    }
    const StartedProgram started = StartProgram(target.c_str(), nullptr, kCommandLineMax);
    if (started.outcome != StartOutcome::kStarted) {
        scope.Printf("start of %s failed (%d)\n", target.c_str(), static_cast<int>(started.outcome));
        return false;
    }
    return true;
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

std::vector<unsigned char> AgentFolderSecurityDescriptor() {
    unique_local_sd sd;
    ULONG size = 0;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(kAgentFolderSddl, SDDL_REVISION_1, sd.put(), &size))
        return {};
    const unsigned char* bytes = static_cast<const unsigned char*>(sd.get());
    return std::vector<unsigned char>(bytes, bytes + size);
}

bool AgentWindowExists() {
    return FindWindowA(nullptr, kAgentWindowTitle) != nullptr;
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
    (void)UpdateSIDMAgent(source.c_str(), enable);
    return 1;
}

int UpdateSIDMAgent(const char* source, int enable) {
    TraceScope scope("UpdateSIDMAgent()");
    if (!IsNtPlatform()) return -1;
    const bool disable = enable != 1;
    int result = -1;
    std::string target;
    if (!ChkDate(source, disable, &result, &target)) return -1;
    if (disable) {
        (void)StopSidmAgent(target.c_str(), true);
        return 0;
    }
    switch (result) {
    case PNX3_COMP_FILE1_IS_NEW:
        scope.Printf("PNX3_COMP_FILE1_IS_NEW (%s)\n", source);
        // A copy still running cannot be replaced; the copy below then fails
        // and nothing is started.
        if (!StopSidmAgent(target.c_str(), false)) scope.Printf("the installed copy did not stop\n");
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
        if (AgentWindowExists()) {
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

bool ChkDate(const char* source, bool disable, int* result, std::string* target) {
    TraceScope scope("ChkDate()");
    *result = -1;
    target->clear();
    if (!IsNtPlatform() || source == nullptr || *source == '\0') return false;
    std::string folder;
    if (IsVistaOrLater()) {
        if (!GetAgentFolder(!disable, &folder)) return false;
    } else {
        char system[MAX_PATH + 1] = {};
        const UINT n = GetSystemDirectoryA(system, MAX_PATH);
        if (n == 0 || n >= MAX_PATH) return false;
        folder = system;
    }
    scope.Printf("NEW SPEC PATH = %s\n", folder.c_str());
    const char* name = std::strrchr(source, '\\');
    std::string joined;
    if (name == nullptr || !JoinPath(folder.c_str(), name, &joined) || joined.size() >= MAX_PATH) {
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

bool GetAgentFolder(bool create, std::string* folder) {
    folder->clear();
    std::string path;
    if (!CommonAppDataFolder(&path)) return false;
    path += "\\KIRVA";
    if (create && !MakeAgentDirectory(path, false)) return false;
    path += "\\PNX3 SIDMAgent";
    if (path.size() >= MAX_PATH) return false;
    if (create && !MakeAgentDirectory(path, true)) return false;
    *folder = path;
    return true;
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

int StopSidmAgent(const char* path, bool removeFolder) {
    TraceScope scope("StopSidmAgent()");
    if (path == nullptr || *path == '\0') return 0;
    if (!IsFile(path)) {
        scope.Printf(" <<< STOP >>> Not Exist %s\n", path);
        if (removeFolder) RemoveAgentFolder(scope);
        return 1;
    }
    // Only a running agent is asked to stop: its window tells.
    HWND window = FindWindowA(nullptr, kAgentWindowTitle);
    if (window != nullptr) {
        DWORD processId = 0;
        GetWindowThreadProcessId(window, &processId);
        unique_handle process(processId ? OpenProcess(SYNCHRONIZE, FALSE, processId) : nullptr);
        scope.Printf(" <<< STOP >>> Exec = \"%s\" /R\n", path);
        const StartedProgram stop = StartProgram(path, "/R", kCommandLineMax);
        if (stop.outcome == StartOutcome::kStarted) {
            WaitForAgentToEnd(process.get(), kStopWaitMs);
        } else {
            scope.Printf(" <<< STOP >>> not started (%d)\n", static_cast<int>(stop.outcome));
        }
    }
    if (!DeleteFileA(path)) {
        scope.Printf(" <<< STOP >>> %s not deleted: %lu\n", path, static_cast<unsigned long>(GetLastError()));
        return 0;
    }
    if (removeFolder) RemoveAgentFolder(scope);
    return 1;
}

bool SameFileContents(const char* file1, const char* file2) {
    const unique_hfile a = OpenForCompare(file1, FILE_SHARE_READ);
    const unique_hfile b = OpenForCompare(file2, FILE_SHARE_READ);
    return a && b && SameContents(a.get(), b.get());
}

}  // namespace pnx
