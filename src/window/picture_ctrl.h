// CPictureCtrl: a static control, subclassed, that paints a bitmap of the
// resource module or, for pictures 510 (yellow), 511 (blue) and 512 (red),
// of a bitmap file of the installation. It can step through a list of
// pictures and blink an icon over the picture, both on window timer 20 every
// 500 ms. Window thread only.
#pragma once

#include <windows.h>

#include <memory>
#include <vector>

#include "frame/handles.h"
#include "window/shared_icons.h"
#include "window/bitmap_check.h"

namespace pnx {

class CPictureCtrl {
public:
    static constexpr UINT_PTR kTimerID = 20;
    static constexpr UINT kTimerInterval = 500;  // ms
    static constexpr DWORD kYellowPicture = 510, kBluePicture = 511, kRedPicture = 512;
    static constexpr size_t kFileNameSize = 260;

    CPictureCtrl() = default;
    // Unhooks from a window that still exists.
    ~CPictureCtrl();
    CPictureCtrl(const CPictureCtrl&) = delete;
    CPictureCtrl& operator=(const CPictureCtrl&) = delete;

    // Subclasses the control (a null window keeps the one attached before).
    // False when there is no window or the control cannot be subclassed.
    bool Attach(HWND hWnd);
    // Where pictures and icons are looked up; null means the module state's
    // resource instance at the time of use.
    void SetModule(HMODULE hModule) {
        if (hModule != m_hModule) DropBitmaps(false);
        m_hModule = hModule;
    }
    // The file names of pictures 511, 512 and 510 (each may be null or empty;
    // names of 260 characters or more are dropped, not cut).
    void SetFileNames(const char* blue, const char* red, const char* yellow);
    // Drawing size: the area copied from the picture and the blink icon's size.
    void SetSize(int width, int height) {
        m_nWidth = width;
        m_nHeight = height;
    }
    // Pictures and the blink icon are drawn scaled by dpi / 96, smoothly;
    // at 96 DPI they are copied pixel for pixel.
    void SetDpi(int dpi);
    int Dpi() const { return m_nDpi; }
    bool SetBitmap(DWORD id);
    bool SetFrames(DWORD count, const DWORD* ids);
    bool SetBlinkIcon(DWORD iconID, bool restart);
    // Stops the timer, forgets the frame list and the file data; the picture
    // ID and the blink icon stay.
    void Stop();

    HWND GetHwnd() const { return m_hWnd; }
    DWORD GetPictureID() const { return m_dwPictureID; }
    bool GetBlinkPhase() const { return m_bBlinkPhase; }
    bool HasFileData() const { return static_cast<bool>(m_fileData); }

private:
    static LRESULT CALLBACK WindowProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT OnMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
    void Detach();
    void StartTimer();
    void StopTimer();
    void OnPaint();
    void OnTimer();
    // The control takes the size of a picture of that width and height (its
    // pixels at 96 DPI), scaled to the DPI, keeping its place and Z order.
    void FitTo(int width, int height);
    // FitTo for the current picture, when it has one that passes the check.
    void FitToPicture();
    HMODULE Module() const;
    void LoadFileData(DWORD id);
    void LoadBlinkIcon();
    // The device bitmap made from a picture, made on its first paint.
    HGDIOBJ CachedBitmap(HDC hdc, DWORD id, bool fromFile, const unsigned char* dib, size_t size,
                         const BitmapInfo& info);
    void DropBitmaps(bool filesOnly);

    HWND m_hWnd = nullptr;
    int m_nWidth = 0, m_nHeight = 0;
    int m_nDpi = 96;
    DWORD m_dwPictureID = 0;
    std::unique_ptr<DWORD[]> m_frames;
    DWORD m_dwFrameIndex = 0, m_dwFrameCount = 0;
    UINT_PTR m_timer = 0;
    HMODULE m_hModule = nullptr;
    DWORD m_dwBlinkIconID = 0;
    bool m_bBlinkPhase = false;
    SharedIcon m_hBlinkIcon;
    char m_szBlueFile[kFileNameSize] = {};
    char m_szRedFile[kFileNameSize] = {};
    char m_szYellowFile[kFileNameSize] = {};
    unique_hglobal m_fileData;
    DWORD m_dwFileSize = 0;
    DWORD m_dwFileDataID = 0;  // the picture the file data was read for
    WNDPROC m_prevProc = nullptr;

    // Device bitmaps of the pictures painted last (the frames of a cycle),
    // so that a frame is a copy and not a conversion. Made only when no
    // palette is involved; dropped when the module or the file data changes.
    static constexpr size_t kCachedBitmaps = 4;
    struct DeviceBitmap {
        DWORD id;
        bool fromFile;
        HMODULE module;
        const void* source;
        unique_gdiobj bitmap;
    };
    std::vector<DeviceBitmap> m_bitmaps;
    // Whether the display has 5 to 8 bits per pixel and palettes: -1 until
    // first asked (asking a window DC is slow), dropped with the bitmaps.
    int m_nPaletteDisplay = -1;
    static void DeleteMemoryDC(HDC h) noexcept { DeleteDC(h); }
    unique_any<HDC, null_traits<HDC, DeleteMemoryDC>> m_memoryDC;
};

}  // namespace pnx
