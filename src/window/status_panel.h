// CStatusPanel: the controls of the status window that show one status
// record: the printer's picture with its blinking icon (210), the state icon
// (383), the title (212), the message in a font of its own (384), and the
// action button (215) with its companion (241), shown only for a record that
// offers an action. Control 380, hidden, marks the bottom of the panel.
// Window thread only.
#pragma once

#include <windows.h>

#include <string>

#include "frame/handles.h"
#include "window/accessibility.h"
#include "window/icon_ctrl.h"
#include "window/message_font.h"
#include "window/picture_ctrl.h"
#include "window/view_panel.h"

namespace pnx {

class CStatusPanel : public CViewPanel {
public:
    // Control IDs of the status window's template.
    static constexpr int kPictureID = 210, kTitleID = 212, kActionID = 215, kCompanionID = 241;
    static constexpr int kPlaceholderID = 380, kStateIconID = 383, kMessageID = 384;
    // Icons: the state icon when a record names none, and the second icon of
    // an alternating state icon.
    static constexpr DWORD kDefaultStateIcon = 750, kAlternateStateIcon = 765;
    static constexpr int kPictureWidth = 75, kPictureHeight = 60;
    static constexpr int kMessagePoints = CMessageFont::kPoints;
    static constexpr int kTextSize = 1024;  // buffer of a record's text, terminator included

    CStatusPanel() = default;
    ~CStatusPanel() override = default;

    bool Init(HWND hWnd, HMODULE hModule, const PanelStrings& strings) override;
    void Stop() override;
    bool Enable(bool enable) override;
    bool Show(bool show) override;
    void GetSize(int* width, int* height) const override;
    void Move(int x, int y) override;
    void Update(const CPrinterStatus& status) override;

    bool HasAction() const { return m_bHasAction; }
    // The panel is about to be shown (its window is being set up): until
    // Show, records leave the action button and its companion as they are,
    // and Show and Enable give them the state of the record then shown
    // (hidden first, they would be hidden and shown again).
    void ExpectShow() { m_bShowPending = true; }
    DWORD StateIconID() const { return m_dwStateIconID; }
    DWORD BlinkIconID() const { return m_dwBlinkIconID; }
    HFONT MessageFont() const { return m_messageFont.Current(); }
    int MessagePoints() const { return m_messageFont.CurrentPoints(); }
    // The message font, the picture and the icons are made again for the
    // new DPI.
    void OnDpiChanged(int oldDpi, int newDpi) override;
    int Dpi() const { return m_nDpi; }
    const CPictureCtrl& Picture() const { return m_picture; }
    const CIconCtrl& StateIcon() const { return m_stateIcon; }

    // How the message is announced for a record with that status and
    // notification number: at once for errors and communication errors,
    // politely for everything else.
    static LiveSetting MessageLiveSetting(int statusNo, int notificationNo);

private:
    // Shows icon (0: the default state icon), alternating with the second
    // icon when blink is 1; unchanged icons are left alone unless restart.
    bool SetStateIcon(DWORD icon, int blink, bool restart);
    // The action button and its companion follow the record and the panel.
    void ShowAction(bool enable, bool show);

    // The controls of the template, looked up once: each lookup by number
    // lists the window's children again. picture, state icon, title,
    // message, OK, companion, action, in that order (null where missing).
    HWND Control(int id) const;
    HWND m_controls[7] = {};

    CPictureCtrl m_picture;
    HWND m_hTitle = nullptr;
    CIconCtrl m_stateIcon;
    HWND m_hMessage = nullptr;
    HWND m_hCompanion = nullptr;
    HWND m_hAction = nullptr;
    std::string m_strLastTitle;
    bool m_bTitleSet = false;  // control 212 has been given a record's title
    bool m_bHasAction = false;
    bool m_bShowPending = false;
    CMessageFont m_messageFont;
    int m_nDpi = 96;
    DWORD m_dwStateIconID = 0;
    DWORD m_dwBlinkIconID = 0;
    // For screen readers: the message is a live region, and the picture and
    // the state icon are named by the title.
    CAccessibleAnnotations m_access;
    std::string m_strLastMessage;
    bool m_bMessageSet = false;
    LiveSetting m_messageLive = LiveSetting::Off;
};

}  // namespace pnx
