#include "companion/wait_dlg.h"

#include <string>

#include "window/message_box.h"

namespace pnx {

namespace {

// Set by tests before a dialog runs; read on the dialog's thread.
CWaitDlg::WaitLimits g_limits;

// Texts of the dialog are shown with at most this many characters.
constexpr size_t kTextMax = 255;

std::string BoundedString(HMODULE module, UINT id) {
    std::string text = LoadResourceString(module, id);
    if (text.size() > kTextMax) text.resize(kTextMax);
    return text;
}

}  // namespace

CWaitDlg::WaitLimits CWaitDlg::SetWaitLimits(const WaitLimits& limits) {
    WaitLimits previous = g_limits;
    g_limits = limits;
    return previous;
}

CWaitDlg::CWaitDlg(const char* resourceModulePath, HWND owner) : CDialogBase(kTemplateID, owner) {
    if (resourceModulePath && *resourceModulePath)
        m_hModule.reset(LoadLibraryExA(resourceModulePath, nullptr, LOAD_LIBRARY_AS_DATAFILE));
}

int CWaitDlg::Run(int enable) {
    if (!m_hModule) return m_nResult;
    m_bEnable = enable;
    if (FindResourceA(m_hModule.get(), MAKEINTRESOURCEA(kTemplateID), RT_DIALOG) == nullptr) {
        // No dialog, so no window the tool could answer to: it is started,
        // and what it did stays unknown here.
        m_outcome = SetSAgent(enable) ? SetupOutcome::kStartedUnheard
                    : m_start.outcome == StartOutcome::kCancelled ? SetupOutcome::kCancelled
                                                                  : SetupOutcome::kNotStarted;
        if (m_outcome == SetupOutcome::kNotStarted) TellFailure();
        return m_nResult;
    }
    m_hInstance = m_hModule.get();
    const int code = DoModal();
    // A dialog that could not be made started nothing.
    if (code == -1 && m_outcome == SetupOutcome::kNone) m_outcome = SetupOutcome::kNotStarted;
    switch (m_outcome) {
    case SetupOutcome::kSucceeded:
    case SetupOutcome::kCancelled:
    // Ended by a quit meant for the host or an outer dialog: the program is
    // going, and nothing is known of the tool.
    case SetupOutcome::kNone:
        break;
    default:
        TellFailure();
        break;
    }
    return m_nResult;
}

int CWaitDlg::SetSAgent(int enable) {
    return pnx::SetSAgent(m_hWnd, enable, &m_start);
}

INT_PTR CWaitDlg::DialogProc(HWND, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        return OnInitDialog();
    case WM_TIMER:
        OnTimer(static_cast<UINT_PTR>(wParam));
        return TRUE;
    case kSetupResultMessage:
        OnSetupResult(lParam);
        return TRUE;
    case WM_CLOSE:
        // Closed by the answer or the bound, which decide the outcome first;
        // a close from elsewhere (Alt+F4) does not end the wait.
        if (m_outcome != SetupOutcome::kNone) EndModal(IDCANCEL);
        return TRUE;
    case WM_DESTROY:
        KillCurrentTimer();
        return FALSE;
    default:
        // Esc and Enter do not end the wait: the tool's answer or the bound does.
        return FALSE;
    }
}

BOOL CWaitDlg::OnInitDialog() {
    if (HMENU menu = GetSystemMenu(m_hWnd, FALSE)) {
        EnableMenuItem(menu, SC_CLOSE, MF_BYCOMMAND | MF_DISABLED);
        EnableMenuItem(menu, SC_MINIMIZE, MF_BYCOMMAND | MF_GRAYED);
    }
    const LONG_PTR style = GetWindowLongPtrA(m_hWnd, GWL_STYLE);
    SetWindowLongPtrA(m_hWnd, GWL_STYLE, style & ~static_cast<LONG_PTR>(WS_MINIMIZEBOX));
    SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    const std::string caption = BoundedString(m_hModule.get(), kCaptionString);
    if (!caption.empty()) SetWindowTextA(m_hWnd, caption.c_str());
    const std::string text = BoundedString(m_hModule.get(), kTextString);
    if (!text.empty()) SetDlgItemTextA(m_hWnd, kTextControl, text.c_str());
    m_bFirstTick = true;
    if (!StartTimer(kStartTimer, 100)) {
        m_outcome = SetupOutcome::kNotStarted;
        PostMessageA(m_hWnd, WM_CLOSE, 0, 0);
    }
    return TRUE;
}

void CWaitDlg::OnTimer(UINT_PTR id) {
    if (id != m_nTimerID) return;
    if (m_bFirstTick) {
        KillCurrentTimer();
        m_bFirstTick = false;
        if (SetSAgent(m_bEnable) != 1) {
            Close(m_start.outcome == StartOutcome::kCancelled ? SetupOutcome::kCancelled : SetupOutcome::kNotStarted);
            return;
        }
        m_startTick = GetTickCount();
        if (!StartTimer(kAnswerTimer, m_start.process ? g_limits.pollMs : g_limits.withoutProcessMs))
            Close(SetupOutcome::kTimedOut);
        return;
    }
    if (!m_start.process) {
        Close(SetupOutcome::kTimedOut);
        return;
    }
    if (WaitForSingleObject(m_start.process.get(), 0) == WAIT_OBJECT_0) {
        // The tool has ended. An answer it posted before is already in the
        // queue, behind this timer message: let it come.
        MSG pending;
        if (PeekMessageA(&pending, m_hWnd, kSetupResultMessage, kSetupResultMessage, PM_NOREMOVE)) return;
        Close(OutcomeAtToolEnd());
        return;
    }
    if (GetTickCount() - m_startTick >= g_limits.whileRunningMs) Close(SetupOutcome::kTimedOut);
}

SetupOutcome CWaitDlg::OutcomeAtToolEnd() {
    if (m_answer == Answer::kNone) return SetupOutcome::kNoAnswer;
    DWORD exitCode = 1;
    if (!GetExitCodeProcess(m_start.process.get(), &exitCode)) exitCode = 1;
    // Any window can post the answer; only the tool's own end says what it
    // did. A success that the tool's exit code contradicts is a failure.
    if (m_answer != Answer::kSucceeded || exitCode != 0) return SetupOutcome::kFailed;
    m_nResult = 1;
    return SetupOutcome::kSucceeded;
}

void CWaitDlg::OnSetupResult(LPARAM lParam) {
    // Before the tool was started no answer can be its own.
    if (m_outcome != SetupOutcome::kNone || m_bFirstTick) return;
    const bool succeeded = (lParam & 1) != 0;
    if (m_start.process) {
        // Noted only: the dialog closes when the tool's process ends, and a
        // failure heard from anyone stays a failure.
        if (m_answer != Answer::kFailed) m_answer = succeeded ? Answer::kSucceeded : Answer::kFailed;
        return;
    }
    // Without the process the first answer is all there is to go by.
    m_nResult = succeeded ? 1 : 0;
    Close(succeeded ? SetupOutcome::kSucceeded : SetupOutcome::kFailed);
}

void CWaitDlg::Close(SetupOutcome outcome) {
    KillCurrentTimer();
    if (m_outcome == SetupOutcome::kNone) m_outcome = outcome;
    SendMessageA(m_hWnd, WM_CLOSE, 0, 0);
}

bool CWaitDlg::StartTimer(UINT_PTR id, DWORD ms) {
    KillCurrentTimer();
    if (SetTimer(m_hWnd, id, ms, nullptr) == 0) return false;
    m_nTimerID = id;
    return true;
}

void CWaitDlg::KillCurrentTimer() {
    if (m_nTimerID != 0 && m_hWnd != nullptr) KillTimer(m_hWnd, m_nTimerID);
    m_nTimerID = 0;
}

void CWaitDlg::TellFailure() const {
    const std::string text = LoadResourceString(m_hModule.get(), kFailureString);
    const std::string caption = LoadResourceString(m_hModule.get(), kMessageCaptionString);
    if (text.empty() || caption.empty()) return;
    (void)ShowMessageBox(m_hParent, text.c_str(), caption.c_str(), MB_OK | MB_ICONEXCLAMATION);
}

}  // namespace pnx
