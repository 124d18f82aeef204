// The preferences dialog's tray icon chooser: the notifier's three icons
// side by side in an icon-view list, the chosen one framed. The frames are
// drawn over the list's own painting by a subclassed window procedure.
#pragma once

#include <windows.h>
#include <commctrl.h>

namespace pnx {
namespace preferences {

class CTrayIconList {
public:
    CTrayIconList() = default;
    virtual ~CTrayIconList();
    CTrayIconList(const CTrayIconList&) = delete;
    CTrayIconList& operator=(const CTrayIconList&) = delete;

    // Subclasses the control, with this object in its user data.
    void Attach(HWND hWnd) noexcept;
    HWND Window() const noexcept { return m_hWnd; }

    // Icon-view style, icons 700 to 702 as the normal image list (at the
    // system's icon size for dpi; 0: the control's DPI), then the items
    // (enabled) or an empty greyed list.
    void LoadIcons(HMODULE resourceModule, int dpi = 0) noexcept;
    void Populate() noexcept;
    void Empty() noexcept;
    void Refresh() noexcept;
    void SetFocusFlag(bool focused) noexcept;
    // The mirrors of TrayIconEnable and TrayIconSelected. A new selection
    // repaints the whole control: the frames reach beyond the icons' own
    // rectangles, which are all the list repaints itself.
    void SetState(bool enabled, int selected) noexcept;
    [[nodiscard]] bool Enabled() const noexcept { return m_enabled; }
    [[nodiscard]] int Selected() const noexcept { return m_selected; }
    [[nodiscard]] bool Focused() const noexcept { return m_focused; }

    // LVN_ITEMCHANGED: the image index of the item that has become selected,
    // -1 when the change is not a new selection.
    [[nodiscard]] int SelectionFromChange(const NMLISTVIEW* change) const noexcept;
    // Routes NM_SETFOCUS and NM_KILLFOCUS; true when it was one of them.
    bool OnNotify(const NMHDR* header) noexcept;

    // Where icon i's frames begin (r0 of the drawing), for tests and the
    // dialog's picture; false when there is no such item.
    [[nodiscard]] bool IconFrame(int index, RECT* r0) const noexcept;

private:
    static LRESULT CALLBACK WindowProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam);
    void DrawFrames(HDC dc) noexcept;
    void SetTabStop(bool on) noexcept;
    // Spreads n items evenly across the window, centred in its height; true
    // when an item had to move.
    bool PlaceItems(int n) noexcept;
    int IconCount() const noexcept;

    HIMAGELIST m_icons = nullptr;
    HWND m_hWnd = nullptr;
    WNDPROC m_previous = nullptr;
    bool m_enabled = false;
    int m_selected = 0;
    bool m_focused = false;
    bool m_imagesHandedOver = false;
    bool m_placed = false;  // Populate placed the items itself
};

}  // namespace preferences
}  // namespace pnx
