#include "frame/system_calls.h"

#include "frame/activation_context.h"
#include "frame/library_load.h"

#include <mmsystem.h>

#include <atomic>
#include <mutex>

namespace pnx {
namespace {

const char* const kLibraryNames[] = {"winspool.drv", "comctl32.dll", "winmm.dll", "shell32.dll",
                                     "version.dll",  "user32.dll",   "gdi32.dll",   "advapi32.dll"};
static_assert(sizeof(kLibraryNames) / sizeof(kLibraryNames[0]) == static_cast<std::size_t>(SystemLibrary::kCount),
              "one name per library");

std::atomic<HMODULE> g_modules[static_cast<std::size_t>(SystemLibrary::kCount)];
std::mutex g_loadLock;  // one load of a library at a time
std::atomic<bool> g_missing{false};

// A function of a library, looked up once; null (last error set) when it
// cannot be had. Fn is the function's pointer type.
template <typename Fn>
Fn Lookup(SystemLibrary library, const char* name, std::atomic<Fn>* cache) {
    Fn fn = cache->load();
    if (fn != nullptr) return fn;
    HMODULE module = LoadSystemLibraryOnce(library);
    if (module == nullptr) return nullptr;
    fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    if (fn == nullptr) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    cache->store(fn);
    return fn;
}

}  // namespace

HMODULE LoadSystemLibraryOnce(SystemLibrary library) {
    const std::size_t index = static_cast<std::size_t>(library);
    if (index >= static_cast<std::size_t>(SystemLibrary::kCount)) return nullptr;
    HMODULE module = g_modules[index].load();
    if (module != nullptr) return module;
    std::lock_guard<std::mutex> guard(g_loadLock);
    module = g_modules[index].load();
    if (module != nullptr) return module;
    if (g_missing.load()) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    if (library == SystemLibrary::kCommonControls) {
        // Within the library's activation context the loader takes the
        // version its manifest names (6, from the side-by-side store), the
        // same that the dialogs' controls use: image lists of another
        // version would not mix with them. Without a context, the system
        // directory's.
        CActivationScope context;
        if (context.Active())
            module = LoaderHasSearchFlags() ? LoadLibraryExA(kLibraryNames[index], nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32)
                                            : LoadLibraryA(kLibraryNames[index]);
    }
    if (module == nullptr) module = LoadSystemLibrary(kLibraryNames[index]);
    if (module == nullptr) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    g_modules[index].store(module);
    return module;
}

bool SystemLibraryLoaded(SystemLibrary library) {
    const std::size_t index = static_cast<std::size_t>(library);
    return index < static_cast<std::size_t>(SystemLibrary::kCount) && GetModuleHandleA(kLibraryNames[index]) != nullptr;
}

void SetSystemLibrariesMissing(bool missing) { g_missing.store(missing); }

bool LoadRegistryLibrary() { return LoadSystemLibraryOnce(SystemLibrary::kRegistry) != nullptr; }

bool LoadWindowLibraries() {
    if (LoadSystemLibraryOnce(SystemLibrary::kUser) == nullptr || LoadSystemLibraryOnce(SystemLibrary::kGdi) == nullptr)
        return false;
    // The window system's own start (the display driver, which Wine loads
    // on a process's first window call) is made here, before this thread
    // loads any library whose start calls into the window system: a host
    // thread making its first window call meanwhile would wait for the
    // loader that such a load holds, while that load waits for the window
    // system that the host thread holds.
    static std::once_flag started;
    std::call_once(started, [] {
        (void)GetDesktopWindow();
        if (HDC screen = GetDC(nullptr)) ReleaseDC(nullptr, screen);
    });
    return true;
}

namespace sys {

BOOL OpenPrinterA(LPSTR name, LPHANDLE printer, LPPRINTER_DEFAULTSA defaults) {
    using Fn = BOOL(WINAPI*)(LPSTR, LPHANDLE, LPPRINTER_DEFAULTSA);
    static std::atomic<Fn> cache{nullptr};
    const Fn fn = Lookup<Fn>(SystemLibrary::kSpooler, "OpenPrinterA", &cache);
    return fn ? fn(name, printer, defaults) : FALSE;
}

BOOL OpenPrinterW(LPWSTR name, LPHANDLE printer, LPPRINTER_DEFAULTSW defaults) {
    using Fn = BOOL(WINAPI*)(LPWSTR, LPHANDLE, LPPRINTER_DEFAULTSW);
    static std::atomic<Fn> cache{nullptr};
    const Fn fn = Lookup<Fn>(SystemLibrary::kSpooler, "OpenPrinterW", &cache);
    return fn ? fn(name, printer, defaults) : FALSE;
}

BOOL GetPrinterA(HANDLE printer, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed) {
    using Fn = BOOL(WINAPI*)(HANDLE, DWORD, LPBYTE, DWORD, LPDWORD);
    static std::atomic<Fn> cache{nullptr};
    const Fn fn = Lookup<Fn>(SystemLibrary::kSpooler, "GetPrinterA", &cache);
    return fn ? fn(printer, level, buffer, size, needed) : FALSE;
}

BOOL GetPrinterDriverA(HANDLE printer, LPSTR environment, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed) {
    using Fn = BOOL(WINAPI*)(HANDLE, LPSTR, DWORD, LPBYTE, DWORD, LPDWORD);
    static std::atomic<Fn> cache{nullptr};
    const Fn fn = Lookup<Fn>(SystemLibrary::kSpooler, "GetPrinterDriverA", &cache);
    return fn ? fn(printer, environment, level, buffer, size, needed) : FALSE;
}

BOOL ClosePrinter(HANDLE printer) {
    using Fn = BOOL(WINAPI*)(HANDLE);
    static std::atomic<Fn> cache{nullptr};
    const Fn fn = Lookup<Fn>(SystemLibrary::kSpooler, "ClosePrinter", &cache);
    return fn ? fn(printer) : FALSE;
}

BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* init) {
    using Fn = BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*);
    static std::atomic<Fn> cache{nullptr};
    const Fn fn = Lookup<Fn>(SystemLibrary::kCommonControls, "InitCommonControlsEx", &cache);
    return fn ? fn(init) : FALSE;
}

HIMAGELIST ImageList_Create(int cx, int cy, UINT flags, int initial, int grow) {
    using Fn = HIMAGELIST(WINAPI*)(int, int, UINT, int, int);
    static std::atomic<Fn> cache{nullptr};
    const Fn fn = Lookup<Fn>(SystemLibrary::kCommonControls, "ImageList_Create", &cache);
    return fn ? fn(cx, cy, flags, initial, grow) : nullptr;
}

BOOL ImageList_Destroy(HIMAGELIST list) {
    using Fn = BOOL(WINAPI*)(HIMAGELIST);
    static std::atomic<Fn> cache{nullptr};
    const Fn fn = Lookup<Fn>(SystemLibrary::kCommonControls, "ImageList_Destroy", &cache);
    return fn ? fn(list) : FALSE;
}

int ImageList_GetImageCount(HIMAGELIST list) {
    using Fn = int(WINAPI*)(HIMAGELIST);
    static std::atomic<Fn> cache{nullptr};
    const Fn fn = Lookup<Fn>(SystemLibrary::kCommonControls, "ImageList_GetImageCount", &cache);
    return fn ? fn(list) : 0;
}

int ImageList_ReplaceIcon(HIMAGELIST list, int index, HICON icon) {
    using Fn = int(WINAPI*)(HIMAGELIST, int, HICON);
    static std::atomic<Fn> cache{nullptr};
    const Fn fn = Lookup<Fn>(SystemLibrary::kCommonControls, "ImageList_ReplaceIcon", &cache);
    return fn ? fn(list, index, icon) : -1;
}

BOOL ImageList_GetIconSize(HIMAGELIST list, int* cx, int* cy) {
    using Fn = BOOL(WINAPI*)(HIMAGELIST, int*, int*);
    static std::atomic<Fn> cache{nullptr};
    const Fn fn = Lookup<Fn>(SystemLibrary::kCommonControls, "ImageList_GetIconSize", &cache);
    return fn ? fn(list, cx, cy) : FALSE;
}

BOOL ImageList_Draw(HIMAGELIST list, int index, HDC dc, int x, int y, UINT style) {
    using Fn = BOOL(WINAPI*)(HIMAGELIST, int, HDC, int, int, UINT);
    static std::atomic<Fn> cache{nullptr};
    const Fn fn = Lookup<Fn>(SystemLibrary::kCommonControls, "ImageList_Draw", &cache);
    return fn ? fn(list, index, dc, x, y, style) : FALSE;
}

HIMAGELIST ImageList_LoadImageA(HINSTANCE instance, LPCSTR bitmap, int cx, int grow, COLORREF mask, UINT type,
                                UINT flags) {
    using Fn = HIMAGELIST(WINAPI*)(HINSTANCE, LPCSTR, int, int, COLORREF, UINT, UINT);
    static std::atomic<Fn> cache{nullptr};
    const Fn fn = Lookup<Fn>(SystemLibrary::kCommonControls, "ImageList_LoadImageA", &cache);
    return fn ? fn(instance, bitmap, cx, grow, mask, type, flags) : nullptr;
}

BOOL PlaySoundA(LPCSTR sound, HMODULE module, DWORD flags) {
    using Fn = BOOL(WINAPI*)(LPCSTR, HMODULE, DWORD);
    static std::atomic<Fn> cache{nullptr};
    const Fn fn = Lookup<Fn>(SystemLibrary::kSound, "PlaySoundA", &cache);
    return fn ? fn(sound, module, flags) : FALSE;
}

HINSTANCE ShellExecuteA(HWND owner, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR directory, INT show) {
    using Fn = HINSTANCE(WINAPI*)(HWND, LPCSTR, LPCSTR, LPCSTR, LPCSTR, INT);
    static std::atomic<Fn> cache{nullptr};
    const Fn fn = Lookup<Fn>(SystemLibrary::kShell, "ShellExecuteA", &cache);
    // Results up to 32 are errors; 2 is "file not found".
    return fn ? fn(owner, verb, file, parameters, directory, show) : reinterpret_cast<HINSTANCE>(static_cast<INT_PTR>(2));
}

BOOL ShellExecuteExA(SHELLEXECUTEINFOA* info) {
    using Fn = BOOL(WINAPI*)(SHELLEXECUTEINFOA*);
    static std::atomic<Fn> cache{nullptr};
    const Fn fn = Lookup<Fn>(SystemLibrary::kShell, "ShellExecuteExA", &cache);
    return fn ? fn(info) : FALSE;
}

DWORD GetFileVersionInfoSizeA(LPCSTR file, LPDWORD handle) {
    using Fn = DWORD(WINAPI*)(LPCSTR, LPDWORD);
    static std::atomic<Fn> cache{nullptr};
    const Fn fn = Lookup<Fn>(SystemLibrary::kVersion, "GetFileVersionInfoSizeA", &cache);
    return fn ? fn(file, handle) : 0;
}

BOOL GetFileVersionInfoA(LPCSTR file, DWORD handle, DWORD size, LPVOID data) {
    using Fn = BOOL(WINAPI*)(LPCSTR, DWORD, DWORD, LPVOID);
    static std::atomic<Fn> cache{nullptr};
    const Fn fn = Lookup<Fn>(SystemLibrary::kVersion, "GetFileVersionInfoA", &cache);
    return fn ? fn(file, handle, size, data) : FALSE;
}

}  // namespace sys
}  // namespace pnx
