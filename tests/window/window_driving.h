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

// Writes the screen under the window as a 24-bit BMP at path; false when the
// window, the copy or the file fails.
inline bool SaveWindowImage(HWND window, const std::string& path) {
    RECT rc;
    if (!GetWindowRect(window, &rc)) return false;
    const int width = rc.right - rc.left, height = rc.bottom - rc.top;
    if (width <= 0 || height <= 0 || width > 4096 || height > 4096) return false;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    bool ok = false;
    if (bitmap && memory) {
        HGDIOBJ old = SelectObject(memory, bitmap);
        ok = BitBlt(memory, 0, 0, width, height, screen, rc.left, rc.top, SRCCOPY) != FALSE;
        GdiFlush();
        SelectObject(memory, old);
    }
    if (ok) {
        const DWORD stride = (static_cast<DWORD>(width) * 3 + 3) & ~3u;
        const DWORD imageSize = stride * static_cast<DWORD>(height);
        BITMAPFILEHEADER file = {};
        file.bfType = 0x4D42;
        file.bfOffBits = sizeof(file) + sizeof(info.bmiHeader);
        file.bfSize = file.bfOffBits + imageSize;
        HANDLE f = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ok = f != INVALID_HANDLE_VALUE;
        if (ok) {
            DWORD written = 0;
            ok = WriteFile(f, &file, sizeof(file), &written, nullptr) && written == sizeof(file) &&
                 WriteFile(f, &info.bmiHeader, sizeof(info.bmiHeader), &written, nullptr) &&
                 written == sizeof(info.bmiHeader) && WriteFile(f, bits, imageSize, &written, nullptr) &&
                 written == imageSize;
            ok = CloseHandle(f) && ok;
        }
    }
    if (bitmap) DeleteObject(bitmap);
    if (memory) DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return ok;
}

// With PNX_TEST_PICTURES set to a folder, a copy of the screen under the
// window as <folder>\<name>.bmp (24 bits), so that a person can look at the
// states a test drives a window through; without it nothing happens.
inline void Snapshot(HWND window, const char* name) {
    char folder[MAX_PATH] = "";
    const DWORD n = GetEnvironmentVariableA("PNX_TEST_PICTURES", folder, sizeof(folder));
    if (n == 0 || n >= sizeof(folder)) return;
    RedrawWindow(window, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
    (void)SaveWindowImage(window, std::string(folder) + "\\" + name + ".bmp");
}

}  // namespace windowtest
