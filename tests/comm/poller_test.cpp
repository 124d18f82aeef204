// The status window's poller against the simulated communication library, a
// real receiver window on this thread and private registry keys: the model
// check, the status channel, the status read with its tolerance, the shared
// status of a printing program, and how the thread ends.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "comm/detail_qx_status.h"
#include "comm/qx_api.h"
#include "frame/handles.h"
#include "frame/module_state.h"
#include "frame/trace_log.h"
#include "qxhostile_control.h"
#include "qxsim_control.h"
#include "test_support.h"

namespace {

using pnx::CDetailQxStatus;
using pnx::WM_RESULT_QXDEVICEID;
using pnx::WM_RESULT_QXSTATUS;
using pnx::WM_RESULT_QXSTCHANNEL;

const char kDriver[] = "PNX Poller Test Driver";
const char kPrinter[] = "Poller Test Printer";
const char kPort[] = "LPT1:";
const char kModel[] = "ab-123";
const char kDeviceId[] = "MFG:KIRVA;MDL:AB-123;CMD:ESC;";
// The third entry of the poller's preference list. Most tests expect this channel, and -5 errors
// are tolerated on it when the port is LPT1:.
const DWORD kLpt = 0x10010003;
// SetUp creates this key and names the printer in it, so the poller finds it instead of making
// one. Once a test has deleted the tree, the printer's key may come back under another number.
const char kTargetKey[] = "software\\KIRVA\\PNX3\\PNXData\\KPLTarget\\P0000000000000001";

// Frames the fields as a status reply: a header line, the fields and a closing form feed.
// Reply("ST:01;") has 9 + 6 + 1 = 16 bytes.
std::string Reply(const std::string& fields) { return "@BDC ST\r\n" + fields + "\x0C"; }

// Counts matches that do not overlap. The searched text must not be empty, since the position
// would then not advance and the loop would not end.
int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

// One result message of the poller, reduced to what the tests compare. The equality operator lets
// a whole vector of expected messages be checked in one statement, order included.
struct Posted {
    UINT message;
    int result;
    bool operator==(const Posted& o) const { return message == o.message && result == o.result; }
};

// GoogleTest prints a failed comparison through this operator, so a mismatch reads as QXSTATUS(-1)
// and not as raw bytes. It has to stay in the namespace of Posted to be found.
std::ostream& operator<<(std::ostream& os, const Posted& p) {
    const char* name = p.message == WM_RESULT_QXDEVICEID    ? "QXDEVICEID"
                       : p.message == WM_RESULT_QXSTCHANNEL ? "QXSTCHANNEL"
                       : p.message == WM_RESULT_QXSTATUS    ? "QXSTATUS"
                                                            : "?";
    return os << name << "(" << p.result << ")";
}

Posted DeviceId(int r) { return {WM_RESULT_QXDEVICEID, r}; }
Posted StChannel(int r) { return {WM_RESULT_QXSTCHANNEL, r}; }
Posted Status(int r) { return {WM_RESULT_QXSTATUS, r}; }

// A hidden top-level window of a class of its own; the test's thread pumps
// its queue and keeps what the poller posted.
class ReceiverWindow {
public:
    ReceiverWindow() {
        // The class name can be registered once per process, and several tests create more than
        // one window. The static initializer registers at the first window and the later ones
        // reuse the atom; when registering fails, hwnd stays null.
        static const ATOM cls = [] {
            WNDCLASSA wc = {};
            wc.lpfnWndProc = DefWindowProcA;
            wc.hInstance = GetModuleHandleA(nullptr);
            wc.lpszClassName = "PnxPollerTestReceiver";
            return RegisterClassA(&wc);
        }();
        if (cls)
            hwnd = CreateWindowExA(0, "PnxPollerTestReceiver", "", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr,
                                   nullptr, GetModuleHandleA(nullptr), nullptr);
    }
    // DestroyWindow works only on the thread that created the window, so the object must be
    // destroyed on the test's thread.
    ~ReceiverWindow() {
        if (hwnd) DestroyWindow(hwnd);
    }
    // A copy would hold the same window handle, and both destructors would try to destroy it.
    ReceiverWindow(const ReceiverWindow&) = delete;
    ReceiverWindow& operator=(const ReceiverWindow&) = delete;

    // Pumps for up to timeoutMs, or until `count` messages have arrived in all.
    const std::vector<Posted>& Pump(DWORD timeoutMs, size_t count = static_cast<size_t>(-1)) {
        // The elapsed time is an unsigned difference, so it stays right when the tick counter
        // wraps to zero during the wait.
        const DWORD start = GetTickCount();
        for (;;) {
            MSG msg;
            // The queue is emptied before the count is looked at, so more messages than asked for
            // can be kept. Peeking also answers messages sent from other threads, on which the
            // test with the blocked status read depends.
            while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
                // The poller's messages are recorded here and not dispatched. The range test needs
                // the three result messages to have neighbouring numbers, with the device
                // identification first and the status last.
                if (msg.hwnd == hwnd && msg.message >= WM_RESULT_QXDEVICEID && msg.message <= WM_RESULT_QXSTATUS) {
                    EXPECT_EQ(0, msg.lParam);
                    received.push_back({msg.message, static_cast<int>(msg.wParam)});
                } else {
                    TranslateMessage(&msg);
                    DispatchMessageA(&msg);
                }
            }
            // The count covers everything received since the window was made. After Pump(5000, 1)
            // has returned with one message, Pump(5000, 2) therefore waits for one more, not for
            // two.
            if (received.size() >= count) break;
            const DWORD elapsed = GetTickCount() - start;
            if (elapsed >= timeoutMs) break;
            // Without handles this is a wait for input with a time limit. It wakes for input that
            // arrived after the last peek, so the queue has to be emptied first, as the loop above
            // does.
            MsgWaitForMultipleObjects(0, nullptr, FALSE, timeoutMs - elapsed, QS_ALLINPUT);
        }
        return received;
    }

    HWND hwnd = nullptr;
    std::vector<Posted> received;
};

// A named mapping as a printing program holds it.
struct SharedStatusMapping {
    // The mapping is backed by the paging file and has no file on disk. Its name exists as long as
    // a handle is open, so the scope of this object is the time during which the poller sees a
    // printing program.
    explicit SharedStatusMapping(const std::string& name)
        : handle(CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 64, name.c_str())) {}
    ~SharedStatusMapping() {
        if (handle) CloseHandle(handle);
    }
    HANDLE handle;
};

// QXHOSTILE.DLL's scripting exports.
struct Hostile {
    // Members are initialized in the order of their declaration. The module has to stay first,
    // because the lookups below it already use its handle.
    HMODULE module = LoadLibraryA((pnxtest::BinDir() + "QXHOSTILE.DLL").c_str());
    void(__cdecl* script)(int, int, int, int) =
        reinterpret_cast<void(__cdecl*)(int, int, int, int)>(GetProcAddress(module, "QxHostileScript"));
    int(__cdecl* dataCalls)(int) = reinterpret_cast<int(__cdecl*)(int)>(GetProcAddress(module, "QxHostileDataCalls"));
    int(__cdecl* largestBuffer)(int) =
        reinterpret_cast<int(__cdecl*)(int)>(GetProcAddress(module, "QxHostileLargestBuffer"));
    ~Hostile() {
        if (module) FreeLibrary(module);
    }
    bool ok() const { return module && script && dataCalls && largestBuffer; }
};
const int kHostileDeviceId = 2;

// Private machine and user keys, the driver key, the printer's target key and
// the simulated library holding the printer.
class PollerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Tracing goes off and the registry is redirected before anything else, so that the keys
        // made below land in the private trees. The driver name in the module state has to match
        // the driver key created here, because the binding looks up its library path there.
        pnx::TraceEnable(0);
        machine.reset(new pnxtest::RegistryOverride(HKEY_LOCAL_MACHINE, "poller_machine"));
        ASSERT_TRUE(machine->ok());
        user.reset(new pnxtest::RegistryOverride(HKEY_CURRENT_USER, "poller"));
        ASSERT_TRUE(user->ok());
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, DriverKey().c_str(), 0, nullptr, 0,
                                                 KEY_ALL_ACCESS, nullptr, &m_driverKey, nullptr));
        pnx::GetModuleState().m_printerInfo.DriverName = kDriver;
        // Tolerance and count belong to the process and outlive a test. Both are cleared here and
        // again in TearDown, so that no test starts with errors counted by the one before.
        pnx::GetModuleState().SetComErrTolerance(0);
        pnx::GetModuleState().ResetComErrCount();
        SetEnvironmentVariableA("QXSIM_SCENARIO", nullptr);
        ASSERT_TRUE(sim.Load((pnxtest::BinDir() + "QXAPI.DLL").c_str()));
        sim.reset();
        sim.clearLog();
        ASSERT_EQ(0, sim.addPrinter(1, kPrinter));
        ASSERT_EQ(0, sim.addAlias(1, kPrinter, 0, kPort));
        // Channel 4 comes first in the poller's preference list but lacks the status bit 0x0004
        // here. The poller has to pass over it and take kLpt, which is the channel number the
        // tests expect to be stored.
        SetChannels({{4, 0x0001, 0}, {kLpt, 0x0004, 0}});
        ASSERT_EQ(0, sim.setDeviceID(1, kPrinter, kDeviceId));
        // The name ties the key to the test printer. It must be written before a poller looks for
        // the printer's key.
        ASSERT_TRUE(SetTargetString("Name", kPrinter));
        ASSERT_TRUE(SetTargetDword("Setting", 0));
    }

    void TearDown() override {
        // Every poller is gone and the library with it.
        EXPECT_EQ(0u, pnx::GetQxApiBase().RefCount());
        EXPECT_FALSE(pnx::GetQxApiBase().IsLoaded());
        pnx::TraceEnable(0);
        pnx::GetModuleState().SetComErrTolerance(0);
        pnx::GetModuleState().ResetComErrCount();
        sim.Unload();
        // The driver key was opened inside the redirected tree, so its handle is closed before the
        // redirection is removed.
        if (m_driverKey) RegCloseKey(m_driverKey);
        user.reset();
        machine.reset();
    }

    static std::string DriverKey() { return std::string("software\\KIRVA\\PNX3\\Driver\\") + kDriver; }

    void SetChannels(const std::vector<QxSimChannel>& list) {
        ASSERT_EQ(0, sim.setChannels(1, kPrinter, list.data(), static_cast<int>(list.size())));
    }
    // Replies and forced results share one queue, and each status read takes the next step. The
    // last step is repeated when the queue runs out, so a single pushed reply serves any number of
    // polls.
    void PushReply(const std::string& bytes) {
        ASSERT_EQ(0, sim.pushReply(1, kPrinter, bytes.data(), static_cast<int>(bytes.size())));
    }
    void PushResults(const std::vector<int>& codes) {
        for (int code : codes) ASSERT_EQ(0, sim.pushResult(1, kPrinter, code));
    }

    // A poller of the test printer as the status window sets it up, polling
    // every second.
    std::unique_ptr<CDetailQxStatus> NewPoller(const char* port = kPort) {
        std::unique_ptr<CDetailQxStatus> p(new CDetailQxStatus(1, kPrinter));
        EXPECT_EQ(1, p->Initialize(kPrinter, port, kModel, kPrinter));
        // The defaults of 5 and 30 seconds would make the thread tests slow. With 1 second, a pump
        // of 5 seconds has room for several polls.
        p->SetPollIntervals(1, 1);
        return p;
    }
    // Ends the thread and closes the channel, as the window does when it closes.
    static void Close(CDetailQxStatus& p) {
        // The thread goes first, because it uses the channel that is closed next. After a failed
        // model check or open there is no channel, and the rest is skipped.
        p.EndStatusThread();
        if (p.IsChannelOpen()) {
            p.ReceiveCancel();
            p.CloseChannel();
        }
    }

    // Creates the key when it is missing, so a value can also be written after the tree was
    // deleted. A failure is returned and not asserted, which leaves the reaction to the caller.
    bool SetTargetValue(const char* name, DWORD type, const void* data, DWORD size) {
        HKEY key;
        if (RegCreateKeyExA(HKEY_CURRENT_USER, kTargetKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
            ERROR_SUCCESS)
            return false;
        LONG rc = RegSetValueExA(key, name, 0, type, static_cast<const BYTE*>(data), size);
        RegCloseKey(key);
        return rc == ERROR_SUCCESS;
    }
    bool SetTargetString(const char* name, const std::string& v) {
        // The terminator is part of REG_SZ data and is counted. The binary variant below passes
        // the exact length instead, since an added zero byte would change the stored reply.
        return SetTargetValue(name, REG_SZ, v.c_str(), static_cast<DWORD>(v.size() + 1));
    }
    bool SetTargetDword(const char* name, DWORD v) { return SetTargetValue(name, REG_DWORD, &v, sizeof(v)); }
    bool SetTargetBinary(const char* name, const std::string& v) {
        return SetTargetValue(name, REG_BINARY, v.data(), static_cast<DWORD>(v.size()));
    }
    void DeleteTargetValue(const char* name) {
        HKEY key;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, kTargetKey, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return;
        RegDeleteValueA(key, name);
        RegCloseKey(key);
    }
    // The value's bytes; "<missing>" when it cannot be read.
    std::string TargetValue(const char* name) const {
        HKEY key;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, kTargetKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return "<missing>";
        DWORD size = 0;
        std::string out = "<missing>";
        // The first query asks for the size, the second fetches the bytes. An existing value of
        // zero bytes gives an empty string, which a test can tell from "<missing>".
        if (RegQueryValueExA(key, name, nullptr, nullptr, nullptr, &size) == ERROR_SUCCESS) {
            out.assign(size, '\0');
            if (RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&out[0]), &size) !=
                ERROR_SUCCESS)
                out = "<missing>";
        }
        RegCloseKey(key);
        return out;
    }
    DWORD TargetDword(const char* name, DWORD defaultValue) const {
        std::string v = TargetValue(name);
        // A missing value has the nine bytes of "<missing>" and so fails the size test too. That
        // is how it ends in the default.
        if (v.size() != sizeof(DWORD)) return defaultValue;
        DWORD d;
        memcpy(&d, v.data(), sizeof(d));
        return d;
    }

    std::unique_ptr<pnxtest::RegistryOverride> machine, user;
    HKEY m_driverKey = nullptr;
    qxsim::Api sim;
};

// ---- the model check ----

TEST_F(PollerTest, ModelCheckTakesTheModelFromTheDeviceIdentification) {
    // 10,000 bytes with the terminator the library counts.
    auto padded = [](const std::string& head, const std::string& tail) {
        // Fills up to 9,999 characters, which with the terminator makes 10,000 bytes. For "MFG:"
        // and ";" that is 9,999 - 4 - 1 = 9,994 fill characters.
        return head + std::string(10000 - 1 - head.size() - tail.size(), 'x') + tail;
    };
    // The expected results are 1 for the same model, -2 for another model, -1 when no model can be
    // read and 0 for a transient refusal. The size query normally answers -4, so a forced positive
    // 5 counts as a failure.
    struct Row {
        const char* what;
        std::string deviceId;
        int forced;  // forced QXGetDeviceID result, 1: none
        int expected;
    } rows[] = {
        {"model matches ignoring case", "MFG:X;MDL:AB-123;", 1, 1},
        {"model first, nothing before", "MDL:ab-123;CLS:PRINTER;", 1, 1},
        {"another model", "MFG:X;MDL:XY-9;", 1, -2},
        {"model is a prefix of another", "MDL:AB-1234;", 1, -2},
        {"no MDL:", "MFG:X;CMD:ESC;", 1, -1},
        {"MDL: in another case", "MFG:X;mdl:AB-123;", 1, -1},
        {"MDL: without a following ;", "MFG:X;MDL:AB-123", 1, -1},
        {"empty model", "MFG:X;MDL:;", 1, -1},
        {"empty identification", "", 1, -1},
        {"10,000 bytes, model at the end", padded("MFG:", ";MDL:AB-123;"), 1, 1},
        {"10,000 bytes without MDL:", padded("MFG:", ";"), 1, -1},
        {"10,000 bytes, MDL: and no ;", padded("MFG:X;MDL:", ""), 1, -1},
        {"transient refusal", kDeviceId, -17, 0},
        {"failure", kDeviceId, -1, -1},
        {"positive answer to the size query", kDeviceId, 5, -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_EQ(0, sim.setDeviceID(1, kPrinter, row.deviceId.c_str()));
        // A forced result of 1 stands for none. Any other value answers the first call, the size
        // query, so the log must then show one call where the other rows show two.
        if (row.forced != 1) sim.setCallResult(1, kPrinter, "QXGetDeviceID", row.forced);
        sim.clearLog();
        {
            std::unique_ptr<CDetailQxStatus> poller = NewPoller();
            EXPECT_EQ(row.expected, poller->CheckModelIDFromQXAPI());
        }
        // A refusal or a failure is not followed by a read.
        EXPECT_EQ(row.forced != 1 ? 1 : 2, Count(sim.Log(), "QXGetDeviceID kind=1"));
        // The forced result would otherwise answer the size query of the next row as well.
        sim.clearCallResult(1, kPrinter, "QXGetDeviceID");
    }
}

// Sizes that the library answers are checked before anything is read, and no
// more than the size given is handed to it.
TEST_F(PollerTest, ModelCheckRefusesSizesAndTextsItCannotTrust) {
    Hostile hostile;
    ASSERT_TRUE(hostile.ok());
    const std::string path = pnxtest::BinDir() + "QXHOSTILE.DLL";
    // This value directs the binding to the scripted library. It has to be written before a poller
    // is created, since the library is chosen when the binding loads.
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(m_driverKey, "QXAPI32", 0, REG_SZ,
                                            reinterpret_cast<const BYTE*>(path.c_str()),
                                            static_cast<DWORD>(path.size() + 1)));
    // Each row scripts the answer to the size query and to the read, then gives the result, the
    // number of reads and the largest buffer handed over. In the last row the size 16 is accepted,
    // one read gets 16 bytes and fails with -17, which gives -1 here although the same code on the
    // size query gives 0.
    struct Row {
        int reportedSize, dataResult, dataSize;
        int expected, dataCalls, largestBuffer;
    } rows[] = {
        {10000, 10000, -2, -1, 1, 10000},      // 10,000 bytes without a terminator or MDL:
        {10000, 10000, 40000, -1, 1, 10000},   // claims more bytes than it was given
        {0, 0, -2, -1, 0, 0},                  // size 0
        {-5, 0, -2, -1, 0, 0},                 // negative size
        {10000000, 0, -2, -1, 0, 0},           // larger than any identification
        {16, -17, -2, -1, 1, 16},              // the read itself fails
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.reportedSize << "/" << row.dataSize);
        hostile.script(kHostileDeviceId, row.reportedSize, row.dataResult, row.dataSize);
        std::unique_ptr<CDetailQxStatus> poller = NewPoller();
        // Every row expects -1, so a poller that had not got its library could pass unnoticed
        // without this check.
        ASSERT_EQ(1, poller->IsEnabled());
        EXPECT_EQ(row.expected, poller->CheckModelIDFromQXAPI());
        EXPECT_EQ(row.dataCalls, hostile.dataCalls(kHostileDeviceId));
        EXPECT_EQ(row.largestBuffer, hostile.largestBuffer(kHostileDeviceId));
    }
}

// ---- small queries ----

TEST_F(PollerTest, ChannelPreferenceMappingAndIntervals) {
    std::unique_ptr<CDetailQxStatus> poller = NewPoller();
    // The index walks the preference list from 0 to 4. From 5 on, and for a negative index, the
    // answer is 0, which is no channel and so marks the end.
    const DWORD preferred[] = {4, 0x10000005, 0x10010003, 0x10000003, 0x02000001, 0, 0};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(preferred[i], poller->EnumChannel(i)) << i;
    EXPECT_EQ(0u, poller->EnumChannel(-1));

    // The mapping is named after the window's printer with "\" as "/"; it is
    // only looked for, never created.
    EXPECT_EQ(std::string("K_PNXS_") + kPrinter, poller->MappingName());
    EXPECT_EQ(0, poller->IsPrinting());
    {
        SharedStatusMapping mapping(std::string("K_PNXS_") + kPrinter);
        ASSERT_NE(nullptr, mapping.handle);
        // The poller asks for the mapping anew at each call: the answer is 1 inside this block and
        // 0 again as soon as the handle is closed.
        EXPECT_EQ(1, poller->IsPrinting());
    }
    EXPECT_EQ(0, poller->IsPrinting());
    // Initialize may be called again while no thread runs, and takes null for the names this test
    // does not need. Each backslash becomes a slash, because a backslash in the name of a kernel
    // object separates a namespace prefix.
    ASSERT_EQ(1, poller->Initialize(nullptr, nullptr, nullptr, "\\\\server\\LQ"));
    EXPECT_EQ("K_PNXS_//server/LQ", poller->MappingName());
    {
        SharedStatusMapping mapping("K_PNXS_//server/LQ");
        ASSERT_NE(nullptr, mapping.handle);
        EXPECT_EQ(1, poller->IsPrinting());
    }

    // Intervals: the normal one until an open channel has mode bit 0x8000.
    CDetailQxStatus fresh(1, kPrinter);
    EXPECT_EQ(5, fresh.GetPollInterval());
    fresh.SetPollIntervals(7, 0);
    EXPECT_EQ(7, fresh.GetPollInterval());
    fresh.SetPollIntervals(-3, -3);  // not an interval: kept
    EXPECT_EQ(7, fresh.GetPollInterval());
    // The first poller is given up before the channel list changes, so that only the new one works
    // with the new list.
    poller.reset();
    SetChannels({{kLpt, 0x8004, 0}});
    CDetailQxStatus slow(1, kPrinter);
    EXPECT_EQ(1, slow.Initialize(kPrinter, kPort, kModel, kPrinter));
    EXPECT_EQ(5, slow.GetPollInterval());
    ASSERT_EQ(1, slow.OpenStatusChannel());
    EXPECT_EQ(30, slow.GetPollInterval());
    // The 0 is no interval and leaves the normal one at 5; the 45 replaces the 30. The open
    // channel has bit 0x8000, so 45 applies until it is closed, and then the 5 returns.
    slow.SetPollIntervals(0, 45);
    EXPECT_EQ(45, slow.GetPollInterval());
    slow.CloseChannel();
    EXPECT_EQ(5, slow.GetPollInterval());
}

TEST_F(PollerTest, CheckRegComStatusMapsTheStoredState) {
    std::unique_ptr<CDetailQxStatus> poller = NewPoller();
    EXPECT_EQ(0, poller->CheckRegComStatus());  // missing: read as 2
    // The stored numbers are not the returned ones: 0, 3, 4 and 5 become -1, -2, -3 and -4, and 1
    // stays 1. The value 2 and anything unknown, such as 6 or 0xFFFFFFFF, give 0, which means
    // there is nothing to take.
    const struct {
        DWORD stored;
        int expected;
    } rows[] = {{0, -1}, {1, 1}, {2, 0}, {3, -2}, {4, -3}, {5, -4}, {6, 0}, {0xFFFFFFFF, 0}};
    for (const auto& row : rows) {
        ASSERT_TRUE(SetTargetDword("ComStatus", row.stored));
        EXPECT_EQ(row.expected, poller->CheckRegComStatus()) << row.stored;
    }
}

// ---- the status read ----

TEST_F(PollerTest, StatusReadResults) {
    const std::string reply = Reply("ST:01;");
    struct Row {
        const char* what;
        std::vector<int> codes;  // forced results queued before the reply
        bool reply;
        int expected;
    } rows[] = {
        {"good reply", {}, true, 1},
        {"no status", {}, false, 0},
        {"transient refusal", {-17}, false, -2},
        {"failure", {-1}, false, -1},
        {"other failure", {-9}, false, -1},
        {"-5 without tolerance", {-5}, false, -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The last step of a row would be repeated in the next one, so a row that expects no
        // status needs an empty queue.
        sim.clearSteps(1, kPrinter);
        PushResults(row.codes);
        if (row.reply) PushReply(reply);
        // A reply stored by an earlier row would hide that this one stored nothing.
        DeleteTargetValue("Status");
        std::unique_ptr<CDetailQxStatus> poller = NewPoller();
        ASSERT_EQ(1, poller->OpenStatusChannel());
        EXPECT_EQ(row.expected, poller->GetPrinterStatus());
        // Only a result of 1 may write the value. The stored bytes are the whole reply, with its
        // header line and terminator.
        EXPECT_EQ(row.expected == 1 ? reply : std::string("<missing>"), TargetValue("Status"));
        if (row.expected == 1) {
            EXPECT_EQ(kLpt, TargetDword("Channel", 0));
        }
        poller->CloseChannel();
    }

    // No target key can be prepared: nothing is stored.
    ASSERT_TRUE(pnxtest::DeleteRegTree(HKEY_CURRENT_USER, "software\\KIRVA\\PNX3\\PNXData"));
    sim.clearSteps(1, kPrinter);
    PushReply(reply);
    std::unique_ptr<CDetailQxStatus> poller = NewPoller();
    ASSERT_EQ(1, poller->OpenStatusChannel());
    // The reply is good, but it cannot be kept, so the result is 0, as if there had been no
    // status.
    EXPECT_EQ(0, poller->GetPrinterStatus());
    EXPECT_EQ("<missing>", TargetValue("Status"));
    poller->CloseChannel();
}

// The -5 tolerance counts in the module state, the same count PrGetStatus
// uses, and only on a parallel port's status channel.
TEST_F(PollerTest, ParallelPortErrorsAreToleratedUpToTheSharedCount) {
    pnx::ModuleState& state = pnx::GetModuleState();
    state.SetComErrTolerance(3);
    PushResults({-5, -5, -5, -5});
    PushReply(Reply("ST:01;"));
    PushResults({-5});
    {
        std::unique_ptr<CDetailQxStatus> poller = NewPoller();
        ASSERT_EQ(1, poller->OpenStatusChannel());
        // With a tolerance of 3 the first three errors are hidden as -2 and counted up to 3. The
        // fourth is reported as -1 and leaves the count at 3. The good reply sets it to 0, and the
        // last error is hidden again with a count of 1.
        const int expected[] = {-2, -2, -2, -1, 1, -2};
        const DWORD count[] = {1, 2, 3, 3, 0, 1};
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(expected[i], poller->GetPrinterStatus()) << i;
            EXPECT_EQ(count[i], state.ComErrCount()) << i;
        }
        poller->CloseChannel();
    }
    // Errors hidden by the status query count for the poller too: with the
    // tolerance used up there, the poller's next -5 is not hidden.
    state.ResetComErrCount();
    // Uses up the tolerance of 3 without the poller, in the way a status query that hides errors
    // would.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(state.HideComError());
    sim.clearSteps(1, kPrinter);
    PushResults({-5});
    {
        std::unique_ptr<CDetailQxStatus> poller = NewPoller();
        ASSERT_EQ(1, poller->OpenStatusChannel());
        EXPECT_EQ(-1, poller->GetPrinterStatus());
        poller->CloseChannel();
    }

    // Another port, or the parallel port on another channel: not tolerated.
    state.ResetComErrCount();
    // "Lpt1:" is refused the tolerance just like "COM1:", so the port name is compared with regard
    // to case. The single -5 pushed above is repeated for every read from here to the end of the
    // test.
    for (const char* port : {"COM1:", "Lpt1:"}) {
        std::unique_ptr<CDetailQxStatus> poller = NewPoller(port);
        ASSERT_EQ(1, poller->OpenStatusChannel());
        EXPECT_EQ(-1, poller->GetPrinterStatus()) << port;
        poller->CloseChannel();
    }
    // Channel 4 now has the status bit and comes before kLpt in the preference list. The port is
    // still LPT1:, so only the channel can be the reason why the error is not hidden.
    SetChannels({{4, 0x0004, 0}, {kLpt, 0x0004, 0}});
    std::unique_ptr<CDetailQxStatus> poller = NewPoller();
    ASSERT_EQ(1, poller->OpenStatusChannel());
    ASSERT_EQ(4u, poller->GetChannelNo());
    EXPECT_EQ(-1, poller->GetPrinterStatus());
    // Errors that are not eligible for the tolerance must not use it up either.
    EXPECT_EQ(0u, state.ComErrCount());
    poller->CloseChannel();
}

// ---- the poll thread ----

TEST_F(PollerTest, AFailedModelCheckIsPostedAtEveryPollAndNoStatusIsRead) {
    struct Row {
        const char* deviceId;
        int expected;
    } rows[] = {{"MFG:X;MDL:XY-9;", -2}, {"MFG:X;CMD:ESC;", -1}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.deviceId);
        ASSERT_EQ(0, sim.setDeviceID(1, kPrinter, row.deviceId));
        sim.clearLog();
        // The window is declared before the poller and is therefore destroyed after it. Whatever
        // way the test leaves this block, the thread has ended before its window goes.
        ReceiverWindow window;
        ASSERT_NE(nullptr, window.hwnd);
        std::unique_ptr<CDetailQxStatus> poller = NewPoller();
        ASSERT_EQ(1, poller->StartStatusThread(window.hwnd));
        window.Pump(5000, 2);
        Close(*poller);
        ASSERT_EQ(2u, window.received.size());
        EXPECT_EQ(DeviceId(row.expected), window.received[0]);
        EXPECT_EQ(DeviceId(row.expected), window.received[1]);
        // The model check comes first in a poll, and its failure ends that poll: no channel is
        // opened and no status is read, however often the check is repeated.
        EXPECT_EQ(0, Count(sim.Log(), "QXOpenChannel"));
        EXPECT_EQ(0, Count(sim.Log(), "QXGetStatus"));
    }
}

TEST_F(PollerTest, ATransientRefusalOfTheIdentificationPostsNothingAndIsAskedAgain) {
    sim.setCallResult(1, kPrinter, "QXGetDeviceID", -17);
    PushReply(Reply("ST:01;"));
    ReceiverWindow window;
    std::unique_ptr<CDetailQxStatus> poller = NewPoller();
    ASSERT_EQ(1, poller->StartStatusThread(window.hwnd));
    // Polls at 0.5 s and about 1.5 s.
    for (int i = 0; i < 40 && Count(sim.Log(), "QXGetDeviceID") < 2; ++i) window.Pump(100);
    // Two logged calls are two polls, because a refused size query is not followed by a read. By
    // then two results could have been posted, yet the window must have received none.
    EXPECT_GE(Count(sim.Log(), "QXGetDeviceID"), 2);
    EXPECT_TRUE(window.received.empty());
    // The answer changes while the thread is running. The next poll passes the model check and
    // goes on to read the reply queued at the start, so the first message the window gets is a
    // status.
    sim.clearCallResult(1, kPrinter, "QXGetDeviceID");
    window.Pump(5000, 1);
    Close(*poller);
    ASSERT_EQ(1u, window.received.size());
    EXPECT_EQ(Status(1), window.received[0]);
}

TEST_F(PollerTest, WithoutAStatusChannelEveryPollPostsTheChannelResult) {
    // The result -1 means that no listed channel has the status bit, 1 that a channel was chosen
    // but did not open. In the first row the bit sits on a channel outside the preference list and
    // does not help.
    struct Row {
        const char* what;
        std::vector<QxSimChannel> channels;
        int forcedOpen;  // 1: none
        int expected;
    } rows[] = {
        {"no channel of the preference list", {{4, 0x0001, 0}, {0x20000000, 0x0004, 0}}, 1, -1},
        {"no channel with the status bit", {{4, 0x0001, 0}, {kLpt, 0x8000, 0}}, 1, -1},
        {"the channel does not open", {{kLpt, 0x0004, 0}}, -1, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        SetChannels(row.channels);
        // Sets the answer of the open call before the thread starts, so the first poll already
        // meets it.
        if (row.forcedOpen != 1) sim.setCallResult(1, kPrinter, "QXOpenChannel", row.forcedOpen);
        ReceiverWindow window;
        std::unique_ptr<CDetailQxStatus> poller = NewPoller();
        ASSERT_EQ(1, poller->StartStatusThread(window.hwnd));
        window.Pump(5000, 2);
        Close(*poller);
        ASSERT_EQ(2u, window.received.size());
        EXPECT_EQ(StChannel(row.expected), window.received[0]);
        EXPECT_EQ(StChannel(row.expected), window.received[1]);
        sim.clearCallResult(1, kPrinter, "QXOpenChannel");
    }

    // A channel that opens later is used from then on.
    SetChannels({{kLpt, 0x0004, 0}});
    // An answer of 0 from the open call counts as not opened, just like the -1 in the table, and
    // is posted as 1.
    sim.setCallResult(1, kPrinter, "QXOpenChannel", 0);
    PushReply(Reply("ST:01;"));
    ReceiverWindow window;
    std::unique_ptr<CDetailQxStatus> poller = NewPoller();
    ASSERT_EQ(1, poller->StartStatusThread(window.hwnd));
    window.Pump(5000, 1);
    // Lifted while the thread is running. The poller tries to open the channel again at the next
    // poll, so the second message is the status and not another channel result.
    sim.clearCallResult(1, kPrinter, "QXOpenChannel");
    window.Pump(5000, 2);
    Close(*poller);
    ASSERT_EQ(2u, window.received.size());
    EXPECT_EQ(StChannel(1), window.received[0]);
    EXPECT_EQ(Status(1), window.received[1]);
}

TEST_F(PollerTest, GoodRepliesAreStoredBeforeTheyArePosted) {
    const std::string first = Reply("ST:01;"), second = Reply("ST:03;ER:00;");
    PushReply(first);
    PushReply(second);
    pnx::GetModuleState().SetComErrTolerance(3);
    // Brings the count to 1. Without this the later check for 0 would hold even if a good reply
    // did not reset the count.
    ASSERT_TRUE(pnx::GetModuleState().HideComError());
    ReceiverWindow window;
    std::unique_ptr<CDetailQxStatus> poller = NewPoller();
    ASSERT_EQ(1, poller->StartStatusThread(window.hwnd));
    window.Pump(5000, 1);
    ASSERT_EQ(1u, window.received.size());
    EXPECT_EQ(Status(1), window.received[0]);
    // The key holds the reply when the message arrives.
    EXPECT_EQ(first, TargetValue("Status"));
    EXPECT_EQ(kLpt, TargetDword("Channel", 0));
    EXPECT_EQ(0u, pnx::GetModuleState().ComErrCount());
    // Waits for the second message in all. The key then has to hold the second reply, which shows
    // that each poll overwrites the value.
    window.Pump(5000, 2);
    ASSERT_EQ(2u, window.received.size());
    EXPECT_EQ(Status(1), window.received[1]);
    EXPECT_EQ(second, TargetValue("Status"));
    Close(*poller);
    // The model is checked once and the channel opened once.
    const std::string log = sim.Log();
    EXPECT_EQ(2, Count(log, "QXGetDeviceID"));  // size query and read
    EXPECT_EQ(1, Count(log, "QXOpenChannel"));
    // The channel number can still be read after the channel was closed.
    EXPECT_EQ(kLpt, poller->GetChannelNo());
}

TEST_F(PollerTest, StatusFailuresOnThePollThreadFollowTheTolerance) {
    pnx::GetModuleState().SetComErrTolerance(1);
    // With a tolerance of 1, the -17 gives -2 without being counted, the first -5 gives -2 and
    // uses up the tolerance, and the second gives -1. If -17 were counted, the second message
    // would already be -1. The good reply then sets the count back to 0.
    PushResults({-17, -5, -5});
    PushReply(Reply("ST:01;"));
    ReceiverWindow window;
    std::unique_ptr<CDetailQxStatus> poller = NewPoller();
    ASSERT_EQ(1, poller->StartStatusThread(window.hwnd));
    window.Pump(8000, 4);
    Close(*poller);
    const std::vector<Posted> expected = {Status(-2), Status(-2), Status(-1), Status(1)};
    EXPECT_EQ(expected, window.received);
    EXPECT_EQ(0u, pnx::GetModuleState().ComErrCount());
}

// While another program prints, the poller takes the state it left in the key
// and reads nothing from the printer.
TEST_F(PollerTest, WhilePrintingTheStoredStateIsTakenOnce) {
    const std::string reply = Reply("ST:01;");
    // The mapping exists before the thread starts and stays to the end of the test, so every poll
    // sees a printing program.
    SharedStatusMapping mapping(std::string("K_PNXS_") + kPrinter);
    ASSERT_NE(nullptr, mapping.handle);
    ASSERT_TRUE(SetTargetBinary("Status", reply));
    ASSERT_TRUE(SetTargetDword("ComStatus", 1));
    ReceiverWindow window;
    std::unique_ptr<CDetailQxStatus> poller = NewPoller();
    ASSERT_EQ(1, poller->StartStatusThread(window.hwnd));
    window.Pump(5000, 1);
    ASSERT_EQ(1u, window.received.size());
    EXPECT_EQ(Status(1), window.received[0]);
    // After taking the state the poller writes 2, which CheckRegComStatus reads as nothing new.
    // This is what keeps the same reply from being posted at each poll, while the reply itself
    // stays in the key.
    EXPECT_EQ(2u, TargetDword("ComStatus", 0));  // taken
    EXPECT_EQ(reply, TargetValue("Status"));
    // Polls every second now; none posts until the state changes.
    window.Pump(2200);
    // 2.2 seconds cover two polls of one second, and neither may add a message.
    EXPECT_EQ(1u, window.received.size());
    // Plays the printing program that reports once more. Writing 1 again is enough, even though
    // the reply has not changed.
    ASSERT_TRUE(SetTargetDword("ComStatus", 1));
    window.Pump(3000, 2);
    Close(*poller);
    ASSERT_EQ(2u, window.received.size());
    EXPECT_EQ(Status(1), window.received[1]);
    EXPECT_EQ(1, poller->IsPrinting());
    const std::string log = sim.Log();
    EXPECT_EQ(0, Count(log, "QXGetDeviceID"));
    EXPECT_EQ(0, Count(log, "QXGetStatus"));
}

// The stored state and reply are outside input: whatever another program
// left there gives a result and no crash.
TEST_F(PollerTest, WhilePrintingTheStoredStateIsChecked) {
    const std::string reply = Reply("ST:01;");
    SharedStatusMapping mapping(std::string("K_PNXS_") + kPrinter);
    ASSERT_NE(nullptr, mapping.handle);
    // With a stored state of 1 the size of the reply decides: one byte passes, none or 100,000 do
    // not, and the content is not looked at. The other states are posted as a device
    // identification result with the number CheckRegComStatus gives, for example 3 as -2.
    struct Row {
        const char* what;
        DWORD comStatus;
        int statusBytes;  // -1: no "Status"
        Posted expected;
    } rows[] = {
        {"a stored reply", 1, static_cast<int>(reply.size()), Status(1)},
        {"one byte", 1, 1, Status(1)},
        {"no reply stored", 1, -1, Status(-1)},
        {"an empty reply", 1, 0, Status(-1)},
        {"100,000 bytes", 1, 100000, Status(-1)},
        {"an error was reported", 0, static_cast<int>(reply.size()), DeviceId(-1)},
        {"busy", 3, static_cast<int>(reply.size()), DeviceId(-2)},
        {"an error was reported (errors enabled)", 4, static_cast<int>(reply.size()), DeviceId(-3)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_TRUE(SetTargetDword("ComStatus", row.comStatus));
        DeleteTargetValue("Status");
        if (row.statusBytes >= 0) {
            // The size of the real reply selects its bytes; other sizes are filled with the letter
            // S. A size of 0 stores an empty value, which is a different case from the -1 that
            // stores none.
            std::string bytes = row.statusBytes == static_cast<int>(reply.size())
                                    ? reply
                                    : std::string(static_cast<size_t>(row.statusBytes), 'S');
            ASSERT_TRUE(SetTargetBinary("Status", bytes));
        }
        ReceiverWindow window;
        std::unique_ptr<CDetailQxStatus> poller = NewPoller();
        ASSERT_EQ(1, poller->StartStatusThread(window.hwnd));
        window.Pump(5000, 1);
        Close(*poller);
        ASSERT_EQ(1u, window.received.size());
        EXPECT_EQ(row.expected, window.received[0]);
    }
}

// Ending the thread cuts its one-second step short, and nothing is posted
// once EndStatusThread has returned, also when the poller is deleted while
// it runs.
TEST_F(PollerTest, NothingIsPostedAfterTheThreadWasEnded) {
    PushReply(Reply("ST:01;"));  // the last step is answered again and again
    {
        ReceiverWindow window;
        std::unique_ptr<CDetailQxStatus> poller = NewPoller();
        ASSERT_EQ(1, poller->StartStatusThread(window.hwnd));
        window.Pump(5000, 1);
        ASSERT_EQ(1u, window.received.size());
        // The running thread uses these names, so they cannot be exchanged under it. The call
        // returns 0 and leaves all as it was, which the unchanged mapping name shows.
        EXPECT_EQ(0, poller->Initialize("other", "other", "other", "other"));  // running: refused
        EXPECT_EQ(std::string("K_PNXS_") + kPrinter, poller->MappingName());

        // The thread is now in its step between polls.
        LARGE_INTEGER freq, t0, t1;
        QueryPerformanceFrequency(&freq);
        QueryPerformanceCounter(&t0);
        poller->EndStatusThread();
        QueryPerformanceCounter(&t1);
        // The time is printed for information only; a limit would make the test depend on the load
        // of the machine.
        std::printf("EndStatusThread returned after %.1f ms\n",
                    1000.0 * static_cast<double>(t1.QuadPart - t0.QuadPart) / static_cast<double>(freq.QuadPart));
        EXPECT_FALSE(poller->IsRunning());
        // Longer than the poll interval of one second, so a thread that was still alive would post
        // again within this time.
        window.Pump(1500);
        EXPECT_EQ(1u, window.received.size());
        Close(*poller);
    }
    {
        ReceiverWindow window;
        std::unique_ptr<CDetailQxStatus> poller = NewPoller();
        ASSERT_EQ(1, poller->StartStatusThread(window.hwnd));
        window.Pump(5000, 1);
        ASSERT_EQ(1u, window.received.size());
        // No EndStatusThread before this: the destructor has to end the thread itself, and the
        // window must get nothing afterwards.
        poller.reset();  // ends the thread first
        window.Pump(1500);
        EXPECT_EQ(1u, window.received.size());
    }
}

TEST_F(PollerTest, APollIsTraced) {
    const std::string reply = Reply("ST:01;");
    PushReply(reply);
    // The sizes in the expected lines are derived from the texts: 16 bytes for the reply and 29
    // for the identification, which is counted without its terminator.
    const std::string replySize = std::to_string(reply.size());
    const std::string idSize = std::to_string(std::strlen(kDeviceId));
    pnx::TraceEnable(1);
    const std::string path = pnx::TraceLogPath();
    ASSERT_FALSE(path.empty());
    // Earlier lines are removed, so that what is found below comes from this poll.
    DeleteFileA(path.c_str());
    {
        ReceiverWindow window;
        std::unique_ptr<CDetailQxStatus> poller = NewPoller();
        ASSERT_EQ(1, poller->StartStatusThread(window.hwnd));
        window.Pump(5000, 1);
        // Ending the thread makes it write its last line, so this must happen before the file is
        // read.
        Close(*poller);
    }
    pnx::TraceEnable(0);
    const std::string trace = pnxtest::ReadTextFile(path);
    DeleteFileA(path.c_str());
    const std::string lines[] = {
        "MonitorMapFile = K_PNXS_Poller Test Printer\r\n",
        "Status loop start\r\n",
        "Status loop head\r\n",
        "Printing = FALSE\r\n",
        "QXGetDeviceID(1st) : -4\r\n",
        "QXGetDeviceID(2nd) : " + idSize + "\r\n",
        std::string("DeviceID : ") + kDeviceId + "\r\n",
        "SelChannelNo. = 0x10010003\r\n",
        "Before PostMessage(WM_RESULT_QXSTATUS), iResult = 1\r\n",
        "from QXGetStatus\r\n",
        "QXGetStatus(1st) : -4\r\n",
        "QXGetStatus(2nd) : " + replySize + "\r\n",
        "After PostMessage(WM_RESULT_QXSTATUS), iResult = 1\r\n",
        "Status loop end\r\n",
    };
    // The search for each line starts at the last one found, which checks the order. A line that
    // is not found leaves the position alone, so the lines behind it are still checked and
    // reported one by one.
    size_t at = 0;
    for (const std::string& line : lines) {
        size_t found = trace.find(line, at);
        EXPECT_NE(std::string::npos, found) << line;  // in this order
        if (found != std::string::npos) at = found;
    }
}

// ---- faults under the poll thread ----

// The per-user printer keys deleted while the thread polls: the thread goes
// on, the printer's key is made again (a poll may report "no status" while
// it is), and the replies are stored in it and posted.
TEST_F(PollerTest, TargetKeyDeletedUnderThePoller) {
    const std::string reply = Reply("ST:01;");
    PushReply(reply);
    const std::string base = "software\\KIRVA\\PNX3\\PNXData\\KPLTarget";
    // The "Status" value of the key that names the printer.
    auto storedReply = [&]() -> std::string {
        // Goes through the subkeys and compares their names with the printer's, because a key made
        // again need not have the number it had before. An empty result means that no such key, or
        // no readable reply in it, was found.
        HKEY targets;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, base.c_str(), 0, KEY_READ, &targets) != ERROR_SUCCESS) return "";
        std::string found;
        char sub[64];
        for (DWORD i = 0; found.empty(); ++i) {
            // RegEnumKeyExA replaces the size by the length of the name it returned, so it must be
            // set again for each subkey.
            DWORD n = sizeof(sub);
            if (RegEnumKeyExA(targets, i, sub, &n, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
            HKEY key;
            if (RegOpenKeyExA(targets, sub, 0, KEY_READ, &key) != ERROR_SUCCESS) continue;
            char name[300] = "";
            // The buffer starts out as zeros and one byte is held back, so the name is terminated
            // even if the stored string is not.
            DWORD size = sizeof(name) - 1;
            if (RegQueryValueExA(key, "Name", nullptr, nullptr, reinterpret_cast<BYTE*>(name), &size) ==
                    ERROR_SUCCESS &&
                std::string(name) == kPrinter) {
                std::string value(4096, '\0');
                size = static_cast<DWORD>(value.size());
                if (RegQueryValueExA(key, "Status", nullptr, nullptr, reinterpret_cast<BYTE*>(&value[0]), &size) ==
                    ERROR_SUCCESS)
                    found = value.substr(0, size);
            }
            RegCloseKey(key);
        }
        RegCloseKey(targets);
        return found;
    };
    ReceiverWindow window;
    std::unique_ptr<CDetailQxStatus> poller = NewPoller();
    ASSERT_EQ(1, poller->StartStatusThread(window.hwnd));
    window.Pump(5000, 1);
    ASSERT_EQ(1u, window.received.size());
    // The second round shows that the poller also recovers when the key it made itself is deleted.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(pnxtest::DeleteRegTree(HKEY_CURRENT_USER, base));
        // Messages are counted from here, whatever the earlier round has received. Three more are
        // awaited, so that a poll or two may report 0 while the key is being made and the last can
        // still be a good one.
        const size_t seen = window.received.size();
        window.Pump(8000, seen + 3);
        ASSERT_EQ(seen + 3, window.received.size());
        for (size_t i = seen; i < window.received.size(); ++i)
            EXPECT_TRUE(window.received[i] == Status(1) || window.received[i] == Status(0)) << window.received[i];
        // Recovery must be complete by the third message: the status is good and the reply is in
        // the new key.
        EXPECT_EQ(Status(1), window.received.back());
        EXPECT_EQ(reply, storedReply());
        EXPECT_TRUE(poller->IsRunning());
    }
    Close(*poller);
}

// A status read that does not return. The poller sets no time limit on a
// call into the communication library; only its own thread waits for it:
// the window's thread goes on, and ending the thread (as the window does when
// it closes) waits for the call to return and then posts nothing.
TEST_F(PollerTest, AStatusReadThatDoesNotReturnHoldsThePollThread) {
    qxhostile::Api hostile;
    ASSERT_TRUE(hostile.Load(pnxtest::BinDir() + "QXHOSTILE.DLL"));
    const std::string path = pnxtest::BinDir() + "QXHOSTILE.DLL";
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(m_driverKey, "QXAPI32", 0, REG_SZ,
                                            reinterpret_cast<const BYTE*>(path.c_str()),
                                            static_cast<DWORD>(path.size() + 1)));
    hostile.reset();
    const std::string id = kDeviceId;
    // The size query counts the terminator and the read does not: 30 and 29 for this
    // identification. The model check has to succeed, or the thread would not get as far as the
    // status read that is to be held.
    hostile.script(qxhostile::kDeviceId, static_cast<int>(id.size() + 1), static_cast<int>(id.size()), -2);
    hostile.Text(qxhostile::kDeviceId, id);
    const std::string reply = Reply("ST:01;");
    hostile.script(qxhostile::kStatus, static_cast<int>(reply.size()), static_cast<int>(reply.size()), -2);
    hostile.Text(qxhostile::kStatus, reply);
    // A manual-reset event that starts unset. Once set it stays set, so a read that comes later
    // passes as well and cannot hang the test.
    pnx::unique_handle gate(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    hostile.gate(qxhostile::kStatus, gate.get());

    ReceiverWindow window;
    std::unique_ptr<CDetailQxStatus> poller = NewPoller();
    ASSERT_EQ(1, poller->StartStatusThread(window.hwnd));
    // Waits up to 5 seconds, 50 times 100 ms, until the poll thread is inside the status call.
    // Pumping keeps this thread answering in the meantime.
    for (int i = 0; i < 50 && hostile.waitingAtGate() == 0; ++i) window.Pump(100);
    ASSERT_EQ(1, hostile.waitingAtGate());
    // This thread still answers its window's messages.
    DWORD_PTR answer = 0;
    // A message sent from another thread is answered only while this thread looks at its queue, so
    // the sender needs a thread of its own and the pump below does the answering.
    std::thread sender([&] {
        EXPECT_NE(0, SendMessageTimeoutA(window.hwnd, WM_NULL, 0, 0, SMTO_BLOCK, 5000, &answer));
    });
    window.Pump(500);
    sender.join();

    std::atomic<bool> ended(false);
    // EndStatusThread blocks until the held call returns. It runs on a second thread, because this
    // one has to open the gate.
    std::thread closer([&] {
        poller->EndStatusThread();
        ended = true;
    });
    // Gives the closer time to return too early, which the next check would notice.
    Sleep(500);
    EXPECT_FALSE(ended) << "ending waits for the library's call";
    // Lets the held read return. Only then can the poll thread finish and the closer be joined; in
    // the opposite order the join would wait forever.
    SetEvent(gate.get());
    closer.join();
    // The library forgets the event before its handle is closed at the end of the test.
    hostile.gate(qxhostile::kStatus, nullptr);
    window.Pump(1000);
    // The held read did return a good reply, but the thread had been told to end, so the result is
    // dropped.
    EXPECT_TRUE(window.received.empty()) << "nothing is posted once the thread was ended";
    Close(*poller);
}

}  // namespace
