// Prints the cost of one frame of the picture control, as the frame timer
// brings it (invalidate with erase, WM_PAINT: find and check the picture,
// copy 75 x 60 of its device bitmap), against
//  1. a plain BitBlt of the same bitmap from a memory DC into the control;
//  2. the same BitBlt as the whole WM_PAINT of a second static control of
//     the same size, with the same invalidation: the paint cycle that any
//     painting pays (under Wine it is most of the cost).
// All measured in the same run. Needs an X display (Xvfb) and LQTESTUS.DLL
// beside the program.
#include <windows.h>

#include "bench_clock.h"

#include <cstdio>
#include <string>

#include "window/picture_ctrl.h"

namespace {

using bench::Now;

constexpr int kWidth = 75, kHeight = 60;
constexpr DWORD kPicture = 510;  // 8 bits per pixel, 256 colours

// Seconds per call of fn, the best of a few rounds of n calls.
template <typename Fn>
double PerCall(int n, Fn fn) {
    double best = 1e30;
    for (int round = 0; round < 7; ++round) {
        const double start = Now();
        for (int i = 0; i < n; ++i) fn();
        const double t = (Now() - start) / n;
        if (t < best) best = t;
    }
    return best;
}

HDC g_memoryDC = nullptr;
WNDPROC g_staticProc = nullptr;

// The floor: a static control whose painting is one BitBlt.
LRESULT CALLBACK BlitPaintProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hWnd, &ps);
        BitBlt(dc, 0, 0, kWidth, kHeight, g_memoryDC, 0, 0, SRCCOPY);
        EndPaint(hWnd, &ps);
        return 0;
    }
    return CallWindowProcA(g_staticProc, hWnd, message, wParam, lParam);
}

std::string ModulePath() {
    char path[MAX_PATH] = "";
    DWORD n = GetModuleFileNameA(nullptr, path, sizeof(path));
    std::string dir(path, n);
    return dir.substr(0, dir.find_last_of('\\') + 1) + "LQTESTUS.DLL";
}

}  // namespace

int main() {
    HMODULE module = LoadLibraryExA(ModulePath().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (module == nullptr) {
        std::printf("LQTESTUS.DLL not found beside the program\n");
        return 1;
    }
    HINSTANCE instance = GetModuleHandleA(nullptr);
    HWND top = CreateWindowExA(0, "STATIC", "picture bench", WS_POPUP | WS_VISIBLE, 0, 0, 300, 200, nullptr, nullptr,
                               instance, nullptr);
    HWND control = CreateWindowExA(0, "STATIC", "", WS_CHILD | WS_VISIBLE | SS_BITMAP, 10, 10, kWidth, kHeight, top,
                                   nullptr, instance, nullptr);
    HWND plain = CreateWindowExA(0, "STATIC", "", WS_CHILD | WS_VISIBLE | SS_BITMAP, 100, 10, kWidth, kHeight, top,
                                 nullptr, instance, nullptr);
    if (!top || !control || !plain) {
        std::printf("no window (is DISPLAY set?)\n");
        return 1;
    }

    pnx::CPictureCtrl picture;
    picture.Attach(control);
    picture.SetModule(module);
    picture.SetSize(kWidth, kHeight);
    picture.SetBitmap(kPicture);
    UpdateWindow(control);

    // The same picture as a device bitmap in a memory DC, made once.
    HBITMAP bitmap = static_cast<HBITMAP>(LoadImageA(module, MAKEINTRESOURCEA(kPicture), IMAGE_BITMAP, 0, 0, 0));
    HDC controlDC = GetDC(control);
    g_memoryDC = CreateCompatibleDC(controlDC);
    HGDIOBJ old = SelectObject(g_memoryDC, bitmap);
    g_staticProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(plain, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&BlitPaintProc)));

    const int n = 2000;
    const double frame = PerCall(n, [&] {
        InvalidateRect(control, nullptr, TRUE);
        UpdateWindow(control);
    });
    const double blit = PerCall(n, [&] { BitBlt(controlDC, 0, 0, kWidth, kHeight, g_memoryDC, 0, 0, SRCCOPY); });
    const double blitPaint = PerCall(n, [&] {
        InvalidateRect(plain, nullptr, TRUE);
        UpdateWindow(plain);
    });
    GdiFlush();

    std::printf("picture control frame (75 x 60, 8 bits): %8.2f us\n", frame * 1e6);
    std::printf("plain BitBlt from a memory DC:           %8.2f us  frame / BitBlt         = %6.2fx\n", blit * 1e6,
                frame / blit);
    std::printf("WM_PAINT that is only that BitBlt:       %8.2f us  frame / BitBlt painted = %6.2fx\n",
                blitPaint * 1e6, frame / blitPaint);

    SetWindowLongPtrA(plain, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_staticProc));
    SelectObject(g_memoryDC, old);
    DeleteDC(g_memoryDC);
    DeleteObject(bitmap);
    ReleaseDC(control, controlDC);
    return 0;
}
