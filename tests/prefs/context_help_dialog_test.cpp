// The context help of the real preferences dialog over a test installation:
// the dialog runs on the test's thread, a driver thread presses F1 and the
// right mouse button on its check boxes, and the help engines and the help
// menu are recorded in their place.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "../window/window_driving.h"
#include "frame/export_frame.h"
#include "frame/reg_key.h"
#include "help_recorder.h"
#include "install_fixture.h"
#include "prefs/context_help.h"
#include "test_support.h"
#include "window/message_box.h"

namespace {

using helptest::Recorder;
using helptest::TopicAddress;
using windowtest::FindDialog;
using windowtest::WaitUntil;

// Run passes the same "LQ-TEST Printer" to StartPreference. If the two names drift apart, the
// driver thread finds no dialog and its script never runs.
const char kTitle[] = "LQ-TEST Preferences : LQ-TEST Printer";
using Calls = std::vector<std::string>;

// Answers IDOK at once, so a message box raised through the replaceable function cannot hold up a
// test with nobody there to close it.
int NoMessageBox(HWND, const char*, const char*, UINT) { return IDOK; }

// One installation serves the whole suite, while each test chooses its data file through the
// Profile registry value. The dialog handles its messages on the test's thread and the script
// sends them from another, so Recorder results are copied inside the script and compared only
// after Run has joined the driver.
class ContextHelpDialog : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_install = new pnxfixture::TestInstallation(); }
    static void TearDownTestSuite() {
        delete s_install;
        s_install = nullptr;
    }
    // Keeps the earlier message box function and Profile value, which TearDown puts back so that
    // one test's data file does not reach the next.
    void SetUp() override {
        ASSERT_TRUE(s_install && s_install->ok()) << (s_install ? s_install->log() : "");
        m_previousBox = pnx::SetMessageBoxFunction(&NoMessageBox);
        m_profile = Profile();
    }
    void TearDown() override {
        SetProfile(m_profile);
        pnx::SetMessageBoxFunction(m_previousBox);
    }

    std::string DriverKey() const { return pnxfixture::DriverKeyPath(s_install->options().driverName); }
    std::string Profile() const {
        return pnx::RegKey(HKEY_LOCAL_MACHINE, DriverKey().c_str()).QueryString("Profile", "", 260);
    }
    // The size includes the terminating null, as REG_SZ data requires. A failed assertion here
    // leaves only this helper; the calling test goes on.
    void SetProfile(const std::string& path) {
        pnx::RegKey key(HKEY_LOCAL_MACHINE, DriverKey().c_str(), FALSE, KEY_ALL_ACCESS);
        ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(key.Handle(), "Profile", 0, REG_SZ,
                                                reinterpret_cast<const BYTE*>(path.c_str()),
                                                static_cast<DWORD>(path.size() + 1)));
    }
    std::string HelpFile(const char* name) const {
        return pnxfixture::InstallDirectory(s_install->options()) + "\\" + name;
    }

    // PrStartPreference's body on this thread, the script on a driver thread
    // once the dialog shows; a dialog still open afterwards is cancelled.
    int Run(const std::function<void(HWND)>& script) {
        // Written by the test's thread and read by the driver, whose two waits both watch it.
        std::atomic<bool> returned{false};
        std::thread driver([&] {
            HWND d = nullptr;
            // Waits for visibility as well as existence, because a dialog's window exists before
            // it is shown. The flag ends the wait early when StartPreference returns without a
            // dialog.
            if (WaitUntil([&] { return returned || ((d = FindDialog(kTitle)) != nullptr && IsWindowVisible(d)); }) && d)
                script(d);
            else if (!returned)
                ADD_FAILURE() << "the preferences dialog did not come up";
            // Each wait that runs out posts another cancel. It is posted, not sent, so the driver
            // never blocks on the dialog's thread.
            while (!WaitUntil([&] { return returned.load(); }, 2000))
                if (d) PostMessageA(d, WM_COMMAND, IDCANCEL, 0);
        });
        pnx::TraceScope scope("test");
        const int code = pnx::StartPreference(scope, "LQ-TEST Printer", s_install->options().driverName.c_str(),
                                              "LPT1:", "LQ-TEST", "", "LQTESTUS.DLL");
        // Has to come before the join: the driver loops until it sees this flag, so the reverse
        // order would deadlock.
        returned = true;
        driver.join();
        return code;
    }

    // SendMessage returns only after the dialog's thread has handled WM_HELP, which keeps info
    // alive long enough and lets the script read the recorded calls straight afterwards.
    static void F1(HWND d, int id) {
        HELPINFO info = {};
        info.cbSize = sizeof(info);
        info.iContextType = HELPINFO_WINDOW;
        info.iCtrlId = id;
        info.hItemHandle = GetDlgItem(d, id);
        GetCursorPos(&info.MousePos);
        SendMessageA(d, WM_HELP, 0, reinterpret_cast<LPARAM>(&info));
    }
    // The point lies two pixels inside the control's top left corner, in the screen coordinates
    // that WM_CONTEXTMENU carries.
    static void RightClick(HWND d, int id) {
        RECT rc;
        GetWindowRect(GetDlgItem(d, id), &rc);
        SendMessageA(d, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(GetDlgItem(d, id)),
                     MAKELPARAM(static_cast<WORD>(rc.left + 2), static_cast<WORD>(rc.top + 2)));
    }

    static pnxfixture::TestInstallation* s_install;
    pnx::MessageBoxFunction m_previousBox = nullptr;
    std::string m_profile;
};
pnxfixture::TestInstallation* ContextHelpDialog::s_install = nullptr;

TEST_F(ContextHelpDialog, HtmlHelpFileFromTheDataFile) {
    SetProfile(pnxtest::BinDir() + "LQHELP.DAT");
    const std::string chm = HelpFile("LQTEST.CHM");
    Recorder recorder;
    // Makes the recorded menu answer as if its item had been chosen; without this the right click
    // would end at the menu.
    recorder.menuAnswer = pnx::preferences::CContextHelp::kHelpMenuCommand;
    Calls atOpen, onF1, onRightClick;
    std::vector<helptest::MenuShown> menus;
    LONG exStyle = 0;
    DWORD context = 0;
    // Copying and then clearing after each step leaves every list with that step's calls alone.
    // The last Clear comes before the cancel is posted, so what the recorder holds after Run
    // belongs to the closing.
    const int rc = Run([&](HWND d) {
        exStyle = GetWindowLongA(d, GWL_EXSTYLE);
        context = GetWindowContextHelpId(d);
        atOpen = recorder.calls;
        recorder.Clear();
        F1(d, 209);
        onF1 = recorder.calls;
        recorder.Clear();
        RightClick(d, 208);
        onRightClick = recorder.calls;
        menus = recorder.menus;
        recorder.Clear();
        PostMessageA(d, WM_COMMAND, IDCANCEL, 0);
    });
    EXPECT_EQ(rc, 1);
    EXPECT_NE(exStyle & WS_EX_CONTEXTHELP, 0);
    EXPECT_EQ(context, 0x3000u);
    EXPECT_EQ(atOpen, (Calls{"HH HH_INITIALIZE null null &cookie", "HH HH_GET_WIN_TYPE dlg " + chm + ">main &type"}));
    // F1 on the agent's check box: its page at once, without the menu.
    EXPECT_EQ(onF1, (Calls{"HH HH_SET_WIN_TYPE dlg " + chm + " type",
                           "HH HH_DISPLAY_TOPIC #209 " + TopicAddress(chm, 0x3020) + " 0"}));
    // The right mouse button on the monitoring check box: the menu, then its page.
    ASSERT_EQ(menus.size(), 1u);
    EXPECT_EQ(menus[0].text, "&What's This?");
    EXPECT_EQ(onRightClick, (Calls{"HH HH_SET_WIN_TYPE dlg " + chm + " type",
                                   "HH HH_DISPLAY_TOPIC #208 " + TopicAddress(chm, 0x3015) + " 0"}));
    EXPECT_EQ(recorder.lastTypeName, "PnxHH_Context");
    EXPECT_EQ(recorder.calls, Calls{"HH HH_UNINITIALIZE null null 0x5a5a"});
}

TEST_F(ContextHelpDialog, WinHelpFileByDefault) {
    SetProfile(pnxtest::BinDir() + "LQTEST.DAT");
    const std::string hlp = HelpFile("K_PXSTE2.HLP");
    Recorder recorder;
    Calls calls;
    const int rc = Run([&](HWND d) {
        // Drops the calls made while the dialog opened, so the list starts with the Help button,
        // control 9.
        recorder.Clear();
        SendMessageA(d, WM_COMMAND, 9, reinterpret_cast<LPARAM>(GetDlgItem(d, 9)));
        F1(d, 209);
        RightClick(d, 208);
        calls = recorder.calls;
        PostMessageA(d, WM_COMMAND, IDCANCEL, 0);
    });
    EXPECT_EQ(rc, 1);
    // The Help button asks for 0x3000 by number, whereas F1 and the right click pass a table and
    // leave the choice of topic to WinHelp.
    EXPECT_EQ(calls, (Calls{"WinHelp HELP_CONTEXT dlg " + hlp + " 0x3000", "WinHelp HELP_WM_HELP #209 " + hlp + " table",
                            "WinHelp HELP_CONTEXTMENU #208 " + hlp + " table"}));
    EXPECT_TRUE(recorder.menus.empty());
}

}  // namespace
