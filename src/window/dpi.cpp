#include "window/dpi.h"

namespace pnx {

namespace {

// Entry points of newer systems, looked up once; null where missing.
struct DpiFunctions {
    using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
    using GetSystemMetricsForDpiFn = int(WINAPI*)(int, UINT);
    using GetWindowContextFn = HANDLE(WINAPI*)(HWND);
    using ContextsEqualFn = BOOL(WINAPI*)(HANDLE, HANDLE);
    GetDpiForWindowFn getDpiForWindow = nullptr;
    GetSystemMetricsForDpiFn getSystemMetricsForDpi = nullptr;
    GetWindowContextFn getWindowContext = nullptr;
    ContextsEqualFn contextsEqual = nullptr;

    DpiFunctions() {
        HMODULE user32 = GetModuleHandleA("user32.dll");
        if (user32 == nullptr) return;
        getDpiForWindow = reinterpret_cast<GetDpiForWindowFn>(
            reinterpret_cast<void*>(GetProcAddress(user32, "GetDpiForWindow")));
        getSystemMetricsForDpi = reinterpret_cast<GetSystemMetricsForDpiFn>(
            reinterpret_cast<void*>(GetProcAddress(user32, "GetSystemMetricsForDpi")));
        getWindowContext = reinterpret_cast<GetWindowContextFn>(
            reinterpret_cast<void*>(GetProcAddress(user32, "GetWindowDpiAwarenessContext")));
        contextsEqual = reinterpret_cast<ContextsEqualFn>(
            reinterpret_cast<void*>(GetProcAddress(user32, "AreDpiAwarenessContextsEqual")));
    }
};

const DpiFunctions& Functions() {
    static const DpiFunctions functions;
    return functions;
}

int SystemDpi() {
    int dpi = 0;
    if (HDC dc = GetDC(nullptr)) {
        dpi = GetDeviceCaps(dc, LOGPIXELSY);
        ReleaseDC(nullptr, dc);
    }
    return dpi > 0 ? dpi : kBaseDpi;
}

}  // namespace

int WindowDpi(HWND hWnd) {
    if (hWnd != nullptr && Functions().getDpiForWindow != nullptr) {
        const UINT dpi = Functions().getDpiForWindow(hWnd);
        if (dpi != 0) return static_cast<int>(dpi);
    }
    int dpi = 0;
    if (HDC dc = GetDC(hWnd)) {
        dpi = GetDeviceCaps(dc, LOGPIXELSY);
        ReleaseDC(hWnd, dc);
    }
    return dpi > 0 ? dpi : kBaseDpi;
}

int SystemMetricForDpi(int index, int dpi) {
    if (Functions().getSystemMetricsForDpi != nullptr && dpi > 0)
        return Functions().getSystemMetricsForDpi(index, static_cast<UINT>(dpi));
    const int value = GetSystemMetrics(index);
    const int system = SystemDpi();
    return dpi <= 0 || dpi == system ? value : MulDiv(value, dpi, system);
}

void ScaleDialogLayout(HWND dialog, int oldDpi, int newDpi, HWND keepFont, unique_hfont& fontOwner) {
    if (dialog == nullptr || oldDpi <= 0 || newDpi <= 0 || oldDpi == newDpi) return;
    HFONT font = reinterpret_cast<HFONT>(SendMessageA(dialog, WM_GETFONT, 0, 0));
    LOGFONTA lf = {};
    unique_hfont scaled;
    if (font != nullptr && GetObjectA(font, sizeof(lf), &lf) != 0) {
        lf.lfHeight = MulDiv(lf.lfHeight, newDpi, oldDpi);
        lf.lfWidth = MulDiv(lf.lfWidth, newDpi, oldDpi);
        scaled.reset(CreateFontIndirectA(&lf));
    }
    for (HWND child = GetWindow(dialog, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
        RECT rc;
        if (!GetWindowRect(child, &rc)) continue;
        MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&rc), 2);
        const int left = MulDiv(rc.left, newDpi, oldDpi), top = MulDiv(rc.top, newDpi, oldDpi);
        SetWindowPos(child, nullptr, left, top, MulDiv(rc.right, newDpi, oldDpi) - left,
                     MulDiv(rc.bottom, newDpi, oldDpi) - top, SWP_NOZORDER | SWP_NOACTIVATE);
        if (scaled && child != keepFont)
            SendMessageA(child, WM_SETFONT, reinterpret_cast<WPARAM>(scaled.get()), FALSE);
    }
    if (scaled) {
        SendMessageA(dialog, WM_SETFONT, reinterpret_cast<WPARAM>(scaled.get()), FALSE);
        fontOwner = std::move(scaled);
    }
}

HBITMAP ScaleBitmapToDpi(HBITMAP bitmap, int dpi) {
    if (bitmap == nullptr || dpi <= 0 || dpi == kBaseDpi) return nullptr;
    BITMAP info = {};
    if (GetObjectA(bitmap, sizeof(info), &info) == 0 || info.bmWidth <= 0 || info.bmHeight <= 0) return nullptr;
    const int width = ScaleToDpi(info.bmWidth, dpi), height = ScaleToDpi(info.bmHeight, dpi);
    HDC screen = GetDC(nullptr);
    if (screen == nullptr) return nullptr;
    HBITMAP scaled = CreateCompatibleBitmap(screen, width, height);
    HDC source = CreateCompatibleDC(screen);
    HDC target = CreateCompatibleDC(screen);
    bool drawn = false;
    if (scaled != nullptr && source != nullptr && target != nullptr) {
        HGDIOBJ oldSource = SelectObject(source, bitmap);
        HGDIOBJ oldTarget = SelectObject(target, scaled);
        SetStretchBltMode(target, HALFTONE);
        SetBrushOrgEx(target, 0, 0, nullptr);
        drawn = StretchBlt(target, 0, 0, width, height, source, 0, 0, info.bmWidth, info.bmHeight, SRCCOPY) != FALSE;
        SelectObject(target, oldTarget);
        SelectObject(source, oldSource);
    }
    if (target) DeleteDC(target);
    if (source) DeleteDC(source);
    ReleaseDC(nullptr, screen);
    if (!drawn && scaled != nullptr) {
        DeleteObject(scaled);
        scaled = nullptr;
    }
    return scaled;
}

bool SystemScalesDialog(HWND hWnd) {
    const DpiFunctions& f = Functions();
    if (hWnd == nullptr || f.getWindowContext == nullptr || f.contextsEqual == nullptr) return false;
    // DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2
    const HANDLE perMonitorV2 = reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-4));
    return f.contextsEqual(f.getWindowContext(hWnd), perMonitorV2) != FALSE;
}

}  // namespace pnx
