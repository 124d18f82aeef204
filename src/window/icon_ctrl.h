// CIconCtrl: a static icon control, subclassed, that shows one icon of a
// module or alternates between icons on window timer 20 every 500 ms.
// Window thread only.
#pragma once

#include <windows.h>

#include <memory>
#include <vector>

#include "frame/handles.h"
#include "window/shared_icons.h"

namespace pnx {

class CIconCtrl {
public:
    static constexpr UINT_PTR kTimerID = 20;
    static constexpr UINT kTimerInterval = 500;  // ms

    CIconCtrl() = default;
    // Unhooks from a window that still exists.
    ~CIconCtrl();
    CIconCtrl(const CIconCtrl&) = delete;
    CIconCtrl& operator=(const CIconCtrl&) = delete;

    // Subclasses the control (a null window keeps the one attached before).
    // False when there is no window or the control cannot be subclassed.
    bool Attach(HWND hWnd);
    // Where the icons are loaded; null means the module state's resource
    // instance at the time of use.
    void SetModule(HMODULE hModule) { m_hModule = hModule; }
    // The icons to show: the low 16 bits of each entry are an icon resource
    // ID. One icon stops the timer, two or more alternate every 500 ms. Each
    // icon is loaded once, at the standard icon size, and owned by the
    // control for its life.
    // False when the list cannot be kept (count 0, no IDs, no memory).
    bool SetIcons(DWORD count, const DWORD* ids);
    // The icons are loaded at the system's icon size for this DPI (from the
    // icon's own image of that size where it has one); a change shows the
    // current icon again at the new size.
    void SetDpi(int dpi);
    int IconSize() const { return m_nIconSize; }

    HWND GetHwnd() const { return m_hWnd; }
    DWORD GetIconIndex() const { return m_dwIconIndex; }

private:
    static LRESULT CALLBACK WindowProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT OnMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
    void Detach();
    void StopTimer();
    void OnTimer();
    HMODULE Module() const;
    bool ShowIcon(DWORD index);

    HWND m_hWnd = nullptr;
    UINT_PTR m_timer = 0;
    HMODULE m_hModule = nullptr;
    DWORD m_dwIconCount = 0;
    std::unique_ptr<DWORD[]> m_icons;
    DWORD m_dwIconIndex = 0;
    WNDPROC m_prevProc = nullptr;
    int m_nIconSize = 0;  // pixels; 0: the system's standard icon size
    // Every icon loaded so far, by module, resource ID and size: at most the
    // modules' icons at the DPIs the window has had.
    struct LoadedIcon {
        HMODULE module;
        WORD id;
        int size;
        SharedIcon icon;
    };
    std::vector<LoadedIcon> m_loaded;
};

}  // namespace pnx
