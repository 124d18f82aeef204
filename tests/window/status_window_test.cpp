// The status window as a user meets it, against the simulated printer of a
// test installation (driver key polling every second, spooler printer, the
// test model's language module): the window runs on the test's thread while
// a driver thread finds it by its title, reads its texts, changes what the
// simulated printer answers and presses its buttons. Cases that need a
// second program run pnxhost.exe.
#include <gtest/gtest.h>

#include <windows.h>
#include <oleacc.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "window_driving.h"
#include "frame/export_frame.h"
#include "frame/module_state.h"
#include "frame/reg_key.h"
#include "install/install_paths.h"
#include "install/monitor_table.h"
#include "install_fixture.h"
#include "qxsim_control.h"
#include "registry/target_keys.h"
#include "test_support.h"
#include "window/accessibility.h"
#include "window/detail.h"
#include "window/dpi.h"
#include "window/detail_rules.h"
#include "window/guide_dlg.h"
#include "window/message_box.h"
#include "window/shell_open.h"
#include "window/sound_seam.h"

namespace {

using pnx::CDetail;

const char kPrinter[] = "LQ-TEST Printer";
const char kPort[] = "LPT1:";
const char kModel[] = "LQ-TEST";
const char kTitle[] = "KIRVA LQ-TEST Status Monitor : LQ-TEST Printer";
const char kCaption[] = "KIRVA LQ-TEST Status Monitor";
using windowtest::ControlText;
using windowtest::FindDialog;
using windowtest::FocusOf;
using windowtest::kWait;
using windowtest::PressKey;
using windowtest::Text;
using windowtest::WaitUntil;

const char kGuideTitle[] = "LQ-TEST guide";  // guide 11010 of the model's action 0
const DWORD kLpt = 0x10010003;
const UINT kRunOnWindow = WM_APP + 7;  // lParam: std::function<void()>*

std::string Reply(const std::string& fields) { return "@BDC ST\r\n" + fields + "\x0C"; }
const std::string kReady = Reply("ST:04;ER:00;IQ:50;");
const std::string kPaperOut = Reply("ST:00;ER:06;");

// The record's title as the status panel shows it.
std::string ShownTitle(HWND d) { return ControlText(d, 212); }


// A child program whose windows the test looks for.
class Child {
public:
    // environment: "NAME=value" added to this process's for the child.
    Child(const std::string& commandLine, const std::string& environment = std::string()) {
        std::string name, value, previous;
        bool had = false;
        if (!environment.empty()) {
            name = environment.substr(0, environment.find('='));
            value = environment.substr(name.size() + 1);
            char buffer[1024] = "";
            had = GetEnvironmentVariableA(name.c_str(), buffer, sizeof(buffer)) > 0;
            previous = buffer;
            SetEnvironmentVariableA(name.c_str(), value.c_str());
        }
        STARTUPINFOA si = {};
        si.cb = sizeof(si);
        std::string cmd = commandLine;
        if (!CreateProcessA(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &m_pi))
            m_pi = PROCESS_INFORMATION();
        if (!environment.empty()) SetEnvironmentVariableA(name.c_str(), had ? previous.c_str() : nullptr);
    }
    ~Child() {
        if (m_pi.hProcess) {
            if (WaitForSingleObject(m_pi.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(m_pi.hProcess, 1);
            CloseHandle(m_pi.hProcess);
            CloseHandle(m_pi.hThread);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    DWORD pid() const { return m_pi.dwProcessId; }
    bool Running() const { return m_pi.hProcess && WaitForSingleObject(m_pi.hProcess, 0) == WAIT_TIMEOUT; }
    // The exit code, or -1 when it did not start or end in time.
    int Wait(DWORD timeoutMs = 60000) {
        DWORD code = 0;
        if (!m_pi.hProcess || WaitForSingleObject(m_pi.hProcess, timeoutMs) != WAIT_OBJECT_0 ||
            !GetExitCodeProcess(m_pi.hProcess, &code))
            return -1;
        return static_cast<int>(code);
    }

private:
    PROCESS_INFORMATION m_pi = {};
};

// Message boxes of the window, recorded instead of shown.
struct SeenBox {
    bool owned;
    std::string text, caption;
    UINT type;
};
std::vector<SeenBox> g_boxes;
int RecordBox(HWND owner, const char* text, const char* caption, UINT type) {
    g_boxes.push_back({owner != nullptr, text, caption, type});
    return IDOK;
}

// Replaces the shell's page opening for the life of the object.
struct ShellOpenFunctionGuard {
    explicit ShellOpenFunctionGuard(pnx::ShellOpenFunction f) : previous(pnx::SetShellOpenFunction(f)) {}
    ~ShellOpenFunctionGuard() { pnx::SetShellOpenFunction(previous); }
    pnx::ShellOpenFunction previous;
};

// The status window with a way to run code on its thread and a note of
// whether it was ever visible.
class TestDetail : public CDetail {
public:
    INT_PTR DialogProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == kRunOnWindow) {
            (*reinterpret_cast<std::function<void()>*>(lParam))();
            return TRUE;
        }
        if (message == WM_WINDOWPOSCHANGED && IsWindowVisible(hWnd)) everVisible = true;
        // A hand-over brings the window to the front, then sends the detail
        // command: whether it was in front is seen the moment that arrives,
        // before another program's window can have taken the front.
        if (message == WM_COMMAND && LOWORD(wParam) == CDetail::kDetailCommand)
            foregroundAtDetailCommand = GetForegroundWindow() == hWnd ? 1 : 0;
        const INT_PTR result = CDetail::DialogProc(hWnd, message, wParam, lParam);
        // The status the window starts with, before any poll has come back.
        if (message == WM_INITDIALOG) firstStatusNo = PrinterStatus() ? PrinterStatus()->StatusNo() : -98;
        return result;
    }
    // Runs f on the window's thread, from another thread.
    void OnWindow(HWND d, std::function<void()> f) {
        DWORD_PTR r = 0;
        SendMessageTimeoutA(d, kRunOnWindow, 0, reinterpret_cast<LPARAM>(&f), SMTO_BLOCK, kWait, &r);
    }
    int ShownStatusNo(HWND d) {
        int n = -99;
        OnWindow(d, [&] { n = PrinterStatus() ? PrinterStatus()->StatusNo() : -98; });
        return n;
    }
    std::atomic<bool> everVisible{false};
    std::atomic<int> firstStatusNo{-99};
    std::atomic<int> foregroundAtDetailCommand{-1};  // -1: no detail command came
};

class StatusWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        pnxfixture::InstallOptions options;
        options.driverValues = {{"LocalMonitoringTimer", "1"}};
        s_install = new pnxfixture::TestInstallation(options);
        s_module = LoadLibraryExA((pnxtest::BinDir() + "LQTESTUS.DLL").c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    }
    static void TearDownTestSuite() {
        delete s_install;
        s_install = nullptr;
        if (s_module) FreeLibrary(s_module);
    }

    void SetUp() override {
        ASSERT_TRUE(s_install && s_install->ok()) << (s_install ? s_install->log() : "");
        ASSERT_NE(nullptr, s_module);
        SetEnvironmentVariableA("QXSIM_SCENARIO", nullptr);
        ASSERT_TRUE(sim.Load((pnxtest::BinDir() + "QXAPI.DLL").c_str()));
        sim.reset();
        ASSERT_EQ(0, sim.addPrinter(1, kPrinter));
        ASSERT_EQ(0, sim.addAlias(1, kPrinter, 0, kPort));
        QxSimChannel channels[] = {{kLpt, 0x0004, 0}};
        ASSERT_EQ(0, sim.setChannels(1, kPrinter, channels, 1));
        ASSERT_EQ(0, sim.setDeviceID(1, kPrinter, "MFG:KIRVA;CMD:ESCPL2,BDC;MDL:LQ-TEST;CLS:PRINTER;"));
        Answer(kReady);
        pnx::ModuleState& state = pnx::GetModuleState();
        savedRes = state.m_hResInstance;
        state.m_hResInstance = s_module;
        g_boxes.clear();
        previousBox = pnx::SetMessageBoxFunction(&RecordBox);
        // The printer's key as the host's set-up leaves it, with the model's defaults.
        pnx::PrinterInfo& info = state.m_printerInfo;
        info.PrinterName = kPrinter;
        info.DriverName = s_install->options().driverName;
        info.PortName = kPort;
        info.ModelID = kModel;
        info.DatFileName = s_install->dataFilePath();
        int kind = 0;
        char path[pnx::kTargetPathBuf] = "";
        ASSERT_EQ(0, pnx::CheckTargetRegKey(kPrinter, kPort, kModel, &kind, path));
        targetKey = path;
        pnx::RegKey key(HKEY_CURRENT_USER, targetKey.c_str(), FALSE, KEY_ALL_ACCESS);
        for (const char* v : {"PopupPOSX", "PopupPOSY", "Status", "Channel"}) RegDeleteValueA(key.Handle(), v);
        (void)key.SetDword("ComStatus", 2);
    }
    void TearDown() override {
        pnx::SetMessageBoxFunction(previousBox);
        pnx::GetModuleState().m_hResInstance = savedRes;
        sim.Unload();
    }

    // The printer answers this from now on.
    void Answer(const std::string& reply) {
        sim.clearSteps(1, kPrinter);
        sim.pushReply(1, kPrinter, reply.data(), static_cast<int>(reply.size()));
    }
    void AnswerResult(int code) {
        sim.clearSteps(1, kPrinter);
        sim.pushResult(1, kPrinter, code);
    }
    DWORD TargetDword(const char* name, DWORD def = 0xDEADBEEF) {
        pnx::RegKey key(HKEY_CURRENT_USER, targetKey.c_str());
        return key.QueryDword(name, def);
    }
    void SetTargetDword(const char* name, DWORD value) {
        pnx::RegKey key(HKEY_CURRENT_USER, targetKey.c_str(), FALSE, KEY_ALL_ACCESS);
        ASSERT_EQ(1, key.SetDword(name, value)) << name;
    }

    pnx::DetailPrinter Printer() const {
        pnx::DetailPrinter p;
        p.printerName = kPrinter;
        p.driverName = s_install->options().driverName;
        p.portName = kPort;
        p.modelID = kModel;
        p.datFileName = s_install->dataFilePath();
        return p;
    }

    // Runs the window of that type on this thread and script on a driver
    // thread once the window is up (found by its title). A window that does
    // not end within the limit after the script is ended by a quit, so a
    // broken window never hangs the test. Returns Start's result.
    int Run(TestDetail& detail, int viewType, const std::function<void(HWND)>& script,
            const pnx::DetailPrinter* printer = nullptr) {
        detail.SetViewType(viewType);
        detail.SetResourceModule(s_module);
        const DWORD thread = GetCurrentThreadId();
        std::atomic<bool> returned{false};
        std::thread driver([&] {
            HWND d = nullptr;
            if (WaitUntil([&] { return returned || (d = FindDialog(kTitle)) != nullptr; }) && d) {
                // Set up: it answers messages, and shows unless it is of the hidden type.
                detail.OnWindow(d, [] {});
                WaitUntil([&] { return viewType == CDetail::kTypeHidden || returned || IsWindowVisible(d); });
                script(d);
            }
            else if (!returned)
                ADD_FAILURE() << "the status window did not come up";
            if (WaitUntil([&] { return returned.load(); })) return;
            ADD_FAILURE() << "the status window did not end";
            while (!returned) {
                PostThreadMessageA(thread, WM_QUIT, 2, 0);
                WaitUntil([&] { return returned.load(); }, 1000);
            }
        });
        const pnx::DetailPrinter p = printer ? *printer : Printer();
        const int code = detail.Start(p);
        returned = true;
        driver.join();
        MSG leftover;
        while (PeekMessageA(&leftover, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
        }
        return code;
    }

    static bool Click(HWND d, int id) {
        return PostMessageA(d, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(d, id)));
    }

    static pnxfixture::TestInstallation* s_install;
    static HMODULE s_module;
    qxsim::Api sim;
    std::string targetKey;
    HINSTANCE savedRes = nullptr;
    pnx::MessageBoxFunction previousBox = nullptr;
};
pnxfixture::TestInstallation* StatusWindow::s_install = nullptr;
HMODULE StatusWindow::s_module = nullptr;

// A window opened by the user follows the printer: the searching status
// first, then each status the printer reports, communication errors and the
// busy state included. OK ends it with 1.
TEST_F(StatusWindow, ShowsTheLiveStatus) {
    struct Step {
        const char* what;
        std::string reply;  // empty: the status read answers result
        int result;
        const char* title;
        int statusNo;
    } steps[] = {
        {"ready", kReady, 0, "Ready", 1},
        {"paper out", kPaperOut, 0, "Paper out", 5},
        {"status read fails", "", -1, "Communication error", 21},
        {"ready again", kReady, 0, "Ready", 1},
    };
    TestDetail detail;
    std::string first;
    int rc = Run(detail, CDetail::kTypeDetail, [&](HWND d) {
        first = ShownTitle(d);
        for (const Step& step : steps) {
            if (step.reply.empty()) AnswerResult(step.result);
            else Answer(step.reply);
            EXPECT_TRUE(WaitUntil([&] { return ShownTitle(d) == step.title; })) << step.what << ": " << ShownTitle(d);
            EXPECT_EQ(step.statusNo, detail.ShownStatusNo(d)) << step.what;
        }
        EXPECT_TRUE(IsWindowVisible(d));
        EXPECT_NE(nullptr, detail.Poller());
        EXPECT_EQ(d, pnx::FindMonitorWindow(kPrinter, kPort, pnx::kMonitorKindStatus));
        Click(d, IDOK);
    });
    EXPECT_EQ(1, rc);
    EXPECT_TRUE(first == "Checking status" || first == "Ready") << first;
    EXPECT_TRUE(detail.IsTerminated());
    EXPECT_EQ(nullptr, pnx::FindMonitorWindow(kPrinter, kPort, pnx::kMonitorKindStatus));
    EXPECT_TRUE(g_boxes.empty());
    EXPECT_EQ(1u, TargetDword("Timer"));
}

// Communication errors become 22 once a good status has shown that the
// model reports them (EnableGetStatusErr 1), and a printer of another model
// shows the busy status.
TEST_F(StatusWindow, CommunicationErrorAndBusyStatuses) {
    pnxtest::TempDir dir;
    std::string dat = pnxtest::ReadTextFile(s_install->dataFilePath());
    const std::string off = "EnableGetStatusErr=0";
    ASSERT_NE(std::string::npos, dat.find(off));
    dat.replace(dat.find(off), off.size(), "EnableGetStatusErr=1");
    ASSERT_TRUE(pnxtest::WriteTextFile(dir.file("LQTEST.DAT"), dat));
    pnx::DetailPrinter printer = Printer();
    printer.datFileName = dir.file("LQTEST.DAT");
    {
        TestDetail detail;
        Run(detail, CDetail::kTypeDetail, [&](HWND d) {
            EXPECT_TRUE(WaitUntil([&] { return ShownTitle(d) == "Ready"; })) << ShownTitle(d);
            AnswerResult(-1);
            EXPECT_TRUE(WaitUntil([&] { return ShownTitle(d) == "Communication error"; })) << ShownTitle(d);
            EXPECT_EQ(22, detail.ShownStatusNo(d));
            Click(d, IDOK);
        }, &printer);
    }
    sim.setDeviceID(1, kPrinter, "MFG:KIRVA;CMD:ESCPL2,BDC;MDL:OTHER-9;CLS:PRINTER;");
    TestDetail detail;
    Run(detail, CDetail::kTypeDetail, [&](HWND d) {
        EXPECT_TRUE(WaitUntil([&] { return ShownTitle(d) == "Busy"; })) << ShownTitle(d);
        EXPECT_EQ(16, detail.ShownStatusNo(d));
        Click(d, IDOK);
    });
}

// Between two polls the poller sleeps the whole interval: an interval longer
// than the silence the window watches for is quiet by plan, not a printer
// that stopped answering, and closing the window ends the wait at once.
TEST_F(StatusWindow, LongIntervalIsOneQuietWaitNotSilence) {
    // The model's interval for this test only; the others poll every second.
    struct IntervalGuard {
        pnx::RegKey key;
        explicit IntervalGuard(const std::string& path) : key(HKEY_LOCAL_MACHINE, path.c_str(), FALSE, KEY_ALL_ACCESS) {}
        bool Set(const std::string& seconds) {
            return key.IsOpen() && RegSetValueExA(key.Handle(), "LocalMonitoringTimer", 0, REG_SZ,
                                                  reinterpret_cast<const BYTE*>(seconds.c_str()),
                                                  static_cast<DWORD>(seconds.size() + 1)) == ERROR_SUCCESS;
        }
        ~IntervalGuard() { (void)Set("1"); }
    } interval(pnx::DriverKeyPath(s_install->options().driverName));
    // Long enough for the window's watch to tick twice after the silence it
    // looks for would have passed.
    const DWORD quiet = CDetail::kPollerSilenceMs + 2 * CDetail::kWatchPeriodMs + 1000;
    ASSERT_TRUE(interval.Set(std::to_string(quiet / 1000 + 4)));
    auto reads = [&] {
        const std::string log = sim.Log();
        int n = 0;
        for (size_t at = log.find("QXGetStatus"); at != std::string::npos; at = log.find("QXGetStatus", at + 1)) ++n;
        return n;
    };
    DWORD clicked = 0;
    TestDetail detail;
    Run(detail, CDetail::kTypeDetail, [&](HWND d) {
        ASSERT_TRUE(WaitUntil([&] { return ShownTitle(d) == "Ready"; })) << ShownTitle(d);
        const int polled = reads();
        Sleep(quiet);
        EXPECT_EQ("Ready", ShownTitle(d));
        EXPECT_EQ(polled, reads()) << "no poll before the interval is over";
        clicked = GetTickCount();
        Click(d, IDOK);
    });
    EXPECT_LT(GetTickCount() - clicked, 3000u) << "closing waited for the poller's interval";
}

// The ways a window ends, and the messages that leave it running.
TEST_F(StatusWindow, EndsByUserCloseSuspendAndSession) {
    struct Case {
        const char* what;
        UINT message;
        WPARAM wParam;
        bool grayClose;  // the system menu's Close entry is grayed first
        bool ends;
        int code;
    } cases[] = {
        {"WM_CLOSE", WM_CLOSE, 0, false, true, 2},
        {"WM_CLOSE with Close grayed", WM_CLOSE, 0, true, false, 1},
        {"suspend", WM_POWERBROADCAST, PBT_APMSUSPEND, false, true, 2},
        {"other power event", WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC, false, false, 1},
        {"session ends", WM_ENDSESSION, TRUE, false, true, 2},
        {"session goes on", WM_ENDSESSION, FALSE, false, false, 1},
    };
    for (const Case& c : cases) {
        TestDetail detail;
        int rc = Run(detail, CDetail::kTypeDetail, [&](HWND d) {
            EXPECT_TRUE(WaitUntil([&] { return ShownTitle(d) == "Ready"; })) << c.what;
            if (c.grayClose)
                detail.OnWindow(d, [&] { EnableMenuItem(GetSystemMenu(d, FALSE), SC_CLOSE, MF_BYCOMMAND | MF_GRAYED); });
            DWORD_PTR r = 0;
            SendMessageTimeoutA(d, c.message, c.wParam, 0, SMTO_BLOCK, kWait, &r);
            if (!c.ends) {
                // Still watching: a new status still shows.
                Answer(kPaperOut);
                EXPECT_TRUE(WaitUntil([&] { return ShownTitle(d) == "Paper out"; })) << c.what;
                EXPECT_TRUE(IsWindowVisible(d)) << c.what;
                EXPECT_FALSE(detail.IsTerminated()) << c.what;
                Click(d, IDOK);
            }
        });
        EXPECT_EQ(c.code, rc) << c.what;
        EXPECT_EQ(nullptr, pnx::FindMonitorWindow(kPrinter, kPort, pnx::kMonitorKindStatus)) << c.what;
        Answer(kReady);
    }
}

// From the keyboard: the window opens with the focus on its default button
// (OK), so Enter ends it with 1; Esc closes it as the close box does (code
// 2), and does nothing while the Close entry is grayed; Tab reaches the
// action button.
TEST_F(StatusWindow, KeyboardFocusEnterAndEsc) {
    struct Case {
        const char* what;
        UINT key;
        bool grayClose;
        bool ends;
        int code;
    } cases[] = {
        {"Enter", VK_RETURN, false, true, 1},
        {"Esc", VK_ESCAPE, false, true, 2},
        {"Esc with Close grayed", VK_ESCAPE, true, false, 1},
    };
    for (const Case& c : cases) {
        TestDetail detail;
        HWND focusAtStart = nullptr;
        int focusAtStartID = 0, focusAfterTabID = 0;
        int rc = Run(detail, CDetail::kTypeDetail, [&](HWND d) {
            EXPECT_TRUE(WaitUntil([&] { return ShownTitle(d) == "Ready"; })) << c.what;
            ASSERT_TRUE(IsWindowVisible(GetDlgItem(d, CDetail::kActionButton))) << c.what;
            focusAtStart = FocusOf(d);
            focusAtStartID = GetDlgCtrlID(focusAtStart);
            windowtest::Snapshot(d, "status-keyboard-opened");
            // Keys reach the window the user works in. A window of another
            // test program that comes to the front meanwhile (the suite runs
            // programs side by side) takes the activation, and the focus
            // reads as none: the window is given the front again, and its
            // dialog brings back the focus it had.
            auto focusNow = [&] {
                if (FocusOf(d) == nullptr) detail.OnWindow(d, [&] { SetForegroundWindow(d); SetActiveWindow(d); });
                return FocusOf(d);
            };
            auto pressKey = [&](UINT key) {
                (void)focusNow();
                PressKey(d, key);
            };
            pressKey(VK_TAB);
            WaitUntil([&] { return focusNow() != focusAtStart; }, 2000);
            focusAfterTabID = GetDlgCtrlID(focusNow());
            pressKey(VK_TAB);
            EXPECT_TRUE(WaitUntil([&] { return focusNow() == focusAtStart; }, 2000)) << c.what;
            if (c.grayClose)
                detail.OnWindow(d, [&] { EnableMenuItem(GetSystemMenu(d, FALSE), SC_CLOSE, MF_BYCOMMAND | MF_GRAYED); });
            pressKey(c.key);
            if (!c.ends) {
                Sleep(500);
                Answer(kPaperOut);
                EXPECT_TRUE(WaitUntil([&] { return ShownTitle(d) == "Paper out"; })) << c.what;
                EXPECT_FALSE(detail.IsTerminated()) << c.what;
                Click(d, IDOK);
            }
        });
        EXPECT_EQ(c.code, rc) << c.what;
        // Read while the window was the active window of its thread.
        if (focusAtStart != nullptr) {
            EXPECT_EQ(IDOK, focusAtStartID) << c.what;
            EXPECT_EQ(CDetail::kActionButton, focusAfterTabID) << c.what;
        }
        Answer(kReady);
    }
}

// What the windows tell screen readers, as the recorder sees it. The
// window's thread writes, the test's threads read: g_accessLock guards it.
std::mutex g_accessLock;
std::vector<pnx::AccessibilityNote> g_access;
void RecordAccess(const pnx::AccessibilityNote& note) {
    std::lock_guard<std::mutex> lock(g_accessLock);
    g_access.push_back(note);
}
struct AccessRecording {
    AccessRecording() {
        std::lock_guard<std::mutex> lock(g_accessLock);
        g_access.clear();
        previous = pnx::SetAccessibilityRecorder(&RecordAccess);
    }
    ~AccessRecording() { pnx::SetAccessibilityRecorder(previous); }
    // "call value" of every request for that window, in order; applied
    // requests only unless all.
    std::vector<std::string> For(HWND w, bool all = false) const {
        std::lock_guard<std::mutex> lock(g_accessLock);
        std::vector<std::string> out;
        for (const pnx::AccessibilityNote& n : g_access)
            if (n.hwnd == w && (all || n.applied)) out.push_back(std::string(n.call) + " " + n.value);
        return out;
    }
    // Every request but the clearing, applied or not.
    std::vector<std::string> Requests(HWND w) const {
        std::vector<std::string> out;
        for (const std::string& n : For(w, true))
            if (n != "clear ") out.push_back(n);
        return out;
    }
    pnx::AccessibilityRecorder previous;
};

// What the accessibility library shows of a window's client object.
struct Accessible {
    bool found = false;
    std::string name;
    long state = 0;
};
Accessible ReadAccessible(HWND w) {
    Accessible a;
    // As a screen reader would, through the system's accessibility library.
    char dir[MAX_PATH] = "";
    GetSystemDirectoryA(dir, sizeof(dir));
    HMODULE oleacc = LoadLibraryA((std::string(dir) + "\\oleacc.dll").c_str());
    using ObjectFromWindowFn = HRESULT(WINAPI*)(HWND, DWORD, REFIID, void**);
    auto objectFromWindow =
        oleacc ? reinterpret_cast<ObjectFromWindowFn>(GetProcAddress(oleacc, "AccessibleObjectFromWindow")) : nullptr;
    IAccessible* object = nullptr;
    if (objectFromWindow == nullptr ||
        FAILED(objectFromWindow(w, static_cast<DWORD>(OBJID_CLIENT), IID_IAccessible,
                                reinterpret_cast<void**>(&object))) ||
        object == nullptr) {
        if (oleacc) FreeLibrary(oleacc);
        return a;
    }
    a.found = true;
    VARIANT self;
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    BSTR name = nullptr;
    if (SUCCEEDED(object->get_accName(self, &name)) && name != nullptr) {
        char text[1024] = "";
        WideCharToMultiByte(CP_ACP, 0, name, -1, text, sizeof(text), nullptr, nullptr);
        text[sizeof(text) - 1] = '\0';
        a.name = text;
        SysFreeString(name);
    }
    VARIANT state;
    VariantInit(&state);
    if (SUCCEEDED(object->get_accState(self, &state)) && state.vt == VT_I4) a.state = state.lVal;
    object->Release();
    FreeLibrary(oleacc);
    return a;
}

// For screen readers: the message is a live region, polite, assertive for
// errors and communication errors, and every new message raises a live
// region event; the picture and the state icon are named by the title; the
// text below the panel's cut is hidden. A pop-up start raises an alert.
// Without the accessibility library the window works as before.
TEST_F(StatusWindow, ScreenReadersHearTheStatus) {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    {
        AccessRecording recording;
        TestDetail detail;
        HWND message = nullptr, picture = nullptr, icon = nullptr, window = nullptr;
        Accessible messageObject, cutText, titleObject, pictureObject;
        std::string messageText;
        int rc = Run(detail, CDetail::kTypeDetail, [&](HWND d) {
            window = d;
            message = GetDlgItem(d, 384);
            picture = GetDlgItem(d, 210);
            icon = GetDlgItem(d, 383);
            EXPECT_TRUE(WaitUntil([&] { return ShownTitle(d) == "Ready"; }));
            Answer(kPaperOut);
            EXPECT_TRUE(WaitUntil([&] { return ShownTitle(d) == "Paper out"; }));
            AnswerResult(-1);
            EXPECT_TRUE(WaitUntil([&] { return ShownTitle(d) == "Communication error"; }));
            windowtest::Snapshot(d, "status-communication-error");
            messageText = ControlText(d, 384);
            std::thread reader([&] {
                CoInitializeEx(nullptr, COINIT_MULTITHREADED);
                messageObject = ReadAccessible(message);
                cutText = ReadAccessible(GetDlgItem(d, 390));
                titleObject = ReadAccessible(GetDlgItem(d, 212));
                pictureObject = ReadAccessible(picture);
                CoUninitialize();
            });
            reader.join();
            Click(d, IDOK);
        });
        EXPECT_EQ(1, rc);
        // The requests, whether or not the platform keeps annotations (this
        // one's service answers that it does not); what it kept is cleared
        // when the window ends.
        const std::vector<std::string> expected = {"live polite",    "event liveregion", "event liveregion",
                                                   "live assertive", "event liveregion", "event liveregion"};
        EXPECT_EQ(expected, recording.Requests(message));
        for (HWND control : {picture, icon}) {
            EXPECT_EQ((std::vector<std::string>{"name Checking status", "name Ready", "name Paper out",
                                                "name Communication error"}),
                      recording.Requests(control));
        }
        for (HWND control : {message, picture, icon}) {
            const std::vector<std::string> kept = recording.For(control);
            const bool annotated = std::any_of(kept.begin(), kept.end(), [](const std::string& n) {
                return n.compare(0, 5, "live ") == 0 || n.compare(0, 5, "name ") == 0;
            });
            EXPECT_EQ(annotated, !kept.empty() && kept.back() == "clear ");
        }
        EXPECT_TRUE(recording.For(window).empty()) << "no alert for a window the user opened";

        ASSERT_TRUE(messageObject.found);
        EXPECT_EQ(messageText, messageObject.name);
        EXPECT_EQ("Communication error", titleObject.name);
        ASSERT_TRUE(cutText.found);
        EXPECT_NE(0, cutText.state & STATE_SYSTEM_INVISIBLE);
        EXPECT_EQ(0, messageObject.state & STATE_SYSTEM_INVISIBLE);
        // Where the platform keeps annotations, the picture reads as its name.
        if (!recording.For(picture).empty() && !pictureObject.name.empty()) {
            EXPECT_EQ("Communication error", pictureObject.name);
        }
    }
    Answer(kReady);
    {
        // A pop-up start is an alert.
        AccessRecording recording;
        SetTargetDword("ComStatus", 3);
        TestDetail detail;
        HWND window = nullptr;
        Run(detail, CDetail::kTypePopup, [&](HWND d) {
            window = d;
            detail.OnWindow(d, [] {});
            Click(d, IDOK);
        });
        EXPECT_EQ((std::vector<std::string>{"event alert"}), recording.For(window));
    }
    {
        // No accessibility library: nothing is annotated, the window works.
        AccessRecording recording;
        pnx::SetAccessibilityLibraryName("NOSUCHACC.DLL");
        TestDetail detail;
        HWND message = nullptr;
        int rc = Run(detail, CDetail::kTypeDetail, [&](HWND d) {
            message = GetDlgItem(d, 384);
            EXPECT_TRUE(WaitUntil([&] { return ShownTitle(d) == "Ready"; }));
            Click(d, IDOK);
        });
        pnx::SetAccessibilityLibraryName(nullptr);
        EXPECT_EQ(1, rc);
        EXPECT_EQ((std::vector<std::string>{"live polite", "event liveregion", "event liveregion"}),
                  recording.Requests(message));
        EXPECT_EQ((std::vector<std::string>{"event liveregion", "event liveregion"}), recording.For(message));
    }
    CoUninitialize();
}

// A pop-up start shows the stored state first, closes itself when a status
// no longer asks for a pop-up, and stays after a hand-over of a detail
// request. The stored state: the reply for ComStatus 1, busy for 3.
TEST_F(StatusWindow, PopupStartClosesItselfUnlessDetailWasAsked) {
    {
        SetTargetDword("ComStatus", 3);
        // Queued before the window starts: its first poll may come before the
        // script runs, and must not read a status that closes it.
        Answer(kPaperOut);
        TestDetail detail;
        int rc = Run(detail, CDetail::kTypePopup, [&](HWND d) {
            EXPECT_TRUE(WaitUntil([&] { return ShownTitle(d) == "Paper out"; })) << ShownTitle(d);
            EXPECT_TRUE(detail.AutoClose());
            bool allowed = false;
            detail.OnWindow(d, [&] { allowed = detail.Sounds().NotificationsAllowed(); });
            EXPECT_TRUE(allowed);
            Answer(kReady);  // ready: notification item 1 is off, no pop-up
        });
        EXPECT_EQ(2, rc);
        EXPECT_EQ(16, detail.firstStatusNo.load()) << "busy, from ComStatus 3";
    }
    {
        const std::string stored = kPaperOut;
        pnx::RegKey key(HKEY_CURRENT_USER, targetKey.c_str(), FALSE, KEY_ALL_ACCESS);
        ASSERT_EQ(1, key.SetBinary("Status", stored.data(), static_cast<DWORD>(stored.size())));
        ASSERT_EQ(1, key.SetDword("Channel", kLpt));
        ASSERT_EQ(1, key.SetDword("ComStatus", 1));
        Answer(kPaperOut);
        TestDetail detail;
        std::string first;
        int rc = Run(detail, CDetail::kTypePopup, [&](HWND d) {
            first = ShownTitle(d);
            DWORD_PTR r = 0;
            SendMessageTimeoutA(d, pnx::WM_USERDETAIL, 0, 0, SMTO_BLOCK, kWait, &r);
            EXPECT_FALSE(detail.AutoClose());
            Answer(kReady);
            EXPECT_TRUE(WaitUntil([&] { return ShownTitle(d) == "Ready"; })) << ShownTitle(d);
            EXPECT_TRUE(IsWindowVisible(d));
            Click(d, IDOK);
        });
        EXPECT_EQ(1, rc);
        EXPECT_EQ("Paper out", first);
        EXPECT_EQ(5, detail.firstStatusNo.load()) << "the stored reply";
    }
}

// Where a pop-up start opens: a stored position stays as far as the window is
// whole on the screen; otherwise it is moved just inside the work area of the
// nearest monitor, and the position used is stored. Nothing stored gives the
// centred default.
TEST_F(StatusWindow, PopupPositionFromTheUsersKey) {
    const int workWidth = GetSystemMetrics(SM_CXFULLSCREEN);
    const int workHeight = GetSystemMetrics(SM_CYFULLSCREEN) + GetSystemMetrics(SM_CYCAPTION);
    MONITORINFO primary = {};
    primary.cbSize = sizeof(primary);
    const POINT origin = {0, 0};
    ASSERT_TRUE(GetMonitorInfoA(MonitorFromPoint(origin, MONITOR_DEFAULTTOPRIMARY), &primary));
    const RECT work = primary.rcWork;
    enum Where { kStored, kCentred, kLeftEdge, kRightEdge, kTopEdge, kBottomEdge };
    struct Case {
        const char* what;
        bool stored;
        int x, y;
        Where wx, wy;
    } cases[] = {
        {"nothing stored", false, 0, 0, kCentred, kCentred},
        {"inside the screen", true, 40, 30, kStored, kStored},
        {"x beyond the work width", true, workWidth + 5, 30, kRightEdge, kStored},
        {"dragged partly off the right edge", true, work.right - 30, 30, kRightEdge, kStored},
        {"partly off the left edge", true, -10, 30, kLeftEdge, kStored},
        {"far off the left edge", true, -280, 30, kLeftEdge, kStored},
        {"caption above the screen", true, 40, -5, kStored, kTopEdge},
        {"only a sliver above the bottom", true, 40, work.bottom - 4, kStored, kBottomEdge},
        {"far below the screen", true, 40, 0x60000000, kStored, kBottomEdge},
    };
    // No result arrives: the printer never gives its identification.
    sim.setCallResult(1, kPrinter, "QXGetDeviceID", 0);
    for (const Case& c : cases) {
        pnx::RegKey key(HKEY_CURRENT_USER, targetKey.c_str(), FALSE, KEY_ALL_ACCESS);
        RegDeleteValueA(key.Handle(), "PopupPOSX");
        RegDeleteValueA(key.Handle(), "PopupPOSY");
        if (c.stored) {
            ASSERT_EQ(1, key.SetDword("PopupPOSX", static_cast<DWORD>(c.x)));
            ASSERT_EQ(1, key.SetDword("PopupPOSY", static_cast<DWORD>(c.y)));
        }
        TestDetail detail;
        RECT rc = {};
        Run(detail, CDetail::kTypePopup, [&](HWND d) {
            GetWindowRect(d, &rc);
            Click(d, IDOK);
        });
        const int w = rc.right - rc.left, h = rc.bottom - rc.top;
        auto expected = [&](Where where, int stored, int centred, int start, int end) {
            switch (where) {
            case kStored: return stored;
            case kCentred: return centred;
            case kLeftEdge: case kTopEdge: return start;
            default: return end;
            }
        };
        const int x = expected(c.wx, c.x, (workWidth - w) / 2, work.left, work.right - w);
        const int y = expected(c.wy, c.y, (workHeight - h) / 2, work.top, work.bottom - h);
        EXPECT_EQ(x, rc.left) << c.what;
        EXPECT_EQ(y, rc.top) << c.what;
        EXPECT_LE(work.left, rc.left) << c.what;
        EXPECT_GE(work.right, rc.right) << c.what;
        EXPECT_LE(work.top, rc.top) << c.what;
        EXPECT_GE(work.bottom, rc.bottom) << c.what;
        EXPECT_EQ(static_cast<DWORD>(x), TargetDword("PopupPOSX")) << c.what;
        EXPECT_EQ(static_cast<DWORD>(y), TargetDword("PopupPOSY")) << c.what;
    }
    // A window opened by the user is centred on the screen and stores nothing.
    pnx::RegKey key(HKEY_CURRENT_USER, targetKey.c_str(), FALSE, KEY_ALL_ACCESS);
    ASSERT_EQ(1, key.SetDword("PopupPOSX", 7));
    TestDetail detail;
    RECT rc = {};
    Run(detail, CDetail::kTypeDetail, [&](HWND d) {
        GetWindowRect(d, &rc);
        Click(d, IDOK);
    });
    EXPECT_EQ((GetSystemMetrics(SM_CXSCREEN) - (rc.right - rc.left)) / 2, rc.left);
    EXPECT_EQ(7u, TargetDword("PopupPOSX"));
}

// A host aware of each monitor's DPI moves the window to a monitor of 144
// DPI: the window takes the suggested place and size and keeps it while
// dragged, its controls and fonts grow (this host's dialogs are not scaled by
// the system), the message is in 12 points of the new DPI, and the state and
// window icons are of the new DPI's icon size.
TEST_F(StatusWindow, DpiChangeRemakesFontsIconsAndLayout) {
    sim.setCallResult(1, kPrinter, "QXGetDeviceID", 0);
    TestDetail detail;
    RECT before = {}, after = {}, back = {}, messageBefore = {}, messageAfter = {}, pictureAfter = {}, pictureBack = {};
    LOGFONTA messageFont = {};
    int stateIconSize = 0, viewWidth = 0, viewHeight = 0, panelDpi = 0;
    Run(detail, CDetail::kTypeDetail, [&](HWND d) {
        HWND message = GetDlgItem(d, pnx::CStatusPanel::kMessageID);
        GetWindowRect(d, &before);
        GetWindowRect(message, &messageBefore);
        HWND picture = GetDlgItem(d, pnx::CStatusPanel::kPictureID);
        RECT suggested = {before.left, before.top, before.left + MulDiv(before.right - before.left, 3, 2),
                          before.top + MulDiv(before.bottom - before.top, 3, 2)};
        SendMessageA(d, WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
        GetWindowRect(d, &after);
        GetWindowRect(message, &messageAfter);
        // The picture control takes the picture's size scaled when it paints.
        UpdateWindow(picture);
        GetClientRect(picture, &pictureAfter);
        GetObjectA(reinterpret_cast<HGDIOBJ>(SendMessageA(message, WM_GETFONT, 0, 0)), sizeof(messageFont),
                   &messageFont);
        HICON icon = reinterpret_cast<HICON>(SendDlgItemMessageA(d, pnx::CStatusPanel::kStateIconID, STM_GETICON, 0, 0));
        ICONINFO info = {};
        if (icon != nullptr && GetIconInfo(icon, &info)) {
            BITMAP bm = {};
            GetObjectA(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof(bm), &bm);
            stateIconSize = bm.bmWidth;
            if (info.hbmColor) DeleteObject(info.hbmColor);
            if (info.hbmMask) DeleteObject(info.hbmMask);
        }
        detail.OnWindow(d, [&] {
            viewWidth = detail.View().GetWidth();
            viewHeight = detail.View().GetHeight();
            panelDpi = detail.View().StatusPanel().Dpi();
        });
        // And back to a monitor of 96 DPI.
        SendMessageA(d, WM_DPICHANGED, MAKEWPARAM(96, 96), reinterpret_cast<LPARAM>(&before));
        GetWindowRect(d, &back);
        UpdateWindow(picture);
        GetClientRect(picture, &pictureBack);
        Click(d, IDOK);
    });
    const int w = before.right - before.left, h = before.bottom - before.top;
    EXPECT_EQ(MulDiv(w, 3, 2), after.right - after.left);
    EXPECT_EQ(MulDiv(h, 3, 2), after.bottom - after.top);
    EXPECT_EQ(after.right - after.left, viewWidth) << "the size kept while the window is dragged";
    EXPECT_EQ(after.bottom - after.top, viewHeight);
    EXPECT_EQ(144, panelDpi);
    EXPECT_NEAR(MulDiv(messageBefore.right - messageBefore.left, 3, 2), messageAfter.right - messageAfter.left, 1);
    EXPECT_EQ(-MulDiv(12, 144, 72), messageFont.lfHeight);
    EXPECT_GT(pictureBack.right, 0);
    EXPECT_NEAR(MulDiv(pictureBack.right, 3, 2), pictureAfter.right, 1) << "the picture is drawn scaled";
    EXPECT_NEAR(MulDiv(pictureBack.bottom, 3, 2), pictureAfter.bottom, 1);
    EXPECT_EQ(w, back.right - back.left);
    EXPECT_EQ(h, back.bottom - back.top);
    EXPECT_EQ(pnx::SystemMetricForDpi(SM_CXICON, 144), stateIconSize);
    EXPECT_LT(GetSystemMetrics(SM_CXICON), stateIconSize) << "this prefix is at 144 DPI already: the case shows nothing";
}

// The installation-state messages appear once per window, for each flag
// that is exactly 1, owned by the window, after the first -1 of the channel.
TEST_F(StatusWindow, CommunicationSoftwareMessagesOnce) {
    pnxfixture::InstallOptions options = s_install->options();
    options.addPrinter = false;
    options.commonDwords = {{"RST_FREPLACE", 1}, {"ERR_QXAPIINUSE", 2}, {"ERR_OTHERS", 1}};
    pnxfixture::TestInstallation common(options);
    ASSERT_TRUE(common.ok()) << common.log();
    sim.setCallResult(1, kPrinter, "QXGetAvailableChannel", -1);
    TestDetail detail;
    Run(detail, CDetail::kTypeDetail, [&](HWND d) {
        EXPECT_TRUE(WaitUntil([&] { return ShownTitle(d) == "Communication error"; })) << ShownTitle(d);
        for (int i = 0; i < 2; ++i) {
            DWORD_PTR r = 0;
            SendMessageTimeoutA(d, pnx::WM_RESULT_QXSTCHANNEL, static_cast<WPARAM>(-1), 0, SMTO_BLOCK, kWait, &r);
        }
        EXPECT_EQ(21, detail.ShownStatusNo(d));
        Click(d, IDOK);
    });
    ASSERT_EQ(2u, g_boxes.size());
    EXPECT_EQ("A file of the communication software has been replaced. Restart the computer to complete the installation.",
              g_boxes[0].text);
    EXPECT_EQ("Unable to establish bi-directional communication.\nPlease reinstall your printer driver.", g_boxes[1].text);
    for (const SeenBox& box : g_boxes) {
        EXPECT_EQ(kCaption, box.caption);
        EXPECT_TRUE(box.owned);
        EXPECT_EQ(static_cast<UINT>(MB_OK), box.type);
    }
}

// The hidden type is never shown and still watches the printer.
TEST_F(StatusWindow, HiddenTypeIsNeverVisible) {
    TestDetail detail;
    int rc = Run(detail, CDetail::kTypeHidden, [&](HWND d) {
        Answer(kPaperOut);
        EXPECT_TRUE(WaitUntil([&] { return ShownTitle(d) == "Paper out"; })) << ShownTitle(d);
        DWORD_PTR r = 0;
        SendMessageTimeoutA(d, WM_POWERBROADCAST, PBT_APMSUSPEND, 0, SMTO_BLOCK, kWait, &r);
    });
    EXPECT_EQ(2, rc);
    EXPECT_FALSE(detail.everVisible);
}

// A table entry left by a window that is gone, whose handle now names some
// other window, does not keep the printer from getting its window; results
// posted after the window ended change nothing.
TEST_F(StatusWindow, StaleTableEntryAndLateResults) {
    HWND foreign = CreateWindowExA(0, "STATIC", kTitle, WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, foreign);
    HWND other = nullptr;
    HANDLE table = nullptr;
    ASSERT_EQ(pnx::kMonitorRegistered,
              pnx::RegisterMonitorWindow(kPrinter, kPort, pnx::kMonitorKindStatus, foreign, &other, &table));
    TestDetail detail;
    int shownAfterEnd = 0;
    int rc = Run(detail, CDetail::kTypeDetail, [&](HWND d) {
        EXPECT_TRUE(WaitUntil([&] { return ShownTitle(d) == "Ready"; })) << ShownTitle(d);
        EXPECT_EQ(d, pnx::FindMonitorWindow(kPrinter, kPort, pnx::kMonitorKindStatus));
        detail.OnWindow(d, [&] {
            SendMessageA(d, WM_COMMAND, IDOK, 0);
            SendMessageA(d, pnx::WM_RESULT_QXSTCHANNEL, static_cast<WPARAM>(-2), 0);
            SendMessageA(d, WM_CLOSE, 0, 0);
            shownAfterEnd = detail.PrinterStatus()->StatusNo();
        });
    });
    EXPECT_EQ(1, rc);
    EXPECT_EQ(1, shownAfterEnd);
    if (table) CloseHandle(table);
    DestroyWindow(foreign);
}

// A window that found another one for its printer at its start, which was
// gone by the time it registered, watches the printer itself. The other
// window goes as the new one is created.
HWND g_goingWindow = nullptr;
LRESULT CALLBACK DestroyOnDialogCreation(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_CREATEWND && g_goingWindow) {
        const CBT_CREATEWNDA* create = reinterpret_cast<const CBT_CREATEWNDA*>(lParam);
        if (create->lpcs->lpszClass == WC_DIALOG) {
            DestroyWindow(g_goingWindow);
            g_goingWindow = nullptr;
        }
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

TEST_F(StatusWindow, WatchesItselfWhenTheOtherWindowWentMeanwhile) {
    HWND going = CreateWindowExA(0, "#32770", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, going);
    SetPropA(going, pnx::kStatusWindowProperty, reinterpret_cast<HANDLE>(pnx::kStatusWindowPropertyValue));
    HWND other = nullptr;
    HANDLE table = nullptr;
    ASSERT_EQ(pnx::kMonitorRegistered,
              pnx::RegisterMonitorWindow(kPrinter, kPort, pnx::kMonitorKindStatus, going, &other, &table));
    g_goingWindow = going;
    HHOOK hook = SetWindowsHookExA(WH_CBT, DestroyOnDialogCreation, nullptr, GetCurrentThreadId());
    ASSERT_NE(nullptr, hook);
    TestDetail detail;
    std::string shown;
    Run(detail, CDetail::kTypeDetail, [&](HWND d) {
        WaitUntil([&] { return ShownTitle(d) == "Ready"; });
        shown = ShownTitle(d);
        EXPECT_EQ(d, pnx::FindMonitorWindow(kPrinter, kPort, pnx::kMonitorKindStatus));
        Click(d, IDOK);
    });
    UnhookWindowsHookEx(hook);
    EXPECT_EQ(nullptr, g_goingWindow) << "the other window did not go";
    EXPECT_FALSE(detail.IsDuplicate());
    EXPECT_EQ("Ready", shown);
    if (g_goingWindow) DestroyWindow(g_goingWindow);
    g_goingWindow = nullptr;
    if (table) CloseHandle(table);
}

// The host program's view: the window another process has open for the
// printer takes over a second request, which ends at once; the first window
// comes to the front, keeps its table entry and no longer closes itself.
TEST_F(StatusWindow, SecondViewHandsOverToTheOpenWindow) {
    TestDetail detail;
    int child = -1;
    DWORD childMs = 0;
    // Queued before the window starts, so that its first poll keeps it open.
    Answer(kPaperOut);
    int rc = Run(detail, CDetail::kTypePopup, [&](HWND d) {
        EXPECT_TRUE(WaitUntil([&] { return ShownTitle(d) == "Paper out"; })) << ShownTitle(d);
        const DWORD start = GetTickCount();
        child = pnxtest::RunProcess("\"" + pnxtest::BinDir() + "pnxhost.exe\" view --type 2", 60000);
        childMs = GetTickCount() - start;
        EXPECT_FALSE(detail.AutoClose());
        EXPECT_EQ(d, pnx::FindMonitorWindow(kPrinter, kPort, pnx::kMonitorKindStatus));
        // The foreground belongs to the whole desktop, which other tests
        // share: it is judged when the hand-over's command arrives.
        EXPECT_EQ(1, detail.foregroundAtDetailCommand.load()) << "the hand-over brought the window to the front";
        Answer(kReady);
        EXPECT_TRUE(WaitUntil([&] { return ShownTitle(d) == "Ready"; })) << ShownTitle(d);
        Click(d, IDOK);
    });
    EXPECT_EQ(0, child);
    EXPECT_LT(childMs, 15000u);
    EXPECT_EQ(1, rc);
}

// Another process's window as a user meets it: found by its title, ended
// with OK, the host's call answers 0. View type 3 opens nothing and answers 1.
TEST_F(StatusWindow, HostProgramView) {
    const std::string host = "\"" + pnxtest::BinDir() + "pnxhost.exe\" view";
    EXPECT_EQ(1, pnxtest::RunProcess(host + " --type 3", 60000));
    pnxtest::TempDir dir;
    ASSERT_TRUE(pnxtest::WriteTextFile(dir.file("ready.scn"),
                                       "printer 1 \"LQ-TEST Printer\"\nalias 0 \"LPT1:\"\nchannel 0x10010003 0x0004\n"
                                       "deviceid \"MFG:KIRVA;CMD:ESCPL2,BDC;MDL:LQ-TEST;CLS:PRINTER;\"\n"
                                       "reply \"@BDC ST\\r\\n\" \"ST:04;ER:00;IQ:50;\\x0C\"\n"));
    Child child(host + " --type 2", "QXSIM_SCENARIO=" + dir.file("ready.scn"));
    HWND d = nullptr;
    EXPECT_TRUE(WaitUntil([&] { return !child.Running() || (d = FindDialog(kTitle, child.pid())) != nullptr; }));
    std::string title;
    if (d) {
        WaitUntil([&] { return ShownTitle(d) == "Ready"; });
        title = ShownTitle(d);
        PostMessageA(d, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(d, IDOK)));
    }
    EXPECT_EQ(0, child.Wait());
    EXPECT_EQ("Ready", title);
}

// A printer that the spooler does not know has no driver key: the host's
// call shows the message (a box without owner, found by its caption) and
// answers 0.
TEST_F(StatusWindow, UnknownPrinterShowsTheDriverMessage) {
    const std::string host = "\"" + pnxtest::BinDir() + "pnxhost.exe\" view --printer \"No Such LQ Printer\"";
    Child child(host);
    HWND box = nullptr;
    EXPECT_TRUE(WaitUntil([&] { return !child.Running() || (box = FindDialog(kCaption, child.pid())) != nullptr; }));
    std::string text;
    bool owned = true;
    if (box) {
        char buffer[1024] = "";
        GetDlgItemTextA(box, 0xFFFF, buffer, sizeof(buffer));
        text = buffer;
        owned = GetWindow(box, GW_OWNER) != nullptr;
        PostMessageA(box, WM_COMMAND, IDOK, 0);
    }
    EXPECT_EQ(0, child.Wait());
    EXPECT_EQ("The printer driver for this printer cannot be found. Please reinstall the printer driver.", text);
    EXPECT_FALSE(owned);
    // The host's set-up gave the printer a key of its own.
    char path[pnx::kTargetPathBuf] = "";
    HKEY root = nullptr;
    if (pnx::GetCurrentTargetPrnKey("No Such LQ Printer", 0, path, &root) == 0) pnxtest::DeleteRegTree(root, path);
}


// A window that cannot run ends before anyone sees it, whether its lookups
// were made on a thread of their own while its controls were made or before:
// a printer that cannot be watched shows nothing and leaves no table entry;
// an unknown printer shows only the driver's message, owned by no window.
TEST_F(StatusWindow, WindowThatCannotRunIsNeverSeen) {
    struct Case {
        const char* what;
        int initResult;
        const char* printer;
        bool message;
    } cases[] = {
        {"the communication library does not start", -1, kPrinter, false},
        {"the spooler does not know the printer", 0, "No Such LQ Printer", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_boxes.clear();
        sim.setInitResult(c.initResult);
        pnx::DetailPrinter printer = Printer();
        printer.printerName = c.printer;
        TestDetail detail;
        detail.SetViewType(CDetail::kTypeDetail);
        detail.SetResourceModule(s_module);
        // A window that comes up all the same is closed, so that the fault
        // shows as a failure and not as a test that never ends.
        std::atomic<bool> returned{false};
        std::thread closer([&] {
            HWND d = nullptr;
            if (WaitUntil([&] { return returned || (d = FindDialog(kTitle)) != nullptr; }) && d)
                PostMessageA(d, WM_COMMAND, IDOK, 0);
        });
        const int code = detail.Start(printer);
        returned = true;
        closer.join();
        EXPECT_EQ(CDetail::kNotCreated, code);
        EXPECT_FALSE(detail.everVisible);
        EXPECT_EQ(c.message, detail.ShowedSomething());
        ASSERT_EQ(c.message ? 1u : 0u, g_boxes.size());
        if (c.message) {
            EXPECT_EQ("The printer driver for this printer cannot be found. Please reinstall the printer driver.",
                      g_boxes[0].text);
            EXPECT_FALSE(g_boxes[0].owned);
        }
        EXPECT_EQ(nullptr, pnx::FindMonitorWindow(c.printer, kPort, pnx::kMonitorKindStatus));
    }
    sim.setInitResult(0);
}

// What an action's button opens: only an HTML page inside the installation
// directory, whatever the data file names. While the action runs a pop-up
// start does not close itself; afterwards it does again.
struct Opened {
    std::string path;
    bool autoCloseDuring;
};
std::vector<Opened> g_opened;
TestDetail* g_actionWindow = nullptr;
void RecordOpen(HWND, const char* path) {
    g_opened.push_back({path, g_actionWindow && g_actionWindow->AutoClose()});
}

TEST_F(StatusWindow, ActionOpensOnlyPagesOfTheInstallation) {
    const std::string bin = pnxtest::BinDir();
    const std::string inside = bin + "pnx_action_test.htm";
    const std::string outside = bin + "..\\pnx_action_outside.htm";
    const std::string notPage = bin + "pnx_action_test.txt";
    for (const std::string& f : {inside, outside, notPage}) ASSERT_TRUE(pnxtest::WriteTextFile(f, "<html></html>"));
    struct Case {
        const char* what;
        const char* page;  // TSF000
        bool opens;
        bool guide;  // the guide opens instead
    } cases[] = {
        {"page of the installation", "pnx_action_test.htm", true, false},
        {"page outside the installation", "..\\pnx_action_outside.htm", false, false},
        {"file that is no page", "pnx_action_test.txt", false, false},
        {"no such page: the guide", "pnx_no_such_page.htm", false, true},
    };
    sim.setCallResult(1, kPrinter, "QXGetDeviceID", 0);  // no result arrives
    ShellOpenFunctionGuard guard(&RecordOpen);
    // Pages are offered only where the system knows what opens them.
    const char classes[] = "Software\\Classes\\.htm";
    HKEY association = nullptr;
    DWORD created = 0;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, classes, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                             &association, &created));
    RegCloseKey(association);
    for (const Case& c : cases) {
        pnxtest::TempDir dir;
        std::string dat = pnxtest::ReadTextFile(s_install->dataFilePath());
        const std::string shipped = "TSF000=LQGUIDE.HTM";
        ASSERT_NE(std::string::npos, dat.find(shipped));
        dat.replace(dat.find(shipped), shipped.size(), std::string("TSF000=") + c.page);
        ASSERT_TRUE(pnxtest::WriteTextFile(dir.file("LQTEST.DAT"), dat));
        // The language section counts only beside its language module.
        ASSERT_TRUE(CopyFileA((bin + "LQTESTUS.DLL").c_str(), dir.file("LQTESTUS.DLL").c_str(), FALSE));
        pnx::DetailPrinter printer = Printer();
        printer.datFileName = dir.file("LQTEST.DAT");
        g_opened.clear();
        TestDetail detail;
        g_actionWindow = &detail;
        bool autoCloseAfter = false, buttonShown = false, guideShown = false;
        Run(detail, CDetail::kTypePopup, [&](HWND d) {
            buttonShown = IsWindowVisible(GetDlgItem(d, CDetail::kActionButton)) != FALSE;
            if (c.guide) {
                // The guide runs in a loop of its own: its close button ends it.
                PostMessageA(d, WM_COMMAND, CDetail::kActionButton, 0);
                HWND g = nullptr;
                guideShown = WaitUntil([&] { return (g = FindDialog(kGuideTitle)) != nullptr; });
                if (g) Click(g, pnx::CGuideDlg::kCloseButton);
                EXPECT_TRUE(WaitUntil([&] { return FindDialog(kGuideTitle) == nullptr; })) << c.what;
            } else {
                DWORD_PTR r = 0;
                SendMessageTimeoutA(d, WM_COMMAND, CDetail::kActionButton, 0, SMTO_BLOCK, kWait, &r);
            }
            detail.OnWindow(d, [&] { autoCloseAfter = detail.AutoClose(); });
            Click(d, IDOK);
        }, &printer);
        g_actionWindow = nullptr;
        EXPECT_TRUE(buttonShown) << c.what;
        EXPECT_EQ(c.guide, guideShown) << c.what;
        EXPECT_TRUE(autoCloseAfter) << c.what;
        ASSERT_EQ(c.opens ? 1u : 0u, g_opened.size()) << c.what;
        if (c.opens) {
            EXPECT_EQ(0, lstrcmpiA(inside.c_str(), g_opened[0].path.c_str())) << g_opened[0].path;
            EXPECT_FALSE(g_opened[0].autoCloseDuring);
        }
    }
    for (const std::string& f : {inside, outside, notPage}) DeleteFileA(f.c_str());
    if (created == REG_CREATED_NEW_KEY) RegDeleteKeyA(HKEY_LOCAL_MACHINE, classes);
}

// The action button of the model's statuses runs guide 11010 as a user meets
// it: page texts, the buttons each page offers, the pictures of a page
// cycling, Back and Next that stay inside the guide. The status window goes
// on showing the printer's results behind the guide, opens no second guide
// meanwhile, and ends the guide with itself when it closes under it.
TEST_F(StatusWindow, ActionButtonRunsTheGuide) {
    using pnx::CGuideDlg;
    struct Page {
        const char* text;
        bool picture, close, back, nextShown, nextEnabled, ok;
    } pages[] = {
        {"Open the printer cover and remove any jammed paper.", true, true, false, true, true, false},
        {"Load new paper if the paper ran out.", false, false, true, true, true, false},
        {"Close the cover and press the Online button.", true, false, true, false, false, true},
    };
    auto shown = [](HWND g, int id) { return (GetWindowLongA(GetDlgItem(g, id), GWL_STYLE) & WS_VISIBLE) != 0; };
    auto isDefault = [](HWND g, int id) {
        return (GetWindowLongA(GetDlgItem(g, id), GWL_STYLE) & 0x0F) == BS_DEFPUSHBUTTON;
    };
    // The focus is checked while the guide is the active window of its
    // thread: other programs' windows may take the activation meanwhile.
    auto expectFocus = [](HWND g, int id, const char* step) {
        GUITHREADINFO info = {};
        info.cbSize = sizeof(info);
        if (GetGUIThreadInfo(GetWindowThreadProcessId(g, nullptr), &info) && info.hwndActive == g) {
            EXPECT_EQ(GetDlgItem(g, id), info.hwndFocus) << step;
        }
    };
    auto press = [](HWND g, int id) {
        DWORD_PTR r = 0;
        SendMessageTimeoutA(GetDlgItem(g, id), BM_CLICK, 0, 0, SMTO_BLOCK, kWait, &r);
    };
    auto expectPage = [&](HWND g, size_t n, const char* step) {
        const Page& p = pages[n];
        EXPECT_EQ(p.text, ControlText(g, CGuideDlg::kPageText)) << step;
        EXPECT_EQ(p.picture, shown(g, CGuideDlg::kPictureCtrl)) << step;
        EXPECT_EQ(p.close, shown(g, CGuideDlg::kCloseButton)) << step;
        EXPECT_EQ(p.back, IsWindowEnabled(GetDlgItem(g, CGuideDlg::kBackButton)) != FALSE) << step;
        EXPECT_EQ(p.nextShown, shown(g, CGuideDlg::kNextButton)) << step;
        if (p.nextShown) {
            EXPECT_EQ(p.nextEnabled, IsWindowEnabled(GetDlgItem(g, CGuideDlg::kNextButton)) != FALSE) << step;
        }
        EXPECT_EQ(p.ok, shown(g, IDOK)) << step;
    };
    // The stripe colours a picture shows within two seconds, sampled once
    // the picture has been painted (a page's first paint follows its show).
    auto stripes = [](HWND g) {
        std::vector<COLORREF> seen;
        HWND picture = GetDlgItem(g, CGuideDlg::kPictureCtrl);
        const COLORREF background = GetSysColor(COLOR_3DFACE);
        for (DWORD start = GetTickCount(); GetTickCount() - start < 2000; Sleep(10)) {
            HDC dc = GetDC(picture);
            const COLORREF c = GetPixel(dc, 37, 22);
            ReleaseDC(picture, dc);
            if (c != CLR_INVALID && c != background) break;
        }
        for (DWORD start = GetTickCount(); GetTickCount() - start < 2000; Sleep(40)) {
            HDC dc = GetDC(picture);
            const COLORREF c = GetPixel(dc, 37, 22);
            ReleaseDC(picture, dc);
            if (c != CLR_INVALID && std::find(seen.begin(), seen.end(), c) == seen.end()) seen.push_back(c);
        }
        return seen;
    };
    auto guides = [] {
        int n = 0;
        for (HWND w = FindWindowExA(nullptr, nullptr, "#32770", kGuideTitle); w;
             w = FindWindowExA(nullptr, w, "#32770", kGuideTitle)) {
            DWORD pid = 0;
            GetWindowThreadProcessId(w, &pid);
            if (pid == GetCurrentProcessId()) ++n;
        }
        return n;
    };

    TestDetail detail;
    HWND lastGuide = nullptr;
    const int rc = Run(detail, CDetail::kTypeDetail, [&](HWND d) {
        ASSERT_TRUE(IsWindowVisible(GetDlgItem(d, CDetail::kActionButton)));
        ASSERT_TRUE(Click(d, CDetail::kActionButton));
        HWND g = nullptr;
        ASSERT_TRUE(WaitUntil([&] { return (g = FindDialog(kGuideTitle)) != nullptr; }));
        EXPECT_TRUE(WaitUntil([&] { return IsWindowVisible(g) != FALSE; }));

        // First page: Next is the default button with the focus; its three
        // pictures cycle.
        expectPage(g, 0, "first page");
        EXPECT_TRUE(isDefault(g, CGuideDlg::kNextButton));
        expectFocus(g, CGuideDlg::kNextButton, "first page");
        const std::vector<COLORREF> cycle = stripes(g);
        EXPECT_EQ(3u, cycle.size());
        EXPECT_NE(cycle.end(), std::find(cycle.begin(), cycle.end(), RGB(60, 160, 80)));
        press(g, CGuideDlg::kBackButton);  // disabled: stays
        expectPage(g, 0, "Back on the first page");

        press(g, CGuideDlg::kNextButton);
        expectPage(g, 1, "second page");
        press(g, CGuideDlg::kNextButton);
        expectPage(g, 2, "last page");
        EXPECT_TRUE(isDefault(g, IDOK));
        expectFocus(g, IDOK, "last page");
        EXPECT_EQ(1u, stripes(g).size());  // one picture stands still
        // Next is hidden on the last page; its command does not leave the guide.
        DWORD_PTR r = 0;
        SendMessageTimeoutA(g, WM_COMMAND, CGuideDlg::kNextButton, 0, SMTO_BLOCK, kWait, &r);
        expectPage(g, 2, "Next on the last page");
        press(g, CGuideDlg::kBackButton);
        expectPage(g, 1, "Back from the last page");
        press(g, CGuideDlg::kNextButton);

        // Behind the guide the status window follows the printer, and its
        // action button opens no second guide.
        Answer(kPaperOut);
        EXPECT_TRUE(WaitUntil([&] { return ShownTitle(d) == "Paper out"; })) << ShownTitle(d);
        EXPECT_NE(0, SendMessageTimeoutA(d, WM_COMMAND, CDetail::kActionButton, 0, SMTO_BLOCK, 5000, &r));
        EXPECT_EQ(1, guides());

        // OK finishes the guide; the status window goes on.
        press(g, IDOK);
        EXPECT_TRUE(WaitUntil([&] { return !IsWindow(g); }));
        Answer(kReady);
        EXPECT_TRUE(WaitUntil([&] { return ShownTitle(d) == "Ready"; })) << ShownTitle(d);
        EXPECT_TRUE(IsWindowVisible(d));

        // The close button ends it as well.
        ASSERT_TRUE(Click(d, CDetail::kActionButton));
        ASSERT_TRUE(WaitUntil([&] { return (g = FindDialog(kGuideTitle)) != nullptr; }));
        expectPage(g, 0, "opened again");
        press(g, CGuideDlg::kCloseButton);
        EXPECT_TRUE(WaitUntil([&] { return !IsWindow(g); }));

        // The status window closing under a guide ends both.
        ASSERT_TRUE(Click(d, CDetail::kActionButton));
        ASSERT_TRUE(WaitUntil([&] { return (lastGuide = FindDialog(kGuideTitle)) != nullptr; }));
        Click(d, IDOK);
    });
    EXPECT_EQ(1, rc);
    EXPECT_TRUE(detail.IsTerminated());
    EXPECT_FALSE(detail.IsGuideRunning());
    EXPECT_FALSE(IsWindow(lastGuide));
    EXPECT_EQ(0, guides());
}

// PrStartView's answers: 1 where nothing was shown (view type 3 or one the
// window does not know, no communication library, a module without the window's template), and the
// resource instance is what it was before, not the library's.
TEST_F(StatusWindow, ViewAnswersOneWhenNothingWasShown) {
    const HINSTANCE before = reinterpret_cast<HINSTANCE>(GetModuleHandleA(nullptr));
    struct Case {
        const char* what;
        int viewType;
        const char* module;
        int initResult;
    } cases[] = {
        {"view type 3", 3, "LQTESTUS.DLL", 0},
        {"unknown view type 0", 0, "LQTESTUS.DLL", 0},
        {"unknown view type 5", 5, "LQTESTUS.DLL", 0},
        {"unknown view type 99", 99, "LQTESTUS.DLL", 0},
        {"unknown view type -1", -1, "LQTESTUS.DLL", 0},
        {"communication library not available", 2, "LQTESTUS.DLL", -1},
        {"no template 102", 2, "RES1340_1.DLL", 0},
    };
    for (const Case& c : cases) {
        sim.setInitResult(c.initResult);
        pnx::GetModuleState().m_hResInstance = before;
        const std::string module = pnxtest::BinDir() + c.module;
        pnx::TraceScope scope("PrStartView()");
        const int rc = pnx::StartView(scope, c.viewType, kPrinter, s_install->options().driverName.c_str(), kPort,
                                      kModel, "", module.c_str());
        EXPECT_EQ(1, rc) << c.what;
        EXPECT_EQ(before, pnx::GetModuleState().m_hResInstance) << c.what;
        EXPECT_TRUE(g_boxes.empty()) << c.what;
        EXPECT_EQ(nullptr, pnx::FindMonitorWindow(kPrinter, kPort, pnx::kMonitorKindStatus)) << c.what;
    }
    sim.setInitResult(0);
}

// A language module named without a folder is the one beside the model's
// data file: the window opens with it; a module of another name that lies
// only in the current directory is not looked for there.
TEST_F(StatusWindow, BareModuleNameIsFoundBesideTheDataFileOnly) {
    pnxtest::TempDir dir;
    ASSERT_TRUE(CopyFileA((pnxtest::BinDir() + "LQTESTUS.DLL").c_str(), dir.file("PLANTED.DLL").c_str(), FALSE));
    char here[MAX_PATH] = "";
    ASSERT_GT(GetCurrentDirectoryA(MAX_PATH, here), 0u);
    ASSERT_TRUE(SetCurrentDirectoryA(dir.path().c_str()));
    for (const char* module : {"LQTESTUS.DLL", "PLANTED.DLL"}) {
        const bool beside = std::string(module) == "LQTESTUS.DLL";
        std::atomic<bool> returned{false};
        bool shown = false;
        std::thread user([&] {
            HWND d = nullptr;
            if (WaitUntil([&] { return returned || (d = FindDialog(kTitle)) != nullptr; }) && d) {
                shown = true;
                PostMessageA(d, WM_COMMAND, IDOK, 0);
            }
        });
        pnx::TraceScope scope("PrStartView()");
        const int rc = pnx::StartView(scope, 2, kPrinter, s_install->options().driverName.c_str(), kPort, kModel,
                                      "", module);
        returned = true;
        user.join();
        EXPECT_EQ(beside ? 0 : 1, rc) << module;
        EXPECT_EQ(beside, shown) << module;
    }
    SetCurrentDirectoryA(here);
}

// A host window that the status window's loop dispatches may call another
// export that sets up another printer and resource instance: the window
// goes on watching its own printer, and afterwards the resource instance is
// what it was before the view.
LRESULT CALLBACK HostCallWindowProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_APP) {
        pnx::ModuleState& state = pnx::GetModuleState();
        state.m_printerInfo.PrinterName = "Another Printer";
        state.m_printerInfo.PortName = "LPT2:";
        state.m_printerInfo.ModelID = "XY-1";
        state.m_hResInstance = reinterpret_cast<HINSTANCE>(lParam);
        return 1;
    }
    return DefWindowProcA(hWnd, message, wParam, lParam);
}

TEST_F(StatusWindow, HostCallInsideTheWindowsLoop) {
    WNDCLASSA wc = {};
    wc.lpfnWndProc = HostCallWindowProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "PnxHostCallWindow";
    RegisterClassA(&wc);
    HWND host = CreateWindowExA(0, "PnxHostCallWindow", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(nullptr, host);
    HMODULE other = LoadLibraryExA((pnxtest::BinDir() + "FWTEST.DLL").c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    const HINSTANCE before = pnx::GetModuleState().m_hResInstance;
    std::atomic<bool> done{false};
    std::string after, windowTitle;
    std::thread user([&] {
        HWND d = nullptr;
        if (!WaitUntil([&] { return done || (d = FindDialog(kTitle)) != nullptr; }) || !d) return;
        WaitUntil([&] { return ShownTitle(d) == "Ready"; });
        DWORD_PTR r = 0;
        SendMessageTimeoutA(host, WM_APP, 0, reinterpret_cast<LPARAM>(other), SMTO_BLOCK, kWait, &r);
        Answer(kPaperOut);
        WaitUntil([&] { return ShownTitle(d) == "Paper out"; });
        after = ShownTitle(d);
        // A restore builds the window's title again: from its own printer.
        SendMessageTimeoutA(d, WM_SIZE, SIZE_RESTORED, 0, SMTO_BLOCK, kWait, &r);
        char title[256] = {0};
        GetWindowTextA(d, title, sizeof(title));
        windowTitle = title;
        PostMessageA(d, WM_COMMAND, IDOK, 0);
    });
    pnx::TraceScope scope("PrStartView()");
    const int rc = pnx::StartView(scope, 2, kPrinter, s_install->options().driverName.c_str(), kPort, kModel, "",
                                  (pnxtest::BinDir() + "LQTESTUS.DLL").c_str());
    done = true;
    user.join();
    EXPECT_EQ(0, rc);
    EXPECT_EQ("Paper out", after);
    EXPECT_EQ(kTitle, windowTitle);
    EXPECT_EQ(before, pnx::GetModuleState().m_hResInstance);
    DestroyWindow(host);
    if (other) FreeLibrary(other);
}

// Sounds as the window decides them: a pop-up start plays the status's
// sound once while the status lasts (the model has no buzzer, its sounds are
// in the language module); a window the user opened plays nothing.
std::vector<UINT_PTR> g_played;
BOOL RecordSound(const char* sound, HMODULE, DWORD flags) {
    if (flags != pnx::kSoundPurgeFlags) g_played.push_back(reinterpret_cast<UINT_PTR>(sound));
    return TRUE;
}

TEST_F(StatusWindow, PopupStartPlaysTheStatusSoundOnce) {
    pnx::SetPlaySoundHook(&RecordSound);
    for (int viewType : {CDetail::kTypePopup, CDetail::kTypeDetail}) {
        pnx::RegKey key(HKEY_CURRENT_USER, targetKey.c_str(), FALSE, KEY_ALL_ACCESS);
        ASSERT_EQ(1, key.SetBinary("Status", kPaperOut.data(), static_cast<DWORD>(kPaperOut.size())));
        ASSERT_EQ(1, key.SetDword("Channel", kLpt));
        ASSERT_EQ(1, key.SetDword("ComStatus", 1));
        Answer(kPaperOut);
        g_played.clear();
        TestDetail detail;
        Run(detail, viewType, [&](HWND d) {
            // Two more polls of the same status.
            WaitUntil([&] { return detail.ShownStatusNo(d) == 5; });
            sim.clearLog();
            WaitUntil([&] {
                const std::string log = sim.Log();
                int reads = 0;
                for (size_t at = log.find("QXGetStatus h="); at != std::string::npos; at = log.find("QXGetStatus h=", at + 1))
                    ++reads;
                return reads >= 4;  // a size query and a read per poll
            });
            detail.OnWindow(d, [] {});
            Click(d, IDOK);
        });
        if (viewType == CDetail::kTypePopup) {
            ASSERT_EQ(1u, g_played.size());
            EXPECT_EQ(16001u, g_played[0]);  // the paper-out sound
        } else {
            EXPECT_TRUE(g_played.empty()) << g_played.size();
        }
    }
    pnx::SetPlaySoundHook(nullptr);
}

// The page rule by itself, on full paths as the window resolves them.
TEST(ActionPageRule, OnlyHtmlPagesBelowTheInstallation) {
    struct Row {
        const char* path;
        const char* dir;
        bool allowed;
    } rows[] = {
        {"C:\\inst\\help.htm", "C:\\inst", true},
        {"c:\\INST\\sub\\Help.HTML", "C:\\inst\\", true},
        {"C:/inst/help.htm", "C:\\inst", true},
        {"C:\\inst2\\help.htm", "C:\\inst", false},  // a sibling that shares the prefix
        {"C:\\inst\\help.exe", "C:\\inst", false},
        {"C:\\inst\\help.htm.exe", "C:\\inst", false},
        {"C:\\inst\\..\\help.htm", "C:\\inst", false},
        {"C:\\inst\\", "C:\\inst", false},
        {"C:\\inst\\help.htm", "", false},
        {"", "C:\\inst", false},
    };
    for (const Row& r : rows) EXPECT_EQ(r.allowed, pnx::IsActionPageBelow(r.path, r.dir)) << r.path << " in " << r.dir;
}

}  // namespace
