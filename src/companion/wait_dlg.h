// CWaitDlg: the small dialog shown while the communication setup tool
// switches its service's permission on or off. Its first timer tick starts
// the tool with the dialog's window as the one to answer to. When the system
// hands over the tool's process, the dialog waits for the process to end (up
// to a bound) and succeeds only when an answer said so and the tool ended
// with exit code 0: any program can post an answer to the dialog. Without
// the process the dialog closes on the first answer. A tool that ends
// without answering, or runs past the bound, counts as a failure. Every outcome but a refused elevation
// that leaves the setting unchanged is told to the user (string 1225), in a
// message box owned by the dialog's owner.
#pragma once

#include <windows.h>

#include "companion/setup_tool.h"
#include "frame/handles.h"
#include "window/dialog_base.h"

namespace pnx {

enum class SetupOutcome {
    kNone,            // nothing was run (no resource module)
    kSucceeded,       // the tool answered success
    kFailed,          // the tool answered failure
    kNoAnswer,        // the tool ended without answering
    kTimedOut,        // no answer within the bound
    kNotStarted,      // no tool installed, the line does not fit, or the start failed
    kCancelled,       // the user refused the elevation prompt
    kStartedUnheard,  // started without a window to answer to (no template 111)
};

class CWaitDlg : public CDialogBase {
public:
    static constexpr WORD kTemplateID = 111;
    static constexpr int kTextControl = 222;
    static constexpr UINT kCaptionString = 1360;
    static constexpr UINT kTextString = 3003;
    static constexpr UINT kFailureString = 1225;
    static constexpr UINT kMessageCaptionString = 1100;

    // How long the dialog waits for the tool's answer. A tool whose process
    // the system handed over is watched every pollMs while it runs, for at
    // most whileRunningMs; without its process the dialog waits
    // withoutProcessMs.
    struct WaitLimits {
        DWORD withoutProcessMs = 10000;
        DWORD whileRunningMs = 120000;
        DWORD pollMs = 200;
    };
    // Tests shorten the limits; returns the previous ones.
    static WaitLimits SetWaitLimits(const WaitLimits& limits);

    // resourceModulePath: the language resource module (null: none); owner:
    // the window the dialog and its message are modal over (may be null).
    CWaitDlg(const char* resourceModulePath, HWND owner);
    ~CWaitDlg() override = default;

    // Runs the tool with the wait dialog and tells the user when it did not
    // succeed. 1 when the tool answered success, 0 otherwise (see Outcome).
    int Run(int enable);
    // Starts the tool answering to this dialog's window (none before the
    // dialog exists), without waiting: 1 started, 0 not.
    int SetSAgent(int enable);
    SetupOutcome Outcome() const { return m_outcome; }

    INT_PTR DialogProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) override;
    BOOL OnInitDialog();
    void OnTimer(UINT_PTR id);

private:
    static constexpr UINT_PTR kStartTimer = 1;
    static constexpr UINT_PTR kAnswerTimer = 10;

    // False when the system has no timer left.
    [[nodiscard]] bool StartTimer(UINT_PTR id, DWORD ms);
    void KillCurrentTimer();
    void OnSetupResult(LPARAM lParam);
    // The outcome once the tool's process has ended.
    SetupOutcome OutcomeAtToolEnd();
    void Close(SetupOutcome outcome);
    // String 1225 with caption 1100, owned by the owner; nothing when either
    // text is missing.
    void TellFailure() const;

    unique_hmodule m_hModule;  // the resource module, loaded as data
    int m_nResult = 0;
    UINT_PTR m_nTimerID = 0;
    bool m_bFirstTick = false;
    int m_bEnable = 0;
    SetupOutcome m_outcome = SetupOutcome::kNone;
    // The answers heard while the tool's process runs.
    enum class Answer { kNone, kSucceeded, kFailed };
    Answer m_answer = Answer::kNone;
    SetupToolStart m_start;
    DWORD m_startTick = 0;
};

}  // namespace pnx
