// The functions of the system libraries that only some paths need (the
// spooler for the printer check and the status window, the common controls
// for the preferences, the sound library, the shell, the version library).
// They are not imported: a host that only polls never loads these
// libraries. Each function is looked up on its first use in its library,
// which is loaded then from the system directory by its full path (never
// from the current directory or the path) and kept until the process ends.
// When the library or the function cannot be had, the function fails as the
// system's own would, with ERROR_MOD_NOT_FOUND or ERROR_PROC_NOT_FOUND as
// its last error.
#pragma once

#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>
#include <winspool.h>

namespace pnx {

enum class SystemLibrary { kSpooler, kCommonControls, kSound, kShell, kVersion, kUser, kGdi, kRegistry, kCount };

// The library, loaded on first use; null when it cannot be loaded.
HMODULE LoadSystemLibraryOnce(SystemLibrary library);
// Whether the library is loaded in this process (by anyone), without loading it.
bool SystemLibraryLoaded(SystemLibrary library);
// Tests: every library that is not loaded yet counts as missing (true), or
// is found again (false).
void SetSystemLibrariesMissing(bool missing);

// The registry's library (advapi32), which the DLL delay-imports too: every
// export that uses the registry, the security functions or the trace file
// loads it first and answers its failure when it cannot, so that no
// delay-loaded call ever meets a missing library. A status query without a
// session needs none of it, so that a host's first poll, made before it
// starts a session, does not load it.
[[nodiscard]] bool LoadRegistryLibrary();

// The window libraries (user32 and gdi32), which the DLL delay-imports: the
// exports that show a window load them first and fail as documented when
// they cannot, so that no delay-loaded call ever meets a missing library.
[[nodiscard]] bool LoadWindowLibraries();

namespace sys {

BOOL OpenPrinterA(LPSTR name, LPHANDLE printer, LPPRINTER_DEFAULTSA defaults);
BOOL OpenPrinterW(LPWSTR name, LPHANDLE printer, LPPRINTER_DEFAULTSW defaults);
BOOL GetPrinterA(HANDLE printer, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed);
BOOL GetPrinterDriverA(HANDLE printer, LPSTR environment, DWORD level, LPBYTE buffer, DWORD size, LPDWORD needed);
BOOL ClosePrinter(HANDLE printer);

BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* init);
HIMAGELIST ImageList_Create(int cx, int cy, UINT flags, int initial, int grow);
BOOL ImageList_Destroy(HIMAGELIST list);
int ImageList_GetImageCount(HIMAGELIST list);
int ImageList_ReplaceIcon(HIMAGELIST list, int index, HICON icon);
BOOL ImageList_GetIconSize(HIMAGELIST list, int* cx, int* cy);
BOOL ImageList_Draw(HIMAGELIST list, int index, HDC dc, int x, int y, UINT style);
HIMAGELIST ImageList_LoadImageA(HINSTANCE instance, LPCSTR bitmap, int cx, int grow, COLORREF mask, UINT type,
                                UINT flags);

BOOL PlaySoundA(LPCSTR sound, HMODULE module, DWORD flags);

HINSTANCE ShellExecuteA(HWND owner, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR directory, INT show);
BOOL ShellExecuteExA(SHELLEXECUTEINFOA* info);

DWORD GetFileVersionInfoSizeA(LPCSTR file, LPDWORD handle);
BOOL GetFileVersionInfoA(LPCSTR file, DWORD handle, DWORD size, LPVOID data);

}  // namespace sys
}  // namespace pnx
