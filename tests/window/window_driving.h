// Driving windows from a test as a user meets them: wait for what the screen
// shows, read texts with WM_GETTEXT, find a dialog by its title.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

namespace windowtest {

// How long a test waits for a window or a text; generous, so that a loaded
// machine does not fail a test that is right.
constexpr DWORD kWait = 20000;

inline bool WaitUntil(const std::function<bool()>& condition, DWORD timeout = kWait) {
    for (DWORD start = GetTickCount(); GetTickCount() - start < timeout; Sleep(20))
        if (condition()) return true;
    return condition();
}

// The window's text; empty when it has none or does not answer within 5 s.
inline std::string Text(HWND w) {
    char text[2048] = "";
    DWORD_PTR n = 0;
    if (!SendMessageTimeoutA(w, WM_GETTEXT, sizeof(text), reinterpret_cast<LPARAM>(text), SMTO_BLOCK, 5000, &n))
        return std::string();
    text[sizeof(text) - 1] = '\0';
    return text;
}
inline std::string ControlText(HWND dialog, int id) { return Text(GetDlgItem(dialog, id)); }

// A top-level dialog of that process with exactly that title. Other test
// programs show dialogs with the same texts at the same time.
struct TitleSearch {
    const char* title;
    DWORD pid;
    HWND found;
};
inline BOOL CALLBACK MatchTitle(HWND w, LPARAM p) {
    TitleSearch* s = reinterpret_cast<TitleSearch*>(p);
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    char cls[16] = "", text[512] = "";
    if (pid != s->pid || !GetClassNameA(w, cls, sizeof(cls)) || std::string(cls) != "#32770") return TRUE;
    GetWindowTextA(w, text, sizeof(text));
    if (std::string(text) != s->title) return TRUE;
    s->found = w;
    return FALSE;
}
inline HWND FindDialog(const char* title, DWORD pid = GetCurrentProcessId()) {
    TitleSearch search = {title, pid, nullptr};
    EnumWindows(MatchTitle, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// The focus of the thread of window top while top is its active window;
// null otherwise (another program's window may have taken the activation).
inline HWND FocusOf(HWND top) {
    GUITHREADINFO info = {};
    info.cbSize = sizeof(info);
    if (!GetGUIThreadInfo(GetWindowThreadProcessId(top, nullptr), &info) || info.hwndActive != top) return nullptr;
    return info.hwndFocus;
}

// A key pressed as the keyboard delivers it: key down and key up posted to
// the focused control of the window's thread (the window itself when nothing
// there has the focus), where the dialog's own loop takes them. With alt the
// key comes as a system key with the Alt context bit, as Alt+key does. Keys
// injected with SendInput would go to whichever window of the display is in
// front, which other test programs change at any time.
inline void PressKey(HWND top, UINT vk, bool alt = false) {
    HWND target = FocusOf(top);
    if (target == nullptr) target = top;
    const LPARAM down = 1 | (static_cast<LPARAM>(MapVirtualKeyA(vk, 0)) << 16) | (alt ? (1 << 29) : 0);
    const LPARAM up = down | (1 << 30) | (static_cast<LPARAM>(1) << 31);
    PostMessageA(target, alt ? WM_SYSKEYDOWN : WM_KEYDOWN, vk, down);
    PostMessageA(target, alt ? WM_SYSKEYUP : WM_KEYUP, vk, up);
}

}  // namespace windowtest
