// Faults from outside, through the exports: a communication library that is
// missing, lacks entry points, fails or lies in its status read, or does not
// return; the printer, the driver key and the data file changed under a
// session; and hosts that end a process or free the library while a status
// window runs. Each case checks what the host sees afterwards: the call's
// result within a generous limit, no handle left behind, and the user's
// settings in the printer's key unchanged.
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "api_fixture.h"
#include "frame/handles.h"
#include "frame/reg_key.h"
#include "install_fixture.h"
#include "qxhostile_control.h"
#include "test_support.h"

namespace apitest {
namespace {

// Limits of seconds for calls that take milliseconds when nothing is wrong.
const DWORD kCallLimitMs = 5000;
const DWORD kProcessLimitMs = 60000;
const char kTitle[] = "KIRVA LQ-TEST Status Monitor : LQ-TEST Printer";
const char kReadyFields[] = "ST:04;ER:00;IQ:50;";
// Handles a few rounds of a case may add without leaking (caches of the
// system libraries); a leak of one handle per round shows above it.
const long kHandleSlack = 2;
const int kLeakRounds = 6;

DWORD Elapsed(DWORD start) { return GetTickCount() - start; }

// Every value of a key and its subkeys, "subkey\name" -> type and bytes.
void ReadTree(HKEY root, const std::string& path, const std::string& prefix, std::map<std::string, std::string>& out) {
    HKEY key;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return;
    for (DWORD i = 0;; ++i) {
        char name[256];
        DWORD nameSize = sizeof(name), type = 0, dataSize = 0;
        if (RegEnumValueA(key, i, name, &nameSize, nullptr, &type, nullptr, &dataSize) != ERROR_SUCCESS) break;
        std::string data(dataSize, '\0');
        nameSize = sizeof(name);
        if (RegEnumValueA(key, i, name, &nameSize, nullptr, &type, reinterpret_cast<BYTE*>(&data[0]), &dataSize) !=
            ERROR_SUCCESS)
            break;
        out[prefix + name] = std::to_string(type) + ":" + data.substr(0, dataSize);
    }
    for (DWORD i = 0;; ++i) {
        char name[256];
        DWORD nameSize = sizeof(name);
        if (RegEnumKeyExA(key, i, name, &nameSize, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        ReadTree(root, path + "\\" + name, prefix + name + "\\", out);
    }
    RegCloseKey(key);
}

bool DeletePrinterNamed(const char* name) {
    PRINTER_DEFAULTSA defaults = {nullptr, nullptr, PRINTER_ALL_ACCESS};
    HANDLE printer = nullptr;
    if (!OpenPrinterA(const_cast<char*>(name), &printer, &defaults)) return false;
    const BOOL deleted = DeletePrinter(printer);
    ClosePrinter(printer);
    return deleted != FALSE;
}

std::string ReadyScenario() {
    return std::string("printer 1 \"") + kPrinter + "\"\nalias 0 \"" + kPort +
           "\"\nchannel 0x10010003 0x0004\n"
           "deviceid \"MFG:KIRVA;CMD:ESCPL2,BDC;MDL:LQ-TEST;CLS:PRINTER;\"\n"
           "reply \"@BDC ST\\r\\n\" \"" + kReadyFields + "\\x0C\"\n";
}

struct Poll {
    int result, popup, sound, printing, real, simple;
};

class FaultTest : public ApiTest {
protected:
    void TearDown() override {
        SetQxApi32(nullptr);
        ApiTest::TearDown();
    }

    Poll Get(int enableErr = 1) {
        Poll p{0, -9, -9, -9, -9, -9};
        const DWORD start = GetTickCount();
        p.result = m_lib.PrGetStatus(enableErr, &p.popup, &p.sound, &p.printing, &p.real, &p.simple);
        EXPECT_LT(Elapsed(start), kCallLimitMs) << "PrGetStatus";
        return p;
    }
    // Writes (or with null deletes) the driver key's "QXAPI32" value.
    void SetQxApi32(const char* value) {
        HKEY key;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, pnxfixture::DriverKeyPath(kDriver).c_str(), 0, KEY_ALL_ACCESS, &key) !=
            ERROR_SUCCESS)
            return;
        if (value)
            RegSetValueExA(key, "QXAPI32", 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                           static_cast<DWORD>(strlen(value) + 1));
        else
            RegDeleteValueA(key, "QXAPI32");
        RegCloseKey(key);
    }
    // The user's settings of the test printer: its key without the values
    // that record the last status.
    std::map<std::string, std::string> UserSettings() const {
        std::map<std::string, std::string> all;
        const std::string key = TargetKey();
        if (!key.empty()) ReadTree(HKEY_CURRENT_USER, key, "", all);
        for (const char* status : {"Status", "Channel", "ComStatus"}) all.erase(status);
        return all;
    }
    // A user's own choices, so that defaults written over them would show.
    void ChangeUserSettings() {
        ASSERT_FALSE(TargetKey().empty());
        SetTargetDword("SoundNotifyEnable", 0);
        pnx::RegKey notify(HKEY_CURRENT_USER, (TargetKey() + "\\Notify").c_str(), FALSE, KEY_ALL_ACCESS);
        ASSERT_TRUE(notify.IsOpen());
        ASSERT_EQ(1, notify.SetDword("012", 0));
        ASSERT_EQ(1, notify.SetDword("001", 1));
    }
    // Runs a case once, then kLeakRounds times more, and expects the handle
    // count to stay where the first round left it.
    void ExpectNoHandleLeak(const std::function<void()>& round) {
        round();
        const DWORD before = pnxtest::ProcessHandleCount();
        for (int i = 0; i < kLeakRounds; ++i) round();
        const DWORD after = pnxtest::ProcessHandleCount();
        ASSERT_NE(0u, before) << "the handle count cannot be read";
        EXPECT_LE(static_cast<long>(after) - static_cast<long>(before), kHandleSlack)
            << before << " handles before, " << after << " after " << kLeakRounds << " rounds";
    }
    // The simulator's log; the binding loads the same module.
    std::string SimLog() {
        std::string log(static_cast<size_t>(m_sim.getLog(nullptr, 0)) + 1, '\0');
        m_sim.getLog(&log[0], static_cast<int>(log.size()));
        return log;
    }
    void PushReady() {
        const std::string r = Reply(kReadyFields);
        ASSERT_EQ(0, m_sim.pushReply(1, kPrinter, r.data(), static_cast<int>(r.size())));
    }
};

// ---- the communication library ----

// A status read that fails mid-session, in each way the library can fail:
// the host gets the answer of that failure, the next good read is reported
// as before, and neither the user's settings nor handles are lost.
TEST_F(FaultTest, StatusReadFailuresMidSession) {
    qxhostile::Api hostile;
    ASSERT_TRUE(hostile.Load(pnxtest::BinDir() + "QXHOSTILE.DLL"));
    SetQxApi32((pnxtest::BinDir() + "QXHOSTILE.DLL").c_str());
    hostile.reset();
    const std::string ready = Reply(kReadyFields);
    const int readySize = static_cast<int>(ready.size());
    auto answerReady = [&] {
        hostile.script(qxhostile::kStatus, readySize, readySize, -2);
        hostile.Text(qxhostile::kStatus, ready);
    };
    answerReady();
    ASSERT_EQ(0, Start());
    unsigned status = 0, data = 0;
    ASSERT_EQ(0, m_lib.PrGetChannel(&status, &data));
    ASSERT_EQ(1, Get().result);
    ChangeUserSettings();
    const std::map<std::string, std::string> settings = UserSettings();

    // What PrGetStatus answers: 1 with the simple number of the
    // communication error (14), 1 with the status itself, 0 no status, -1 a
    // refusal for now.
    const int kCommError = 14;
    struct Row {
        const char* what;
        int sizeResult, reportedSize, dataResult, dataSize;
        std::string text;  // what the data call delivers; the rest is 'A'
        int result, simple, dataCalls;
    } rows[] = {
        {"size query -4 with a negative size", -4, -8, 0, -2, ready, 1, kCommError, 0},
        {"size query -4 with size 0", -4, 0, 0, -2, ready, 1, kCommError, 0},
        {"size query -4 above 64 KiB", -4, 64 * 1024 + 1, 0, -2, ready, 1, kCommError, 0},
        {"size query -4 with the largest int", -4, 0x7FFFFFFF, 0, -2, ready, 1, kCommError, 0},
        {"size query -5", -5, readySize, 0, -2, ready, 1, kCommError, 0},
        {"size query -17", -17, readySize, 0, -2, ready, -1, -9, 0},
        {"size query 0", 0, readySize, 0, -2, ready, 0, -9, 0},
        {"size query -1", -1, readySize, 0, -2, ready, 1, kCommError, 0},
        {"size query -9", -9, readySize, 0, -2, ready, 1, kCommError, 0},
        {"size query INT_MIN", static_cast<int>(0x80000000u), readySize, 0, -2, ready, 1, kCommError, 0},
        {"read -4 again", -4, readySize, -4, -2, ready, 1, kCommError, 1},
        {"read -5", -4, readySize, -5, -2, ready, 1, kCommError, 1},
        {"read -17", -4, readySize, -17, -2, ready, -1, -9, 1},
        {"read 0", -4, readySize, 0, -2, ready, 0, -9, 1},
        {"read -9", -4, readySize, -9, -2, ready, 1, kCommError, 1},
        {"read claims 1 GiB", -4, readySize, 0x40000000, 0x40000000, ready, 1, 1, 1},
        {"read claims a negative size", -4, readySize, readySize, -100, ready, 1, 1, 1},
        {"read delivers bytes that are no reply", -4, 300, 300, -2, "", 1, kCommError, 1},
        {"read delivers a cut reply", -4, 12, 12, -2, ready, 1, kCommError, 1},
    };
    int rowNo = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "row " << rowNo++ << ": " << row.what);
        ExpectNoHandleLeak([&] {
            hostile.script(qxhostile::kStatus, row.reportedSize, row.dataResult, row.dataSize);
            hostile.sizeResult(qxhostile::kStatus, row.sizeResult);
            hostile.Text(qxhostile::kStatus, row.text);
            Poll p = Get();
            EXPECT_EQ(row.result, p.result);
            EXPECT_EQ(row.simple, p.simple);
            EXPECT_EQ(row.dataCalls, hostile.dataCalls(qxhostile::kStatus));
            EXPECT_LE(hostile.largestBuffer(qxhostile::kStatus), 64 * 1024);
            answerReady();
            p = Get();
            EXPECT_EQ(1, p.result) << "the next good read";
            EXPECT_EQ(1, p.simple);
        });
        EXPECT_EQ(settings, UserSettings());
        EXPECT_EQ(1u, TargetDword("ComStatus", 0));
    }
    EXPECT_EQ(0, m_lib.PrMonitoringEnd());
}

// A library whose sizes and counts lie, through the exports that hand its
// answers on: no channel list is read beyond the bytes it was given room for
// (a list that does not fit counts as none), and the device identification
// is delivered whole and terminated inside the host's buffer, or not at all
// with a size the host can allocate.
TEST_F(FaultTest, LyingSizesAndCountsAtTheExports) {
    qxhostile::Api hostile;
    ASSERT_TRUE(hostile.Load(pnxtest::BinDir() + "QXHOSTILE.DLL"));
    SetQxApi32((pnxtest::BinDir() + "QXHOSTILE.DLL").c_str());
    hostile.reset();
    // A list that is refused leaves the first candidates (status 4, data
    // 0x10010003) to the channel open, which this library always grants.
    const unsigned kFallbackData = kParallelChannel;
    struct ChannelRow {
        int reportedSize, count;
        unsigned dataChannel;
        int dataCalls;
    } channelRows[] = {
        {16, 2, 4, 1},
        {-1, 2, kFallbackData, 0},
        {0, 2, kFallbackData, 0},
        {0x7FFFFFFF, 2, kFallbackData, 0},
        {64 * 1024 + 1, 2, kFallbackData, 0},
        {16, 3, kFallbackData, 1},  // three entries claimed, room for two
        {16, 0x7FFFFFFF, kFallbackData, 1},
        {15, 2, kFallbackData, 1},  // room for one whole entry only
        {16, 0, kFallbackData, 1},
        {16, -5, kFallbackData, 1},
    };
    for (const ChannelRow& row : channelRows) {
        SCOPED_TRACE(testing::Message() << "channel list of " << row.reportedSize << " bytes, " << row.count
                                        << " entries");
        ExpectNoHandleLeak([&] {
            hostile.script(qxhostile::kChannels, row.reportedSize, row.count, -2);
            const DWORD start = GetTickCount();
            ASSERT_EQ(0, Start());
            unsigned status = 9, data = 9;
            EXPECT_EQ(0, m_lib.PrGetChannel(&status, &data));
            EXPECT_EQ(4u, status);
            EXPECT_EQ(row.dataChannel, data);
            // One data call per fetch of the list, for the status and the
            // data channel each when the first is refused.
            EXPECT_EQ(row.dataCalls, hostile.dataCalls(qxhostile::kChannels) > 0 ? 1 : 0);
            EXPECT_LE(hostile.largestBuffer(qxhostile::kChannels), 64 * 1024);
            EXPECT_EQ(0, m_lib.PrMonitoringEnd());
            EXPECT_LT(Elapsed(start), kCallLimitMs);
        });
    }
    hostile.script(qxhostile::kChannels, 16, 2, -2);

    const std::string id = "MFG:KIRVA;MDL:LQ-TEST;";
    const int length = static_cast<int>(id.size());
    const std::string idz = id + '\0';  // as a library delivers it that counts the terminator
    struct IdRow {
        const char* what;
        int sizeResult, reportedSize, dataResult, dataSize;
        std::string text;
        int result, size;  // of a read into 512 bytes; size also of the size query
        std::string delivered;
    } idRows[] = {
        {"size with the terminator", -4, length + 1, length, -2, idz, 0, length + 1, id},
        {"size without the terminator", -4, length, length, -2, id, 0, length + 1, id},
        {"size 0", -4, 0, length, -2, idz, 1, 0, ""},
        {"negative size", -4, -5, length, -2, idz, 1, 0, ""},
        {"size above 64 KiB", -4, 64 * 1024 + 1, length, -2, idz, 1, 0, ""},
        {"the largest int", -4, 0x7FFFFFFF, length, -2, idz, 1, 0, ""},
        {"-17 with the largest int", -17, 0x7FFFFFFF, length, -2, idz, 1, 0, ""},
        {"read claims 1 GiB", -4, length + 1, 0x40000000, 0x40000000, idz, 0, length + 1, id},
        {"read fails", -4, length + 1, -9, -2, idz, 1, length + 1, ""},
        {"300 bytes without a terminator", -4, 300, 300, -2, "", 0, 301, std::string(300, 'A')},
        {"600 bytes without a terminator", -4, 600, 600, -2, "", 1, 601, ""},
    };
    int rowNo = 0;
    for (const IdRow& row : idRows) {
        SCOPED_TRACE(testing::Message() << "row " << rowNo++ << ": " << row.what);
        ExpectNoHandleLeak([&] {
            hostile.script(qxhostile::kDeviceId, row.reportedSize, row.dataResult, row.dataSize);
            hostile.sizeResult(qxhostile::kDeviceId, row.sizeResult);
            hostile.Text(qxhostile::kDeviceId, row.text);
            const DWORD start = GetTickCount();
            ASSERT_EQ(0, Start());
            int size = -3;
            EXPECT_EQ(1, m_lib.PrGetDeviceID(nullptr, &size));
            EXPECT_EQ(row.size, size);
            std::vector<char> buffer(513, '#');
            int given = 512;
            EXPECT_EQ(row.result, m_lib.PrGetDeviceID(buffer.data(), &given));
            EXPECT_EQ(row.size, given);
            EXPECT_EQ('#', buffer[512]);
            ASSERT_NE(nullptr, std::memchr(buffer.data(), '\0', 512)) << "terminated inside the buffer";
            EXPECT_EQ(row.delivered, std::string(buffer.data()));
            EXPECT_EQ(0, m_lib.PrMonitoringEnd());
            EXPECT_LT(Elapsed(start), kCallLimitMs);
        });
    }
}

// The library the driver names cannot be used: every export refuses, and
// ending answers that the library is unavailable.
TEST_F(FaultTest, LibraryWithoutAnEntryPointIsRefusedEverywhere) {
    SetQxApi32((pnxtest::BinDir() + "QXNOSEND.DLL").c_str());
    // Held by the test, as the simulator is: Wine's loader keeps a handle or
    // two of every load of a module that is freed again, which would hide
    // what the library itself keeps.
    pnx::unique_hmodule held(LoadLibraryA((pnxtest::BinDir() + "QXNOSEND.DLL").c_str()));
    ASSERT_TRUE(held);
    ExpectNoHandleLeak([&] {
        const DWORD start = GetTickCount();
        EXPECT_EQ(1, Start());
        unsigned status = 9, data = 9;
        EXPECT_EQ(1, m_lib.PrGetChannel(&status, &data));
        EXPECT_EQ(0u, status);
        int size = 0;
        EXPECT_EQ(1, m_lib.PrGetDeviceID(nullptr, &size));
        Poll p = Get();
        EXPECT_EQ(1, p.result);
        EXPECT_EQ(-9, p.real) << "outputs untouched";
        int network = 0;
        EXPECT_EQ(-1, m_lib.PrGetTimerValue(kParallelChannel, &network));
        EXPECT_EQ(1, m_lib.PrMonitoringEnd());
        EXPECT_LT(Elapsed(start), kCallLimitMs);
    });
    // Named again, the simulator serves the next session.
    SetQxApi32(nullptr);
    PushReady();
    StartWithChannels();
    EXPECT_EQ(1, Get().real);
}

// No communication library anywhere: a copy of this program and of the
// library in a folder of their own (the test's folder holds the simulator),
// started there; the child reports what the exports answered.
TEST_F(FaultTest, MissingLibraryIsRefusedEverywhere) {
    pnxtest::TempDir dir;
    char exe[MAX_PATH];
    ASSERT_GT(GetModuleFileNameA(nullptr, exe, sizeof(exe)), 0u);
    ASSERT_TRUE(CopyFileA(exe, dir.file("fault_test.exe").c_str(), FALSE));
    ASSERT_TRUE(CopyFileA((pnxtest::BinDir() + "pnx3sidm.dll").c_str(), dir.file("pnx3sidm.dll").c_str(), FALSE));
    for (const char* qxapi : {"", "C:\\no such folder\\QXAPI.DLL"}) {
        SCOPED_TRACE(qxapi);
        SetQxApi32(qxapi[0] ? qxapi : nullptr);
        std::string cmd = "\"" + dir.file("fault_test.exe") + "\" --child start";
        STARTUPINFOA si = {};
        si.cb = sizeof(si);
        PROCESS_INFORMATION pi = {};
        ASSERT_TRUE(CreateProcessA(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, dir.path().c_str(), &si,
                                   &pi));
        pnx::unique_handle process(pi.hProcess), thread(pi.hThread);
        ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(pi.hProcess, kProcessLimitMs));
        DWORD code = 0;
        GetExitCodeProcess(pi.hProcess, &code);
        // Start 1, channel 1, status 1 with untouched outputs, end 1.
        EXPECT_EQ(11111u, code);
    }
}

// A status read that does not return. The library sets no time limit of its
// own on a call into the communication library: the host's PrGetStatus
// returns with the library's answer once the library returns. No lock of
// the library is held meanwhile: another thread's export answers (as a
// status window's thread takes and drops its references then), and a
// session ended from another thread (a host shutting down against the
// one-thread rule) returns at once; the communication library is released
// once the read is back.
TEST_F(FaultTest, StatusReadThatDoesNotReturnHoldsOnlyItsOwnCall) {
    qxhostile::Api hostile;
    ASSERT_TRUE(hostile.Load(pnxtest::BinDir() + "QXHOSTILE.DLL"));
    SetQxApi32((pnxtest::BinDir() + "QXHOSTILE.DLL").c_str());
    hostile.reset();
    const std::string ready = Reply(kReadyFields);
    hostile.script(qxhostile::kStatus, static_cast<int>(ready.size()), static_cast<int>(ready.size()), -2);
    hostile.Text(qxhostile::kStatus, ready);
    ASSERT_EQ(0, Start());
    unsigned status = 0, data = 0;
    ASSERT_EQ(0, m_lib.PrGetChannel(&status, &data));
    ChangeUserSettings();
    const std::map<std::string, std::string> settings = UserSettings();

    for (bool endWhileBlocked : {false, true}) {
        SCOPED_TRACE(endWhileBlocked ? "session ended while the read waits" : "session kept");
        pnx::unique_handle gate(CreateEventA(nullptr, TRUE, FALSE, nullptr));
        hostile.gate(qxhostile::kStatus, gate.get());
        std::atomic<bool> returned(false);
        Poll p{0, -9, -9, -9, -9, -9};
        std::thread reader([&] {
            p.result = m_lib.PrGetStatus(1, &p.popup, &p.sound, &p.printing, &p.real, &p.simple);
            returned = true;
        });
        DWORD start = GetTickCount();
        while (hostile.waitingAtGate() == 0 && Elapsed(start) < kCallLimitMs) Sleep(5);
        if (hostile.waitingAtGate() != 1) {
            // The reader is joined before the case ends: a joinable thread
            // that goes out of scope ends the program.
            SetEvent(gate.get());
            reader.join();
            hostile.gate(qxhostile::kStatus, nullptr);
            FAIL() << "the read never reached the library";
        }

        start = GetTickCount();
        int network = 0;
        EXPECT_EQ(10, m_lib.PrGetTimerValue(status, &network)) << "another export answers";
        if (endWhileBlocked) {
            EXPECT_EQ(0, m_lib.PrMonitoringEnd());
        }
        EXPECT_LT(Elapsed(start), kCallLimitMs);
        Sleep(300);
        EXPECT_FALSE(returned) << "the read waits for the library";

        SetEvent(gate.get());
        start = GetTickCount();
        reader.join();
        EXPECT_LT(Elapsed(start), kCallLimitMs);
        hostile.gate(qxhostile::kStatus, nullptr);
        EXPECT_EQ(1, p.result);
        EXPECT_EQ(1, p.real);
        EXPECT_EQ(settings, UserSettings());
    }
    // Ended while the read waited: the session is gone, the next start works.
    Poll p = Get();
    EXPECT_EQ(1, p.result);
    EXPECT_EQ(-9, p.real) << "no session: outputs untouched";
    ASSERT_EQ(0, Start());
    ASSERT_EQ(0, m_lib.PrGetChannel(&status, &data));
    EXPECT_EQ(1, Get().real);
}

// ---- the installation under a session ----

// The spooler's printer deleted during a session: the session goes on with
// what it set up and ends, and so does the next one; the printer added back
// is monitored with the user's settings as before.
TEST_F(FaultTest, PrinterDeletedDuringASession) {
    PushReady();
    StartWithChannels();
    ASSERT_EQ(1, Get().real);
    ChangeUserSettings();
    const std::map<std::string, std::string> settings = UserSettings();
    ASSERT_TRUE(DeletePrinterNamed(kPrinter));

    const DWORD start = GetTickCount();
    Poll p = Get();
    EXPECT_EQ(1, p.result);
    EXPECT_EQ(1, p.real);
    int network = 0;
    EXPECT_EQ(10, m_lib.PrGetTimerValue(kParallelChannel, &network));
    EXPECT_EQ(0, m_lib.PrMonitoringEnd());
    // A session is set up from the installation's keys, not the spooler's:
    // the printer is still reached through the communication library.
    StartWithChannels();
    EXPECT_EQ(1, Get().real);
    EXPECT_EQ(0, m_lib.PrMonitoringEnd());
    EXPECT_LT(Elapsed(start), kCallLimitMs);
    EXPECT_EQ(settings, UserSettings());

    // The printer back: monitoring as before, with the user's settings.
    m_install.reset();
    m_install.reset(new pnxfixture::TestInstallation());
    ASSERT_TRUE(m_install->ok()) << m_install->log();
    StartWithChannels();
    EXPECT_EQ(1, Get().real);
    EXPECT_EQ(settings, UserSettings());
}

// The driver key removed between two polls: the session has what it needs
// (the communication library is loaded, the interval's module was found at
// the start), and the next session runs without the installation's files.
TEST_F(FaultTest, DriverKeyRemovedBetweenTwoPolls) {
    PushReady();
    StartWithChannels();
    ASSERT_EQ(1, Get().real);
    ChangeUserSettings();
    const std::map<std::string, std::string> settings = UserSettings();
    ASSERT_TRUE(pnxtest::DeleteRegTree(HKEY_LOCAL_MACHINE, pnxfixture::DriverKeyPath(kDriver)));

    const DWORD start = GetTickCount();
    Poll p = Get();
    EXPECT_EQ(1, p.result);
    EXPECT_EQ(1, p.real);
    int network = 0;
    EXPECT_EQ(10, m_lib.PrGetTimerValue(kParallelChannel, &network));
    EXPECT_EQ(0, m_lib.PrMonitoringEnd());
    // Without the key no data file is found: the next session reads the
    // status with the built-in tables.
    StartWithChannels();
    EXPECT_EQ(1, Get().real);
    EXPECT_EQ(0, m_lib.PrMonitoringEnd());
    EXPECT_LT(Elapsed(start), kCallLimitMs);
    EXPECT_EQ(settings, UserSettings());
}

// The data file replaced by a cut copy between two sessions: the next
// session runs, reports the printer's status, and writes no defaults over
// the user's settings.
TEST_F(FaultTest, DataFileCutBetweenTwoSessions) {
    pnxtest::TempDir dir;
    const std::string original = pnxtest::ReadTextFile(pnxtest::BinDir() + "LQTEST.DAT");
    ASSERT_FALSE(original.empty());
    const std::string path = dir.file("LQTEST.DAT");
    ASSERT_TRUE(pnxtest::WriteTextFile(path, original));
    PushReady();
    StartWithChannels(path.c_str());
    ASSERT_EQ(1, Get().real);
    ASSERT_EQ(0, m_lib.PrMonitoringEnd());
    ChangeUserSettings();
    const std::map<std::string, std::string> settings = UserSettings();

    const size_t cuts[] = {0, 1, original.size() / 3, original.size() / 2, original.size() - 1};
    for (size_t cut : cuts) {
        SCOPED_TRACE(testing::Message() << "cut at " << cut << " of " << original.size() << " bytes");
        ASSERT_TRUE(pnxtest::WriteTextFile(path, original.substr(0, cut)));
        const DWORD start = GetTickCount();
        StartWithChannels(path.c_str());
        Poll p = Get();
        EXPECT_EQ(1, p.result);
        EXPECT_EQ(1, p.real);
        EXPECT_EQ(0, m_lib.PrMonitoringEnd());
        EXPECT_LT(Elapsed(start), kCallLimitMs);
        EXPECT_EQ(settings, UserSettings());
    }
}

// ---- hosts that end the process or free the library during a window ----

HWND WaitForWindow(DWORD timeoutMs) {
    const DWORD start = GetTickCount();
    HWND w = nullptr;
    while (!(w = FindWindowA("#32770", kTitle)) && Elapsed(start) < timeoutMs) Sleep(50);
    return w;
}

// A control's text, read from another process; empty when it does not answer.
std::string ControlText(HWND dialog, int id) {
    char text[512] = "";
    DWORD_PTR n = 0;
    if (!SendMessageTimeoutA(GetDlgItem(dialog, id), WM_GETTEXT, sizeof(text), reinterpret_cast<LPARAM>(text),
                             SMTO_BLOCK, kCallLimitMs, &n))
        return std::string();
    text[sizeof(text) - 1] = '\0';
    return text;
}

// This program as a child in the given mode, with the simulator playing a
// ready printer; not waited for. A quiet child's output (and the crash
// report of Wine's debugger) goes nowhere.
struct Child {
    explicit Child(const std::string& mode, bool quiet = false) {
        if (!pnxtest::WriteTextFile(dir.file("ready.scn"), ReadyScenario())) return;
        char exe[MAX_PATH];
        if (GetModuleFileNameA(nullptr, exe, sizeof(exe)) == 0) return;
        SetEnvironmentVariableA("QXSIM_SCENARIO", dir.file("ready.scn").c_str());
        std::string cmd = "\"" + std::string(exe) + "\" --child " + mode;
        STARTUPINFOA si = {};
        si.cb = sizeof(si);
        SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
        if (quiet) {
            nul.reset(CreateFileA("NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                  OPEN_EXISTING, 0, nullptr));
            si.dwFlags = STARTF_USESTDHANDLES;
            si.hStdInput = si.hStdOutput = si.hStdError = nul.get();
        }
        PROCESS_INFORMATION pi = {};
        if (CreateProcessA(nullptr, &cmd[0], nullptr, nullptr, quiet ? TRUE : FALSE, 0, nullptr, nullptr, &si,
                           &pi)) {
            process.reset(pi.hProcess);
            thread.reset(pi.hThread);
        }
        SetEnvironmentVariableA("QXSIM_SCENARIO", nullptr);
    }
    ~Child() {
        if (process && WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT) TerminateProcess(process.get(), 1);
    }
    // The exit code, or -1 when it did not end within the limit.
    int Wait(DWORD timeoutMs) {
        if (!process || WaitForSingleObject(process.get(), timeoutMs) != WAIT_OBJECT_0) return -1;
        DWORD code = 0;
        GetExitCodeProcess(process.get(), &code);
        return static_cast<int>(code);
    }
    pnxtest::TempDir dir;
    pnx::unique_handle process, thread;
    pnx::unique_hfile nul;
};

// The installation changed under a status window of another process: the
// window goes on polling and answering, and closes when the user presses OK;
// the user's settings stay where the fault leaves them alone.
TEST_F(FaultTest, InstallationChangedWhileAWindowRuns) {
    const int kShownTitle = 212;
    struct Row {
        const char* what;
        std::function<bool()> fault;
        bool settingsKept;
    } rows[] = {
        {"printer deleted", [] { return DeletePrinterNamed(kPrinter); }, true},
        {"driver key removed",
         [] { return pnxtest::DeleteRegTree(HKEY_LOCAL_MACHINE, pnxfixture::DriverKeyPath(kDriver)); }, true},
        {"the per-user keys deleted",
         [] { return pnxtest::DeleteRegTree(HKEY_CURRENT_USER, "software\\KIRVA\\PNX3\\PNXData"); }, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        m_install.reset();
        pnxfixture::InstallOptions options;
        options.driverValues = {{"LocalMonitoringTimer", "1"}};
        m_install.reset(new pnxfixture::TestInstallation(options));
        ASSERT_TRUE(m_install->ok()) << m_install->log();
        ASSERT_EQ(0, m_lib.PrReleaseRegistry(kPrinter, kDriver, kPort, kModel));
        ChangeUserSettings();

        Child child("view");
        ASSERT_TRUE(child.process);
        HWND window = WaitForWindow(20000);
        ASSERT_NE(nullptr, window);
        EXPECT_TRUE(WaitUntil([&] { return ControlText(window, kShownTitle) == "Ready"; }, 20000))
            << ControlText(window, kShownTitle);
        // As the window has set them up (it keeps its interval there).
        const std::map<std::string, std::string> settings = UserSettings();
        ASSERT_TRUE(row.fault());
        Sleep(3000);  // three polls
        DWORD_PTR answer = 0;
        EXPECT_NE(0, SendMessageTimeoutA(window, WM_NULL, 0, 0, SMTO_BLOCK, kCallLimitMs, &answer));
        EXPECT_FALSE(ControlText(window, kShownTitle).empty());
        PostMessageA(window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(window, IDOK)));
        EXPECT_EQ(0, child.Wait(20000)) << "PrStartView's answer after OK";
        if (row.settingsKept) {
            EXPECT_EQ(settings, UserSettings());
        }
    }
}

// Runs a child to its end; its exit code, or -1 when it did not end within
// the limit (it is then ended).
int RunChild(const std::string& mode, DWORD* elapsedMs, bool quiet = false) {
    const DWORD start = GetTickCount();
    Child child(mode, quiet);
    const int code = child.Wait(kProcessLimitMs);
    *elapsedMs = Elapsed(start);
    return code;
}

// ExitProcess on one thread while the status window and its poller run on
// another: the process ends with the host's exit code, with the trace off
// and on.
TEST_F(FaultTest, ExitProcessWhileAWindowRuns) {
    for (DWORD log : {0u, 1u}) {
        SCOPED_TRACE(testing::Message() << "log " << log);
        pnx::RegKey trace(HKEY_LOCAL_MACHINE, "Software\\Kirva\\PNX3", TRUE, KEY_ALL_ACCESS);
        ASSERT_TRUE(trace.IsOpen());
        ASSERT_EQ(1, trace.SetDword("log", log));
        DWORD ms = 0;
        EXPECT_EQ(7, RunChild("exit-in-view", &ms));
        RegDeleteValueA(trace.Handle(), "log");
        EXPECT_LT(ms, kProcessLimitMs);
    }
}

// A host that ends its session and frees the library while another of its
// threads is inside PrStartView breaks the rule of the header (every call
// must have returned before the library is freed): the window's thread then
// runs in code that is gone. What is promised is that this ends the process
// rather than hanging it.
TEST_F(FaultTest, LibraryFreedWhileAWindowRunsEndsTheProcess) {
    DWORD ms = 0;
    const int code = RunChild("free-in-view", &ms, true);
    std::printf("child ended with %#x after %lu ms\n", static_cast<unsigned>(code), static_cast<unsigned long>(ms));
    EXPECT_NE(-1, code) << "the process hung";
    EXPECT_NE(91, code) << "PrMonitoringEnd failed";
    EXPECT_NE(90, code) << "the window did not come up";
}

// ---- the child modes ----

int ChildMain(const std::string& mode) {
    char exe[MAX_PATH];
    if (GetModuleFileNameA(nullptr, exe, sizeof(exe)) == 0) return 99;
    std::string dir(exe);
    dir.resize(dir.find_last_of('\\') + 1);
    host::Library lib;
    if (!lib.Load(dir + "pnx3sidm.dll", false)) return 98;
    if (mode == "start") {
        const int start = lib.PrMonitoringStart(0, kPrinter, kDriver, kPort, kModel, "", "");
        unsigned status = 9, data = 9;
        const int channel = lib.PrGetChannel(&status, &data);
        int out[5] = {-9, -9, -9, -9, -9};
        int read = lib.PrGetStatus(1, &out[0], &out[1], &out[2], &out[3], &out[4]);
        for (int v : out)
            if (v != -9) read = 5;
        int size = 0;
        const int id = lib.PrGetDeviceID(nullptr, &size);
        const int end = lib.PrMonitoringEnd();
        return 10000 * start + 1000 * channel + 100 * read + 10 * id + end;
    }
    if (mode == "view") return lib.PrStartView(2, kPrinter, kDriver, kPort, kModel, "", "");
    std::thread view([&] { lib.PrStartView(2, kPrinter, kDriver, kPort, kModel, "", ""); });
    view.detach();
    HWND window = WaitForWindow(20000);
    if (!window) ExitProcess(90);
    Sleep(1500);  // the poller reads at least once
    if (mode == "exit-in-view") ExitProcess(7);
    if (mode == "free-in-view") {
        if (lib.PrMonitoringEnd() != 0) ExitProcess(91);
        FreeLibrary(lib.module);
        lib.module = nullptr;
        Sleep(5000);
        ExitProcess(8);
    }
    return 97;
}

}  // namespace
}  // namespace apitest

int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "--child") == 0) return apitest::ChildMain(argv[2]);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
