// CDetail: the status window of one printer. PrStartView creates it and runs
// it modally; its poller (CDetailQxStatus) watches the printer on a thread of
// its own and posts results, which the window turns into status records,
// shows, announces with the buzzer or a sound, and uses to decide whether a
// pop-up start closes itself. One status window per printer exists in the
// session: a second one hands over to the first through the shared monitor
// table and ends at once.
//
// The window keeps its own copies of the printer's names, of its data file
// and of the language resource module it was given, so that a host call
// dispatched by the window's loop that sets up another printer does not
// change what this window shows. Window thread only; the poller touches the
// window only by posting.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "comm/detail_qx_status.h"
#include "comm/qx_call_thread.h"
#include "frame/handles.h"
#include "frame/reg_key.h"
#include "frame/trace_log.h"
#include "status/status_info.h"
#include "window/dialog_base.h"
#include "window/dialog_view.h"
#include "window/notification_sounds.h"
#include "window/shared_icons.h"

namespace pnx {

// Messages of the status window that other programs and the poller send.
const UINT WM_USERDETAIL = WM_USER + 6;     // a hand-over of a detail request: stop closing itself
const UINT WM_USERPOPUP = WM_USER + 7;      // a hand-over of a pop-up request (not acted on)
const UINT WM_STATUS_READ = WM_USER + 50;   // another program has read the status
// Window property that marks a status window of this library, with its value.
extern const char kStatusWindowProperty[];
const UINT_PTR kStatusWindowPropertyValue = 0x504E5853;

// The printer as PrStartView names it.
struct DetailPrinter {
    std::string printerName, driverName, portName, modelID, datFileName;
};

class CDetail : public CDialogBase {
public:
    static constexpr WORD kTemplateID = 102;
    static constexpr int kTypePopup = 1, kTypeDetail = 2, kTypeNone = 3, kTypeHidden = 4;
    static constexpr UINT_PTR kTimerID = 8;
    // A poller silent for longer than this beyond the wait it planned is
    // taken for a printer that does not answer: the window shows the
    // communication error.
    static constexpr DWORD kPollerSilenceMs = 3 * kQxCallBoundMs;
    // Window timer 8 watches for that silence: its first tick comes after
    // the delay it is started with, later ones at this period.
    static constexpr UINT kWatchPeriodMs = 5000;
    static constexpr UINT kVersionCommand = 912;
    static constexpr int kActionButton = 215;
    static constexpr int kDetailCommand = 214;
    // Resources of the language module.
    static constexpr UINT kIconID = 621, kCaptionString = 1100, kVersionMenuString = 1131;
    static constexpr UINT kNoTableString = 1202, kNoDriverString = 1223, kTimerDefaultString = 1340;
    // What Start reports besides DoModal's code.
    static constexpr int kNotCreated = 2;

    CDetail();
    ~CDetail() override;

    // Takes the language resource module (owned by the caller) and the
    // presentation type asked for.
    void SetResourceModule(HMODULE module) { m_hResModule = module; }
    void SetViewType(int type) { m_nViewType = type; }

    // Resolves the printer, creates the poller and runs the window; the exit
    // code of the window, or 2 when it was not created.
    int Start(const DetailPrinter& printer);
    // True when the user was shown something: the window, or a message.
    bool ShowedSomething() const { return m_bShowedSomething; }

    INT_PTR DialogProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) override;
    // Centred or put where it was last (CentredPosition, PopupPosition).
    bool PlacesItself() const override { return true; }

    // Status processing: one handler per poller result.
    void OnResultQXDeviceID(int result);
    void OnResultQXStChannel(int result);
    void OnResultQXStatus(int result);
    void UpdateStatus(int reason, int result);
    void StatusProc(int reason, int result);
    int GetStatus(int result);
    int SetDefStatus();
    void ShowCommErrorMessages();
    int KeepsOpen(const CPrinterStatus* status);
    // The popup flag of the record's notification; sound flag, simple status
    // number and buzzer flag through the pointers that are not null.
    int GetNotifyFlags(const CPrinterStatus& status, int* soundFlag, int* simpleStatusNo, int* buzzerFlag);

    // Sound decisions, forwarded to the notification sounds.
    bool SetBeepBuzzerStatus(const CPrinterStatus& status);
    bool SetSoundStatus(const CPrinterStatus& status);
    int GetLoopBuzzer() const { return m_sounds.GetLoopBuzzer(); }

    // For tests, on the window's thread.
    const CPrinterStatus* PrinterStatus() const { return m_pPrinterStatus.get(); }
    const CDetailQxStatus* Poller() const { return m_pPoller.get(); }
    bool AutoClose() const { return m_bAutoClose; }
    bool IsDuplicate() const { return m_bDuplicate; }
    bool IsTerminated() const { return m_bTerminated; }
    // A guide opened by the action button is running.
    bool IsGuideRunning() const { return m_bGuideRunning; }
    const CNotificationSounds& Sounds() const { return m_sounds; }
    CDialogView& View() { return m_view; }

private:
    // The driver's monitoring intervals (seconds), read = true once read.
    struct Intervals {
        int local = 0, network = 0;
        bool read = false;
    };
    Intervals ReadMonitoringIntervals() const;
    // What the window looks up before it can run: its printer's key, the
    // driver's key, another window of the printer, the poller and the
    // driver's intervals. Prepare reads only the names SetPrinter gives;
    // while a thread of its own runs it (StartPreparing), the window's thread
    // touches none of its results.
    struct Preparation {
        char targetKeyPath[260] = {0};  // empty: no key names the printer
        HKEY targetRoot = nullptr;
        std::string driverKeyPath;      // empty: the driver is not known
        std::shared_ptr<CDetailQxStatus> poller;  // null when another window watches the printer
        bool pollerFailed = false;      // the printer cannot be watched
        bool failed = false;            // the lookups could not be made (no memory)
        bool soundsMade = false;        // the preparing thread made the window's sounds
        Intervals intervals;            // read by the preparing thread
    };
    void SetPrinter(const DetailPrinter& printer);
    // False when no thread could be started.
    bool StartPreparing();
    Preparation Prepare() const;
    // Takes the lookups over; false when the window cannot run, after the
    // message that an unknown driver calls for.
    bool ApplyPreparation(Preparation& prepared);
    std::shared_ptr<CDetailQxStatus> MakePoller() const;
    BOOL OnInitDialog();
    void OnOK();
    void OnAction();
    // Runs the guide of that action number of the language module.
    void RunGuide(uint32_t actionNo);
    // Stops everything that runs for the window; runs once.
    void Terminate();
    // Terminate and end the dialog with code.
    void Close(int code);
    // Closes the window with code 2 while the Close entry of the system menu
    // is enabled (the close box, WM_CLOSE and Esc).
    void CloseAsCloseBox();
    // Gives the focus to the dialog's default button when it can take it.
    void FocusDefaultButton();
    // Registers in the shared table; false when the window hands over or
    // cannot run (the dialog has then been ended).
    bool RegisterOrHandOver(const TraceScope& scope);
    void HandOver(HWND other);
    // The poller for this printer; false when it cannot watch the printer.
    bool CreatePoller();
    // Where the window goes at that size: its remembered place (stored back
    // when it had to move), or the middle of the primary screen.
    POINT PopupPosition(SIZE size);
    POINT CentredPosition(SIZE size) const;
    void StorePosition(int x, int y);
    void SetUpSystemMenu();
    // The window's icons at the system's sizes for dpi.
    void LoadWindowIcons(int dpi);
    // WM_DPICHANGED: see the definition.
    void OnDpiChanged(int dpi, const RECT* suggested);
    void StartMonitoringIntervals(const TraceScope& scope);
    // Window timer 8, first tick after firstTickMs.
    void StartTimer(UINT firstTickMs);
    void KillTimerIfRunning();
    // On the window's timer: a poller that has been silent for too long.
    void CheckPollerSilence();
    // Shows the record and plays its buzzer or else its sound.
    void ShowAndAnnounce();
    // Replaces the current record when rec is not null.
    void Replace(std::unique_ptr<CPrinterStatus> rec);
    // The popup flag alone, as KeepsOpen needs it.
    int PopupFlag(const CPrinterStatus& status) const;
    // Opens the printer's per-user key for reading: the key found at the
    // start while it still names the printer, else the one found now.
    bool OpenStatusKey(RegKey& key);
    // The name and kind the per-user key is found by.
    const std::string& KeyName() const { return m_bPortMode ? m_portName : m_printerName; }
    int CommErrorStatusNo() const;
    int MessageBox(HWND owner, UINT textID, UINT type);

    CStatusInfo m_statusInfo;
    std::unique_ptr<CPrinterStatus> m_pPrinterStatus;
    CDialogView m_view;
    // Shared with the poller's thread, which keeps it alive when the window
    // stops waiting for a poll that does not come back.
    std::shared_ptr<CDetailQxStatus> m_pPoller;
    // How long closing waits for the poller before it lets the thread go.
    static constexpr DWORD kPollerStopBoundMs = 500;
    bool m_bSilenceShown = false;
    bool m_bRememberPosition = false;
    bool m_bAutoClose = false;
    HMODULE m_hResModule = nullptr;
    int m_nViewType = kTypeDetail;
    UINT_PTR m_nTimer = 0;
    UINT m_nTimerPeriod = 0;
    char m_szTargetKeyPath[260] = {0};
    HKEY m_hTargetKeyRoot = nullptr;
    bool m_bPortMode = false;
    std::string m_printerName, m_driverName, m_modelID, m_portName, m_datFileName;
    std::string m_driverKeyPath;
    CNotificationSounds m_sounds;
    int m_nGetStatusErr = -1;
    bool m_bCommErrorReported = false;
    bool m_bDuplicate = false;
    bool m_bTerminated = false;
    bool m_bShowedSomething = false;
    bool m_bGuideRunning = false;  // the action button opens no second guide meanwhile
    std::thread m_preparing;
    Preparation m_prepared;     // written by m_preparing until it is joined
    bool m_bPreparing = false;  // m_preparing runs; OnInitDialog takes its results over
    Intervals m_intervals;      // as the preparation read them; not read yet when it did not
    SharedIcon m_hIconSmall, m_hIconLarge;
    unique_hfont m_hDpiFont;  // the dialog font at a DPI the window moved to
    // The reply and channel that m_pPrinterStatus was made from (empty when
    // it was not made from a reply): a poll that brings the same reply again
    // keeps the record, and a record that did not change is not shown and
    // announced again. Window thread only.
    std::vector<BYTE> m_shownReply;
    DWORD m_dwShownChannel = 0;
    bool m_bStatusChanged = false;
    // The entry of the shared monitor table, held while the window is registered.
    unique_handle m_hMonitorTable;
    bool m_bRegistered = false;
};

}  // namespace pnx
