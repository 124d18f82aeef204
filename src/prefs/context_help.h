// CContextHelp: the preferences dialog's help. The Help button opens the
// dialog's topic; F1 (or the caption's help button) opens the topic of the
// control at once; the right mouse button first asks through a one-item menu.
// The help file's extension chooses the engine: a compiled HTML Help file
// (.chm) shows its topics in the window type "PnxHH_Context" beside the
// cursor, anything else goes to WinHelp with the control's identifier table.
// Owned by the dialog; window thread only.
#pragma once

#include <windows.h>
#include <htmlhelp.h>

#include "frame/trace_log.h"
#include "prefs/help_rules.h"

namespace pnx {
namespace preferences {

class CContextHelp {
public:
    // The one item of the context menu, and its text in the resource module.
    static constexpr UINT kHelpMenuCommand = 243;
    static constexpr UINT kHelpMenuString = 244;
    // Buttons whose context help the engine's own pop-up gives.
    static constexpr int kOkButton = IDOK, kCancelButton = IDCANCEL, kHelpButton = 9;

    CContextHelp() = default;
    ~CContextHelp();
    CContextHelp(const CContextHelp&) = delete;
    CContextHelp& operator=(const CContextHelp&) = delete;

    // At dialog open: keeps the dialog, the help file and the resource module
    // (which stays the dialog's), initialises HTML Help and, for an HTML Help
    // file, asks for the file's own window type; that answer is written into
    // the caller's trace scope. False when the help file path does not fit
    // (no help is offered then).
    bool Initialize(HWND dialog, const char* helpPath, HMODULE resourceModule, const TraceScope& trace);
    // At dialog end: uninitialises HTML Help if Initialize initialised it.
    void Uninitialize();

    // The Help button: the dialog's topic.
    void OnHelp();
    // WM_CONTEXTMENU: the clicked window and the point in screen coordinates.
    void OnContextMenu(HWND clicked, int x, int y);
    // WM_HELP; always TRUE (the message is handled).
    BOOL OnHelpInfo(const HELPINFO* info);

    // The one-item menu at the cursor; true when its item was chosen.
    bool PopUpHelpMenu();
    // Sets the window type "PnxHH_Context" beside the current cursor position.
    void SetHelpWindowType();

    bool IsInitialized() const { return m_bInitialized; }
    bool IsHtmlHelp() const { return IsHtmlHelpFile(m_szHelpPath); }
    const char* HelpPath() const { return m_szHelpPath; }
    // The help file's window type "main" as HTML Help answered; owned by HTML Help.
    const HH_WINTYPE* MainWindowType() const { return m_pWinType; }

private:
    // HH_DISPLAY_TOPIC of the topic's address for the window.
    void DisplayTopic(HWND window, unsigned long topic, const TraceScope& trace);
    // The topic of the first table row whose control is the window; 0 for none.
    unsigned long TopicOfWindow(HWND window) const;
    // The point lies inside the screen rectangle of the control, edges included.
    bool ControlContains(int controlID, POINT point) const;
    bool ButtonsContain(POINT point) const;

    char m_szHelpPath[260] = "";
    HWND m_hWnd = nullptr;
    HMODULE m_hResModule = nullptr;  // the dialog's; not freed here
    DWORD_PTR m_dwCookie = 0;        // HTML Help's initialisation cookie
    HH_WINTYPE* m_pWinType = nullptr;
    bool m_bInitialized = false;
};

}  // namespace preferences
}  // namespace pnx
