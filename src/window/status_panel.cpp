#include "window/status_panel.h"

#include <algorithm>
#include <vector>

#include "install/data_file_cache.h"
#include "status/status_info.h"
#include "window/dpi.h"

namespace pnx {

namespace {

// The vertical frame metric; Init uses it for the left and right sides as well.
int DialogFrame() {
    return GetSystemMetrics(SM_CYDLGFRAME);
}

int CaptionHeight() {
    return GetSystemMetrics(SM_CYCAPTION);
}

// A file name of the model's section, empty when there is none. Without a
// data file nothing is read: an empty file name would read WIN.INI.
void ReadPictureFile(const PanelStrings& strings, const char* key, char (&out)[CPictureCtrl::kFileNameSize]) {
    out[0] = '\0';
    if (strings.datFileName.empty() || strings.modelID.empty()) return;
    // Kept while the data file is unchanged: every window of the process
    // reads the same three names.
    (void)CachedProfileString(strings.modelID.c_str(), key, out, sizeof(out), strings.datFileName.c_str());
    out[sizeof(out) - 1] = '\0';
}

const int kControlIDs[] = {CStatusPanel::kPictureID, CStatusPanel::kStateIconID, CStatusPanel::kTitleID,
                          CStatusPanel::kMessageID,  IDOK,                        CStatusPanel::kCompanionID,
                          CStatusPanel::kActionID};

}  // namespace

HWND CStatusPanel::Control(int id) const {
    for (size_t i = 0; i < sizeof(kControlIDs) / sizeof(kControlIDs[0]); ++i)
        if (kControlIDs[i] == id) return m_controls[i];
    return nullptr;
}

bool CStatusPanel::Init(HWND hWnd, HMODULE hModule, const PanelStrings& strings) {
    static_assert(sizeof(kControlIDs) / sizeof(kControlIDs[0]) == sizeof(m_controls) / sizeof(m_controls[0]),
                  "one handle for each control number");
    for (size_t i = 0; i < sizeof(kControlIDs) / sizeof(kControlIDs[0]); ++i)
        m_controls[i] = GetDlgItem(hWnd, kControlIDs[i]);
    m_picture.Attach(Control(kPictureID));
    m_picture.SetModule(hModule);
    char blue[CPictureCtrl::kFileNameSize], red[CPictureCtrl::kFileNameSize], yellow[CPictureCtrl::kFileNameSize];
    ReadPictureFile(strings, "BMPBlue", blue);
    ReadPictureFile(strings, "BMPRed", red);
    ReadPictureFile(strings, "BMPYellow", yellow);
    m_picture.SetFileNames(blue, red, yellow);

    m_hTitle = Control(kTitleID);
    m_hMessage = Control(kMessageID);
    m_stateIcon.Attach(Control(kStateIconID));
    m_stateIcon.SetModule(hModule);
    m_hCompanion = Control(kCompanionID);
    m_hAction = Control(kActionID);

    // The panel reaches from below the caption to the top of the placeholder.
    // A template without one keeps its whole client area.
    const int frame = DialogFrame(), caption = CaptionHeight();
    RECT window = {0, 0, 0, 0};
    GetWindowRect(hWnd, &window);
    m_rcPanel.left = frame;
    m_rcPanel.top = frame + caption;
    m_rcPanel.right = (window.right - window.left) - frame;
    m_rcPanel.bottom = (window.bottom - window.top) - frame;
    if (HWND placeholder = GetDlgItem(hWnd, kPlaceholderID)) {
        RECT rc;
        if (GetWindowRect(placeholder, &rc)) m_rcPanel.bottom = rc.top - window.top;
        ShowWindow(placeholder, SW_HIDE);
    }
    if (m_rcPanel.bottom < m_rcPanel.top) m_rcPanel.bottom = m_rcPanel.top;
    m_ptOrigin.x = frame;
    m_ptOrigin.y = frame + caption;

    m_hWnd = hWnd;
    m_nDpi = WindowDpi(hWnd);
    m_picture.SetDpi(m_nDpi);
    m_stateIcon.SetDpi(m_nDpi);
    m_messageFont.Create(m_hMessage, m_nDpi);
    m_hModule = hModule;
    if (m_hMessage != nullptr) {
        (void)m_access.SetLiveSetting(m_hMessage, LiveSetting::Polite);
        m_messageLive = LiveSetting::Polite;
    }
    return true;
}

LiveSetting CStatusPanel::MessageLiveSetting(int statusNo, int notificationNo) {
    // The busy state passes by itself; searching has notification 1.
    if (statusNo == 16) return LiveSetting::Polite;
    return notificationNo == 11 || notificationNo == 12 ? LiveSetting::Assertive : LiveSetting::Polite;
}

void CStatusPanel::OnDpiChanged(int oldDpi, int dpi) {
    if (dpi <= 0 || dpi == m_nDpi) return;
    CViewPanel::OnDpiChanged(oldDpi, dpi);
    m_nDpi = dpi;
    m_picture.SetDpi(dpi);
    m_stateIcon.SetDpi(dpi);
    m_messageFont.Create(m_hMessage, dpi);
    m_messageFont.Fit(m_strLastMessage.c_str());
    if (m_hMessage) InvalidateRect(m_hMessage, nullptr, TRUE);
}

void CStatusPanel::Stop() {
    m_picture.Stop();
    m_access.Clear();
    m_messageLive = LiveSetting::Off;
}

// Both arguments are also limited by m_bHasAction, so Update has to set that flag before it calls
// this.
void CStatusPanel::ShowAction(bool enable, bool show) {
    const bool withAction = m_bHasAction;
    for (HWND control : {m_hCompanion, m_hAction}) {
        if (control == nullptr) continue;
        EnableWindow(control, enable && withAction);
        ShowWindow(control, show && withAction ? SW_SHOW : SW_HIDE);
    }
}

bool CStatusPanel::Enable(bool enable) {
    for (int id : {kTitleID, kPictureID, kMessageID, kStateIconID, IDOK})
        if (HWND control = Control(id)) EnableWindow(control, enable);
    for (HWND control : {m_hCompanion, m_hAction})
        if (control != nullptr) EnableWindow(control, enable && m_bHasAction);
    return CViewPanel::Enable(enable);
}

bool CStatusPanel::Show(bool show) {
    m_bShowPending = false;
    for (int id : {kTitleID, kPictureID, kMessageID, kStateIconID, IDOK})
        if (HWND control = Control(id)) ShowWindow(control, show ? SW_SHOW : SW_HIDE);
    for (HWND control : {m_hCompanion, m_hAction})
        if (control != nullptr) ShowWindow(control, show && m_bHasAction ? SW_SHOW : SW_HIDE);
    return CViewPanel::Show(show);
}

void CStatusPanel::GetSize(int* width, int* height) const {
    if (width) *width = m_rcPanel.right - m_rcPanel.left;
    if (height) *height = m_rcPanel.bottom - m_rcPanel.top;
}

void CStatusPanel::Move(int x, int y) {
    const int dx = x - m_ptOrigin.x, dy = y - m_ptOrigin.y;
    if (dx != 0 || dy != 0) {
        for (int id : {kTitleID, kMessageID, kStateIconID, kPictureID, kCompanionID, kActionID, IDOK})
            MoveChild(Control(id), dx, dy);
    }
    m_ptOrigin.x = x;
    m_ptOrigin.y = y;
}

void CStatusPanel::Update(const CPrinterStatus& status) {
    // Texts are read into buffers of their own size: an inline text is cut to
    // 1,023 characters and a string resource to the buffer.
    std::vector<char> text(kTextSize, '\0');
    status.GetSecondText(m_hModule, text.data(), kTextSize);
    text[kTextSize - 1] = '\0';
    if (!m_bTitleSet || m_strLastTitle != text.data()) {
        if (m_hTitle) SetWindowTextA(m_hTitle, text.data());
        m_strLastTitle = text.data();
        m_bTitleSet = true;
        // The picture and the state icon say what the title says.
        for (int id : {kPictureID, kStateIconID})
            if (HWND control = Control(id)) m_access.SetName(control, m_strLastTitle);
    }

    int picture = 0, stateIcon = 0, blinkIcon = 0, blink = 0;
    status.GetDisplayRow(nullptr, &picture, nullptr, &stateIcon, &blinkIcon, &blink);
    const DWORD stateID = stateIcon != 0 ? static_cast<DWORD>(stateIcon) : kDefaultStateIcon;
    const DWORD blinkID = static_cast<DWORD>(blinkIcon);

    m_picture.SetSize(kPictureWidth, kPictureHeight);
    m_picture.SetBitmap(static_cast<DWORD>(picture));

    // A new blink icon, or a new alternating state icon, starts both cycles
    // again in the same update, so that they run in step.
    const bool restart = blinkID != m_dwBlinkIconID || (stateID != m_dwStateIconID && blink == 1);
    if (restart) m_dwBlinkIconID = blinkID;
    m_picture.SetBlinkIcon(blinkID, restart);

    std::fill(text.begin(), text.end(), '\0');
    status.GetFirstText(m_hModule, text.data(), kTextSize);
    text[kTextSize - 1] = '\0';
    if (m_hMessage) {
        const bool changed = !m_bMessageSet || m_strLastMessage != text.data();
        const LiveSetting live = MessageLiveSetting(status.StatusNo(), status.NotificationNo());
        // The setting is asked for before the text changes, so that the
        // change is announced as it asks.
        if (changed && live != m_messageLive) {
            (void)m_access.SetLiveSetting(m_hMessage, live);
            m_messageLive = live;
        }
        // The font that lets the whole message fit goes to the control
        // before the text, which then redraws once.
        m_messageFont.Fit(text.data());
        SetWindowTextA(m_hMessage, text.data());
        if (changed) {
            m_strLastMessage = text.data();
            m_bMessageSet = true;
            RaiseAccessibilityEvent(kEventObjectLiveRegionChanged, m_hMessage);
        }
    }

    SetStateIcon(stateID, blink, restart);

    m_bHasAction = status.GetAction(nullptr) != StatusAction::kNone;
    if (!m_bShowPending) ShowAction(m_bHasAction && m_bVisible, m_bHasAction && m_bVisible);
}

bool CStatusPanel::SetStateIcon(DWORD icon, int blink, bool restart) {
    if (icon == 0) icon = kDefaultStateIcon;
    if (icon == m_dwStateIconID && !restart) return true;
    const DWORD icons[2] = {icon, kAlternateStateIcon};
    if (!m_stateIcon.SetIcons(blink == 1 ? 2 : 1, icons)) {
        // Zero never equals a requested icon, since zero was replaced by the default above, so the
        // next update tries again even with the same icon.
        m_dwStateIconID = 0;
        return false;
    }
    m_dwStateIconID = icon;
    return true;
}

}  // namespace pnx
