// CViewPanel: a group of controls of the status window that the dialog view
// shows, enables, places and feeds with status records as one unit. The base
// keeps the shared state; a panel says how big it is, how it moves and how it
// shows a record. Window thread only.
#pragma once

#include <windows.h>

#include <string>

namespace pnx {

class CPrinterStatus;

// What a panel reads from the model's status data file: the file and the
// model's section in it.
struct PanelStrings {
    std::string datFileName;
    std::string modelID;
};

class CViewPanel {
public:
    CViewPanel() = default;
    virtual ~CViewPanel() = default;
    CViewPanel(const CViewPanel&) = delete;
    CViewPanel& operator=(const CViewPanel&) = delete;

    // Takes the dialog and the module of texts, pictures and icons.
    virtual bool Init(HWND hWnd, HMODULE hModule, const PanelStrings& strings);
    // Stops what the panel animates.
    virtual void Stop() {}
    virtual bool IsEnabled() const { return m_bEnabled; }
    // Returns the previous value.
    virtual bool Enable(bool enable);
    virtual bool IsVisible() const { return m_bVisible; }
    // Returns the previous value.
    virtual bool Show(bool show);
    virtual void GetSize(int* width, int* height) const = 0;
    // Moves the panel's controls so that its origin is (x, y), in window
    // coordinates.
    virtual void Move(int x, int y) = 0;
    virtual void Update(const CPrinterStatus& status) = 0;
    // The window's DPI changed from the panel's: its own fonts and images are
    // made again and its area scaled. The base scales the area.
    virtual void OnDpiChanged(int oldDpi, int newDpi);
    // Owner-drawn controls of the panel; the base draws nothing.
    virtual void DrawItem(UINT controlID, const DRAWITEMSTRUCT* item);
    // Moves one control of the dialog by (dx, dy) without resizing it or
    // changing its Z order.
    virtual void MoveChild(HWND control, int dx, int dy);

protected:
    HWND m_hWnd = nullptr;
    bool m_bEnabled = false;
    bool m_bVisible = false;
    HMODULE m_hModule = nullptr;
    RECT m_rcPanel = {0, 0, 0, 0};  // the panel's area, window coordinates
    POINT m_ptOrigin = {0, 0};      // where its controls are now, window coordinates
};

}  // namespace pnx
