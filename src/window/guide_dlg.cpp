#include "window/guide_dlg.h"

#include "frame/trace_log.h"
#include "window/dpi.h"
#include "window/message_box.h"

namespace pnx {

namespace {

void SetButtonStyle(HWND button, DWORD style) {
    if (button != nullptr) SendMessageA(button, BM_SETSTYLE, style, TRUE);
}

bool ShownAndEnabled(HWND w) {
    const LONG style = w ? GetWindowLongA(w, GWL_STYLE) : 0;
    return (style & WS_VISIBLE) != 0 && (style & WS_DISABLED) == 0;
}

}  // namespace

CGuideDlg::CGuideDlg(HWND parent) : CDialogBase(kTemplateID, parent) {}

CGuideDlg::~CGuideDlg() = default;

int CGuideDlg::RunGuide(HRSRC guide) {
    m_hGuide = guide;
    return DoModal();
}

void CGuideDlg::OnAttach(HWND hWnd) {
    m_picture.SetModule(m_hInstance);
    (void)m_picture.Attach(GetDlgItem(hWnd, kPictureCtrl));
    m_picture.SetDpi(WindowDpi(hWnd));
    m_hOK = GetDlgItem(hWnd, IDOK);
    m_hBack = GetDlgItem(hWnd, kBackButton);
    m_hNext = GetDlgItem(hWnd, kNextButton);
    m_hClose = GetDlgItem(hWnd, kCloseButton);
}

void CGuideDlg::OnOK() {
    EndModal(1);
}

BOOL CGuideDlg::OnInitDialog() {
    TraceScope scope("CGuideDlg::OnInitDialog");
    m_nPageIndex = 0;
    HGLOBAL loaded = m_hGuide ? LoadResource(m_hInstance, m_hGuide) : nullptr;
    const void* data = loaded ? LockResource(loaded) : nullptr;
    const DWORD size = data ? SizeofResource(m_hInstance, m_hGuide) : 0;
    // The page count and the title are checked against the resource's real
    // size before any page is used; a guide that fails them does not load.
    Guide guide;
    const GuideError error = ParseGuideResource(data, size, &guide);
    if (error != GuideError::None) {
        scope.Printf("Guide not loaded : %s (%lu bytes)\n", GuideErrorName(error), static_cast<unsigned long>(size));
        EndModal(1);
        return TRUE;
    }
    m_pages = std::move(guide.pages);
    m_nPageCount = static_cast<DWORD>(m_pages.size());
    m_title = std::move(guide.title);
    m_picture.SetSize(kPictureWidth, kPictureHeight);
    SetWindowTextA(m_hWnd, m_title.c_str());
    // The picture shows what the guide is about: it reads as the guide's title.
    (void)m_access.SetName(GetDlgItem(m_hWnd, kPictureCtrl), m_title);
    ShowPage();
    // ShowPage has given the focus to the page's default button; TRUE here
    // would move it to the first control of the template.
    return FALSE;
}

void CGuideDlg::ShowPage() {
    if (m_hWnd == nullptr || m_nPageIndex < 0 || static_cast<size_t>(m_nPageIndex) >= m_pages.size()) return;
    const GuidePage& page = m_pages[static_cast<size_t>(m_nPageIndex)];

    SetDlgItemTextA(m_hWnd, kPageText, LoadResourceString(m_hInstance, page.textID).c_str());

    HWND picture = GetDlgItem(m_hWnd, kPictureCtrl);
    if (page.frameCount > 0) {
        const std::vector<uint32_t> ids = GuideFrameIDs(page);
        const std::vector<DWORD> frames(ids.begin(), ids.end());
        (void)m_picture.SetFrames(static_cast<DWORD>(frames.size()), frames.data());
        ShowWindow(picture, SW_SHOW);
    } else {
        m_picture.Stop();
        ShowWindow(picture, SW_HIDE);
    }

    if (page.flags & kGuideClose) {
        ShowWindow(m_hClose, SW_SHOW);
        EnableWindow(m_hClose, TRUE);
    } else {
        ShowWindow(m_hClose, SW_HIDE);
    }
    EnableWindow(m_hBack, (page.flags & kGuideBack) ? TRUE : FALSE);

    bool finishShown = false;
    if (page.flags & kGuideNext) {
        ShowWindow(m_hNext, SW_SHOW);
        EnableWindow(m_hNext, TRUE);
        ShowWindow(m_hOK, SW_HIDE);
    } else if (page.flags & kGuideFinishPage) {
        ShowWindow(m_hOK, SW_SHOW);
        EnableWindow(m_hOK, TRUE);
        ShowWindow(m_hNext, SW_HIDE);
        SetButtonStyle(m_hOK, BS_DEFPUSHBUTTON);
        SetFocus(m_hOK);
        finishShown = true;
    } else {
        ShowWindow(m_hNext, SW_SHOW);
        EnableWindow(m_hNext, FALSE);
        ShowWindow(m_hOK, SW_HIDE);
    }

    // The first page makes Next the default button with the focus. A first
    // page that is the finish page keeps OK as the default: Next is hidden
    // there, and Enter finishes the guide.
    if (m_nPageIndex == 0 && !finishShown) {
        SetButtonStyle(m_hClose, BS_PUSHBUTTON);
        SetButtonStyle(m_hBack, BS_PUSHBUTTON);
        SetButtonStyle(m_hOK, BS_PUSHBUTTON);
        SetButtonStyle(m_hNext, BS_DEFPUSHBUTTON);
        SetFocus(m_hNext);
    }
}

void CGuideDlg::Step(int delta, HWND button) {
    const long long target = static_cast<long long>(m_nPageIndex) + delta;
    if (target < 0 || target >= static_cast<long long>(m_pages.size()) || !ShownAndEnabled(button)) return;
    m_nPageIndex = static_cast<int>(target);
    ShowPage();
}

INT_PTR CGuideDlg::DialogProc(HWND, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG:
        return OnInitDialog();
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK:
            OnOK();
            return 1;
        case kBackButton:
            Step(-1, m_hBack);
            return 1;
        case kNextButton:
            Step(1, m_hNext);
            return 1;
        case kCloseButton:
            EndModal(1);
            return 1;
        case IDCANCEL:
            // Esc ends the guide on every page, also on pages that show no
            // close button, as the close button does.
            EndModal(1);
            return 1;
        default:
            return 0;
        }
    case WM_CLOSE:
        // Alt+F4 (and a close asked for by another program) likewise.
        EndModal(1);
        return 1;
    case WM_DESTROY:
        // The loop has ended already; the window is being destroyed.
        m_access.Clear();
        return 1;
    default:
        return 0;
    }
}

}  // namespace pnx
