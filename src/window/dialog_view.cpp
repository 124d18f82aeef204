#include "window/dialog_view.h"

#include "frame/module_state.h"
#include "frame/trace_log.h"
#include "status/status_info.h"

namespace pnx {

namespace {

int DialogFrame() {
    return GetSystemMetrics(SM_CYDLGFRAME);
}

int CaptionHeight() {
    return GetSystemMetrics(SM_CYCAPTION);
}

int WindowWidth(HWND hWnd) {
    RECT rc;
    return GetWindowRect(hWnd, &rc) ? rc.right - rc.left : 0;
}

}  // namespace

// The array points into this same object, so a copied view would refer to the panel of another
// one; copying is deleted in the class.
CDialogView::CDialogView() : m_panels{&m_statusPanel} {}

bool CDialogView::Create(HWND hWnd, HMODULE hModule, const PanelStrings& strings) {
    m_hWnd = hWnd;
    m_hModule = hModule;
    for (CViewPanel* panel : m_panels)
        if (!panel->Init(hWnd, hModule, strings)) return false;
    m_nWidth = WindowWidth(hWnd);
    // Frame and caption only: the panels add their heights when Resize runs.
    m_nHeight = DialogFrame() + CaptionHeight();
    return true;
}

void CDialogView::Show(int showCommand) {
    if (showCommand == SW_SHOW) {
        m_bVisible = true;
        // The flag stays true although the window is hidden, so a later change to another type
        // lets BringToFront show it.
        if (m_nDialogType == kTypeHidden) showCommand = SW_HIDE;
    } else if (showCommand == SW_HIDE) {
        m_bVisible = false;
    }
    if (m_hWnd) ShowWindow(m_hWnd, showCommand);
}

void CDialogView::OnDpiChanged(int oldDpi, int newDpi, const RECT& suggested) {
    for (CViewPanel* panel : m_panels) panel->OnDpiChanged(oldDpi, newDpi);
    m_nWidth = suggested.right - suggested.left;
    m_nHeight = suggested.bottom - suggested.top;
    if (m_hWnd)
        SetWindowPos(m_hWnd, nullptr, suggested.left, suggested.top, m_nWidth, m_nHeight,
                     SWP_NOZORDER | SWP_NOACTIVATE);
}

int CDialogView::SetViewStatus(const CPrinterStatus& status) {
    TraceScope trace("CDialogView::SetViewStatus");
    for (CViewPanel* panel : m_panels) panel->Update(status);
    return 1;
}

bool CDialogView::BringToFront(int type) {
    if (!m_bVisible || m_hWnd == nullptr) return false;
    const int t = type != kTypeNone ? type : m_nDialogType;
    if (t == kTypeHidden) {
        ShowWindow(m_hWnd, SW_HIDE);
    } else {
        // Each of these is a trip through the window system even when it
        // changes nothing; a window shown and in front already is left so.
        if (!IsWindowVisible(m_hWnd))
            SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_SHOWWINDOW);
        if (GetForegroundWindow() != m_hWnd) SetForegroundWindow(m_hWnd);
    }
    return true;
}

std::string CDialogView::BuildTitle() const {
    char text[1024] = "";
    if (m_hModule == nullptr || LoadStringA(m_hModule, kTitleString, text, sizeof(text)) <= 0) text[0] = '\0';
    text[sizeof(text) - 1] = '\0';
    const PrinterInfo& printer = GetModuleState().m_printerInfo;
    // Both names come from the same source. With "Status" as the text, an empty printer name and
    // port "USB001", the title is "Status : USB001".
    const std::string& name = m_bNamesSet ? m_printerName : printer.PrinterName;
    const std::string& port = m_bNamesSet ? m_portName : printer.PortName;
    return std::string(text) + " : " + (name.empty() ? port : name);
}

void CDialogView::SetPrinterNames(const std::string& printerName, const std::string& portName) {
    m_printerName = printerName;
    m_portName = portName;
    m_bNamesSet = true;
}

int CDialogView::ChangeDialogType(int type) { return ChangeDialogType(type, nullptr); }

int CDialogView::ChangeDialogType(int type, const std::function<POINT(SIZE)>& place) {
    TraceScope trace("CDialogView::ChangeDialogType");
    if (type == m_nDialogType) return type;
    const int previous = m_nDialogType;
    m_nDialogType = type;
    if (m_hWnd == nullptr) return previous;

    SetTitle(BuildTitle());
    for (CViewPanel* panel : m_panels) {
        panel->Show(true);
        panel->Enable(true);
    }

    // The detail presentation can be closed but not minimised.
    if (HMENU menu = GetSystemMenu(m_hWnd, FALSE)) {
        EnableMenuItem(menu, SC_CLOSE, MF_BYCOMMAND | MF_ENABLED);
        EnableMenuItem(menu, SC_MINIMIZE, MF_BYCOMMAND | MF_GRAYED);
    }
    const LONG_PTR style = GetWindowLongPtrA(m_hWnd, GWL_STYLE);
    if (style & WS_MINIMIZEBOX) SetWindowLongPtrA(m_hWnd, GWL_STYLE, style & ~static_cast<LONG_PTR>(WS_MINIMIZEBOX));
    if (IsIconic(m_hWnd)) ShowWindow(m_hWnd, SW_RESTORE);
    trace.Printf("Dialog type : PNX_DLGTYPE_DETAIL\n");

    Resize(place ? &place : nullptr);
    BringToFront(type);
    return previous;
}

void CDialogView::Resize(const std::function<POINT(SIZE)>* place) {
    const int frame = DialogFrame();
    int y = frame + CaptionHeight();
    for (CViewPanel* panel : m_panels) {
        if (!panel->IsVisible()) continue;
        panel->Move(frame, y);
        int width = 0, height = 0;
        panel->GetSize(&width, &height);
        y += height;
    }
    m_nHeight = y + frame;
    m_nWidth = WindowWidth(m_hWnd);
    if (place != nullptr) {
        const POINT at = (*place)(SIZE{m_nWidth, m_nHeight});
        SetWindowPos(m_hWnd, nullptr, at.x, at.y, m_nWidth, m_nHeight, SWP_NOZORDER | SWP_NOACTIVATE);
    } else {
        SetWindowPos(m_hWnd, nullptr, 0, 0, m_nWidth, m_nHeight, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    HideControlsBelowTheCut();
    InvalidateRect(m_hWnd, nullptr, TRUE);
}

// Controls of the template that the cut leaves wholly outside the window are
// hidden, so that neither Tab nor a screen reader finds them.
void CDialogView::HideControlsBelowTheCut() {
    RECT client;
    if (!GetClientRect(m_hWnd, &client)) return;
    for (HWND child = GetWindow(m_hWnd, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
        RECT rc;
        if (!GetWindowRect(child, &rc)) continue;
        POINT topLeft = {rc.left, rc.top};
        if (ScreenToClient(m_hWnd, &topLeft) && topLeft.y >= client.bottom) ShowWindow(child, SW_HIDE);
    }
}

void CDialogView::OnSize(UINT sizeType) {
    if (sizeType == SIZE_RESTORED && m_hWnd) SetTitle(BuildTitle());
}

// The caption is given again only when it changes: each new caption goes to
// the window system and to screen readers.
void CDialogView::SetTitle(const std::string& title) {
    char current[1024] = "";
    const int n = GetWindowTextA(m_hWnd, current, sizeof(current));
    if (n >= 0 && static_cast<size_t>(n) == title.size() && n < static_cast<int>(sizeof(current)) - 1 &&
        title == current)
        return;
    SetWindowTextA(m_hWnd, title.c_str());
}

void CDialogView::Stop() {
    for (CViewPanel* panel : m_panels) panel->Stop();
}

void CDialogView::DrawItem(UINT controlID, const DRAWITEMSTRUCT* item) {
    for (CViewPanel* panel : m_panels) panel->DrawItem(controlID, item);
}

}  // namespace pnx
