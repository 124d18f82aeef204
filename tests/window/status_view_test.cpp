// The dialog view and the status panel on the status window's own template
// (102 of LQTESTUS.DLL): a small dialog does what the status window does at
// its start (create the view, hide it, show the first record, choose the
// presentation, show it, bring it to the front) while a driver thread reads
// the controls back and hands further records to the window's thread.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "frame/module_state.h"
#include "status/status_info.h"
#include "test_support.h"
#include "window_driving.h"
#include "window/dialog_base.h"
#include "window/dialog_view.h"

namespace {

using pnx::CDialogView;
using pnx::CPrinterStatus;
using pnx::CStatusPanel;

constexpr WORD kStatusTemplate = 102;
constexpr UINT kRunOnWindow = WM_APP + 1;  // lParam: std::function<void()>*
constexpr DWORD kWait = 10000;
const char kTitle1100[] = "KIRVA LQ-TEST Status Monitor";

HMODULE LanguageModule() {
    static HMODULE module = LoadLibraryA((pnxtest::BinDir() + "LQTESTUS.DLL").c_str());
    return module;
}

// The framework's test module: template 102 without control 380, and no
// string 1100, icons or bitmaps at all.
HMODULE BareModule() {
    static HMODULE module = LoadLibraryA((pnxtest::BinDir() + "FWTEST.DLL").c_str());
    return module;
}

bool WaitUntil(const std::function<bool()>& condition, DWORD timeout = kWait) {
    for (DWORD start = GetTickCount(); GetTickCount() - start < timeout; Sleep(10))
        if (condition()) return true;
    return false;
}

// Stands in for the status window.
class StatusDialog : public pnx::CDialogBase {
public:
    // expectShow: the first record is given as the status window gives it,
    // to a panel that is about to be shown.
    StatusDialog(HMODULE module, int type, const CPrinterStatus* first, bool expectShow = false)
        : CDialogBase(kStatusTemplate, nullptr) {
        m_hInstance = module;
        m_type = type;
        m_first = first;
        m_expectShow = expectShow;
    }

    INT_PTR DialogProc(HWND hWnd, UINT message, WPARAM, LPARAM lParam) override {
        switch (message) {
        case WM_INITDIALOG: {
            RECT rc;
            GetWindowRect(hWnd, &rc);
            templateHeight = rc.bottom - rc.top;
            view.Create(hWnd, reinterpret_cast<HMODULE>(m_hInstance), {});
            view.Show(SW_HIDE);
            if (m_expectShow) view.StatusPanel().ExpectShow();
            if (m_first) view.SetViewStatus(*m_first);
            view.ChangeDialogType(m_type);
            view.Show(SW_SHOW);
            view.BringToFront(0);
            ready = true;
            return TRUE;
        }
        case WM_WINDOWPOSCHANGED:
            if (IsWindowVisible(hWnd)) everVisible = true;
            return FALSE;
        case kRunOnWindow:
            (*reinterpret_cast<std::function<void()>*>(lParam))();
            return TRUE;
        }
        return FALSE;
    }

    CDialogView view;
    int templateHeight = 0;
    std::atomic<bool> ready{false}, everVisible{false};

private:
    int m_type = 0;
    const CPrinterStatus* m_first = nullptr;
    bool m_expectShow = false;
};

// Runs the dialog on this thread and `script` on a driver thread; the script
// ends the dialog. A script that fails or a dialog that does not end within
// kWait is ended by a quit of the driver's, so a broken view never hangs.
void RunDialog(StatusDialog& dialog, const std::function<void(HWND)>& script) {
    DWORD thread = GetCurrentThreadId();
    std::atomic<bool> returned{false};
    std::thread driver([&] {
        if (WaitUntil([&] { return dialog.ready.load(); })) {
            HWND d = dialog.GetHwnd();
            script(d);
            std::function<void()> end = [&] { dialog.EndModal(1); };
            SendMessageA(d, kRunOnWindow, 0, reinterpret_cast<LPARAM>(&end));
        } else {
            ADD_FAILURE() << "the status dialog did not come up";
        }
        if (WaitUntil([&] { return returned.load(); })) return;
        ADD_FAILURE() << "the status dialog did not end";
        while (!returned) {
            PostThreadMessageA(thread, WM_QUIT, 2, 0);
            WaitUntil([&] { return returned.load(); }, 1000);
        }
    });
    dialog.DoModal();
    returned = true;
    driver.join();
    MSG leftover;
    while (PeekMessageA(&leftover, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
}

// Runs f on the window's thread, from the driver.
void OnWindow(HWND d, std::function<void()> f) {
    SendMessageA(d, kRunOnWindow, 0, reinterpret_cast<LPARAM>(&f));
}

// The text of a control through WM_GETTEXT, into a buffer with a canary
// behind the room it offers.
std::string ControlText(HWND d, int id) {
    std::vector<char> buffer(4096 + 1, '#');
    LRESULT n = SendMessageA(GetDlgItem(d, id), WM_GETTEXT, 4096, reinterpret_cast<LPARAM>(buffer.data()));
    EXPECT_EQ('#', buffer[4096]) << "control " << id;
    if (n < 0) n = 0;
    return std::string(buffer.data(), static_cast<std::size_t>(n));
}

bool Visible(HWND d, int id) {
    return IsWindowVisible(GetDlgItem(d, id)) != FALSE;
}

int Height(HWND w) {
    RECT rc;
    GetWindowRect(w, &rc);
    return rc.bottom - rc.top;
}

// A status record with inline texts, the display row of a category and an
// action of the given kind.
std::unique_ptr<CPrinterStatus> InlineRecord(const std::string& title, const std::string& message, int action,
                                             pnx::DisplayRow row = {3, 512, 1, 760, 0, 1}) {
    auto status = std::make_unique<CPrinterStatus>();
    status->m_record.inlineTexts = 1;
    std::memset(status->m_record.firstText, 0, sizeof(status->m_record.firstText));
    std::memset(status->m_record.secondText, 0, sizeof(status->m_record.secondText));
    // A text of the full field has no terminator: the copy must stop at the field.
    std::memcpy(status->m_record.secondText, title.data(), std::min(title.size(), sizeof(status->m_record.secondText)));
    std::memcpy(status->m_record.firstText, message.data(),
                std::min(message.size(), sizeof(status->m_record.firstText)));
    status->m_displayRow = row;
    status->m_action.kind = action;
    return status;
}

class StatusView : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(nullptr, LanguageModule()) << pnxtest::BinDir();
        ASSERT_NE(nullptr, BareModule());
        pnx::PrinterInfo& printer = pnx::GetModuleState().m_printerInfo;
        savedPrinter = printer.PrinterName;
        savedPort = printer.PortName;
        printer.PrinterName = "LQ-TEST Printer";
        printer.PortName = "LPT1:";
    }
    void TearDown() override {
        pnx::PrinterInfo& printer = pnx::GetModuleState().m_printerInfo;
        printer.PrinterName = savedPrinter;
        printer.PortName = savedPort;
    }
    // The built-in record of a status number on a channel of reply kind 1.
    std::unique_ptr<CPrinterStatus> BuiltIn(int statusNo) { return info.CreateStatusObject(0x00000004, nullptr, 0, statusNo); }

    pnx::CStatusInfo info{std::string()};
    std::string savedPrinter, savedPort;
};

// Every record shows whole: title and message as the record has them (cut at
// 1,023 characters, empty when it has none), the action button and its
// companion only with an action, the state icon of the display row.
TEST_F(StatusView, ShowsEachRecordWhole) {
    const std::string longText(1500, 'x');
    struct Case {
        const char* what;
        std::unique_ptr<CPrinterStatus> status;
        std::string title, message;
        bool action;
        DWORD stateIcon;
    } cases[] = {
        {"paper out, from the module's strings", BuiltIn(5), "Paper out",
         "The printer is out of paper. Load paper, then press the Online button.", false, 760},
        {"inline texts with a file action", InlineRecord("Cover open", "Close the cover.", 1), "Cover open",
         "Close the cover.", true, 760},
        {"a guide action, state icon 0", InlineRecord("Jam", "Remove the paper.", 2, {6, 512, 1, 0, 771, 1}), "Jam",
         "Remove the paper.", true, 750},
        {"texts longer than the buffer", InlineRecord(longText, longText, 0), std::string(1023, 'x'),
         std::string(1023, 'x'), false, 760},
        {"no texts at all", InlineRecord("", "", 0, {1, 511, 1, 759, 0, 0}), "", "", false, 759},
        {"searching, after one with an action", info.CreateStatusObject(0, nullptr, 0, 1000), "Checking status",
         "Checking the printer status. Please wait...", false, 0},
    };
    ASSERT_NE(nullptr, cases[0].status);
    ASSERT_NE(nullptr, cases[5].status);
    cases[5].stateIcon = cases[5].status->m_displayRow.secondImage ? cases[5].status->m_displayRow.secondImage : 750;

    StatusDialog dialog(LanguageModule(), CDialogView::kTypeDetail, nullptr);
    RunDialog(dialog, [&](HWND d) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            OnWindow(d, [&] { dialog.view.SetViewStatus(*c.status); });
            EXPECT_EQ(c.title, ControlText(d, CStatusPanel::kTitleID));
            EXPECT_EQ(c.message, ControlText(d, CStatusPanel::kMessageID));
            EXPECT_EQ(c.action, Visible(d, CStatusPanel::kActionID));
            EXPECT_EQ(c.action, Visible(d, CStatusPanel::kCompanionID));
            EXPECT_EQ(c.action, IsWindowEnabled(GetDlgItem(d, CStatusPanel::kActionID)) != FALSE);
            EXPECT_EQ(c.stateIcon, dialog.view.StatusPanel().StateIconID());
            EXPECT_NE(nullptr, reinterpret_cast<HICON>(SendDlgItemMessageA(d, CStatusPanel::kStateIconID,
                                                                          STM_GETICON, 0, 0)));
            EXPECT_TRUE(Visible(d, CStatusPanel::kTitleID));
            EXPECT_TRUE(Visible(d, CStatusPanel::kMessageID));
        }
    });
}

// The detail presentation: the title of string 1100 and the printer, Close
// but no Minimize, and the window ends at the panel's placeholder.
TEST_F(StatusView, DetailPresentationCutsTheWindowToThePanel) {
    auto paperOut = BuiltIn(5);
    StatusDialog dialog(LanguageModule(), CDialogView::kTypeDetail, paperOut.get());
    RunDialog(dialog, [&](HWND d) {
        EXPECT_TRUE(IsWindowVisible(d));
        char title[256] = "";
        GetWindowTextA(d, title, sizeof(title));
        EXPECT_EQ(std::string(kTitle1100) + " : LQ-TEST Printer", title);

        RECT window, placeholder;
        GetWindowRect(d, &window);
        GetWindowRect(GetDlgItem(d, CStatusPanel::kPlaceholderID), &placeholder);
        const int frame = GetSystemMetrics(SM_CYDLGFRAME), caption = GetSystemMetrics(SM_CYCAPTION);
        int panelHeight = 0;
        dialog.view.StatusPanel().GetSize(nullptr, &panelHeight);
        EXPECT_EQ(placeholder.top - window.top - frame - caption, panelHeight);
        EXPECT_EQ(frame + caption + panelHeight + frame, Height(d));
        EXPECT_LT(Height(d), dialog.templateHeight) << "the template is taller than its panel";
        EXPECT_EQ(Height(d), dialog.view.GetHeight());
        EXPECT_EQ(window.right - window.left, dialog.view.GetWidth());
        EXPECT_FALSE(Visible(d, CStatusPanel::kPlaceholderID));
        EXPECT_TRUE(Visible(d, IDOK));

        HMENU menu = GetSystemMenu(d, FALSE);
        EXPECT_EQ(0u, GetMenuState(menu, SC_CLOSE, MF_BYCOMMAND) & (MF_GRAYED | MF_DISABLED));
        EXPECT_NE(0u, GetMenuState(menu, SC_MINIMIZE, MF_BYCOMMAND) & MF_GRAYED);
        EXPECT_EQ(0, GetWindowLongA(d, GWL_STYLE) & WS_MINIMIZEBOX);

        // The same type again changes nothing; a restore brings the title
        // back, with the port for a printer without a name.
        int previous = 0;
        OnWindow(d, [&] {
            SetWindowTextA(d, "changed");
            previous = dialog.view.ChangeDialogType(CDialogView::kTypeDetail);
        });
        EXPECT_EQ(CDialogView::kTypeDetail, previous);
        GetWindowTextA(d, title, sizeof(title));
        EXPECT_STREQ("changed", title);
        OnWindow(d, [&] {
            pnx::GetModuleState().m_printerInfo.PrinterName.clear();
            dialog.view.OnSize(SIZE_RESTORED);
        });
        GetWindowTextA(d, title, sizeof(title));
        EXPECT_EQ(std::string(kTitle1100) + " : LPT1:", title);

        // The message has a 12-point font of its own.
        HDC dc = GetDC(d);
        const int lpy = GetDeviceCaps(dc, LOGPIXELSY);
        ReleaseDC(d, dc);
        HFONT font = reinterpret_cast<HFONT>(SendDlgItemMessageA(d, CStatusPanel::kMessageID, WM_GETFONT, 0, 0));
        EXPECT_EQ(dialog.view.StatusPanel().MessageFont(), font);
        LOGFONTA lf = {};
        ASSERT_NE(0, GetObjectA(font, sizeof(lf), &lf));
        EXPECT_EQ(-MulDiv(12, lpy, 72), lf.lfHeight);
        EXPECT_NE(font, reinterpret_cast<HFONT>(SendMessageA(d, WM_GETFONT, 0, 0)));
    });
}

// The action button and its companion are shown and enabled exactly when
// the record has an action: from the first record, given to a panel about to
// be shown (which leaves them to the showing), and for every record after.
TEST_F(StatusView, ActionButtonsFollowTheRecordFromTheFirstOn) {
    auto withAction = InlineRecord("Cover open", "Close the cover.", 1);
    auto without = InlineRecord("Ready", "Ready to print.", 0);
    auto buttonsAre = [](HWND d, bool shown) {
        for (int id : {CStatusPanel::kActionID, CStatusPanel::kCompanionID}) {
            HWND button = GetDlgItem(d, id);
            if (button == nullptr || (IsWindowVisible(button) != FALSE) != shown ||
                (IsWindowEnabled(button) != FALSE) != shown)
                return false;
        }
        return true;
    };
    for (const CPrinterStatus* first : {withAction.get(), without.get()}) {
        const bool firstHas = first == withAction.get();
        SCOPED_TRACE(firstHas ? "first record with an action" : "first record without");
        StatusDialog dialog(LanguageModule(), CDialogView::kTypeDetail, first, true);
        RunDialog(dialog, [&](HWND d) {
            EXPECT_TRUE(buttonsAre(d, firstHas));
            for (const CPrinterStatus* next : {without.get(), withAction.get(), without.get()}) {
                OnWindow(d, [&] { dialog.view.SetViewStatus(*next); });
                EXPECT_TRUE(buttonsAre(d, next == withAction.get()));
            }
        });
    }
}

// Type 4 runs hidden: showing it, bringing it to the front and new records
// never make it visible, and the records still reach the controls.
TEST_F(StatusView, HiddenTypeIsNeverShown) {
    auto paperOut = BuiltIn(5);
    auto withAction = InlineRecord("Cover open", "Close the cover.", 1);
    StatusDialog dialog(LanguageModule(), CDialogView::kTypeHidden, paperOut.get());
    RunDialog(dialog, [&](HWND d) {
        EXPECT_FALSE(IsWindowVisible(d));
        bool fronted = true;
        OnWindow(d, [&] {
            dialog.view.Show(SW_SHOW);
            fronted = dialog.view.BringToFront(0);
            dialog.view.SetViewStatus(*withAction);
        });
        EXPECT_TRUE(fronted);
        Sleep(100);
        EXPECT_FALSE(IsWindowVisible(d));
        EXPECT_FALSE(dialog.everVisible.load());
        EXPECT_EQ(CDialogView::kTypeHidden, dialog.view.GetDialogType());
        EXPECT_EQ("Close the cover.", ControlText(d, CStatusPanel::kMessageID));
        EXPECT_TRUE(dialog.view.StatusPanel().HasAction());
    });
}

// Presentation type 0 keeps the template as it is; a hidden view does not come
// to the front.
TEST_F(StatusView, TypeZeroKeepsTheTemplate) {
    auto paperOut = BuiltIn(5);
    StatusDialog dialog(LanguageModule(), CDialogView::kTypeNone, paperOut.get());
    RunDialog(dialog, [&](HWND d) {
        EXPECT_EQ(dialog.templateHeight, Height(d));
        char title[256] = "";
        GetWindowTextA(d, title, sizeof(title));
        EXPECT_STREQ("Printer Status", title) << "the template's own caption";
        bool fronted = true;
        OnWindow(d, [&] {
            dialog.view.Show(SW_HIDE);
            fronted = dialog.view.BringToFront(CDialogView::kTypeDetail);
        });
        EXPECT_FALSE(fronted);
        EXPECT_FALSE(IsWindowVisible(d));
    });
}

// A template without the placeholder, in a module without string 1100, icons
// or bitmaps: the window keeps the template's size and shows the texts.
TEST_F(StatusView, BareModuleShowsWhatItCan) {
    auto record = InlineRecord("Paper out", "Load paper.", 1);
    StatusDialog dialog(BareModule(), CDialogView::kTypeDetail, record.get());
    RunDialog(dialog, [&](HWND d) {
        EXPECT_TRUE(IsWindowVisible(d));
        char title[256] = "";
        GetWindowTextA(d, title, sizeof(title));
        EXPECT_STREQ(" : LQ-TEST Printer", title);
        EXPECT_EQ(dialog.templateHeight, Height(d)) << "nothing to cut to";
        EXPECT_EQ("Paper out", ControlText(d, CStatusPanel::kTitleID));
        EXPECT_EQ("Load paper.", ControlText(d, CStatusPanel::kMessageID));
        EXPECT_TRUE(Visible(d, CStatusPanel::kActionID));
        EXPECT_EQ(nullptr,
                  reinterpret_cast<HICON>(SendDlgItemMessageA(d, CStatusPanel::kStateIconID, STM_GETICON, 0, 0)));
        // A record whose texts are string numbers the module lacks.
        auto paperOut = BuiltIn(5);
        OnWindow(d, [&] { dialog.view.SetViewStatus(*paperOut); });
        EXPECT_EQ("", ControlText(d, CStatusPanel::kTitleID));
        EXPECT_EQ("", ControlText(d, CStatusPanel::kMessageID));
        EXPECT_FALSE(Visible(d, CStatusPanel::kActionID));
    });
}

// --- Screenshot ---------------------------------------------------------------

using windowtest::SaveWindowImage;

// Run by tools/screenshots/status-paper-out.sh with PNX_SCREENSHOT set to the
// BMP to write; skipped otherwise. The model's data file offers an action
// with every status, so the action button shows as well.
TEST_F(StatusView, PaperOutScreenshot) {
    const char* path = std::getenv("PNX_SCREENSHOT");
    if (path == nullptr || *path == '\0') GTEST_SKIP() << "PNX_SCREENSHOT names no file";
    // The guide of the action comes from the resource instance.
    HINSTANCE savedResInstance = pnx::GetModuleState().m_hResInstance;
    pnx::GetModuleState().m_hResInstance = LanguageModule();
    info.SetDatFileName((pnxtest::BinDir() + "LQTEST.DAT").c_str());
    auto paperOut = BuiltIn(5);
    pnx::GetModuleState().m_hResInstance = savedResInstance;
    auto searching = info.CreateStatusObject(0, nullptr, 0, 1000);
    ASSERT_NE(nullptr, paperOut);
    ASSERT_NE(nullptr, searching);
    StatusDialog dialog(LanguageModule(), CDialogView::kTypeDetail, searching.get());
    RunDialog(dialog, [&](HWND d) {
        OnWindow(d, [&] { dialog.view.SetViewStatus(*paperOut); });
        // A settled frame: the state icon shows its own image, not the ring
        // it alternates with. The copy is taken just after the icon comes
        // back, well inside that half second.
        DWORD index = 0;
        bool sawRing = false;
        for (int waited = 0; waited < 1200; waited += 10) {
            OnWindow(d, [&] { index = dialog.view.StatusPanel().StateIcon().GetIconIndex(); });
            if (index != 0) sawRing = true;
            else if (sawRing) break;
            Sleep(10);
        }
        EXPECT_EQ(0u, index);
        OnWindow(d, [&] {
            RedrawWindow(d, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        });
        Sleep(50);
        EXPECT_TRUE(Visible(d, CStatusPanel::kActionID));
        EXPECT_TRUE(SaveWindowImage(d, path));
    });
}

}  // namespace
