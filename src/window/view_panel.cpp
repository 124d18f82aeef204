/*
 * Keeps the window, module, flags and geometry that derived panels share. The flag setters only
 * record the new value and return the old one, so showing or enabling real controls is left to the
 * derived panel.
 */
#include "window/view_panel.h"

namespace pnx {

bool CViewPanel::Init(HWND hWnd, HMODULE hModule, const PanelStrings&) {
    m_hWnd = hWnd;
    m_hModule = hModule;
    return true;
}

bool CViewPanel::Enable(bool enable) {
    bool previous = m_bEnabled;
    m_bEnabled = enable;
    return previous;
}

bool CViewPanel::Show(bool show) {
    bool previous = m_bVisible;
    m_bVisible = show;
    return previous;
}

void CViewPanel::DrawItem(UINT, const DRAWITEMSTRUCT*) {}

void CViewPanel::MoveChild(HWND control, int dx, int dy) {
    if (control == nullptr || m_hWnd == nullptr) return;
    // The control's place in the dialog's client area, exactly: a frame that
    // differs from the system's dialog frame metric does not shift it.
    RECT rc;
    if (!GetWindowRect(control, &rc)) return;
    POINT topLeft = {rc.left, rc.top};
    if (!ScreenToClient(m_hWnd, &topLeft)) return;
    SetWindowPos(control, nullptr, topLeft.x + dx, topLeft.y + dy, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CViewPanel::OnDpiChanged(int oldDpi, int newDpi) {
    // Without two usable DPI values the area stays as it was. MulDiv rounds to the nearest pixel:
    // from 96 to 144 DPI an edge at 75 becomes 113, not 112.
    if (oldDpi <= 0 || newDpi <= 0) return;
    m_rcPanel.left = MulDiv(m_rcPanel.left, newDpi, oldDpi);
    m_rcPanel.top = MulDiv(m_rcPanel.top, newDpi, oldDpi);
    m_rcPanel.right = MulDiv(m_rcPanel.right, newDpi, oldDpi);
    m_rcPanel.bottom = MulDiv(m_rcPanel.bottom, newDpi, oldDpi);
    m_ptOrigin.x = MulDiv(m_ptOrigin.x, newDpi, oldDpi);
    m_ptOrigin.y = MulDiv(m_ptOrigin.y, newDpi, oldDpi);
}

}  // namespace pnx
