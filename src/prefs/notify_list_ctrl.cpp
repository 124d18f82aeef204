#include "prefs/notify_list_ctrl.h"

#include <cstdio>
#include <cstring>

#include "frame/decimal.h"
#include "registry/printer_settings.h"
#include "frame/system_calls.h"

namespace pnx {
namespace preferences {

namespace {

const NotifyItemDef kNotifyItemTable[] = {
    {1001, 12},
    {1002, 11},
};
constexpr int kTableSize = static_cast<int>(sizeof(kNotifyItemTable) / sizeof(kNotifyItemTable[0]));

constexpr UINT kCountString = 1000;
constexpr UINT kNameHeaderString = 1120;
constexpr UINT kStateHeaderString = 1121;
constexpr UINT kOnString = 1122;
constexpr UINT kOffString = 1123;
constexpr UINT kStateBitmap = 400;

int CALLBACK KeepOrder(LPARAM, LPARAM, LPARAM) { return 1; }

// The data file's default state of a status number: 0 or 1.
DWORD DefaultState(const char* section, const char* datFile, const char* valueName) {
    char key[16];
    snprintf(key, sizeof(key), "ITEM%s", valueName);
    UINT value = GetPrivateProfileIntA(section ? section : "", key, 0, datFile ? datFile : "");
    return value == 1 ? 1 : 0;
}

// Measures with the font selected into dc, so the caller selects the list's font first; a failed
// call gives 0.
int TextWidth(HDC dc, const char* text) {
    SIZE size = {};
    GetTextExtentPoint32A(dc, text, static_cast<int>(std::strlen(text)), &size);
    return size.cx;
}

}  // namespace

bool InitListViewClasses() noexcept {
    INITCOMMONCONTROLSEX init = {sizeof(init), ICC_LISTVIEW_CLASSES};
    return sys::InitCommonControlsEx(&init) != FALSE;
}

bool NotifyItemAt(int position, NotifyItemDef* def) noexcept {
    if (position < 0 || position >= kTableSize) return false;
    *def = kNotifyItemTable[position];
    return true;
}

int NotifyItemTableSize() noexcept { return kTableSize; }

int NotifyItemCount(HMODULE resourceModule) noexcept {
    char text[8] = "";
    if (LoadStringA(resourceModule, kCountString, text, sizeof(text)) <= 0) return 0;
    int count = ParseDecimalPrefix(text);
    if (count < 0) return 0;
    // With two rows in the table, a string of "5" gives 2, so Fill asks NotifyItemAt for no
    // position it would refuse.
    return count > kTableSize ? kTableSize : count;
}

CNotifyListCtrl::~CNotifyListCtrl() {
    // A list handed to the control (without LVS_SHAREIMAGELISTS) is the
    // control's to free; only one it never took is left here.
    if (m_stateImages) sys::ImageList_Destroy(m_stateImages);
}

void CNotifyListCtrl::Setup(HMODULE resourceModule) noexcept {
    m_resourceModule = resourceModule;
    if (LoadStringA(resourceModule, kOnString, m_stateText[1], sizeof(m_stateText[1])) <= 0) m_stateText[1][0] = '\0';
    if (LoadStringA(resourceModule, kOffString, m_stateText[0], sizeof(m_stateText[0])) <= 0) m_stateText[0][0] = '\0';
    m_stateImages = sys::ImageList_LoadImageA(resourceModule, MAKEINTRESOURCEA(kStateBitmap), 16, 1, RGB(0, 0, 0x80),
                                         IMAGE_BITMAP, 0);
    if (!m_hWnd) return;
    SendMessageA(m_hWnd, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(m_stateImages));
    m_stateImages = nullptr;

    LONG_PTR style = GetWindowLongPtrA(m_hWnd, GWL_STYLE);
    style &= ~static_cast<LONG_PTR>(LVS_TYPEMASK | LVS_AUTOARRANGE);
    style |= LVS_REPORT | LVS_SINGLESEL | LVS_NOSORTHEADER;
    SetWindowLongPtrA(m_hWnd, GWL_STYLE, style);

    RECT client = {};
    GetClientRect(m_hWnd, &client);
    const UINT headers[2] = {kNameHeaderString, kStateHeaderString};
    for (int column = 0; column < 2; ++column) {
        char text[32] = "";
        if (LoadStringA(resourceModule, headers[column], text, sizeof(text)) <= 0) text[0] = '\0';
        LVCOLUMNA col = {};
        col.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
        col.pszText = text;
        col.cx = column == 0 ? 0 : (client.right - client.left) / 3;
        col.iSubItem = column;
        SendMessageA(m_hWnd, LVM_INSERTCOLUMNA, column, reinterpret_cast<LPARAM>(&col));
    }
}

// Fills items and the list together. Old entries of items are dropped but old lines are not, so a
// second call on the same window adds to them. Without a window the items are still filled, since
// AddItem then does nothing.
int CNotifyListCtrl::Fill(HMODULE resourceModule, const char* targetKey, const char* modelSection,
                          const char* datFile, std::vector<NotifyItem>* items) noexcept {
    if (!targetKey || !items) return 0;
    // No target key: the list shows the data file's states and nothing is
    // read or written (an empty path would name the root of the user's hive).
    const bool haveKey = targetKey[0] != '\0';
    // The answer can be ignored: the loop below checks each value itself and falls back to the
    // data file.
    if (haveKey) (void)ChkNtfyReg(HKEY_CURRENT_USER, targetKey, modelSection, datFile);

    char keyPath[260];
    int n = snprintf(keyPath, sizeof(keyPath), "%s\\%s", targetKey, "Notify");
    // A cut path would name a different key, so it is refused before the key is created.
    if (n < 0 || n >= static_cast<int>(sizeof(keyPath))) return 0;
    HKEY raw = nullptr;
    // Without the key the list still shows every item, with the data file's
    // states, and nothing is stored.
    if (!haveKey || RegCreateKeyExA(HKEY_CURRENT_USER, keyPath, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &raw,
                                    nullptr) != ERROR_SUCCESS)
        raw = nullptr;
    unique_hkey key(raw);

    const int count = NotifyItemCount(resourceModule);
    // The function is noexcept: an allocation failure that left it would end the process, so it
    // becomes 0.
    try {
        items->clear();
        items->resize(static_cast<size_t>(count));
    } catch (...) {
        return 0;
    }
    for (int position = 0; position < count; ++position) {
        NotifyItemDef def = {};
        if (!NotifyItemAt(position, &def)) return 0;
        NotifyItem& item = (*items)[static_cast<size_t>(position)];
        item.statusNumber = def.statusNumber;
        if (LoadStringA(resourceModule, static_cast<UINT>(def.stringId), item.text, sizeof(item.text)) <= 0)
            item.text[0] = '\0';
        n = snprintf(item.valueName, sizeof(item.valueName), "%03d", def.statusNumber);
        if (n < 0 || n >= static_cast<int>(sizeof(item.valueName))) return 0;

        DWORD value = 0, type = 0, size = sizeof(value);
        // A value of another type or size counts as missing, and the default then overwrites it.
        bool stored = key.get() && RegQueryValueExA(key.get(), item.valueName, nullptr, &type,
                                                    reinterpret_cast<BYTE*>(&value), &size) == ERROR_SUCCESS &&
                      type == REG_DWORD && size == sizeof(value);
        if (!stored) {
            value = DefaultState(modelSection, datFile, item.valueName);
            if (key.get())
                RegSetValueExA(key.get(), item.valueName, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                               sizeof(value));
        }
        // A stored 2 shows as off, and the registry keeps the 2 until Save.
        item.state = value == 1 ? 1 : 0;
        AddItem(item.text, item.state, item.statusNumber);
    }
    key.reset();
    if (m_hWnd) SendMessageA(m_hWnd, LVM_SORTITEMS, 0, reinterpret_cast<LPARAM>(KeepOrder));
    return 1;
}

void CNotifyListCtrl::FitColumns() noexcept {
    if (!m_hWnd) return;
    HDC dc = GetDC(m_hWnd);
    if (!dc) return;
    // Widths must be taken in the list's own font; the old one goes back in before the DC is
    // released.
    HGDIOBJ oldFont = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageA(m_hWnd, WM_GETFONT, 0, 0)));
    char header[2][32] = {"", ""};
    if (LoadStringA(m_resourceModule, kNameHeaderString, header[0], sizeof(header[0])) <= 0) header[0][0] = '\0';
    if (LoadStringA(m_resourceModule, kStateHeaderString, header[1], sizeof(header[1])) <= 0) header[1][0] = '\0';

    const int pad = TextWidth(dc, "HH");
    int stateWidth = TextWidth(dc, m_stateText[0]);
    int w = TextWidth(dc, m_stateText[1]);
    if (w > stateWidth) stateWidth = w;
    w = TextWidth(dc, header[1]);
    if (w > stateWidth) stateWidth = w;
    stateWidth += pad;

    int nameWidth = TextWidth(dc, header[0]);
    const int lines = static_cast<int>(SendMessageA(m_hWnd, LVM_GETITEMCOUNT, 0, 0));
    for (int i = 0; i < lines; ++i) {
        char text[260] = "";
        LVITEMA item = {};
        item.iSubItem = 0;
        item.pszText = text;
        item.cchTextMax = sizeof(text);
        SendMessageA(m_hWnd, LVM_GETITEMTEXTA, i, reinterpret_cast<LPARAM>(&item));
        RECT icon = {};
        // LVM_GETITEMRECT reads from left which part of the item is asked for, then overwrites the
        // rectangle with the answer.
        icon.left = LVIR_ICON;
        SendMessageA(m_hWnd, LVM_GETITEMRECT, i, reinterpret_cast<LPARAM>(&icon));
        w = TextWidth(dc, text) + (icon.right - icon.left);
        if (w > nameWidth) nameWidth = w;
    }
    nameWidth += pad;
    SelectObject(dc, oldFont);
    ReleaseDC(m_hWnd, dc);

    RECT client = {};
    GetClientRect(m_hWnd, &client);
    const int cw = client.right - client.left;
    int first, second;
    // Both widths add up to the client width. With 300 wide, name 120 and state 60, the spare 120
    // is halved: 180 and 120. With name 280 the state keeps its 60 and the name gets 240, cutting
    // its text.
    if (nameWidth + stateWidth <= cw) {
        first = nameWidth + (cw - nameWidth - stateWidth) / 2;
        second = cw - first;
    } else {
        first = cw - stateWidth;
        second = stateWidth;
    }
    SendMessageA(m_hWnd, LVM_SETCOLUMNWIDTH, 0, MAKELPARAM(static_cast<WORD>(first), 0));
    SendMessageA(m_hWnd, LVM_SETCOLUMNWIDTH, 1, MAKELPARAM(static_cast<WORD>(second), 0));
}

void CNotifyListCtrl::AddItem(const char* text, DWORD state, int statusNumber) noexcept {
    if (!m_hWnd) return;
    char buffer[260] = "";
    snprintf(buffer, sizeof(buffer), "%s", text ? text : "");
    LVITEMA item = {};
    item.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM;
    // Inserted at the top, so a new line pushes the earlier ones down and the last one added
    // stands first until the sort.
    item.iItem = 0;
    item.pszText = buffer;
    item.iImage = state ? 1 : 0;
    item.lParam = statusNumber;
    int index = static_cast<int>(SendMessageA(m_hWnd, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item)));
    if (index < 0) return;
    LVITEMA sub = {};
    sub.iSubItem = 1;
    sub.pszText = m_stateText[state ? 1 : 0];
    SendMessageA(m_hWnd, LVM_SETITEMTEXTA, index, reinterpret_cast<LPARAM>(&sub));
}

int CNotifyListCtrl::LineState(int index) const noexcept {
    if (!m_hWnd) return -1;
    LVITEMA item = {};
    item.mask = LVIF_IMAGE;
    item.iItem = index;
    if (!SendMessageA(m_hWnd, LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item))) return -1;
    return item.iImage;
}

// Changes image and text together so that they agree. state must be 0 or 1: the image takes the
// number as it is, while the text treats any nonzero as on. The caller checks the window.
void CNotifyListCtrl::SetLineState(int index, int state) noexcept {
    LVITEMA item = {};
    item.mask = LVIF_IMAGE;
    item.iItem = index;
    item.iImage = state;
    SendMessageA(m_hWnd, LVM_SETITEMA, 0, reinterpret_cast<LPARAM>(&item));
    LVITEMA sub = {};
    sub.iSubItem = 1;
    sub.pszText = m_stateText[state ? 1 : 0];
    SendMessageA(m_hWnd, LVM_SETITEMTEXTA, index, reinterpret_cast<LPARAM>(&sub));
}

void CNotifyListCtrl::SelectFirstLine() noexcept {
    if (!m_hWnd || SendMessageA(m_hWnd, LVM_GETITEMCOUNT, 0, 0) <= 0) return;
    LVITEMA state = {};
    state.stateMask = LVIS_FOCUSED | LVIS_SELECTED;
    state.state = LVIS_FOCUSED | LVIS_SELECTED;
    SendMessageA(m_hWnd, LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&state));
    SendMessageA(m_hWnd, LVM_ENSUREVISIBLE, 0, FALSE);
}

void CNotifyListCtrl::Toggle(int index) noexcept {
    int state = LineState(index);
    if (state < 0) return;
    SetLineState(index, state == 1 ? 0 : 1);
}

void CNotifyListCtrl::OnClick(POINT clientPoint) noexcept {
    if (!m_hWnd) return;
    LVHITTESTINFO hit = {};
    hit.pt = clientPoint;
    int index = static_cast<int>(SendMessageA(m_hWnd, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)));
    if (index >= 0 && (hit.flags & (LVHT_ONITEMICON | LVHT_ONITEMLABEL | LVHT_ONITEMSTATEICON))) Toggle(index);
}

void CNotifyListCtrl::OnKeyDown(WORD virtualKey) noexcept {
    if (!m_hWnd || virtualKey != VK_SPACE) return;
    // The search starts after i, so -1 begins at the first line; toggling leaves the selection
    // alone, and the walk moves on to the next.
    for (int i = -1; (i = static_cast<int>(SendMessageA(m_hWnd, LVM_GETNEXTITEM, i, LVNI_SELECTED))) >= 0;)
        Toggle(i);
}

bool CNotifyListCtrl::OnNotify(const NMHDR* header) noexcept {
    if (!header || header->hwndFrom != m_hWnd) return false;
    if (header->code == static_cast<UINT>(NM_CLICK)) {
        // The list view's own click point: the message position would be
        // that of whatever message its mouse tracking took last.
        OnClick(reinterpret_cast<const NMITEMACTIVATE*>(header)->ptAction);
        return true;
    }
    if (header->code == static_cast<UINT>(LVN_KEYDOWN)) {
        OnKeyDown(reinterpret_cast<const NMLVKEYDOWN*>(header)->wVKey);
        // True for keys other than space too: it tells that the message was taken, not that a line
        // changed.
        return true;
    }
    return false;
}

// Pairs lines with items by status number, since their orders can differ. With a null key the
// items are still updated.
void CNotifyListCtrl::Save(HKEY notifyKey, std::vector<NotifyItem>* items) noexcept {
    if (!m_hWnd || !items) return;
    const int lines = static_cast<int>(SendMessageA(m_hWnd, LVM_GETITEMCOUNT, 0, 0));
    for (int i = 0; i < lines; ++i) {
        LVITEMA line = {};
        line.mask = LVIF_IMAGE | LVIF_PARAM;
        line.iItem = i;
        // An unreadable line is passed over, and its item keeps the state it had.
        if (!SendMessageA(m_hWnd, LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&line))) continue;
        for (NotifyItem& item : *items) {
            if (item.statusNumber != static_cast<int>(line.lParam)) continue;
            item.state = line.iImage == 1 ? 1 : 0;
            if (notifyKey)
                RegSetValueExA(notifyKey, item.valueName, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&item.state),
                               sizeof(item.state));
        }
    }
}

void CNotifyListCtrl::RestoreDefaults(const char* modelSection, const char* datFile) noexcept {
    if (!m_hWnd) return;
    const int lines = static_cast<int>(SendMessageA(m_hWnd, LVM_GETITEMCOUNT, 0, 0));
    for (int i = 0; i < lines; ++i) {
        LVITEMA line = {};
        line.mask = LVIF_PARAM;
        line.iItem = i;
        if (!SendMessageA(m_hWnd, LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&line))) continue;
        char valueName[16];
        // Has to match the format in Fill: DefaultState builds ITEM012 from this name, and another
        // width would miss the entry.
        snprintf(valueName, sizeof(valueName), "%03d", static_cast<int>(line.lParam));
        // Items and registry keep their old states until Save.
        SetLineState(i, static_cast<int>(DefaultState(modelSection, datFile, valueName)));
    }
}

}  // namespace preferences
}  // namespace pnx
