// The binding: which library is loaded, when it is initialised and released,
// the session hold, the cached channel list, hostile sizes, the configuration
// queries and clients on several threads.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "comm/qx_api.h"
#include "comm_fixture.h"
#include "frame/handles.h"
#include "frame/module_state.h"
#include "frame/trace_log.h"

using namespace commtest;
using pnx::CQxApiClient;
using pnx::GetQxApiBase;

namespace {

// Makes short-lived CQxApiClient objects against simulated libraries and checks what reaches the
// library, mostly by comparing or counting lines of its call log. The clients share the object
// behind GetQxApiBase(): its reference count decides when the library is loaded, initialised,
// released and unloaded. Scopes therefore matter here, because a closing brace drops a client and
// may unload the library. The file to load is chosen at load time, so tests that switch libraries
// set the registry value before making a client.
TEST_F(CommTest, LibraryIsReleasedAndUnloadedWithTheLastClient) {
    {
        CQxApiClient first;
        EXPECT_EQ(1, first.IsEnabled());
        {
            CQxApiClient second;
            EXPECT_EQ(1, second.IsEnabled());
            EXPECT_EQ(2u, GetQxApiBase().RefCount());
        }
        EXPECT_TRUE(GetQxApiBase().IsLoaded());
        // Dropping the second client only takes the count from 2 to 1, so nothing may be released
        // yet.
        EXPECT_EQ(0, Count(Log(), "QXRelease"));
    }
    EXPECT_FALSE(GetQxApiBase().IsLoaded());
    // The whole log is compared, so two clients must cause exactly one initialise and one release,
    // in this order.
    EXPECT_EQ("QXInitialize -> 0\nQXRelease -> 0\n", Log());
}

TEST_F(CommTest, SessionHoldKeepsTheLibraryUntilReleasedAndARestartLoadsAgain) {
    // The second round shows that a complete unload leaves nothing behind that would stop the next
    // load and initialise.
    for (int round = 1; round <= 2; ++round) {
        {
            CQxApiClient start;
            // The count is 2 because the client holds one reference and the session hold adds
            // another. When the client goes, the hold's reference remains and keeps the library
            // loaded.
            EXPECT_EQ(2u, start.HoldSession());
        }
        EXPECT_TRUE(GetQxApiBase().IsLoaded());
        {
            CQxApiClient other;  // an export in between
            EXPECT_EQ(1, other.GetAvailableChannel(1, kPrinter) > 0);
        }
        EXPECT_EQ(0, Count(Log(), "QXRelease")) << round;
        {
            CQxApiClient end;
            // On entry the count is 2, the surviving hold plus this client. Releasing the hold
            // leaves 1, and the client's destructor takes it to 0, which unloads the library.
            EXPECT_EQ(1u, end.ReleaseSession());
        }
        EXPECT_FALSE(GetQxApiBase().IsLoaded());
        EXPECT_EQ(1, Count(Log(), "QXInitialize -> 0")) << round;
        EXPECT_EQ(1, Count(Log(), "QXRelease -> 0")) << round;
        sim.clearLog();
    }
}

TEST_F(CommTest, ReleaseWithoutAHoldLeavesOtherClientsTheirReferences) {
    CQxApiClient poller;  // e.g. a status window's poller
    {
        CQxApiClient end;  // a session end without a session, twice
        // No hold exists, so the count stays at 2 (poller and end) on both calls. If each call
        // took a reference regardless, the library would be released while the poller still uses
        // it.
        EXPECT_EQ(2u, end.ReleaseSession());
        EXPECT_EQ(2u, end.ReleaseSession());
    }
    ASSERT_TRUE(GetQxApiBase().IsLoaded());
    EXPECT_GT(poller.QXOpenChannel(1, kPrinter, 0x10010003), 0);
    EXPECT_EQ(0, Count(Log(), "QXRelease"));
}

// At process exit the library may be detached already: it is only forgotten.
TEST_F(CommTest, AbandonAtUnloadCallsNothing) {
    {
        CQxApiClient start;
        // The hold outlives the client, so one reference is still out when AbandonAtUnload runs
        // and has to bring the count to 0 itself.
        start.HoldSession();
    }
    pnx::GetQxApiBase().AbandonAtUnload();
    EXPECT_EQ(0u, GetQxApiBase().RefCount());
    EXPECT_FALSE(GetQxApiBase().IsLoaded());
    EXPECT_EQ("QXInitialize -> 0\n", Log());  // no QXRelease
}

// Which file is loaded, by the driver key's "QXAPI32" value.
TEST_F(CommTest, LibraryFileComesFromTheDriverKey) {
    // The test loads this library itself to be able to read its log. A call to QXInitialize by a
    // client would show up there.
    qxsim::Api nosend;
    ASSERT_TRUE(nosend.Load((pnxtest::BinDir() + "QXNOSEND.DLL").c_str()));
    nosend.clearLog();
    // The table row keeps only a pointer to the characters, so the path needs a named string that
    // lives as long as the rows.
    const std::string nosendPath = pnxtest::BinDir() + "QXNOSEND.DLL";
    struct Row {
        const char* value;  // null: no value
        int enabled;
        bool simulatorInitialised;
    } rows[] = {
        {nullptr, 1, true},
        {"", 1, true},
        {"NO_SUCH_QXAPI.DLL", 1, true},  // falls back to QXAPI.DLL
        {nosendPath.c_str(), 0, false},  // QXSend missing: never initialised, no fallback
        {"qxapi.dll", 1, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value ? row.value : "(none)");
        // The value must be in place before the client is made. The previous row's client is gone
        // by then, so each row starts with a fresh load.
        SetQxApi32(row.value);
        sim.clearLog();
        {
            CQxApiClient client;
            EXPECT_EQ(row.enabled, client.IsEnabled());
            EXPECT_EQ(row.enabled, GetQxApiBase().IsEnabled());
            int handle = client.QXOpenChannel(1, kPrinter, 4);
            if (row.enabled)
                EXPECT_GT(handle, 0);
            else
                EXPECT_EQ(-1, handle);
        }
        // For the library without QXSend this count is 0, which proves that QXAPI.DLL was not
        // taken in its place.
        EXPECT_EQ(row.simulatorInitialised ? 1 : 0, Count(Log(), "QXInitialize"));
        EXPECT_EQ(0, Count(nosend.Log(), "QXInitialize"));
    }
    // The deleted key: QXAPI.DLL as well.
    pnxtest::DeleteRegTree(HKEY_LOCAL_MACHINE, DriverKey());
    sim.clearLog();
    {
        CQxApiClient client;
        EXPECT_EQ(1, client.IsEnabled());
    }
    EXPECT_EQ(1, Count(Log(), "QXInitialize"));
}

TEST_F(CommTest, FailedInitializeIsRetriedByTheNextClient) {
    sim.setInitResult(-3);
    // This client stays alive to the end of the test, so the later retry cannot be explained by
    // the count having dropped to 0.
    CQxApiClient failed;
    EXPECT_EQ(0, failed.IsEnabled());
    EXPECT_EQ(-1, failed.QXOpenChannel(1, kPrinter, 0x10010003));  // no call into the library
    sim.setInitResult(0);
    {
        CQxApiClient retried;
        EXPECT_EQ(1, retried.IsEnabled());
        EXPECT_GT(retried.QXOpenChannel(1, kPrinter, 0x10010003), 0);
    }
    // The earlier client keeps its own view: it copied no entry points.
    EXPECT_EQ(0, failed.IsEnabled());
    EXPECT_EQ(-1, failed.QXGetStatus(1, nullptr, nullptr));
    // Cutting the log at the first open leaves only the start-up calls: one failed attempt and one
    // retry, with no release between them.
    EXPECT_EQ("QXInitialize -> -3\nQXInitialize -> 0\n", Log().substr(0, Log().find("QXOpenChannel")));
    // Two clients tried to open a channel, but only the enabled one got through to the library.
    EXPECT_EQ(1, Count(Log(), "QXOpenChannel"));
}

TEST_F(CommTest, PositiveInitializeIsNotRetriedButStillReleased) {
    sim.setInitResult(2);
    {
        CQxApiClient first;
        EXPECT_EQ(0, first.IsEnabled());
        // The library would now initialise successfully, so the second client would be enabled if
        // it tried again. It must stay disabled as long as the first result stands.
        sim.setInitResult(0);
        CQxApiClient second;
        EXPECT_EQ(0, second.IsEnabled());
    }
    // A positive result disables the clients, yet it still counts as an initialise that needs its
    // matching release.
    EXPECT_EQ("QXInitialize -> 2\nQXRelease -> 0\n", Log());
    // Unloaded and back to the start: the next client initialises again.
    {
        CQxApiClient next;
        EXPECT_EQ(1, next.IsEnabled());
    }
}

TEST_F(CommTest, NegativeInitializeIsNotReleased) {
    sim.setInitResult(-1);
    { CQxApiClient client; }
    // A negative result means nothing was initialised, so the log must end without a QXRelease.
    EXPECT_EQ("QXInitialize -> -1\n", Log());
}

TEST_F(CommTest, ChannelListIsCachedPerPrinter) {
    const char other[] = "Other Printer";
    sim.addPrinter(1, other);
    SetChannels({{0x10000005, 0x0004}, {0x02000001, 0x8004}, {4, 0}}, other);
    CQxApiClient client;
    // A null name is answered differently on the two levels: the client returns -15, the shared
    // base returns 0.
    EXPECT_EQ(-15, client.GetAvailableChannel(1, nullptr));
    EXPECT_EQ(0, GetQxApiBase().QXGetAvailableChannel(1, nullptr));

    EXPECT_EQ(2, client.GetAvailableChannel(1, kPrinter));
    EXPECT_EQ(2, client.GetAvailableChannel(1, kPrinter));
    // The log has not been cleared since the start, so the calls with a null name would be counted
    // here if they had been logged.
    EXPECT_EQ(2, Count(Log(), "QXGetAvailableChannel"));  // one size query, one data call
    ASSERT_EQ(2u, client.ChannelList().size());
    EXPECT_EQ(0x10010003u, client.ChannelList()[1].channel);
    EXPECT_EQ(0x0004u, client.ChannelList()[1].mode);

    // Another printer gets its own list, not the cached one.
    EXPECT_EQ(3, client.GetAvailableChannel(1, other));
    ASSERT_EQ(3, client.ChannelCount());
    EXPECT_EQ(0x8004u, client.ChannelList()[1].mode);
    EXPECT_EQ(4, Count(Log(), "QXGetAvailableChannel"));

    // A failed query leaves no list.
    sim.setCallResult(1, kPrinter, "QXGetAvailableChannel", -17);
    // The client keeps only the list of the printer asked last. Were the first list still held,
    // this call would answer 2 without a query. The library's -17 comes back as -1.
    EXPECT_EQ(-1, client.GetAvailableChannel(1, kPrinter));
    // The other printer's three entries must be gone too, or a caller could take them for this
    // printer's channels.
    EXPECT_TRUE(client.ChannelList().empty());
    sim.clearCallResult(1, kPrinter, "QXGetAvailableChannel");
    EXPECT_EQ(2, client.GetAvailableChannel(1, kPrinter));
}

TEST_F(CommTest, ChannelQueryTracesTheList) {
    pnx::TraceEnable(1);
    const std::string path = pnx::TraceLogPath();
    ASSERT_FALSE(path.empty());
    // The log is read back as a whole and its lines are counted, so lines from an earlier run
    // would spoil the counts.
    DeleteFileA(path.c_str());
    {
        // The client must end inside this block, while tracing is still on, or the release line
        // checked below would not be written.
        CQxApiClient client;
        client.GetAvailableChannel(1, kPrinter);
        client.GetAvailableChannel(1, kPrinter);  // cached: no lines
    }
    pnx::TraceEnable(0);
    const std::string trace = pnxtest::ReadTextFile(path);
    DeleteFileA(path.c_str());
    EXPECT_EQ(1, Count(trace, "  Before:QXGetAvailableChannel(1st)\r\n"));
    // The -4 is the usual answer to a size query made without a buffer, not a failure, so the
    // second call follows.
    EXPECT_EQ(1, Count(trace, "  After :QXGetAvailableChannel(1st) : -4\r\n"));
    EXPECT_EQ(1, Count(trace, "  After :QXGetAvailableChannel(2nd) : 2\r\n"));
    EXPECT_EQ(1, Count(trace, "  Channel info[0], Channel : 0x4, Mode : 0x1\r\n"));
    EXPECT_EQ(1, Count(trace, "  Channel info[1], Channel : 0x10010003, Mode : 0x4\r\n"));
    EXPECT_EQ(1, Count(trace, "  After:QXInitialize(), m_bEnable : 1\r\n"));
    EXPECT_EQ(1, Count(trace, "  Before:QXRelease()\r\n"));
}

// Sizes and counts that the library answers are checked before use.
TEST_F(CommTest, HostileChannelListSizesAreRefused) {
    Hostile hostile;
    // The scripts are set before a client exists, so the test needs the library loaded on its own
    // account.
    ASSERT_TRUE(hostile.Load());
    SetQxApi32((pnxtest::BinDir() + "QXHOSTILE.DLL").c_str());
    // One list entry takes 8 bytes. A size of 16 has room for two entries, so a claim of 3 (24
    // bytes) is refused, and 15 bytes hold only one whole entry. The last row needs 8192 * 8 =
    // 65536 bytes, which must still be within the limit.
    struct Row {
        int reportedSize;
        int count;
        int expected;
        // This is 0 where the size alone is refused, before a buffer is handed over, and 1 where
        // only the returned count shows the fault.
        int dataCalls;
    } rows[] = {
        {-1, 2, -1, 0},
        {-8, 2, -1, 0},
        {0, 2, -1, 0},
        {0x7FFFFFFF, 2, -1, 0},
        {pnx::kQxMaxDataSize + 1, 2, -1, 0},
        {16, 3, -1, 1},                    // three entries claimed, room for two
        {16, 0x7FFFFFFF, -1, 1},
        {15, 2, -1, 1},                    // room for one whole entry only
        {16, 0, -1, 1},
        {16, 2, 2, 1},
        {pnx::kQxMaxDataSize, 8192, 8192, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.reportedSize << " bytes, " << row.count << " entries");
        // Kind 0 is the channel list, and -2 lets the data call leave the size as it was.
        // Scripting also resets the counters, so the checks below see this row only.
        hostile.script(0, row.reportedSize, row.count, -2);
        CQxApiClient client;
        ASSERT_EQ(1, client.IsEnabled());
        EXPECT_EQ(row.expected, client.GetAvailableChannel(1, kPrinter));
        EXPECT_EQ(row.dataCalls, hostile.dataCalls(0));
        EXPECT_EQ(row.expected > 0 ? static_cast<size_t>(row.expected) : 0u, client.ChannelList().size());
        EXPECT_LE(hostile.largestBuffer(0), pnx::kQxMaxDataSize);
    }
}

// A channel query waits for the printer; meanwhile other threads still make
// and drop clients (the status window's thread, the host's exports).
TEST_F(CommTest, ClientsComeAndGoWhileAChannelQueryWaits) {
    Hostile hostile;
    ASSERT_TRUE(hostile.Load());
    SetQxApi32((pnxtest::BinDir() + "QXHOSTILE.DLL").c_str());
    hostile.script(0, 16, 2, -2);
    // A manual-reset event that starts unsignalled holds the query back and stays open once it is
    // set.
    pnx::unique_handle gate(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    hostile.gateChannels(gate.get());
    // A plain int is enough, since the query thread writes it and this thread reads it only after
    // the join.
    int count = 0;
    std::thread query([&] {
        CQxApiClient client;
        count = client.GetAvailableChannel(1, kPrinter);
    });
    while (hostile.waitingAtGate() == 0) Sleep(1);
    // With the query inside the library, a client is made and dropped on this
    // thread; if that waited for the query, the gate would never open.
    std::atomic<bool> done(false);
    std::thread other([&] {
        { CQxApiClient client; EXPECT_EQ(1, client.IsEnabled()); }
        done = true;
    });
    // The wait ends after about 10 seconds (1000 * 10 ms), so a blocked client gives a failed
    // check and not a hanging test.
    for (int i = 0; i < 1000 && !done; ++i) Sleep(10);
    EXPECT_TRUE(done) << "a client waited for the channel query";
    // The gate must open before the joins, because the query thread waits without a time limit.
    // The check above is not fatal for the same reason: leaving early would destroy threads that
    // are still joinable, which ends the process.
    SetEvent(gate.get());
    other.join();
    query.join();
    // The library keeps the bare handle, so it is taken back before the event is closed at the end
    // of the test.
    hostile.gateChannels(nullptr);
    EXPECT_EQ(2, count);
}

TEST(QxConfiguration, IsQxApi2Driver) {
    pnxtest::RegistryOverride machine(HKEY_LOCAL_MACHINE, "comm");
    ASSERT_TRUE(machine.ok());
    // IsQxApi2Driver takes no argument; the driver it asks about is set here in the module state.
    pnx::GetModuleState().m_printerInfo.DriverName = kDriver;
    EXPECT_EQ(0, pnx::IsQxApi2Driver());  // no key
    HKEY key;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, DriverKey().c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                             nullptr, &key, nullptr));
    EXPECT_EQ(0, pnx::IsQxApi2Driver());  // no value
    // The value must equal the file name apart from case. A path in front or a trailing blank
    // makes it a different value.
    struct Row {
        const char* value;
        int expected;
    } rows[] = {{"QXAPI2.DLL", 1}, {"qxapi2.dll", 1}, {"QxApi2.Dll", 1}, {"QXAPI.DLL", 0},
                {"C:\\Drivers\\QXAPI2.DLL", 0}, {"QXAPI2.DLL ", 0}, {"", 0}};
    for (const Row& row : rows) {
        // The size includes the terminating null, as REG_SZ data requires: 11 bytes for the 10
        // characters of QXAPI2.DLL.
        RegSetValueExA(key, "QXAPI32", 0, REG_SZ, reinterpret_cast<const BYTE*>(row.value),
                       static_cast<DWORD>(strlen(row.value) + 1));
        EXPECT_EQ(row.expected, pnx::IsQxApi2Driver()) << row.value;
    }
    RegCloseKey(key);
}

TEST(QxConfiguration, IsQxApiSettingsKeyPresent) {
    pnxtest::RegistryOverride machine(HKEY_LOCAL_MACHINE, "comm");
    ASSERT_TRUE(machine.ok());
    EXPECT_EQ(0, pnx::IsQxApiSettingsKeyPresent());
    HKEY key;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\KIRVA\\eQXAPI", 0, nullptr, 0,
                                             KEY_ALL_ACCESS, nullptr, &key, nullptr));
    // The key is left without values, so its existence alone decides the answer.
    RegCloseKey(key);
    EXPECT_EQ(1, pnx::IsQxApiSettingsKeyPresent());
}

TEST(QxProtocol, IsParallelStatusChannel) {
    // The port must contain LPT in all upper or all lower case, and a server path may precede it.
    // Mixed case is refused, and so are the other channel numbers, even on a matching port.
    struct Row {
        const char* port;
        unsigned channel;
        int expected;
    } rows[] = {
        {"LPT1:", 0x10010003, 1}, {"lpt2:", 0x10010003, 1}, {"\\\\server\\LPT1", 0x10010003, 1},
        {"Lpt1:", 0x10010003, 0}, {"lPT1:", 0x10010003, 0}, {"USB001", 0x10010003, 0},
        {"LPT1:", 0x10000003, 0}, {"LPT1:", 4, 0},          {nullptr, 0x10010003, 0},
        {"", 0x10010003, 0},
    };
    for (const Row& row : rows)
        EXPECT_EQ(row.expected, pnx::IsParallelStatusChannel(row.port, row.channel))
            << (row.port ? row.port : "(null)") << " " << std::hex << row.channel;
}

// Two threads make and drop clients while a third queries channels of two
// printers in turn, so the library is loaded and released over and over.
TEST_F(CommTest, ClientsOnSeveralThreads) {
    const char other[] = "Other Printer";
    sim.addPrinter(1, other);
    // The two lists differ in length (2 and 3) and in their first channel, so a list given out for
    // the wrong printer is noticed.
    SetChannels({{0x10000005, 0x0004}, {0x02000001, 0x8004}, {4, 0}}, other);
    std::atomic<int> faults{0};
    const int rounds = 300;
    auto churn = [&] {
        for (int i = 0; i < rounds; ++i) {
            CQxApiClient client;
            if (!client.IsEnabled()) ++faults;
        }
    };
    auto query = [&] {
        for (int i = 0; i < rounds; ++i) {
            CQxApiClient client;
            const bool first = (i % 2) == 0;
            const int expected = first ? 2 : 3;
            int n = client.GetAvailableChannel(1, first ? kPrinter : other);
            // The size is compared before the first entry is read, so an empty list counts as a
            // fault and is not indexed.
            if (n != expected || client.ChannelList().size() != static_cast<size_t>(expected) ||
                client.ChannelList()[0].channel != (first ? 4u : 0x10000005u))
                ++faults;
        }
    };
    std::thread a(churn), b(churn), c(query);
    a.join();
    b.join();
    c.join();
    EXPECT_EQ(0, faults.load());
    const std::string log = Log();
    // How often the library is loaded depends on how the threads overlap, so only a minimum can be
    // required. With all clients gone, however, each successful initialise must have its release.
    EXPECT_GE(Count(log, "QXInitialize -> 0"), 1);
    EXPECT_EQ(Count(log, "QXInitialize -> 0"), Count(log, "QXRelease -> 0"));
}

}  // namespace
