// The monitoring session, channels, device identifier, timer and printer-data
// calls, through the exports.
#include <cstring>
#include <vector>

#include "api_fixture.h"
#include "frame/reg_key.h"
#include "install_fixture.h"
#include "test_support.h"

namespace apitest {
namespace {

class MonitoringTest : public ApiTest {};

TEST_F(MonitoringTest, CallsWithoutASessionAreRefused) {
    unsigned status = 9, data = 9;
    EXPECT_EQ(1, m_lib.PrGetChannel(&status, &data));
    EXPECT_EQ(0u, status);
    EXPECT_EQ(0u, data);
    char id[32];
    memset(id, 'x', sizeof(id));
    int size = sizeof(id);
    EXPECT_EQ(1, m_lib.PrGetDeviceID(id, &size));
    EXPECT_EQ('\0', id[0]);
    int out[5] = {7, 7, 7, 7, 7};
    EXPECT_EQ(1, m_lib.PrGetStatus(1, &out[0], &out[1], &out[2], &out[3], &out[4]));
    for (int v : out) EXPECT_EQ(7, v) << "no session: outputs untouched";
    // Ending without a session is fine, twice.
    EXPECT_EQ(0, m_lib.PrMonitoringEnd());
    EXPECT_EQ(0, m_lib.PrMonitoringEnd());
}

// One session per process: a start for another printer is refused with 2
// and leaves the session as it was; calls for another printer meanwhile do
// not move where the session's polls are read and stored; once the session
// has ended the other printer starts.
TEST_F(MonitoringTest, OneSessionPerProcessAndItKeepsItsPrinter) {
    const char* const kOther = "Other Test Printer";
    auto keyOf = [](const char* printer) {
        const std::string base = "software\\KIRVA\\PNX3\\PNXData\\KPLTarget";
        pnx::RegKey parent(HKEY_CURRENT_USER, base.c_str());
        for (DWORD i = 0;; ++i) {
            const std::string name = parent.EnumSubKey(i);
            if (name.empty()) return std::string();
            const std::string sub = base + "\\" + name;
            if (pnx::RegKey(HKEY_CURRENT_USER, sub.c_str()).QueryString("Name", "", 260) == printer) return sub;
        }
    };
    const std::string ready = Reply("ST:04;ER:00;IQ:50;");
    ASSERT_EQ(0, m_sim.pushReply(1, kPrinter, ready.data(), static_cast<int>(ready.size())));
    StartWithChannels();
    EXPECT_EQ(2, m_lib.PrMonitoringStart(7, kOther, kDriver, "LPT2:", kModel, "", "")) << "another printer";
    EXPECT_EQ(0, Start()) << "the same printer again";
    EXPECT_EQ(0, m_lib.PrReleaseRegistry(kOther, kDriver, "LPT2:", kModel));
    ASSERT_FALSE(keyOf(kOther).empty());
    int popup, sound, printing, real = -9, simple;
    EXPECT_EQ(1, m_lib.PrGetStatus(1, &popup, &sound, &printing, &real, &simple));
    EXPECT_EQ(1, real) << "the session's printer was read";
    EXPECT_EQ(std::vector<unsigned char>(ready.begin(), ready.end()), TargetBinary("Status"));
    EXPECT_EQ(0u, pnx::RegKey(HKEY_CURRENT_USER, keyOf(kOther).c_str()).QueryValueSize("Status"))
        << "nothing stored for the other printer";
    EXPECT_EQ(0, m_lib.PrMonitoringEnd());
    EXPECT_EQ(0, m_lib.PrMonitoringStart(7, kOther, kDriver, "LPT2:", kModel, "", ""));
    EXPECT_EQ(0, m_lib.PrMonitoringEnd());
}

TEST_F(MonitoringTest, SessionFindsChannelsAndDeviceID) {
    ASSERT_EQ(0, Start());
    EXPECT_EQ(0, Start()) << "a second start keeps the session";
    unsigned status = 0, data = 0;
    ASSERT_EQ(0, m_lib.PrGetChannel(&status, &data));
    // Only 0x10010003 is offered, with mode bit 4: it is both channels.
    EXPECT_EQ(kParallelChannel, status);
    EXPECT_EQ(kParallelChannel, data);
    EXPECT_EQ(0, m_lib.PrGetChannel(nullptr, nullptr));

    const std::string expected = "MFG:KIRVA;CMD:ESCPL2,BDC;MDL:LQ-TEST;CLS:PRINTER;";
    int size = 0;
    EXPECT_EQ(1, m_lib.PrGetDeviceID(nullptr, &size));
    ASSERT_EQ(static_cast<int>(expected.size()) + 1, size);
    // Exactly the size asked for, with a canary behind it.
    std::vector<char> buffer(static_cast<size_t>(size) + 1, '#');
    int given = size;
    EXPECT_EQ(0, m_lib.PrGetDeviceID(buffer.data(), &given));
    EXPECT_EQ(expected, std::string(buffer.data()));
    EXPECT_EQ('#', buffer[static_cast<size_t>(size)]);
    // Too small: the needed size, an empty string, nothing beyond the buffer.
    char small[8];
    memset(small, '#', sizeof(small));
    int smallSize = 4;
    EXPECT_EQ(1, m_lib.PrGetDeviceID(small, &smallSize));
    EXPECT_EQ(size, smallSize);
    EXPECT_EQ('\0', small[0]);
    EXPECT_EQ('#', small[4]);
    // A negative size is refused without a write.
    int negative = -5;
    EXPECT_EQ(1, m_lib.PrGetDeviceID(small, &negative));
    EXPECT_EQ(size, negative);
    EXPECT_EQ(0, m_lib.PrMonitoringEnd());
}

// Freed during a session, the library stays loaded: the thread that serves
// the communication library holds a reference for as long as the session
// holds the communication library, so nothing is released inside the loader
// lock and no code goes away under that thread. Loaded again, the host finds
// its session (the same printer starts again with 0) and ends it, which
// releases the communication library and lets the library go.
TEST_F(MonitoringTest, FreedDuringASessionStaysLoadedUntilTheSessionEnds) {
    ASSERT_EQ(0, Start());
    const HMODULE first = m_lib.module;
    for (int run = 0; run < 5; ++run) {
        m_sim.clearLog();
        const DWORD before = GetTickCount();
        ASSERT_TRUE(FreeLibrary(m_lib.module));
        m_lib.module = nullptr;
        EXPECT_LT(GetTickCount() - before, 5000u) << "run " << run << ": the unload waited";
        EXPECT_EQ(std::string::npos, m_sim.Log().find("QXRelease")) << "run " << run << ": " << m_sim.Log();
        ASSERT_TRUE(m_lib.Load(pnxtest::BinDir() + "pnx3sidm.dll", false));
        EXPECT_EQ(first, m_lib.module) << "run " << run;
        ASSERT_EQ(0, Start()) << "run " << run;
    }
    EXPECT_EQ(0, m_lib.PrMonitoringEnd());
    EXPECT_NE(std::string::npos, m_sim.Log().find("QXRelease")) << "an ended session releases the library";
    // With the session ended, freeing unloads it.
    ASSERT_TRUE(FreeLibrary(m_lib.module));
    m_lib.module = nullptr;
    EXPECT_EQ(nullptr, GetModuleHandleA("pnx3sidm.dll"));
    ASSERT_TRUE(m_lib.Load(pnxtest::BinDir() + "pnx3sidm.dll", false));
}

// Whether the library's size counts the terminator or not, the host is told
// the size of the whole text and its terminator, and a buffer of that size
// gets all of it; one byte less gets nothing but an empty string.
TEST_F(MonitoringTest, DeviceIDIsWholeWhateverTheLibraryCounts) {
    const std::string expected = "MFG:KIRVA;CMD:ESCPL2,BDC;MDL:LQ-TEST;CLS:PRINTER;";
    for (int counts : {1, 0}) {
        SCOPED_TRACE(counts ? "size with terminator" : "size without terminator");
        ASSERT_EQ(0, m_sim.setDeviceIDCounting(1, kPrinter, counts));
        ASSERT_EQ(0, Start());
        int size = 0;
        EXPECT_EQ(1, m_lib.PrGetDeviceID(nullptr, &size));
        ASSERT_EQ(static_cast<int>(expected.size()) + 1, size);
        std::vector<char> buffer(static_cast<size_t>(size) + 1, '#');
        int given = size;
        EXPECT_EQ(0, m_lib.PrGetDeviceID(buffer.data(), &given));
        EXPECT_EQ(expected, std::string(buffer.data()));
        EXPECT_EQ(size, given);
        EXPECT_EQ('#', buffer[static_cast<size_t>(size)]);

        std::vector<char> shorter(static_cast<size_t>(size), '#');
        int less = size - 1;
        EXPECT_EQ(1, m_lib.PrGetDeviceID(shorter.data(), &less));
        EXPECT_EQ(size, less);
        EXPECT_EQ('\0', shorter[0]);
        EXPECT_EQ('#', shorter[static_cast<size_t>(size) - 1]);
        EXPECT_EQ(0, m_lib.PrMonitoringEnd());
    }
}

TEST_F(MonitoringTest, ChannelCandidatesFollowTheirOrder) {
    QxSimChannel channels[] = {{0x00000004, 0x0001, 0}, {0x10000005, 0x0004, 0}, {0x10000003, 0x0000, 0}};
    ASSERT_EQ(0, m_sim.setChannels(1, kPrinter, channels, 3));
    ASSERT_EQ(0, Start());
    unsigned status = 0, data = 0;
    ASSERT_EQ(0, m_lib.PrGetChannel(&status, &data));
    EXPECT_EQ(0x10000005u, status) << "channel 4 lacks mode bit 4";
    EXPECT_EQ(0x00000004u, data) << "a data channel needs no mode bits";
}

TEST_F(MonitoringTest, NoStatusChannelFailsWithTheStatusOutputZero) {
    QxSimChannel channels[] = {{0x10010003, 0x0001, 0}};
    ASSERT_EQ(0, m_sim.setChannels(1, kPrinter, channels, 1));
    ASSERT_EQ(0, Start());
    unsigned status = 5, data = 5;
    EXPECT_EQ(1, m_lib.PrGetChannel(&status, &data));
    EXPECT_EQ(0u, status);
    EXPECT_EQ(0u, data);
}

TEST_F(MonitoringTest, StatusChannelThatDoesNotOpenIsNoSuccess) {
    ASSERT_EQ(0, Start());
    ASSERT_EQ(0, m_sim.setCallResult(1, kPrinter, "QXOpenChannel", -1));
    unsigned status = 0, data = 0;
    EXPECT_EQ(1, m_lib.PrGetChannel(&status, &data));
    // The status read then knows no channel: the stored state decides.
    int popup, sound, printing, real, simple = -9;
    EXPECT_EQ(1, m_lib.PrGetStatus(1, &popup, &sound, &printing, &real, &simple));
    EXPECT_EQ(14, simple) << "status 22, without touching the library's status call";
    ASSERT_EQ(0, m_sim.clearCallResult(1, kPrinter, "QXOpenChannel"));
    EXPECT_EQ(0, m_lib.PrGetChannel(&status, &data));
    // A second PrGetChannel gives the first one's channels back.
    EXPECT_EQ(0, m_lib.PrGetChannel(&status, &data));
    std::string log(static_cast<size_t>(m_sim.getLog(nullptr, 0)) + 1, '\0');
    m_sim.getLog(&log[0], static_cast<int>(log.size()));
    EXPECT_NE(std::string::npos, log.find("QXCloseChannel")) << log;
    EXPECT_EQ(std::string::npos, log.find("QXGetStatus")) << log;
}

TEST_F(MonitoringTest, StartWithAnEmptyDriverFailsButKeepsTheHold) {
    EXPECT_EQ(1, m_lib.PrMonitoringStart(0, kPrinter, "", kPort, kModel, "", ""));
    unsigned status = 0, data = 0;
    EXPECT_EQ(1, m_lib.PrGetChannel(&status, &data)) << "no session was created";
    // The hold taken by the failed start keeps the library loaded until the end.
    std::string log;
    log.resize(static_cast<size_t>(m_sim.getLog(nullptr, 0)) + 1);
    m_sim.getLog(&log[0], static_cast<int>(log.size()));
    EXPECT_EQ(std::string::npos, log.find("QXRelease")) << log;
    EXPECT_EQ(0, m_lib.PrMonitoringEnd());
    log.resize(static_cast<size_t>(m_sim.getLog(nullptr, 0)) + 1);
    m_sim.getLog(&log[0], static_cast<int>(log.size()));
    EXPECT_NE(std::string::npos, log.find("QXRelease")) << log;
}

TEST_F(MonitoringTest, PrinterDataPlaceholders) {
    unsigned inOut = 5, out = 9;
    EXPECT_EQ(1, m_lib.PrGetPrinterData(0, &inOut, &out));
    EXPECT_EQ(5u, inOut);
    EXPECT_EQ(9u, out);
    EXPECT_EQ(0, m_lib.PrReleasePrinterData(&out));
    EXPECT_EQ(9u, out) << "without a session the pointer is not written";
    ASSERT_EQ(0, Start());
    EXPECT_EQ(0, m_lib.PrGetPrinterData(0, &inOut, &out));
    EXPECT_EQ(5u, inOut);
    EXPECT_EQ(0u, out);
    out = 9;
    EXPECT_EQ(0, m_lib.PrSendPrinterData(3, nullptr, &out));
    EXPECT_EQ(0u, out);
    EXPECT_EQ(0, m_lib.PrReleasePrinterData(&out));
    EXPECT_EQ(0, m_lib.PrReleasePrinterData(nullptr));
}

// PrGetTimerValue with the driver key of the installation.
class TimerTest : public ApiTest {
protected:
    void SetDriverValue(const char* name, const char* value) {
        HKEY key;
        ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_LOCAL_MACHINE, pnxfixture::DriverKeyPath(kDriver).c_str(), 0,
                                               KEY_ALL_ACCESS, &key));
        if (value)
            RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                           static_cast<DWORD>(strlen(value) + 1));
        else
            RegDeleteValueA(key, name);
        RegCloseKey(key);
    }
    void TearDown() override {
        SetDriverValue("LocalMonitoringTimer", nullptr);
        SetDriverValue("NetworkMonitoringTimer", nullptr);
        ApiTest::TearDown();
    }
};

TEST_F(TimerTest, IntervalsFromRegistryAndResource) {
    QxSimChannel channels[] = {{kParallelChannel, 0x0004, 0}, {0x10000003, 0x8004, 0}, {0x00000004, 0x0001, 0}};
    ASSERT_EQ(0, m_sim.setChannels(1, kPrinter, channels, 3));
    ASSERT_EQ(0, Start("", "LQTESTUS.DLL"));
    int network = 7;
    // No timer values: string 1340 of the resource module ("10"), tripled on a network channel.
    EXPECT_EQ(10, m_lib.PrGetTimerValue(kParallelChannel, &network));
    EXPECT_EQ(0, network);
    EXPECT_EQ(30, m_lib.PrGetTimerValue(0x10000003, &network));
    EXPECT_EQ(1, network);
    // A channel the printer does not offer with mode bit 4.
    EXPECT_EQ(-1, m_lib.PrGetTimerValue(0x00000004, &network));
    EXPECT_EQ(-1, m_lib.PrGetTimerValue(0x02000001, &network));

    struct Row {
        const char* local;
        int expected;
    } rows[] = {{"15,5", 15}, {"20", 20}, {"0", -1}, {"abc", -1}, {" 7 seconds", 7}};
    for (const Row& row : rows) {
        SetDriverValue("LocalMonitoringTimer", row.local);
        EXPECT_EQ(row.expected, m_lib.PrGetTimerValue(kParallelChannel, &network)) << row.local;
    }
    SetDriverValue("NetworkMonitoringTimer", "45");
    EXPECT_EQ(45, m_lib.PrGetTimerValue(0x10000003, &network));
}

TEST_F(TimerTest, ResourceModuleDecides) {
    struct Row {
        const char* module;
        int expected;
    } rows[] = {{"LQTESTUS.DLL", 10}, {"RES1340_61.DLL", 61}, {"RES1340_NONE.DLL", -1}, {"NOSUCH.DLL", -1}};
    for (const Row& row : rows) {
        ASSERT_EQ(0, Start("", row.module));
        int network = 0;
        EXPECT_EQ(row.expected, m_lib.PrGetTimerValue(kParallelChannel, &network)) << row.module;
    }
    // A start with a missing name leaves no valid printer: -1.
    EXPECT_EQ(1, m_lib.PrMonitoringStart(0, "", "", "", "", "", ""));
    int network = 0;
    EXPECT_EQ(-1, m_lib.PrGetTimerValue(kParallelChannel, &network));
}

// A module name without a folder is looked for beside the data file only: a
// module of that name in the current directory or on PATH gives no interval.
TEST_F(TimerTest, ModuleInTheCurrentDirectoryOrOnPathIsNotRead) {
    pnxtest::TempDir dir;
    ASSERT_TRUE(CopyFileA((pnxtest::BinDir() + "RES1340_61.DLL").c_str(), dir.file("PLANTED.DLL").c_str(), FALSE));
    char here[MAX_PATH] = "";
    ASSERT_GT(GetCurrentDirectoryA(MAX_PATH, here), 0u);
    char path[8192] = "";
    const DWORD n = GetEnvironmentVariableA("PATH", path, sizeof(path));
    ASSERT_LT(n, sizeof(path));
    ASSERT_TRUE(SetCurrentDirectoryA(dir.path().c_str()));
    ASSERT_TRUE(SetEnvironmentVariableA("PATH", (dir.path() + ";" + path).c_str()));
    ASSERT_EQ(0, Start("", "PLANTED.DLL"));
    int network = 0;
    const int interval = m_lib.PrGetTimerValue(kParallelChannel, &network);
    SetCurrentDirectoryA(here);
    SetEnvironmentVariableA("PATH", path);
    EXPECT_EQ(-1, interval);
}

}  // namespace
}  // namespace apitest
