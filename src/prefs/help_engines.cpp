#include "prefs/help_engines.h"

#include <atomic>
#include <cstdio>
#include <new>

#include "frame/library_load.h"
#include "install/bounded_text.h"

namespace pnx {
namespace preferences {

HtmlHelpBinding::HtmlHelpBinding(const char* modulePath) noexcept {
    // A path that does not fit stays empty and fails on first use.
    if (modulePath == nullptr || !CopyBounded(m_szPath, sizeof(m_szPath), modulePath)) m_szPath[0] = '\0';
}

HtmlHelpFunction HtmlHelpBinding::Bind() noexcept {
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_pfnHtmlHelp != nullptr || m_bFailed) return m_pfnHtmlHelp;
    if (m_szPath[0] != '\0') m_hModule.reset(LoadLibraryFromFullPath(m_szPath));
    if (!m_hModule) {
        m_bFailed = true;
        return nullptr;
    }
    FARPROC entry = GetProcAddress(m_hModule.get(), MAKEINTRESOURCEA(kHtmlHelpOrdinal));
    if (entry == nullptr) {
        m_hModule.reset();
        m_bFailed = true;
        return nullptr;
    }
    m_pfnHtmlHelp = reinterpret_cast<HtmlHelpFunction>(entry);
    return m_pfnHtmlHelp;
}

HWND HtmlHelpBinding::Call(HWND caller, const char* file, UINT command, DWORD_PTR data) noexcept {
    // The call itself runs outside the lock: a help window may run for long,
    // and the module is never unloaded while the binding lives.
    HtmlHelpFunction htmlHelp = Bind();
    return htmlHelp ? htmlHelp(caller, file, command, data) : nullptr;
}

HMODULE HtmlHelpBinding::Module() const noexcept {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_hModule.get();
}

bool HtmlHelpBinding::Failed() const noexcept {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_bFailed;
}

bool SystemHtmlHelpPath(char* out, size_t outSize) noexcept {
    if (out == nullptr || outSize == 0) return false;
    out[0] = '\0';
    char directory[MAX_PATH] = "";
    const UINT length = GetSystemDirectoryA(directory, sizeof(directory));
    if (length == 0 || length >= sizeof(directory)) return false;
    const char* separator = directory[length - 1] == '\\' ? "" : "\\";
    const int written = std::snprintf(out, outSize, "%s%shhctrl.ocx", directory, separator);
    if (written < 0 || static_cast<size_t>(written) >= outSize) {
        out[0] = '\0';
        return false;
    }
    return true;
}

HtmlHelpBinding& ProcessHtmlHelpBinding() noexcept {
    // Built in static storage and deliberately never destroyed: the control
    // stays loaded until the process ends, as help windows of the host may
    // still use it, and no unload runs while the library itself is unloaded.
    alignas(HtmlHelpBinding) static unsigned char storage[sizeof(HtmlHelpBinding)];
    static HtmlHelpBinding* binding = [] {
        char path[MAX_PATH] = "";
        (void)SystemHtmlHelpPath(path, sizeof(path));  // an empty path is a failure on first use
        return new (storage) HtmlHelpBinding(path);
    }();
    return *binding;
}

HWND HtmlHelpCall(HWND caller, const char* file, UINT command, DWORD_PTR data) noexcept {
    return ProcessHtmlHelpBinding().Call(caller, file, command, data);
}

namespace {
std::atomic<HtmlHelpHook> g_htmlHelpHook{nullptr};
std::atomic<WinHelpHook> g_winHelpHook{nullptr};
std::atomic<HelpMenuHook> g_helpMenuHook{nullptr};
}  // namespace

void SetHtmlHelpHook(HtmlHelpHook hook) noexcept { g_htmlHelpHook.store(hook); }
void SetWinHelpHook(WinHelpHook hook) noexcept { g_winHelpHook.store(hook); }
void SetHelpMenuHook(HelpMenuHook hook) noexcept { g_helpMenuHook.store(hook); }

HWND CallHtmlHelp(HWND caller, const char* file, UINT command, DWORD_PTR data) noexcept {
    if (HtmlHelpHook hook = g_htmlHelpHook.load()) return hook(caller, file, command, data);
    return HtmlHelpCall(caller, file, command, data);
}

BOOL CallWinHelp(HWND window, const char* file, UINT command, ULONG_PTR data) noexcept {
    if (WinHelpHook hook = g_winHelpHook.load()) return hook(window, file, command, data);
    return WinHelpA(window, file, command, data);
}

BOOL CallTrackHelpMenu(HMENU menu, UINT flags, int x, int y, HWND owner) noexcept {
    if (HelpMenuHook hook = g_helpMenuHook.load()) return hook(menu, flags, x, y, owner);
    return TrackPopupMenu(menu, flags, x, y, 0, owner, nullptr);
}

}  // namespace preferences
}  // namespace pnx
