/*
 * Answers a dialog's help requests by turning a control or a screen point into a topic for WinHelp
 * or HTML Help. Initialize stores the dialog, path and resource module that the handlers read, and
 * an empty path turns them off. For an HTML Help file, OnContextMenu and OnHelpInfo look up the
 * topic, and SetHelpWindowType must run before DisplayTopic, whose address names that window type.
 * WinHelp gets the whole identifier table and finds the topic itself. Uninitialize, also run by
 * the destructor, hands back the cookie Initialize obtained.
 */
#include "prefs/context_help.h"

#include "frame/handles.h"
#include "install/bounded_text.h"
#include "prefs/help_engines.h"

namespace pnx {
namespace preferences {

namespace {

inline void destroy_menu(HMENU h) noexcept { DestroyMenu(h); }
using unique_hmenu = unique_any<HMENU, null_traits<HMENU, destroy_menu>>;

// Handles as the trace prints them (32-bit values under Win32).
unsigned HandleHex(const void* h) { return static_cast<unsigned>(reinterpret_cast<UINT_PTR>(h)); }
int HandleInt(const void* h) { return static_cast<int>(reinterpret_cast<INT_PTR>(h)); }

// Pairs of control identifier and topic, ended by a 0 identifier. Both engines read this form for
// their pop-ups, and TopicOfWindow walks the same table.
DWORD_PTR IdTableData() { return reinterpret_cast<DWORD_PTR>(kHelpIdTable); }

}  // namespace

CContextHelp::~CContextHelp() { Uninitialize(); }

bool CContextHelp::Initialize(HWND dialog, const char* helpPath, HMODULE resourceModule, const TraceScope& trace) {
    m_hWnd = dialog;
    m_hResModule = resourceModule;
    m_pWinType = nullptr;
    // A path that does not fit is emptied, not cut, so the handlers return early instead of
    // opening some other file.
    const bool pathFits = helpPath != nullptr && CopyBounded(m_szHelpPath, sizeof(m_szHelpPath), helpPath);
    if (!pathFits) m_szHelpPath[0] = '\0';

    // A second Initialize replaces the dialog, path and module but must not fetch a new cookie, or
    // the first one would be lost.
    if (!m_bInitialized) {
        (void)CallHtmlHelp(nullptr, nullptr, HH_INITIALIZE, reinterpret_cast<DWORD_PTR>(&m_dwCookie));
        m_bInitialized = true;
    }
    if (IsHtmlHelpFile(m_szHelpPath)) {
        char typeName[kHelpAddressBuffer];
        if (!BuildMainWindowTypeName(typeName, sizeof(typeName), m_szHelpPath))
            trace.Printf("window type name cut : %s\n", typeName);
        const HWND answer =
            CallHtmlHelp(m_hWnd, typeName, HH_GET_WIN_TYPE, reinterpret_cast<DWORD_PTR>(&m_pWinType));
        trace.Printf("m_hWnd = %#x, GetWinType return value : %#x\n", HandleHex(m_hWnd), HandleHex(answer));
    }
    return pathFits;
}

// A repeated call returns at once, so the destructor may follow an explicit call. The cookie goes
// by value here, whereas HH_INITIALIZE got its address to fill in.
void CContextHelp::Uninitialize() {
    if (!m_bInitialized) return;
    (void)CallHtmlHelp(nullptr, nullptr, HH_UNINITIALIZE, m_dwCookie);
    m_bInitialized = false;
    m_dwCookie = 0;
    m_pWinType = nullptr;
}

void CContextHelp::OnHelp() {
    if (m_szHelpPath[0] == '\0') return;
    if (IsHtmlHelpFile(m_szHelpPath))
        (void)CallHtmlHelp(m_hWnd, m_szHelpPath, HH_HELP_CONTEXT, kDialogHelpTopic);
    else
        (void)CallWinHelp(m_hWnd, m_szHelpPath, HELP_CONTEXT, kDialogHelpTopic);
}

unsigned long CContextHelp::TopicOfWindow(HWND window) const {
    if (window == nullptr || m_hWnd == nullptr) return 0;
    // Row 3 has its identifier at index 6 and its topic at 7. A control missing from the dialog
    // gives null, which cannot match because window is not null.
    for (size_t row = 0; kHelpIdTable[row * 2] != 0; ++row)
        if (GetDlgItem(m_hWnd, static_cast<int>(kHelpIdTable[row * 2])) == window) return kHelpIdTable[row * 2 + 1];
    return 0;
}

bool CContextHelp::ControlContains(int controlID, POINT point) const {
    HWND control = GetDlgItem(m_hWnd, controlID);
    RECT rc;
    if (control == nullptr || !GetWindowRect(control, &rc)) return false;
    // Unlike with PtInRect, the right and bottom edges count: with rc.right 200, x 200 is inside.
    // Both the point and the rectangle are in screen coordinates.
    return point.x >= rc.left && point.x <= rc.right && point.y >= rc.top && point.y <= rc.bottom;
}

bool CContextHelp::ButtonsContain(POINT point) const {
    return ControlContains(kOkButton, point) || ControlContains(kCancelButton, point) ||
           ControlContains(kHelpButton, point);
}

void CContextHelp::DisplayTopic(HWND window, unsigned long topic, const TraceScope& trace) {
    char address[kHelpAddressBuffer];
    // An address that does not fit still opens what it names, cut.
    if (!BuildTopicAddress(address, sizeof(address), m_szHelpPath, topic, kHelpWindowTypeName))
        trace.Printf("topic address cut : %s\n", address);
    (void)CallHtmlHelp(window, address, HH_DISPLAY_TOPIC, 0);
}

bool CContextHelp::PopUpHelpMenu() {
    TraceScope scope("CPnxEnvDlg::PopUpHelpMenu");
    char text[260] = "";
    // A menu item without its text would be an empty line nobody can read.
    if (m_hResModule == nullptr || LoadStringA(m_hResModule, kHelpMenuString, text, sizeof(text)) <= 0) {
        scope.Printf("string %u not found\n", kHelpMenuString);
        return false;
    }
    unique_hmenu menu(CreatePopupMenu());
    if (!menu || !AppendMenuA(menu.get(), MF_STRING, kHelpMenuCommand, text)) return false;
    POINT cursor = {0, 0};
    GetCursorPos(&cursor);
    // TPM_RETURNCMD makes the call return the chosen identifier, or 0 when the menu is dismissed.
    // A choice therefore gives 243, not 1, and a test against TRUE below would fail.
    const BOOL bTrack =
        CallTrackHelpMenu(menu.get(), TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RIGHTBUTTON | TPM_RETURNCMD, cursor.x,
                          cursor.y, m_hWnd);
    scope.Printf("bTrack = %d\n", bTrack);
    menu.reset();
    scope.Printf("Exit CPnxEnvDlg::PopUpHelpMenu\n");
    return bTrack == static_cast<BOOL>(kHelpMenuCommand);
}

void CContextHelp::SetHelpWindowType() {
    POINT cursor = {0, 0};
    GetCursorPos(&cursor);
    const HelpWindowRect position =
        HelpWindowPosition(cursor.x, cursor.y, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));

    HH_WINTYPE type = {};
    type.cbStruct = sizeof(type);
    type.fUniCodeStrings = FALSE;
    type.pszType = kHelpWindowTypeName;
    // HTML Help reads just the members named in these flags; without HHWIN_PARAM_TB_FLAGS, for
    // one, the 0 in fsToolBarFlags would be ignored.
    type.fsValidMembers = HHWIN_PARAM_EXSTYLES | HHWIN_PARAM_RECT | HHWIN_PARAM_SHOWSTATE | HHWIN_PARAM_TB_FLAGS |
                          HHWIN_PARAM_TABPOS | HHWIN_PARAM_TABORDER;
    type.dwExStyles = WS_EX_TOOLWINDOW;
    type.rcWindowPos.left = position.left;
    type.rcWindowPos.top = position.top;
    type.rcWindowPos.right = position.right;
    type.rcWindowPos.bottom = position.bottom;
    type.nShowState = SW_RESTORE;
    type.hwndCaller = m_hWnd;
    type.fsToolBarFlags = 0;
    type.tabpos = 0;
    static_assert(sizeof(type.tabOrder) == kHelpTabOrderSize, "the window type's tab order");
    FillHelpTabOrder(type.tabOrder);
    (void)CallHtmlHelp(m_hWnd, m_szHelpPath, HH_SET_WIN_TYPE, reinterpret_cast<DWORD_PTR>(&type));
}

void CContextHelp::OnContextMenu(HWND clicked, int x, int y) {
    TraceScope scope("CPnxEnvDlg::OnContextMenu");
    scope.Printf("hWnd=%d, m_hWnd=%d, x = %d, y = %d\n", HandleInt(clicked), HandleInt(m_hWnd), x, y);
    if (m_hWnd == nullptr || m_szHelpPath[0] == '\0') return;

    // WinHelp shows its own menu for HELP_CONTEXTMENU, so PopUpHelpMenu is not used on this path.
    if (!IsHtmlHelpFile(m_szHelpPath)) {
        (void)CallWinHelp(clicked, m_szHelpPath, HELP_CONTEXTMENU, IdTableData());
        return;
    }

    unsigned long topic = TopicOfWindow(clicked);
    if (topic == 0) {
        // The dialog's own background: the frame under the point, the lower
        // frame winning where both hold it.
        const POINT point = {x, y};
        if (ControlContains(kNotificationFrame, point)) topic = kNotificationFrameTopic;
        if (ControlContains(kTrayIconFrame, point)) topic = kTrayIconFrameTopic;
        if (topic == 0) {
            // The buttons are tested first, so the menu opens only over one of the three; a click
            // on any other spot without a topic does nothing.
            if (ButtonsContain(point) && PopUpHelpMenu())
                (void)CallHtmlHelp(clicked, m_szHelpPath, HH_TP_HELP_CONTEXTMENU, IdTableData());
            return;
        }
    }
    // Asking comes before SetHelpWindowType, which reads the cursor again, so the help window is
    // placed by where the cursor is once the menu has closed.
    if (!PopUpHelpMenu()) return;
    SetHelpWindowType();
    DisplayTopic(clicked, topic, scope);
}

BOOL CContextHelp::OnHelpInfo(const HELPINFO* info) {
    TraceScope scope("CPnxEnvDlg::OnHelpInfo");
    // Help on a menu item (F1 while the help menu is open) names a menu, not a
    // window: nothing to show for it.
    if (info == nullptr || info->iContextType != HELPINFO_WINDOW || m_hWnd == nullptr || m_szHelpPath[0] == '\0')
        return TRUE;
    HWND item = static_cast<HWND>(info->hItemHandle);

    if (!IsHtmlHelpFile(m_szHelpPath)) {
        (void)CallWinHelp(item, m_szHelpPath, HELP_WM_HELP, IdTableData());
        return TRUE;
    }
    SetHelpWindowType();
    if (const unsigned long topic = TopicOfWindow(item)) {
        DisplayTopic(item, topic, scope);
        return TRUE;
    }
    // MousePos is in screen coordinates, as ControlContains needs. With no topic and no button
    // under the point, nothing opens and the message still counts as handled.
    if (ButtonsContain(info->MousePos))
        (void)CallHtmlHelp(item, m_szHelpPath, HH_TP_HELP_WM_HELP, IdTableData());
    return TRUE;
}

}  // namespace preferences
}  // namespace pnx
