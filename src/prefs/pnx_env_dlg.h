// CPnxEnvDlg: the preferences dialog of one printer. It edits the per-user
// settings of the printer's target key (sound, buzzer, tray icon and the
// notification list) and the two machine-wide states beside them (whether
// the communication service may watch the printer, and the SIDM agent).
//
// Nothing is written while the dialog opens except the defaults of values
// that are missing from the target key; the settings are saved on OK only,
// and only when they were loaded from a resolved target key. What OK asks of
// the setup tool and the agent is decided while the dialog opens but done on
// OK, and only for an administrator.
//
// One dialog per printer exists in the session: a second one finds the first
// in the shared monitor table, brings it to the front and closes at once.
// Host thread only.
#pragma once

#include <windows.h>

#include <vector>

#include "frame/handles.h"
#include "prefs/context_help.h"
#include "prefs/notify_list_ctrl.h"
#include "prefs/tray_icon_list.h"

namespace pnx {
namespace preferences {

// Message of the communication setup tool when it has finished: bit 0 of
// lParam set on success.
const UINT WM_SETUP_RESULT = WM_USER + 10;
// Window property that marks a preferences dialog of this library, with its value.
extern const char kPreferencesProperty[];
const UINT_PTR kPreferencesPropertyValue = 0x504E5850;

class CPnxEnvDlg {
public:
    // Templates of the resource module.
    static constexpr WORD kTemplateNoBuzzer = 100, kTemplateBuzzer = 110;
    // Dialog results besides IDOK and IDCANCEL.
    static constexpr int kEndTableUnusable = 3;  // the shared table could not be used
    static constexpr int kEndNothingSaved = 4;   // OK on a dialog that has nothing to save

    // Controls.
    static constexpr int kNotifyList = 200, kSoundIcon = 201, kSoundCheck = 202, kRestoreButton = 203;
    static constexpr int kTrayIcon = 204, kTrayList = 205, kTrayCheck = 206, kPreview = 207;
    static constexpr int kMonitoringCheck = 208, kAgentCheck = 209, kBuzzerCheck = 392, kLoopCheck = 393;
    static constexpr int kHelpButton = 9;

    // Resources.
    static constexpr UINT kCaptionString = 1100, kNoTableString = 1202, kNoDataFileString = 1223;
    static constexpr UINT kSetupFailedString = 1225, kNwlinkMonitoringString = 1226, kNwlinkAgentString = 1230;
    static constexpr UINT kCaptionPrefixString = 1360;
    static constexpr UINT kPreviewOffBitmap = 500, kFirstPreviewBitmap = 501;
    static constexpr UINT kTrayStaticIcon = 611, kSoundStaticIcon = 612, kBuzzerWave = 17000;

    CPnxEnvDlg();
    virtual ~CPnxEnvDlg();
    CPnxEnvDlg(const CPnxEnvDlg&) = delete;
    CPnxEnvDlg& operator=(const CPnxEnvDlg&) = delete;

    // The whole dialog: copies the names, prepares the resources, runs the
    // dialog and does what OK asks of the notifier. 0 OK, 1 Cancel (also a
    // duplicate dialog, and OK with nothing to save), -1 a name too long or
    // the resources or data file unavailable, -3 any other end.
    int RunPreferences(const char* printerName, const char* driverName, const char* portName,
                       const char* modelID, const char* resDll);

    // For the context help and for tests.
    HWND Window() const { return m_hWnd; }
    HMODULE ResourceModule() const { return m_hResModule.get(); }
    const char* HelpPath() const { return m_szHelpPath; }
    const char* TargetKey() const { return m_szTargetKey; }
    WORD TemplateID() const { return m_bBuzzerUnsupported ? kTemplateNoBuzzer : kTemplateBuzzer; }
    bool IsDuplicate() const { return m_bDuplicate; }
    bool SoundUnavailable() const { return m_bSoundUnavailable; }
    DWORD TrayIconSelected() const { return m_dwTrayIconSelected; }
    CNotifyListCtrl& NotifyList() { return m_notifyList; }
    CTrayIconList& TrayList() { return m_trayList; }

protected:
    // The dialog procedure's work; derived test dialogs may see messages first.
    virtual INT_PTR DialogProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);

private:
    static INT_PTR CALLBACK SharedDialogProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);

    // Resource module, data file and buzzer support; false (a message was
    // shown) when the dialog cannot be shown.
    bool PrepareResources();
    BOOL OnInitDialog();
    // Registers in the shared table; false when the dialog closes at once.
    bool RegisterOrHandOver();
    void InitAgentState();
    void OnOK();
    void OnTrayIconEnable();
    void OnAllowMonitoring();
    void OnAgentEnable();
    void OnIconChanged(const NMLISTVIEW* change);
    void OnNotify(const NMHDR* header);
    void OnSetupResult(LPARAM lParam);
    void OnDestroy();
    // Context help (CContextHelp).
    void OnHelp();
    void OnContextMenu(HWND hWnd, int x, int y);
    BOOL OnHelpInfo(const HELPINFO* info);

    // Settings (pnx_env_settings.cpp).
    void LoadSettings();
    void SyncCheckBoxes(bool read);
    void RestoreDefaults();
    // True when every value was written; false leaves the saved set whole
    // (the old one, or the new one once the next load has finished it).
    [[nodiscard]] bool SaveSettings();

    void ShowPreview();
    void LoadImages(int dpi);
    void OnDpiChanged(int dpi, const RECT* suggested);
    void CentreWindow();
    int MessageBox(UINT textID, UINT type);
    bool IsWin9x() const { return m_dwPlatformId == VER_PLATFORM_WIN32_WINDOWS; }
    // The user may change the machine-wide states: the setup tool elevates
    // itself, so an administrator may ask for it; the agent's folder and
    // keys are changed by this process, so only an elevated one may.
    bool MayChangeMachine() const { return m_bAdmin; }
    bool MayChangeAgent() const { return m_bAdmin && m_bElevated; }
    // String 1100 as caption over a text of the library's own.
    void BuiltInMessageBox(const char* text, UINT type);
    // The chooser's icon for the stored selection: 0 to 2.
    int SelectedIcon() const { return m_dwTrayIconSelected <= 2 ? static_cast<int>(m_dwTrayIconSelected) : 0; }

    std::vector<NotifyItem> m_items;
    char m_szHelpPath[260] = "";
    CContextHelp m_help;  // with HTML Help's cookie and the help file's window type
    unique_hbitmap m_hPreview[4];  // tray icons 0, 1, 2 and off
    unique_hmodule m_hResModule;
    DWORD m_dwTrayIconSelected = 0;
    DWORD m_dwAllowMonitoringLoaded = 0;
    HWND m_hWnd = nullptr;
    bool m_bSoundUnavailable = true;
    bool m_bReady = false;
    char m_szModelID[260] = "", m_szPortName[260] = "", m_szPrinterName[260] = "", m_szDriverName[260] = "";
    char m_szResDll[260] = "";
    char m_szTargetKey[260] = "";  // empty until LoadSettings has resolved it
    CTrayIconList m_trayList;
    DWORD m_dwTrayIconEnable = 0, m_dwAllowMonitoring = 0, m_dwSoundNotifyEnable = 0, m_dwAgentEnable = 0;
    CNotifyListCtrl m_notifyList;
    bool m_bBuzzerUnsupported = true;
    DWORD m_dwBeepBuzzerEnable = 0, m_dwLoopBuzzer = 0;
    int m_nQxApiGeneration = 1;
    bool m_bDuplicate = false;
    DWORD m_dwPlatformId = VER_PLATFORM_WIN32_NT;
    char m_szDatFile[260] = "";
    char m_szModulePath[260] = "";  // the resource module file that was loaded

    // The shared table, held while the dialog is registered in it.
    unique_handle m_hMonitorTable;
    bool m_bRegistered = false;
    // What the dialog knows once it has opened far enough.
    bool m_bSettingsLoaded = false;   // read from the resolved target key
    bool m_bAgentStateRead = false;   // InitAgentState ran
    bool m_bAdmin = true;
    bool m_bElevated = true;
    bool m_bAgentWindowAtOpen = false;
    bool m_bDeleteAgentState = false;  // OK deletes AGENTST2
    unique_hicon m_hTrayStaticIcon, m_hSoundStaticIcon;
    int m_nDpi = 96;          // the DPI the images and the layout are made for
    unique_hfont m_hDpiFont;  // the dialog font at a DPI the dialog moved to
};

}  // namespace preferences
}  // namespace pnx
