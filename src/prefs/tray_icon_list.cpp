#include "prefs/tray_icon_list.h"

#include "frame/system_calls.h"
#include "window/dpi.h"
#include "window/subclass.h"

namespace pnx {
namespace preferences {

namespace {

constexpr int kFirstIcon = 700;
constexpr int kIconCount = 3;
constexpr int kIconSize = 32;

// Takes the messages for which WindowProc finds no attached object, so that the control still
// behaves like its class.
LRESULT ForwardToClass(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    WNDPROC classProc = reinterpret_cast<WNDPROC>(GetClassLongPtrA(hWnd, GCLP_WNDPROC));
    if (classProc == nullptr) return DefWindowProcA(hWnd, message, wParam, lParam);
    return CallWindowProcA(classProc, hWnd, message, wParam, lParam);
}

// The sum is formed as int, so 255 and 255 give 510 and then 255, without wrapping at 256.
BYTE Mean(BYTE a, BYTE b) { return static_cast<BYTE>((a + b) / 2); }

void Frame(HDC dc, const RECT& r, HBRUSH brush) { FrameRect(dc, &r, brush); }

}  // namespace

CTrayIconList::~CTrayIconList() {
    if (m_hWnd) UnsubclassControl(m_hWnd, this, &CTrayIconList::WindowProc, m_previous);
    if (m_icons && !m_imagesHandedOver) sys::ImageList_Destroy(m_icons);
}

// On a first Attach, a message that arrives before m_previous is stored finds it null and is
// forwarded to the class procedure.
void CTrayIconList::Attach(HWND hWnd) noexcept {
    m_hWnd = hWnd;
    m_previous = hWnd ? SubclassControl(hWnd, this, &CTrayIconList::WindowProc) : nullptr;
}

void CTrayIconList::SetState(bool enabled, int selected) noexcept {
    const bool changed = enabled != m_enabled || selected != m_selected;
    m_enabled = enabled;
    m_selected = selected;
    if (changed && m_hWnd) InvalidateRect(m_hWnd, nullptr, TRUE);
}

// Tab reaches the chooser only while it offers icons; switched off it keeps
// its look (greyed background, no items) and is not disabled. A chooser that
// had the focus hands it on to the next control.
void CTrayIconList::SetTabStop(bool on) noexcept {
    LONG_PTR style = GetWindowLongPtrA(m_hWnd, GWL_STYLE);
    const LONG_PTR wanted = on ? (style | WS_TABSTOP) : (style & ~static_cast<LONG_PTR>(WS_TABSTOP));
    if (wanted != style) SetWindowLongPtrA(m_hWnd, GWL_STYLE, wanted);
    if (!on && GetFocus() == m_hWnd) {
        if (HWND dialog = GetParent(m_hWnd)) SendMessageA(dialog, WM_NEXTDLGCTL, 0, FALSE);
    }
}

int CTrayIconList::IconCount() const noexcept { return m_icons ? sys::ImageList_GetImageCount(m_icons) : 0; }

void CTrayIconList::LoadIcons(HMODULE resourceModule, int dpi) noexcept {
    if (!m_hWnd) return;
    LONG_PTR style = GetWindowLongPtrA(m_hWnd, GWL_STYLE);
    style &= ~static_cast<LONG_PTR>(LVS_TYPEMASK | LVS_AUTOARRANGE);
    style |= LVS_ICON | LVS_SINGLESEL;
    SetWindowLongPtrA(m_hWnd, GWL_STYLE, style);

    // The icons at the system's icon size for the DPI (0: the control's).
    const int size = SystemMetricForDpi(SM_CXICON, dpi > 0 ? dpi : WindowDpi(m_hWnd));
    HIMAGELIST icons = sys::ImageList_Create(size, size, ILC_COLOR32 | ILC_MASK, 5, 1);
    if (icons) {
        for (int i = 0; i < kIconCount; ++i) {
            HICON icon = static_cast<HICON>(
                LoadImageA(resourceModule, MAKEINTRESOURCEA(kFirstIcon + i), IMAGE_ICON, size, size, 0));
            if (!icon) break;  // image index must stay the icon number
            sys::ImageList_ReplaceIcon(icons, -1, icon);
            DestroyIcon(icon);
        }
    }
    HIMAGELIST old = reinterpret_cast<HIMAGELIST>(
        SendMessageA(m_hWnd, LVM_SETIMAGELIST, LVSIL_NORMAL, reinterpret_cast<LPARAM>(icons)));
    if (old && old != icons) sys::ImageList_Destroy(old);
    if (m_icons && !m_imagesHandedOver && m_icons != old) sys::ImageList_Destroy(m_icons);
    m_icons = icons;
    m_imagesHandedOver = icons != nullptr;  // the control frees its list when it goes
    if (m_enabled)
        Populate();
    else
        Empty();
}

void CTrayIconList::Populate() noexcept {
    if (!m_hWnd) return;
    SetTabStop(true);
    SendMessageA(m_hWnd, LVM_SETBKCOLOR, 0, static_cast<LPARAM>(GetSysColor(COLOR_WINDOW)));
    SendMessageA(m_hWnd, LVM_DELETEALLITEMS, 0, 0);
    const int n = IconCount();
    if (n < 4 && n > 0)
        SetWindowLongPtrA(m_hWnd, GWL_STYLE, GetWindowLongPtrA(m_hWnd, GWL_STYLE) | LVS_NOSCROLL);
    for (int i = 0; i < n; ++i) {
        LVITEMA item = {};
        item.mask = LVIF_IMAGE | LVIF_STATE;
        item.iItem = i;
        item.iImage = i;
        item.stateMask = LVIS_SELECTED;
        item.state = i == m_selected ? LVIS_SELECTED : 0;
        SendMessageA(m_hWnd, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item));
    }
    m_placed = n < 4 && n > 0;
    if (m_placed) PlaceItems(n);
    SendMessageA(m_hWnd, LVM_REDRAWITEMS, 0, n);
    UpdateWindow(m_hWnd);
    Refresh();
}

bool CTrayIconList::PlaceItems(int n) noexcept {
    bool moved = false;
    RECT window = {};
    GetWindowRect(m_hWnd, &window);
    int w = kIconSize, h = kIconSize;
    sys::ImageList_GetIconSize(m_icons, &w, &h);
    const int ww = window.right - window.left, wh = window.bottom - window.top;
    const int gap = (ww - n * w) / (n + 1);
    for (int i = 0; i < n; ++i) {
        const POINT place = {gap + i * (w + gap), (wh - h) / 2};
        POINT now = {};
        if (SendMessageA(m_hWnd, LVM_GETITEMPOSITION, i, reinterpret_cast<LPARAM>(&now)) && now.x == place.x &&
            now.y == place.y)
            continue;
        SendMessageA(m_hWnd, LVM_SETITEMPOSITION, i, MAKELPARAM(place.x, place.y));
        moved = true;
    }
    return moved;
}

void CTrayIconList::Empty() noexcept {
    if (!m_hWnd) return;
    SetTabStop(false);
    m_placed = false;
    SendMessageA(m_hWnd, LVM_DELETEALLITEMS, 0, 0);
    const COLORREF face = GetSysColor(COLOR_3DFACE), window = GetSysColor(COLOR_WINDOW);
    const COLORREF mix = RGB(Mean(GetRValue(face), GetRValue(window)), Mean(GetGValue(face), GetGValue(window)),
                             Mean(GetBValue(face), GetBValue(window)));
    SendMessageA(m_hWnd, LVM_SETBKCOLOR, 0, static_cast<LPARAM>(mix));
    InvalidateRect(m_hWnd, nullptr, TRUE);
    UpdateWindow(m_hWnd);
    Refresh();
}

void CTrayIconList::Refresh() noexcept {
    if (!m_hWnd) return;
    const int n = static_cast<int>(SendMessageA(m_hWnd, LVM_GETITEMCOUNT, 0, 0));
    for (int i = 0; i < n; ++i) SendMessageA(m_hWnd, LVM_UPDATE, i, 0);
    InvalidateRect(m_hWnd, nullptr, TRUE);
}

void CTrayIconList::SetFocusFlag(bool focused) noexcept {
    m_focused = focused;
    Refresh();
}

int CTrayIconList::SelectionFromChange(const NMLISTVIEW* change) const noexcept {
    // The item that loses the selection reports a state change too, but without LVIS_SELECTED in
    // uNewState; going from icon 0 to icon 2 yields just 2.
    if (!change || !m_hWnd || !(change->uChanged & LVIF_STATE) || !(change->uNewState & LVIS_SELECTED)) return -1;
    LVITEMA item = {};
    item.mask = LVIF_IMAGE;
    item.iItem = change->iItem;
    if (!SendMessageA(m_hWnd, LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item))) return -1;
    return item.iImage;
}

bool CTrayIconList::OnNotify(const NMHDR* header) noexcept {
    if (!header || header->hwndFrom != m_hWnd) return false;
    if (header->code == static_cast<UINT>(NM_SETFOCUS)) {
        SetFocusFlag(true);
        return true;
    }
    if (header->code == static_cast<UINT>(NM_KILLFOCUS)) {
        SetFocusFlag(false);
        return true;
    }
    return false;
}

bool CTrayIconList::IconFrame(int index, RECT* r0) const noexcept {
    if (!m_hWnd || !r0) return false;
    RECT icon = {};
    icon.left = LVIR_ICON;
    if (!SendMessageA(m_hWnd, LVM_GETITEMRECT, index, reinterpret_cast<LPARAM>(&icon))) return false;
    int w = kIconSize, h = kIconSize;
    if (m_icons) sys::ImageList_GetIconSize(m_icons, &w, &h);
    const int cx = (icon.left + icon.right) / 2, cy = (icon.top + icon.bottom) / 2;
    r0->left = cx - (w / 2 + 1);
    r0->right = cx + (w / 2 + 1);
    r0->top = cy - (h / 2 + 1);
    r0->bottom = cy + (h / 2 + 1);
    return true;
}

void CTrayIconList::DrawFrames(HDC dc) noexcept {
    if (!m_enabled || !m_icons) return;
    HBRUSH highlight = GetSysColorBrush(COLOR_HIGHLIGHT), window = GetSysColorBrush(COLOR_WINDOW);
    const int n = static_cast<int>(SendMessageA(m_hWnd, LVM_GETITEMCOUNT, 0, 0));
    for (int i = 0; i < n; ++i) {
        RECT r[5];
        if (!IconFrame(i, &r[0])) continue;
        for (int k = 1; k < 5; ++k) {
            r[k] = r[0];
            InflateRect(&r[k], k, k);
        }
        sys::ImageList_Draw(m_icons, i, dc, r[0].left + 1, r[0].top + 1, ILD_NORMAL);
        const bool selected = i == m_selected;
        if (selected) {
            RECT client = {};
            GetClientRect(m_hWnd, &client);
            client.top = r[4].bottom - 1;
            FillRect(dc, &client, window);
        }
        HBRUSH inner = selected && m_focused ? highlight : window;
        HBRUSH outer = selected ? highlight : window;
        Frame(dc, r[0], inner);
        Frame(dc, r[1], inner);
        Frame(dc, r[2], inner);
        Frame(dc, r[3], outer);
        Frame(dc, r[4], outer);
    }
}

LRESULT CALLBACK CTrayIconList::WindowProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<CTrayIconList*>(GetWindowLongPtrA(hWnd, GWLP_USERDATA));
    if (self == nullptr || self->m_hWnd != hWnd || self->m_previous == nullptr)
        return ForwardToClass(hWnd, msg, wParam, lParam);
    // Kept in a local because WM_DESTROY clears m_previous before the message is passed on.
    const WNDPROC previous = self->m_previous;
    if (msg == WM_DESTROY) {
        UnsubclassControl(hWnd, self, &CTrayIconList::WindowProc, previous);
        self->m_hWnd = nullptr;
        self->m_previous = nullptr;
        return CallWindowProcA(previous, hWnd, msg, wParam, lParam);
    }
    if (msg == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hWnd, &ps);
        if (dc) self->DrawFrames(dc);
        LRESULT result = CallWindowProcA(previous, hWnd, msg, wParam, lParam);
        EndPaint(hWnd, &ps);
        // The list arranges its items on its first paint with items, over
        // the places Populate gave them: they go back, and are drawn again.
        if (self->m_placed) {
            const int n = static_cast<int>(CallWindowProcA(previous, hWnd, LVM_GETITEMCOUNT, 0, 0));
            // PlaceItems answers true only when it moved an item, so the repaint asked for here
            // finds them in place and the cycle ends.
            if (n > 0 && n < 4 && self->PlaceItems(n)) self->Refresh();
        }
        return result;
    }
    return CallWindowProcA(previous, hWnd, msg, wParam, lParam);
}

}  // namespace preferences
}  // namespace pnx
