// The dialog framework with real windows: a test thread runs DoModal while a
// driver thread finds the dialog, reads its texts and position and posts the
// commands a user's clicks would send. The templates come from FWTEST.DLL.
#include <gtest/gtest.h>

#include <stdexcept>

#include <windows.h>

#include <commctrl.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "frame/handles.h"
#include "frame/module_state.h"
#include "test_support.h"
#include "window/dialog_base.h"
#include "window/dialog_rules.h"
#include "window/dialog_theme.h"

namespace {

const char kTestTitle[] = "Framework Test Dialog";
const char kChildTitle[] = "Framework Child Dialog";
constexpr WORD kTestDialog = 1, kChildDialog = 2, kMissingDialog = 99;
constexpr int kChildButton = 1001, kStaticText = 1010;
constexpr UINT kEndWithCode = WM_APP + 1;  // lParam: the exit code
constexpr UINT kConsumed = WM_APP + 2;     // taken by PreTranslateMessage
constexpr UINT kHostPing = WM_APP + 3;     // counted by the host window
constexpr UINT kHostDestroy = WM_APP + 4;  // the host window destroys itself
constexpr UINT kHostQuit = WM_APP + 5;     // the host posts a quit (wParam: its code)
constexpr DWORD kWait = 10000;

HMODULE TestModule() {
    static HMODULE module = LoadLibraryA((pnxtest::BinDir() + "FWTEST.DLL").c_str());
    return module;
}

// --- The host's own window on the test thread ------------------------------

std::atomic<int> g_hostPings{0};

LRESULT CALLBACK HostProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kHostPing) {
        ++g_hostPings;
        return 0;
    }
    if (message == kHostDestroy) {
        DestroyWindow(hWnd);
        return 0;
    }
    if (message == kHostQuit) {
        PostQuitMessage(static_cast<int>(wParam));
        return 0;
    }
    return DefWindowProcA(hWnd, message, wParam, lParam);
}

struct HostWindow {
    HostWindow() {
        WNDCLASSA wc = {};
        wc.lpfnWndProc = HostProc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = "PnxFrameworkTestHost";
        RegisterClassA(&wc);
        hwnd = CreateWindowExA(0, wc.lpszClassName, "Host", WS_OVERLAPPEDWINDOW, 10, 10, 200, 100, nullptr, nullptr,
                               wc.hInstance, nullptr);
    }
    ~HostWindow() {
        if (IsWindow(hwnd)) DestroyWindow(hwnd);
    }
    HWND hwnd;
};

// --- Finding windows from the driver thread --------------------------------

struct FindData {
    DWORD thread;
    const char* title;
    HWND found;
};

BOOL CALLBACK FindProc(HWND hWnd, LPARAM lParam) {
    FindData* d = reinterpret_cast<FindData*>(lParam);
    char text[128] = "";
    if (GetWindowThreadProcessId(hWnd, nullptr) == d->thread && GetWindowTextA(hWnd, text, sizeof(text)) > 0 &&
        std::strcmp(text, d->title) == 0 && IsWindowVisible(hWnd)) {
        d->found = hWnd;
        return FALSE;
    }
    return TRUE;
}

// A visible top-level window of that thread with that title, or null after kWait.
HWND WaitForWindow(DWORD thread, const char* title) {
    for (DWORD start = GetTickCount(); GetTickCount() - start < kWait; Sleep(10)) {
        FindData d = {thread, title, nullptr};
        EnumWindows(FindProc, reinterpret_cast<LPARAM>(&d));
        if (d.found) return d.found;
    }
    return nullptr;
}

bool WaitUntil(const std::function<bool()>& condition) {
    for (DWORD start = GetTickCount(); GetTickCount() - start < kWait; Sleep(10))
        if (condition()) return true;
    return false;
}

void Click(HWND dialog, int id) {
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

// Runs `script` on a driver thread while the calling thread is in `modal`.
// When the script fails, or the modal call has not returned kWait after the
// script, the test thread's loop is ended by a quit message of its own, so a
// broken dialog never hangs the test; the result is then kDriverGaveUp. A
// quit that the dialogs passed on is not left behind for the next test.
constexpr int kDriverGaveUp = 4242;

int RunWithDriver(const std::function<int()>& modal, const std::function<bool(DWORD thread)>& script) {
    DWORD thread = GetCurrentThreadId();
    std::atomic<bool> returned{false}, gaveUp{false};
    std::thread driver([&] {
        if (script(thread) && WaitUntil([&] { return returned.load(); })) return;
        gaveUp = true;
        while (!returned) {
            PostThreadMessageA(thread, WM_QUIT, kDriverGaveUp, 0);
            WaitUntil([&] { return returned.load(); });
        }
    });
    int code = modal();
    returned = true;
    driver.join();
    MSG leftover;
    while (PeekMessageA(&leftover, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
    return gaveUp ? kDriverGaveUp : code;
}

// No script: only the guard against a loop that never ends.
int RunGuarded(pnx::CDialogBase& dialog) {
    return RunWithDriver([&] { return dialog.DoModal(); }, [](DWORD) { return true; });
}

// --- The test dialog ---------------------------------------------------------

class TestDialog : public pnx::CDialogBase {
public:
    TestDialog(WORD id, HWND parent, HINSTANCE module = TestModule()) : CDialogBase(id, parent) {
        m_hInstance = module;
    }

    void OnAttach(HWND hWnd) override {
        events.push_back("attach");
        attached = hWnd;
        memberAtAttach = m_hWnd;
    }

    INT_PTR DialogProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) override {
        switch (message) {
        case WM_INITDIALOG: {
            events.push_back("init");
            initialised = hWnd;
            titleAtInit = GetWindowTextString();
            fontAtInit = GetDialogFont();
            if (fontAtInit) GetObjectA(fontAtInit, sizeof(logFontAtInit), &logFontAtInit);
            dialogFont = reinterpret_cast<HFONT>(SendMessageA(hWnd, WM_GETFONT, 0, 0));
            childFont = reinterpret_cast<HFONT>(SendDlgItemMessageA(hWnd, childForFont, WM_GETFONT, 0, 0));
            if (endAtInit) PostMessageA(hWnd, kEndWithCode, 0, 1);
            return TRUE;
        }
        case WM_COMMAND:
            switch (LOWORD(wParam)) {
            case IDOK:
            case IDCANCEL:
                End(hWnd, LOWORD(wParam));
                return TRUE;
            case kChildButton: {
                TestDialog child(kChildDialog, hWnd);
                child.useEndModal = useEndModal;
                child.onEnd = onChildEnd;
                int r = child.DoModal();
                events.push_back("child " + std::to_string(r));
                return TRUE;
            }
            }
            break;
        case kEndWithCode:
            End(hWnd, static_cast<int>(lParam));
            return TRUE;
        case kConsumed:
            ++consumedSeenByProc;
            return TRUE;
        }
        return FALSE;
    }

    bool PreTranslateMessage(MSG* pMsg) override {
        if (pMsg->message == kConsumed) {
            ++consumedByPreTranslate;
            return true;
        }
        return false;
    }

    // Both ways a dialog can end itself.
    void End(HWND hWnd, int code) {
        if (onEnd) onEnd();
        if (useEndModal) {
            EndModal(code);
        } else {
            EndDialog(hWnd, code);
            PostQuitMessage(code);
        }
    }

    std::vector<std::string> events;
    HWND attached = nullptr, memberAtAttach = nullptr, initialised = nullptr;
    std::string titleAtInit;
    HFONT fontAtInit = nullptr, dialogFont = nullptr, childFont = nullptr;
    LOGFONTA logFontAtInit = {};
    int consumedSeenByProc = 0, consumedByPreTranslate = 0;
    bool endAtInit = false;     // ends itself (code 1) as soon as it is up
    bool useEndModal = false;   // ends with EndModal, else EndDialog + PostQuitMessage
    std::function<void()> onEnd, onChildEnd;  // run when it (its child) ends itself
    int childForFont = kStaticText;
};

class DialogFramework : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(nullptr, TestModule()) << "FWTEST.DLL in " << pnxtest::BinDir();
        savedResInstance = pnx::GetModuleState().m_hResInstance;
    }
    void TearDown() override { pnx::GetModuleState().m_hResInstance = savedResInstance; }
    HINSTANCE savedResInstance = nullptr;
};

// What the user sees while the dialog runs, and how each way of ending it
// comes back from DoModal.
TEST_F(DialogFramework, RunsUntilItsQuitMessageAndReturnsTheCode) {
    struct Case {
        const char* how;
        std::function<void(HWND)> end;
        int code;
    } cases[] = {
        {"OK", [](HWND d) { Click(d, IDOK); }, 1},
        {"Cancel", [](HWND d) { Click(d, IDCANCEL); }, 2},
        {"code 7", [](HWND d) { PostMessageA(d, kEndWithCode, 0, 7); }, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        HostWindow host;
        ASSERT_NE(nullptr, host.hwnd);
        g_hostPings = 0;
        TestDialog dialog(kTestDialog, host.hwnd);
        HWND seen = nullptr;
        RECT rc = {};
        char staticText[64] = "";
        BOOL parentEnabled = TRUE;
        HWND owner = nullptr;
        int code = RunWithDriver([&] { return dialog.DoModal(); },
                                 [&](DWORD thread) {
                                     seen = WaitForWindow(thread, kTestTitle);
                                     if (!seen) return false;
                                     GetWindowRect(seen, &rc);
                                     owner = GetWindow(seen, GW_OWNER);
                                     GetDlgItemTextA(seen, kStaticText, staticText, sizeof(staticText));
                                     parentEnabled = IsWindowEnabled(host.hwnd);
                                     // The host's other windows are served by the dialog's loop.
                                     PostMessageA(host.hwnd, kHostPing, 0, 0);
                                     if (!WaitUntil([] { return g_hostPings == 1; })) return false;
                                     c.end(seen);
                                     return true;
                                 });
        EXPECT_EQ(c.code, code);
        ASSERT_NE(nullptr, seen);
        EXPECT_STREQ("Static text of the test dialog", staticText);
        EXPECT_FALSE(parentEnabled) << "the parent is disabled while the dialog runs";
        EXPECT_TRUE(IsWindowEnabled(host.hwnd)) << "and enabled again afterwards";
        EXPECT_EQ(host.hwnd, owner);
        EXPECT_FALSE(IsWindow(seen)) << "the window is destroyed when DoModal returns";
        EXPECT_EQ(nullptr, dialog.GetHwnd());

        // Centred on the primary screen, truncating.
        int w = rc.right - rc.left, h = rc.bottom - rc.top;
        EXPECT_EQ((GetSystemMetrics(SM_CXSCREEN) - w) / 2, rc.left);
        EXPECT_EQ((GetSystemMetrics(SM_CYSCREEN) - h) / 2, rc.top);

        // OnAttach first, with the window already known to the object.
        EXPECT_EQ((std::vector<std::string>{"attach", "init"}), dialog.events);
        EXPECT_EQ(seen, dialog.attached);
        EXPECT_EQ(seen, dialog.memberAtAttach);
        EXPECT_EQ(seen, dialog.initialised);
        EXPECT_EQ(kTestTitle, dialog.titleAtInit);
    }
}

TEST_F(DialogFramework, PreTranslateMessageConsumesWhatItTakes) {
    TestDialog dialog(kTestDialog, nullptr);
    int code = RunWithDriver([&] { return dialog.DoModal(); },
                             [&](DWORD thread) {
                                 HWND d = WaitForWindow(thread, kTestTitle);
                                 if (!d) return false;
                                 PostMessageA(d, kConsumed, 0, 0);
                                 PostMessageA(d, kConsumed, 0, 0);
                                 Click(d, IDOK);
                                 return true;
                             });
    EXPECT_EQ(1, code);
    EXPECT_EQ(2, dialog.consumedByPreTranslate);
    EXPECT_EQ(0, dialog.consumedSeenByProc);
}

// A dialog opened from a dialog runs its own loop; when it ends, the outer
// loop goes on.
TEST_F(DialogFramework, NestedDialogRunsItsOwnLoop) {
    TestDialog dialog(kTestDialog, nullptr);
    HWND outer = nullptr, inner = nullptr, innerOwner = nullptr;
    BOOL outerEnabledDuringChild = TRUE;
    bool outerBackAfterChild = false;
    int code = RunWithDriver([&] { return dialog.DoModal(); },
                             [&](DWORD thread) {
                                 outer = WaitForWindow(thread, kTestTitle);
                                 if (!outer) return false;
                                 Click(outer, kChildButton);
                                 inner = WaitForWindow(thread, kChildTitle);
                                 if (!inner) return false;
                                 innerOwner = GetWindow(inner, GW_OWNER);
                                 outerEnabledDuringChild = IsWindowEnabled(outer);
                                 Click(inner, IDOK);
                                 outerBackAfterChild = WaitUntil([&] { return !IsWindow(inner) && IsWindowEnabled(outer); });
                                 if (!outerBackAfterChild) return false;
                                 // The outer dialog still answers.
                                 Click(outer, IDCANCEL);
                                 return true;
                             });
    EXPECT_EQ(2, code);
    EXPECT_EQ(outer, innerOwner);
    EXPECT_FALSE(outerEnabledDuringChild);
    EXPECT_TRUE(outerBackAfterChild);
    EXPECT_EQ((std::vector<std::string>{"attach", "init", "child 1"}), dialog.events);
}

// The outer dialog ends itself while a dialog opened from it runs (the status
// window closing while its guide is open): the quit is the outer dialog's, so
// the inner loop ends its dialog as closed and hands the quit on. Both DoModal
// calls return their own codes, without the driver's guard.
TEST_F(DialogFramework, OuterDialogEndingDuringAnInnerOneEndsBoth) {
    for (bool endModal : {false, true}) {
        SCOPED_TRACE(endModal ? "EndModal" : "EndDialog + PostQuitMessage");
        TestDialog dialog(kTestDialog, nullptr);
        dialog.useEndModal = endModal;
        HWND inner = nullptr;
        int code = RunWithDriver([&] { return dialog.DoModal(); },
                                 [&](DWORD thread) {
                                     HWND outer = WaitForWindow(thread, kTestTitle);
                                     if (!outer) return false;
                                     Click(outer, kChildButton);
                                     inner = WaitForWindow(thread, kChildTitle);
                                     if (!inner) return false;
                                     // Dispatched by the inner loop to the outer dialog.
                                     PostMessageA(outer, kEndWithCode, 0, 7);
                                     return true;
                                 });
        EXPECT_EQ(7, code) << "the outer DoModal returns the outer dialog's code";
        EXPECT_EQ((std::vector<std::string>{"attach", "init", "child 2"}), dialog.events)
            << "the inner one ends as closed";
        EXPECT_FALSE(IsWindow(inner));
    }
}

// Both end at once: in the handler that ends the inner dialog the outer one
// ends too, as a status window may do when a result arrives. The thread's one
// quit message carries only the last code, so the codes come back right only
// when the dialogs end with EndModal, which keeps each code.
TEST_F(DialogFramework, InnerAndOuterEndingTogetherReturnTheirCodes) {
    TestDialog dialog(kTestDialog, nullptr);
    dialog.useEndModal = true;
    dialog.onChildEnd = [&] { SendMessageA(dialog.GetHwnd(), kEndWithCode, 0, 9); };
    int code = RunWithDriver([&] { return dialog.DoModal(); },
                             [&](DWORD thread) {
                                 HWND outer = WaitForWindow(thread, kTestTitle);
                                 if (!outer) return false;
                                 Click(outer, kChildButton);
                                 HWND inner = WaitForWindow(thread, kChildTitle);
                                 if (!inner) return false;
                                 Click(inner, IDOK);
                                 return true;
                             });
    EXPECT_EQ(9, code);
    EXPECT_EQ((std::vector<std::string>{"attach", "init", "child 1"}), dialog.events);
}

// A quit that the host posts (its own window asks the thread to end) ends the
// running dialogs as closed, and is still there for the host's loop after them.
TEST_F(DialogFramework, QuitFromTheHostEndsTheDialogsAndReachesTheHost) {
    for (bool nested : {false, true}) {
        SCOPED_TRACE(nested ? "with an inner dialog" : "one dialog");
        HostWindow host;
        TestDialog dialog(kTestDialog, nullptr);
        bool quitForHost = false;
        WPARAM hostCode = 0;
        int code = RunWithDriver(
            [&] {
                int r = dialog.DoModal();
                MSG m;
                quitForHost = PeekMessageA(&m, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) != 0;
                hostCode = m.wParam;
                return r;
            },
            [&](DWORD thread) {
                HWND outer = WaitForWindow(thread, kTestTitle);
                if (!outer) return false;
                if (nested) {
                    Click(outer, kChildButton);
                    if (!WaitForWindow(thread, kChildTitle)) return false;
                }
                PostMessageA(host.hwnd, kHostQuit, 5, 0);
                return true;
            });
        EXPECT_EQ(IDCANCEL, code);
        EXPECT_TRUE(quitForHost);
        EXPECT_EQ(5u, hostCode);
        if (nested) {
            EXPECT_EQ((std::vector<std::string>{"attach", "init", "child 2"}), dialog.events);
        }
    }
}

TEST_F(DialogFramework, DialogsThatCannotBeMadeFailCleanly) {
    HostWindow host;
    {
        TestDialog missing(kMissingDialog, host.hwnd);
        DWORD start = GetTickCount();
        EXPECT_EQ(-1, RunGuarded(missing));
        EXPECT_LT(GetTickCount() - start, 3000u);
        EXPECT_TRUE(IsWindowEnabled(host.hwnd)) << "the parent is enabled again";
        EXPECT_TRUE(missing.events.empty());
    }
    {
        TestDialog none(0, host.hwnd);
        EXPECT_EQ(-1, RunGuarded(none));
        EXPECT_TRUE(IsWindowEnabled(host.hwnd));
    }
    {
        // No module of its own and none in the module state.
        pnx::GetModuleState().m_hResInstance = nullptr;
        TestDialog noModule(kTestDialog, host.hwnd, nullptr);
        EXPECT_EQ(-1, RunGuarded(noModule));
        EXPECT_TRUE(IsWindowEnabled(host.hwnd));
    }
    {
        // A parent that was disabled before stays disabled.
        EnableWindow(host.hwnd, FALSE);
        TestDialog missing(kMissingDialog, host.hwnd);
        EXPECT_EQ(-1, RunGuarded(missing));
        EXPECT_FALSE(IsWindowEnabled(host.hwnd));
        EnableWindow(host.hwnd, TRUE);
    }
}

// EndDialog enables the owner of a modeless dialog; a parent that the host
// had disabled is disabled again when DoModal returns.
// A handler that throws: the host process lives on, a dialog that throws
// while it is set up ends with -1, one that throws later keeps running.
class ThrowingDialog : public TestDialog {
public:
    using TestDialog::TestDialog;
    INT_PTR DialogProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_INITDIALOG && throwAtInit) throw std::runtime_error("init");
        if (message == kConsumed) throw std::runtime_error("later");
        return TestDialog::DialogProc(hWnd, message, wParam, lParam);
    }
    bool PreTranslateMessage(MSG*) override { return false; }
    bool throwAtInit = false;
};

TEST_F(DialogFramework, ExceptionsInHandlersStayInsideTheDialog) {
    ThrowingDialog atInit(kTestDialog, nullptr);
    atInit.throwAtInit = true;
    EXPECT_EQ(-1, atInit.DoModal());

    ThrowingDialog later(kTestDialog, nullptr);
    later.endAtInit = false;
    std::thread clicker([&] {
        HWND shown = nullptr;
        for (int i = 0; i < 500 && !shown; ++i, Sleep(10)) shown = later.GetHwnd();
        if (!shown) return;
        SendMessageA(shown, kConsumed, 0, 0);
        PostMessageA(shown, WM_COMMAND, IDOK, 0);
    });
    EXPECT_EQ(IDOK, later.DoModal());
    clicker.join();
}

TEST_F(DialogFramework, ParentDisabledBeforeStaysDisabled) {
    HostWindow host;
    EnableWindow(host.hwnd, FALSE);
    TestDialog dialog(kTestDialog, host.hwnd);
    int code = RunWithDriver([&] { return dialog.DoModal(); },
                             [&](DWORD thread) {
                                 HWND d = WaitForWindow(thread, kTestTitle);
                                 if (!d) return false;
                                 Click(d, IDOK);
                                 return true;
                             });
    EXPECT_EQ(1, code);
    EXPECT_FALSE(IsWindowEnabled(host.hwnd));
}

TEST_F(DialogFramework, TemplateComesFromTheResourceInstanceByDefault) {
    pnx::GetModuleState().m_hResInstance = TestModule();
    TestDialog dialog(kTestDialog, nullptr, nullptr);
    int code = RunWithDriver([&] { return dialog.DoModal(); },
                             [&](DWORD thread) {
                                 HWND d = WaitForWindow(thread, kTestTitle);
                                 if (!d) return false;
                                 Click(d, IDOK);
                                 return true;
                             });
    EXPECT_EQ(1, code);
}

// The owner goes while the dialog runs: its window goes with it, and the
// loop must not wait for a quit message that never comes.
TEST_F(DialogFramework, DialogDestroyedWithItsOwnerEndsTheLoop) {
    HostWindow host;
    TestDialog dialog(kTestDialog, host.hwnd);
    int code = RunWithDriver([&] { return dialog.DoModal(); },
                             [&](DWORD thread) {
                                 if (!WaitForWindow(thread, kTestTitle)) return false;
                                 PostMessageA(host.hwnd, kHostDestroy, 0, 0);
                                 return true;
                             });
    EXPECT_EQ(IDCANCEL, code);
    EXPECT_FALSE(IsWindow(host.hwnd));
    EXPECT_EQ(nullptr, dialog.GetHwnd());
}

TEST_F(DialogFramework, SingleByteSystemKeepsTheTemplateFont) {
    if (GetSystemMetrics(SM_DBCSENABLED) != 0) GTEST_SKIP() << "runs with a single-byte code page only";
    TestDialog dialog(kTestDialog, nullptr);
    int code = RunWithDriver([&] { return dialog.DoModal(); },
                             [&](DWORD thread) {
                                 HWND d = WaitForWindow(thread, kTestTitle);
                                 if (!d) return false;
                                 Click(d, IDOK);
                                 return true;
                             });
    EXPECT_EQ(1, code);
    EXPECT_EQ(nullptr, dialog.fontAtInit);
    EXPECT_NE(nullptr, dialog.dialogFont);
    EXPECT_EQ(dialog.dialogFont, dialog.childFont);
}

TEST(WindowText, ReadWholeAtEveryLength) {
    HWND w = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, w);
    for (std::size_t length : {0u, 1u, 62u, 63u, 64u, 65u, 127u, 128u, 300u}) {
        std::string text;
        for (std::size_t i = 0; i < length; ++i) text += static_cast<char>('a' + i % 26);
        ASSERT_TRUE(SetWindowTextA(w, text.c_str()));
        EXPECT_EQ(text, pnx::GetWindowTextString(w)) << "length " << length;
    }
    DestroyWindow(w);
    EXPECT_EQ("", pnx::GetWindowTextString(w)) << "a window that is gone";
}

// --- Font correction ----------------------------------------------------------

INT_PTR CALLBACK PlainDialogProc(HWND, UINT message, WPARAM, LPARAM) {
    return message == WM_INITDIALOG;
}

LOGFONTA FontOf(HGDIOBJ font) {
    LOGFONTA lf = {};
    GetObjectA(font, sizeof(lf), &lf);
    return lf;
}

TEST(DialogFont, CorrectionDependsOnFaceAndSize) {
    ASSERT_NE(nullptr, TestModule());
    HDC dc = GetDC(nullptr);
    int lpy = GetDeviceCaps(dc, LOGPIXELSY);
    ReleaseDC(nullptr, dc);
    LOGFONTA gui = FontOf(GetStockObject(DEFAULT_GUI_FONT));
    struct Case {
        WORD id;
        const char* what;
        bool corrected;
        LONG height;
    } cases[] = {
        {10, "8-point MS Sans Serif: the GUI font's own height", true, gui.lfHeight},
        {11, "10-point MS Sans Serif: the GUI font at 10 points", true, -MulDiv(10, lpy, 72)},
        {12, "10-point Helv", true, -MulDiv(10, lpy, 72)},
        {13, "8-point Tahoma keeps its font", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HWND d = CreateDialogParamA(TestModule(), MAKEINTRESOURCEA(c.id), nullptr, PlainDialogProc, 0);
        ASSERT_NE(nullptr, d);
        HFONT before = reinterpret_cast<HFONT>(SendMessageA(d, WM_GETFONT, 0, 0));
        HFONT font = pnx::CreateCorrectedDialogFont(d);
        if (c.corrected) {
            ASSERT_NE(nullptr, font);
            LOGFONTA lf = FontOf(font);
            EXPECT_EQ(c.height, lf.lfHeight);
            EXPECT_STREQ(gui.lfFaceName, lf.lfFaceName);
        } else {
            EXPECT_EQ(nullptr, font);
            EXPECT_EQ(before, reinterpret_cast<HFONT>(SendMessageA(d, WM_GETFONT, 0, 0)));
        }
        DestroyWindow(d);
        if (font) DeleteObject(font);
    }
}

// Whether the font mapper gives a proportional font for lf.
bool ResolvesProportional(const LOGFONTA& lf) {
    HFONT font = CreateFontIndirectA(&lf);
    HDC dc = GetDC(nullptr);
    HGDIOBJ old = SelectObject(dc, font);
    TEXTMETRICA tm = {};
    GetTextMetricsA(dc, &tm);
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    DeleteObject(font);
    return (tm.tmPitchAndFamily & TMPF_FIXED_PITCH) != 0;  // set: variable pitch
}

// A double-byte system, for real: CTest runs this program a second time
// with a Japanese locale (window_dbcs_test), where these tests run.
class DialogFontDbcs : public ::testing::Test {
protected:
    void SetUp() override {
        if (GetSystemMetrics(SM_DBCSENABLED) == 0) GTEST_SKIP() << "runs with a double-byte code page only";
        ASSERT_NE(nullptr, TestModule());
    }
};

TEST_F(DialogFontDbcs, DialogsAndTheirChildrenGetTheCorrectedFont) {
    LOGFONTA gui = FontOf(GetStockObject(DEFAULT_GUI_FONT));
    HDC dc = GetDC(nullptr);
    int lpy = GetDeviceCaps(dc, LOGPIXELSY);
    ReleaseDC(nullptr, dc);
    struct Case {
        WORD id;
        bool corrected;
        LONG height;
    } cases[] = {{10, true, gui.lfHeight}, {11, true, -MulDiv(10, lpy, 72)}, {12, true, -MulDiv(10, lpy, 72)},
                 {13, false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE("template " + std::to_string(c.id));
        TestDialog dialog(c.id, nullptr);
        dialog.endAtInit = true;
        dialog.childForFont = 1030;
        ASSERT_EQ(1, RunGuarded(dialog));
        if (c.corrected) {
            ASSERT_NE(nullptr, dialog.fontAtInit);
            EXPECT_EQ(c.height, dialog.logFontAtInit.lfHeight);
            // The stock font's face resolves to a fixed-pitch font here:
            // a proportional UI face of its character set replaces it.
            EXPECT_EQ(gui.lfCharSet, dialog.logFontAtInit.lfCharSet);
            EXPECT_TRUE(ResolvesProportional(dialog.logFontAtInit)) << dialog.logFontAtInit.lfFaceName;
            EXPECT_FALSE(ResolvesProportional(gui)) << "the stock font is proportional: the case shows nothing";
            EXPECT_EQ(dialog.fontAtInit, dialog.childFont) << "the children got it too";
            EXPECT_EQ(0u, static_cast<unsigned>(GetObjectType(dialog.fontAtInit))) << "deleted with the window";
        } else {
            EXPECT_EQ(nullptr, dialog.fontAtInit);
            EXPECT_EQ(dialog.dialogFont, dialog.childFont);
        }
    }
}

// The test prefix has Wine's own fonts (tools/wine-env copies them): without
// them every face falls back to one Linux font, and every picture and every
// measurement of text is of a font no user has.
TEST(TestPrefix, FacesResolveToThemselves) {
    HDC dc = GetDC(nullptr);
    for (const char* face : {"Marlett", "Tahoma", "MS Sans Serif", "MS Shell Dlg 2"}) {
        LOGFONTA lf = {};
        lf.lfHeight = -16;
        lf.lfCharSet = DEFAULT_CHARSET;
        std::snprintf(lf.lfFaceName, sizeof(lf.lfFaceName), "%s", face);
        HFONT font = CreateFontIndirectA(&lf);
        HGDIOBJ old = SelectObject(dc, font);
        char got[LF_FACESIZE] = "";
        GetTextFaceA(dc, sizeof(got), got);
        SelectObject(dc, old);
        DeleteObject(font);
        EXPECT_STREQ(face, got);
    }
    ReleaseDC(nullptr, dc);
}

// The library's dialogs are made from the common controls of version 6,
// which the DLL's own manifest names, whatever the host's manifest says (this
// test program has none). A button of version 6 answers BCM_GETIDEALSIZE.
class IdealSizeDialog : public pnx::CDialogBase {
public:
    IdealSizeDialog() : CDialogBase(1, nullptr) { m_hInstance = TestModule(); }
    INT_PTR DialogProc(HWND hWnd, UINT message, WPARAM, LPARAM) override {
        if (message != WM_INITDIALOG) return FALSE;
        SIZE size = {0, 0};
        answered = SendDlgItemMessageA(hWnd, IDOK, BCM_GETIDEALSIZE, 0, reinterpret_cast<LPARAM>(&size)) != 0;
        EndModal(1);
        return TRUE;
    }
    bool answered = false;
};

TEST(CommonControls, DialogsUseVersionSixFromTheLibrarysManifest) {
    HMODULE library = LoadLibraryA((pnxtest::BinDir() + "pnx3sidm.dll").c_str());
    ASSERT_NE(nullptr, library);
    ASSERT_NE(nullptr, FindResourceA(library, MAKEINTRESOURCEA(3), MAKEINTRESOURCEA(24))) << "no manifest resource";
    HINSTANCE saved = pnx::GetModuleState().m_hLibInstance;
    // Without the library's module nothing is activated: the host's controls.
    pnx::GetModuleState().m_hLibInstance = nullptr;
    IdealSizeDialog hostControls;
    EXPECT_EQ(1, RunGuarded(hostControls));
    EXPECT_FALSE(hostControls.answered) << "the host's own controls are version 6 already: the case shows nothing";
    pnx::GetModuleState().m_hLibInstance = library;
    IdealSizeDialog libraryControls;
    EXPECT_EQ(1, RunGuarded(libraryControls));
    EXPECT_TRUE(libraryControls.answered);
    pnx::GetModuleState().m_hLibInstance = saved;
    FreeLibrary(library);
}

// --- Operating-system version and visual styles ---------------------------

TEST(OsVersion, XPOrLaterRule) {
    struct Case {
        unsigned long platform, major, minor;
        bool xp;
    } cases[] = {
        {2, 5, 0, false}, {2, 5, 1, true}, {2, 5, 2, true}, {2, 6, 0, true}, {2, 10, 0, true},
        {2, 4, 0, false}, {2, 4, 10, false}, {1, 4, 10, false}, {1, 5, 1, false}, {0, 6, 1, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.xp, pnx::IsWindowsXPOrLaterVersion(c.platform, c.major, c.minor))
            << c.platform << " " << c.major << "." << c.minor;
}

TEST(OsVersion, CentringTruncates) {
    EXPECT_EQ(361, pnx::CenteredOrigin(1024, 301));
    EXPECT_EQ(0, pnx::CenteredOrigin(1024, 1024));
    EXPECT_EQ(0, pnx::CenteredOrigin(1024, 1025)) << "-1 / 2 truncates toward zero";
    EXPECT_EQ(-1, pnx::CenteredOrigin(1024, 1027));
}

// Exit code of the version child: 1 when XP or later, + 2 when the
// visual-styles library was loaded, + 4 when EnableDialogTexture answered 1.
int ChildVersion() {
    int code = pnx::IsWindowsXPOrLater() ? 1 : 0;
    pnx::CDialogTheme theme;
    if (theme.Module()) code |= 2;
    HWND w = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    if (theme.EnableDialogTexture(w, 6 /* ETDT_ENABLETAB */) == 1) code |= 4;
    DestroyWindow(w);
    return code;
}

// The version that Wine reports to a program is set per program name, so a
// copy of this program runs as each version.
TEST(OsVersion, RealVersionsSeenByAChildProcess) {
    char exe[MAX_PATH];
    ASSERT_GT(GetModuleFileNameA(nullptr, exe, sizeof(exe)), 0u);
    pnxtest::TempDir dir;
    const std::string copy = dir.file("fwver_child.exe");
    ASSERT_TRUE(CopyFileA(exe, copy.c_str(), FALSE));
    const std::string key = "Software\\Wine\\AppDefaults\\fwver_child.exe";
    struct Case {
        const char* version;
        int code;
    } cases[] = {{"win2k", 4}, {"winxp", 1 | 2 | 4}, {"win7", 1 | 2 | 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        HKEY k;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                                 nullptr, &k, nullptr));
        RegSetValueExA(k, "Version", 0, REG_SZ, reinterpret_cast<const BYTE*>(c.version),
                       static_cast<DWORD>(std::strlen(c.version) + 1));
        RegCloseKey(k);
        // Without an active theme EnableDialogTexture answers 1 on every version.
        EXPECT_EQ(c.code, pnxtest::RunProcess("\"" + copy + "\" --child-version")) << c.version;
    }
    pnxtest::DeleteRegTree(HKEY_CURRENT_USER, key);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "--child-version") == 0) return ChildVersion();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
