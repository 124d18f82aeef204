#include "frame/library_load.h"

#include <atomic>

#include "frame/library_path.h"

namespace pnx {

namespace {
// -1: ask the system; 0 or 1: the answer a test forced.
std::atomic<int> g_searchFlagsForced{-1};

// The restricted search flags, spelled out for headers that predate them.
const DWORD kSearchDllLoadDir = 0x00000100;  // LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR
const DWORD kSearchSystem32 = 0x00000800;    // LOAD_LIBRARY_SEARCH_SYSTEM32
}  // namespace

std::string SystemLibraryPath(const char* fileName) {
    if (fileName == nullptr || *fileName == '\0') return std::string();
    char dir[MAX_PATH] = {0};
    const UINT n = GetSystemDirectoryA(dir, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return std::string();
    std::string path = JoinLibraryPath(std::string(dir, n), fileName);
    return path.size() < MAX_PATH ? path : std::string();
}

HMODULE LoadSystemLibrary(const char* fileName) {
    const std::string path = SystemLibraryPath(fileName);
    if (path.empty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return LoadLibraryFromFullPath(path.c_str());
}

bool LoaderHasSearchFlags() {
    const int forced = g_searchFlagsForced.load();
    if (forced >= 0) return forced != 0;
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    return kernel != nullptr && GetProcAddress(kernel, "AddDllDirectory") != nullptr;
}

void SetLoaderHasSearchFlagsForTest(int answer) { g_searchFlagsForced.store(answer < 0 ? -1 : (answer ? 1 : 0)); }

DWORD FullPathLoadFlags() {
    return LoaderHasSearchFlags() ? (kSearchDllLoadDir | kSearchSystem32) : LOAD_WITH_ALTERED_SEARCH_PATH;
}

HMODULE LoadLibraryFromFullPath(const char* fullPath) {
    if (fullPath == nullptr || ClassifyLibraryName(fullPath) != LibraryNameKind::kFullPath) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return LoadLibraryExA(fullPath, nullptr, FullPathLoadFlags());
}

std::string ProgramFilePath() {
    char path[MAX_PATH + 1] = {0};
    const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return std::string();
    return std::string(path, n);
}

}  // namespace pnx
