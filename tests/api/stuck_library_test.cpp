// A printer that stops answering: the simulated communication library holds
// chosen calls for as long as a flag file exists. Each case checks what the
// host sees: every export answers within the bound of one call, other
// exports go on answering, the status window closes when the user closes it,
// and nothing is left that breaks when the stuck call finally returns.
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "api_fixture.h"
#include "frame/handles.h"
#include "install_fixture.h"
#include "test_support.h"

namespace apitest {
namespace {

// The documented bound of one call into the communication library, and
// what an export may take beyond it.
const DWORD kBoundMs = 5000;
const DWORD kSlackMs = 2500;
// A call that the binding refuses at once because an earlier one is stuck.
const DWORD kFastMs = 1000;
const char kTitle[] = "KIRVA LQ-TEST Status Monitor : LQ-TEST Printer";
const int kShownTitle = 212;
const unsigned kSimpleCommError = 14;  // the simple number of status 22

DWORD Elapsed(DWORD start) { return GetTickCount() - start; }

struct Poll {
    int result = -9, popup = -9, sound = -9, printing = -9, real = -9, simple = -9;
    DWORD ms = 0;
};

class StuckLibraryTest : public ApiTest {
protected:
    Poll Get() {
        Poll p;
        const DWORD start = GetTickCount();
        p.result = m_lib.PrGetStatus(1, &p.popup, &p.sound, &p.printing, &p.real, &p.simple);
        p.ms = Elapsed(start);
        return p;
    }
    void PushReady() {
        const std::string r = Reply("ST:04;ER:00;IQ:50;");
        ASSERT_EQ(0, m_sim.pushReply(1, kPrinter, r.data(), static_cast<int>(r.size())));
    }
    int Count(const std::string& text) {
        const std::string log = m_sim.Log();
        int n = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
        return n;
    }
};

// A status read that does not come back: the export answers a communication
// error within the bound, never the last good status; while the read is
// stuck other exports answer and later reads are refused at once; the late
// answer is dropped, and once the library answers again so does the host.
TEST_F(StuckLibraryTest, StatusReadThatDoesNotAnswerIsACommunicationErrorWithinTheBound) {
    PushReady();
    StartWithChannels();
    ASSERT_EQ(1, Get().real);
    unsigned status = 0, data = 0;
    {
        Block block(m_sim, "QXGetStatus");
        Poll stuck;
        std::thread reader([&] { stuck = Get(); });
        const bool blocked = WaitUntil([&] { return m_sim.blockedCalls() == 1; }, kBoundMs);
        int network = -1;
        const DWORD start = GetTickCount();
        const int timer = m_lib.PrGetTimerValue(kParallelChannel, &network);
        const DWORD timerMs = Elapsed(start);
        reader.join();
        ASSERT_TRUE(blocked);
        EXPECT_EQ(10, timer) << "another export answers meanwhile";
        EXPECT_LT(timerMs, kFastMs);

        EXPECT_EQ(1, stuck.result);
        EXPECT_EQ(0, stuck.real) << "a communication error, not the last good status";
        EXPECT_EQ(static_cast<int>(kSimpleCommError), stuck.simple);
        EXPECT_GE(stuck.ms + 100, kBoundMs);
        EXPECT_LT(stuck.ms, kBoundMs + kSlackMs);

        // Busy: the next read and the channels are refused at once.
        const Poll again = Get();
        EXPECT_EQ(1, again.result);
        EXPECT_EQ(0, again.real);
        EXPECT_LT(again.ms, kFastMs);
        const DWORD channelStart = GetTickCount();
        EXPECT_EQ(1, m_lib.PrGetChannel(&status, &data));
        EXPECT_LT(Elapsed(channelStart), kFastMs);
        EXPECT_EQ(1, m_sim.blockedCalls()) << "nothing more went into the library";
    }
    // The stuck read returns; its reply goes to nobody.
    EXPECT_TRUE(WaitUntil([&] { return m_sim.blockedCalls() == 0; }, kBoundMs));
    Poll p;
    EXPECT_TRUE(WaitUntil([&] { return (p = Get()).real == 1; }, kBoundMs)) << p.real;
    EXPECT_EQ(0, m_lib.PrGetChannel(&status, &data));
    EXPECT_EQ(0, m_lib.PrMonitoringEnd());
    EXPECT_TRUE(WaitUntil([&] { return Count("QXRelease") == 1; }, kBoundMs)) << m_sim.Log();
}

// A channel that opens after its caller stopped waiting is known to nobody:
// it is closed again as soon as the open returns, and the next PrGetChannel
// opens one afresh.
TEST_F(StuckLibraryTest, ChannelThatOpensLateIsClosedAgain) {
    ASSERT_EQ(0, Start());
    unsigned status = 0, data = 0;
    {
        Block block(m_sim, "QXOpenChannel");
        const DWORD start = GetTickCount();
        EXPECT_EQ(1, m_lib.PrGetChannel(&status, &data));
        EXPECT_LT(Elapsed(start), kBoundMs + kSlackMs);
    }
    EXPECT_TRUE(WaitUntil([&] { return Count("QXCloseChannel h=1 -> 0") == 1; }, kBoundMs)) << m_sim.Log();
    EXPECT_EQ(0, m_lib.PrGetChannel(&status, &data));
    EXPECT_EQ(kParallelChannel, status);
}

// QXInitialize that does not come back: the start fails within the bound,
// the end answers at once on another thread, a second start is refused at
// once, and the library is initialised as soon as it answers.
TEST_F(StuckLibraryTest, InitializeThatDoesNotAnswerHoldsNoOtherExport) {
    Block block(m_sim, "QXInitialize");
    int start = -9;
    DWORD startMs = 0;
    std::thread starter([&] {
        const DWORD t = GetTickCount();
        start = Start();
        startMs = Elapsed(t);
    });
    const bool blocked = WaitUntil([&] { return m_sim.blockedCalls() == 1; }, kBoundMs);
    DWORD t = GetTickCount();
    const int end = m_lib.PrMonitoringEnd();
    const DWORD endMs = Elapsed(t);
    starter.join();
    ASSERT_TRUE(blocked);
    EXPECT_EQ(1, end) << "the library cannot be used yet";
    EXPECT_LT(endMs, kFastMs);
    EXPECT_EQ(1, start);
    EXPECT_LT(startMs, kBoundMs + kSlackMs);

    t = GetTickCount();
    EXPECT_EQ(1, Start()) << "refused while the first initialisation is stuck";
    EXPECT_LT(Elapsed(t), kFastMs);

    block.Release();
    EXPECT_TRUE(WaitUntil([&] { return Start() == 0; }, 2 * kBoundMs));
    unsigned status = 0, data = 0;
    EXPECT_EQ(0, m_lib.PrGetChannel(&status, &data));
    EXPECT_EQ(0, m_lib.PrMonitoringEnd());
}

// The status window of a printer whose status read does not come back: the
// window goes on answering, shows the communication error instead of the
// last status, closes at once when the user presses OK while a read is
// stuck, and the poller left behind closes its channel and lets the library
// go once the read returns.
TEST_F(StuckLibraryTest, StatusWindowClosesWhileItsPollerIsStuck) {
    m_install.reset();
    pnxfixture::InstallOptions options;
    options.driverValues = {{"LocalMonitoringTimer", "1"}};
    m_install.reset(new pnxfixture::TestInstallation(options));
    ASSERT_TRUE(m_install->ok()) << m_install->log();
    PushReady();

    std::atomic<DWORD> returnedAt{0};
    std::thread view([&] {
        m_lib.PrStartView(2, kPrinter, kDriver, kPort, kModel, "", "");
        returnedAt = GetTickCount();
    });
    HWND window = nullptr;
    auto title = [&] {
        char text[256] = "";
        DWORD_PTR n = 0;
        if (!SendMessageTimeoutA(GetDlgItem(window, kShownTitle), WM_GETTEXT, sizeof(text),
                                 reinterpret_cast<LPARAM>(text), SMTO_BLOCK, kFastMs, &n))
            return std::string("(no answer)");
        return std::string(text);
    };
    const bool shown = WaitUntil([&] { return (window = FindWindowA("#32770", kTitle)) != nullptr; }, 20000);
    const bool ready = shown && WaitUntil([&] { return title() == "Ready"; }, 20000);
    if (ready) {
        Block block(m_sim, "QXGetStatus");
        // A read that does not answer becomes the communication error.
        EXPECT_TRUE(WaitUntil([&] { return title() == "Communication error"; }, kBoundMs + 3 * kSlackMs))
            << title();
        DWORD_PTR answer = 0;
        EXPECT_NE(0, SendMessageTimeoutA(window, WM_NULL, 0, 0, SMTO_BLOCK, kFastMs, &answer))
            << "the window answers";
        block.Release();
        EXPECT_TRUE(WaitUntil([&] { return title() == "Ready"; }, 2 * kBoundMs + kSlackMs)) << title();

        // OK while the poller is inside a read that does not answer.
        Block again(m_sim, "QXGetStatus");
        EXPECT_TRUE(WaitUntil([&] { return m_sim.blockedCalls() == 1; }, 2 * kBoundMs));
        const DWORD okAt = GetTickCount();
        PostMessageA(window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(window, IDOK)));
        EXPECT_TRUE(WaitUntil([&] { return returnedAt.load() != 0; }, 3 * kBoundMs));
        EXPECT_LT(returnedAt.load() - okAt, 1000u) << "PrStartView returned after the window closed";
        EXPECT_EQ(1, m_sim.blockedCalls()) << "the read is still stuck";
        again.Release();
        // The poller left behind ends: its channel is closed, the library released.
        EXPECT_TRUE(WaitUntil([&] { return Count("QXRelease") == 1; }, 3 * kBoundMs)) << m_sim.Log();
        EXPECT_LE(1, Count("QXCloseChannel"));
    } else {
        ADD_FAILURE() << (shown ? "the window never showed Ready" : "no window");
        if (window) PostMessageA(window, WM_COMMAND, IDOK, 0);
    }
    view.join();
}

// ---- process exit and unload with a call outstanding (child processes) ----

int RunChild(const std::string& mode) {
    char exe[MAX_PATH];
    if (GetModuleFileNameA(nullptr, exe, sizeof(exe)) == 0) return -2;
    std::string cmd = "\"" + std::string(exe) + "\" --child " + mode;
    STARTUPINFOA si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessA(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return -2;
    pnx::unique_handle process(pi.hProcess), thread(pi.hThread);
    if (WaitForSingleObject(process.get(), 60000) != WAIT_OBJECT_0) {
        TerminateProcess(process.get(), 1);
        return -1;
    }
    DWORD code = 0;
    GetExitCodeProcess(process.get(), &code);
    return static_cast<int>(code);
}

// ExitProcess while a thread is inside a status read that does not answer:
// the process ends at once with the host's code.
TEST_F(StuckLibraryTest, ProcessExitWithAStuckCallIsImmediate) {
    const DWORD start = GetTickCount();
    EXPECT_EQ(7, RunChild("exit"));
    EXPECT_LT(Elapsed(start), 20000u);
}

// As the header says: after the export has returned, the host ends its
// session and frees the library while the read is still stuck. The library
// stays loaded until the read returns, then goes; nothing crashes.
TEST_F(StuckLibraryTest, FreeLibraryWithAStuckCallUnloadsWhenItReturns) {
    EXPECT_EQ(0, RunChild("free"));
}

int ChildMain(const std::string& mode) {
    char exe[MAX_PATH];
    if (GetModuleFileNameA(nullptr, exe, sizeof(exe)) == 0) return 99;
    std::string dir(exe);
    dir.resize(dir.find_last_of('\\') + 1);
    qxsim::Api sim;  // the same module the library loads
    if (!sim.Load((dir + "QXAPI.DLL").c_str())) return 98;
    sim.reset();
    sim.addPrinter(1, kPrinter);
    sim.addAlias(1, kPrinter, 0, kPort);
    QxSimChannel channels[] = {{kParallelChannel, 0x0004, 0}};
    sim.setChannels(1, kPrinter, channels, 1);
    const std::string ready = Reply("ST:04;ER:00;IQ:50;");
    sim.pushReply(1, kPrinter, ready.data(), static_cast<int>(ready.size()));
    host::Library lib;
    if (!lib.Load(dir + "pnx3sidm.dll", false)) return 97;
    if (lib.PrMonitoringStart(0, kPrinter, kDriver, kPort, kModel, "", "") != 0) return 96;
    unsigned status = 0, data = 0;
    if (lib.PrGetChannel(&status, &data) != 0) return 95;
    pnxtest::TempDir temp;
    const std::string flag = temp.file("stuck.flag");
    pnxtest::WriteTextFile(flag, "stuck");
    sim.block("QXGetStatus", flag.c_str());
    int out[5];
    if (mode == "exit") {
        std::thread reader([&] { lib.PrGetStatus(1, &out[0], &out[1], &out[2], &out[3], &out[4]); });
        reader.detach();
        while (sim.blockedCalls() == 0) Sleep(10);
        ExitProcess(7);
    }
    if (mode == "free") {
        if (lib.PrGetStatus(1, &out[0], &out[1], &out[2], &out[3], &out[4]) != 1 || out[3] != 0) return 94;
        if (sim.blockedCalls() != 1) return 93;
        if (lib.PrMonitoringEnd() != 0) return 92;
        FreeLibrary(lib.module);
        lib.module = nullptr;
        if (GetModuleHandleA("pnx3sidm.dll") == nullptr) return 91;  // unloaded under the stuck call
        DeleteFileA(flag.c_str());
        for (int i = 0; i < 500 && GetModuleHandleA("pnx3sidm.dll") != nullptr; ++i) Sleep(20);
        if (GetModuleHandleA("pnx3sidm.dll") != nullptr) return 90;  // never let go
        Sleep(200);
        return 0;
    }
    return 89;
}

}  // namespace
}  // namespace apitest

int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "--child") == 0) return apitest::ChildMain(argv[2]);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
