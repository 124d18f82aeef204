// The two help engines and the pop-up menu of the context help, each behind a
// replaceable function. HTML Help is the system's HTML Help control, loaded
// once per process; WinHelp is the system call. Tests put recorders in their
// place: nothing here can show a topic under the test platform, and a menu
// would wait for a mouse.
#pragma once

#include <windows.h>

#include <mutex>

#include "frame/handles.h"

namespace pnx {
namespace preferences {

// The ANSI HTML Help function of the control, by its ordinal.
constexpr WORD kHtmlHelpOrdinal = 14;

using HtmlHelpFunction = HWND(WINAPI*)(HWND caller, LPCSTR file, UINT command, DWORD_PTR data);

// The HTML Help control of one module file. It is loaded on first use; a
// module that does not load, or lacks the entry point, is remembered as a
// failure and never tried again. Thread-safe.
class HtmlHelpBinding {
public:
    // modulePath: the control's full path; an empty path fails on first use.
    explicit HtmlHelpBinding(const char* modulePath) noexcept;
    HtmlHelpBinding(const HtmlHelpBinding&) = delete;
    HtmlHelpBinding& operator=(const HtmlHelpBinding&) = delete;

    // The control's answer, or 0 when the control is unavailable.
    HWND Call(HWND caller, const char* file, UINT command, DWORD_PTR data) noexcept;

    // The module file it loads, as given.
    const char* Path() const noexcept { return m_szPath; }
    // The loaded module; null before the first call and after a failure.
    HMODULE Module() const noexcept;
    bool Failed() const noexcept;

private:
    // Loads the module and takes the entry point once; null on failure.
    HtmlHelpFunction Bind() noexcept;

    mutable std::mutex m_lock;  // guards everything below
    char m_szPath[MAX_PATH] = "";
    unique_hmodule m_hModule;
    HtmlHelpFunction m_pfnHtmlHelp = nullptr;
    bool m_bFailed = false;
};

// "<system directory>\hhctrl.ocx" into out; false (out empty) when the system
// directory cannot be read or the path does not fit. The control is always
// taken from there: a path that the per-user class registration could name
// would let any user's key choose the code that runs in the host.
[[nodiscard]] bool SystemHtmlHelpPath(char* out, size_t outSize) noexcept;

// The process's binding to the system's control: made on first use and kept
// until the process ends (the control is never unloaded under a help window).
HtmlHelpBinding& ProcessHtmlHelpBinding() noexcept;

// HTML Help through the process's binding: its answer, or 0 when the control
// is unavailable.
HWND HtmlHelpCall(HWND caller, const char* file, UINT command, DWORD_PTR data) noexcept;

// The replaceable functions. Each Set... replaces the call for the whole
// process; null restores the real one.
using HtmlHelpHook = HWND (*)(HWND caller, const char* file, UINT command, DWORD_PTR data);
using WinHelpHook = BOOL (*)(HWND window, const char* file, UINT command, ULONG_PTR data);
// In place of TrackPopupMenu: the command chosen (the menu is asked with
// TPM_RETURNCMD), 0 when none was.
using HelpMenuHook = BOOL (*)(HMENU menu, UINT flags, int x, int y, HWND owner);

void SetHtmlHelpHook(HtmlHelpHook hook) noexcept;
void SetWinHelpHook(WinHelpHook hook) noexcept;
void SetHelpMenuHook(HelpMenuHook hook) noexcept;

// HtmlHelpCall, WinHelpA and TrackPopupMenu, or their hooks when set.
HWND CallHtmlHelp(HWND caller, const char* file, UINT command, DWORD_PTR data) noexcept;
BOOL CallWinHelp(HWND window, const char* file, UINT command, ULONG_PTR data) noexcept;
BOOL CallTrackHelpMenu(HMENU menu, UINT flags, int x, int y, HWND owner) noexcept;

}  // namespace preferences
}  // namespace pnx
