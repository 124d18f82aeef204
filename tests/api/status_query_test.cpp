// PrGetStatus: good replies, failure classes, the tolerance of -5 on a
// parallel port, the stored reply and ComStatus.
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "api_fixture.h"
#include "frame/reg_key.h"
#include "frame/trace_log.h"
#include "registry/target_keys.h"
#include "pnx3sidm.h"
#include "test_support.h"

namespace apitest {
namespace {

struct Poll {
    int result, popup, sound, printing, real, simple;
};

class StatusQueryTest : public ApiTest {
protected:
    Poll Get(int enableErr = 1) {
        Poll p{0, -9, -9, -9, -9, -9};
        p.result = m_lib.PrGetStatus(enableErr, &p.popup, &p.sound, &p.printing, &p.real, &p.simple);
        return p;
    }
    void Push(const std::string& fields) {
        std::string r = Reply(fields);
        ASSERT_EQ(0, m_sim.pushReply(1, kPrinter, r.data(), static_cast<int>(r.size())));
    }
    void PushResult(int code) { ASSERT_EQ(0, m_sim.pushResult(1, kPrinter, code)); }
    // A data file of our own: the test model's with another tolerance.
    std::string DataFileWithTolerance(int tolerance) {
        std::string text = pnxtest::ReadTextFile(pnxtest::BinDir() + "LQTEST.DAT");
        size_t at = text.find("ComErrDisableNum=");
        EXPECT_NE(std::string::npos, at);
        size_t end = text.find_first_of("\r\n", at);
        text.replace(at, end - at, "ComErrDisableNum=" + std::to_string(tolerance));
        std::string path = m_dir.file("LQTEST.DAT");
        EXPECT_TRUE(pnxtest::WriteTextFile(path, text));
        return path;
    }
    pnxtest::TempDir m_dir;
};

TEST_F(StatusQueryTest, GoodRepliesGiveTheirStatusAndAreStored) {
    StartWithChannels();
    // Ready (1), printing (11), paper out (5), offline (32), in that order.
    Push("ST:04;");
    Push("ST:03;");
    Push("ST:00;ER:06;");
    Push("ST:05;");
    struct Row {
        int real, simple, printing;
    } rows[] = {{1, 1, 1}, {11, 999, 2}, {5, 3, 1}, {32, 2, 1}};
    for (const Row& row : rows) {
        Poll p = Get();
        EXPECT_EQ(1, p.result);
        EXPECT_EQ(row.real, p.real);
        EXPECT_EQ(row.simple, p.simple);
        EXPECT_EQ(row.printing, p.printing);
    }
    // The last good reply is in the target key with its channel and ComStatus 1.
    const std::string last = Reply("ST:05;");
    std::vector<unsigned char> stored = TargetBinary("Status");
    EXPECT_EQ(std::vector<unsigned char>(last.begin(), last.end()), stored);
    EXPECT_EQ(kParallelChannel, TargetDword("Channel", 0));
    EXPECT_EQ(1u, TargetDword("ComStatus", 0));
}

TEST_F(StatusQueryTest, PopupAndSoundFollowTheNotifySwitches) {
    StartWithChannels();
    ASSERT_FALSE(TargetKey().empty());
    // Paper out has notification number 12; the model seeds "Notify\012" with 1
    // and SoundNotifyEnable with 1.
    Push("ST:00;ER:06;");
    Push("ST:00;ER:06;");
    Poll p = Get();
    EXPECT_EQ(1, p.popup);
    EXPECT_EQ(1, p.sound);
    pnx::RegKey notify(HKEY_CURRENT_USER, (TargetKey() + "\\Notify").c_str(), FALSE, KEY_ALL_ACCESS);
    ASSERT_TRUE(notify.IsOpen());
    ASSERT_EQ(1, notify.SetDword("012", 0));
    Push("ST:00;ER:06;");
    p = Get();
    EXPECT_EQ(1, p.result);
    EXPECT_EQ(0, p.popup);
    EXPECT_EQ(0, p.sound);
    // The subkey that the calls hold open between them is deleted and made
    // again with the switch on: the next call reads the new one.
    notify.Close();
    ASSERT_EQ(ERROR_SUCCESS, RegDeleteKeyA(HKEY_CURRENT_USER, (TargetKey() + "\\Notify").c_str()));
    pnx::RegKey again(HKEY_CURRENT_USER, (TargetKey() + "\\Notify").c_str(), TRUE, KEY_ALL_ACCESS);
    ASSERT_TRUE(again.IsOpen());
    ASSERT_EQ(1, again.SetDword("012", 1));
    p = Get();
    EXPECT_EQ(1, p.result);
    EXPECT_EQ(1, p.popup);
    EXPECT_EQ(1, p.sound);
}

TEST_F(StatusQueryTest, ReadsThatGiveNothingOrAreRefusedForAMoment) {
    StartWithChannels();
    PushResult(0);
    PushResult(-17);
    Push("ST:04;");
    Poll p = Get();
    EXPECT_EQ(0, p.result);
    EXPECT_EQ(0, p.popup);
    EXPECT_EQ(0, p.sound);
    EXPECT_EQ(0, p.printing);
    EXPECT_EQ(0, p.real);
    EXPECT_EQ(-9, p.simple) << "untouched";
    EXPECT_TRUE(TargetBinary("Status").empty()) << "nothing stored";
    EXPECT_EQ(-1, Get().result);
    EXPECT_EQ(1, Get().result);
}

TEST_F(StatusQueryTest, ParallelPortToleratesThreeMinusFive) {
    StartWithChannels(DataFileWithTolerance(3).c_str());
    for (int i = 0; i < 4; ++i) PushResult(-5);
    Push("ST:04;");
    PushResult(-5);
    Push("ST:04;");
    EXPECT_EQ(-1, Get().result);
    EXPECT_EQ(-1, Get().result);
    EXPECT_EQ(-1, Get().result);
    Poll p = Get(1);
    EXPECT_EQ(1, p.result) << "the fourth is reported";
    EXPECT_EQ(14, p.simple) << "simple number of status 22";
    EXPECT_EQ(0, p.real);
    EXPECT_EQ(4u, TargetDword("ComStatus", 0));
    // A good status resets the count: the next -5 is hidden again.
    EXPECT_EQ(1, Get().result);
    EXPECT_EQ(-1, Get().result);
}

TEST_F(StatusQueryTest, NonParallelPortReportsTheFirstMinusFive) {
    // The same printer reached through a port name without "LPT".
    ASSERT_EQ(0, m_sim.addAlias(1, kPrinter, 0, "USB001"));
    ASSERT_EQ(0, m_lib.PrMonitoringStart(0, kPrinter, kDriver, "USB001", kModel,
                                         DataFileWithTolerance(3).c_str(), ""));
    unsigned status = 0, data = 0;
    ASSERT_EQ(0, m_lib.PrGetChannel(&status, &data));
    PushResult(-5);
    Poll p = Get(0);
    EXPECT_EQ(1, p.result);
    EXPECT_EQ(11, p.simple) << "simple number of status 21";
    EXPECT_EQ(0u, TargetDword("ComStatus", 9));
}

// The public header's numbers, each against what a host really reads back:
// the comparisons a host writes with them hold.
TEST_F(StatusQueryTest, HeaderConstantsAreWhatTheLibraryDelivers) {
    StartWithChannels();
    struct Row {
        const char* what;
        const char* fields;  // a reply; null: the read answers code
        int code, enableErr;
        int result, real, simple, printing;
    } rows[] = {
        {"ready", "ST:04;", 0, 1, PNX_STATUS_DELIVERED, PNX_REAL_READY, PNX_SIMPLE_READY, PNX_PRINTING_IDLE},
        {"printing", "ST:03;", 0, 1, PNX_STATUS_DELIVERED, PNX_REAL_PRINTING, PNX_SIMPLE_OTHER, PNX_PRINTING_BUSY},
        {"paper out", "ST:00;ER:06;", 0, 1, PNX_STATUS_DELIVERED, PNX_REAL_PAPER_OUT, PNX_SIMPLE_PAPER_OUT,
         PNX_PRINTING_IDLE},
        {"paper jam", "ST:00;ER:04;", 0, 1, PNX_STATUS_DELIVERED, PNX_REAL_PAPER_JAM, PNX_SIMPLE_PAPER_JAM,
         PNX_PRINTING_IDLE},
        {"offline", "ST:05;", 0, 1, PNX_STATUS_DELIVERED, PNX_REAL_OFFLINE, PNX_SIMPLE_OFFLINE, PNX_PRINTING_IDLE},
        {"cover open", "ST:00;ER:02;", 0, 1, PNX_STATUS_DELIVERED, PNX_REAL_COVER_OPEN, PNX_SIMPLE_COVER_OPEN,
         PNX_PRINTING_IDLE},
        {"printer error", "ST:00;ER:00;", 0, 1, PNX_STATUS_DELIVERED, PNX_REAL_PRINTER_ERROR, PNX_SIMPLE_ERROR,
         PNX_PRINTING_IDLE},
        {"communication error, reported", nullptr, -1, 1, PNX_STATUS_DELIVERED, PNX_STATUS_NO_REPLY,
         PNX_SIMPLE_COMM_ERROR_SHOWN, PNX_PRINTING_UNKNOWN},
        {"communication error, not reported", nullptr, -1, 0, PNX_STATUS_DELIVERED, PNX_STATUS_NO_REPLY,
         PNX_SIMPLE_COMM_ERROR, PNX_PRINTING_UNKNOWN},
        {"no data", nullptr, 0, 1, PNX_STATUS_NO_DATA, 0, -9, PNX_PRINTING_UNKNOWN},
        {"refused for a moment", nullptr, -17, 1, PNX_STATUS_TRANSIENT, 0, -9, PNX_PRINTING_UNKNOWN},
    };
    for (const Row& row : rows) {
        ASSERT_EQ(0, m_sim.clearSteps(1, kPrinter));
        if (row.fields) Push(row.fields);
        else PushResult(row.code);
        Poll p = Get(row.enableErr);
        EXPECT_EQ(row.result, p.result) << row.what;
        EXPECT_EQ(row.real, p.real) << row.what;
        EXPECT_EQ(row.simple, p.simple) << row.what;
        EXPECT_EQ(row.printing, p.printing) << row.what;
    }
    // Without a session nothing is written: the host's -1 in the simple
    // number tells the refusal from a status.
    ASSERT_EQ(PNX_OK, m_lib.PrMonitoringEnd());
    Poll p = Get();
    EXPECT_EQ(PNX_STATUS_DELIVERED, p.result);
    EXPECT_EQ(-9, p.simple);
    EXPECT_EQ(-9, p.real);
}

TEST_F(StatusQueryTest, FailuresWithoutAChannel) {
    ASSERT_EQ(0, Start());  // no PrGetChannel
    ASSERT_FALSE(TargetKey().empty());
    SetTargetDword("ComStatus", 3);
    Poll p = Get();
    EXPECT_EQ(1, p.result);
    EXPECT_EQ(12, p.simple) << "simple number of status 16 (busy)";
    SetTargetDword("ComStatus", 1);
    EXPECT_EQ(14, Get(1).simple);
    EXPECT_EQ(11, Get(0).simple);
    EXPECT_EQ(1u, TargetDword("ComStatus", 0)) << "nothing written without a channel";
}

TEST_F(StatusQueryTest, GarbledAndOversizedRepliesAreFailures) {
    StartWithChannels();
    const char garbled[] = "@BDC ST\r\nST:0";  // no terminator
    ASSERT_EQ(0, m_sim.pushReply(1, kPrinter, garbled, static_cast<int>(sizeof(garbled) - 1)));
    std::string huge = Reply("ST:04;" + std::string(100000, 'x') + ";");
    ASSERT_EQ(0, m_sim.pushReply(1, kPrinter, huge.data(), static_cast<int>(huge.size())));
    Poll p = Get(1);
    EXPECT_EQ(1, p.result);
    EXPECT_EQ(14, p.simple);
    p = Get(1);
    EXPECT_EQ(1, p.result);
    EXPECT_EQ(14, p.simple);
}

// A session keeps the printer's key, the data file's tables and the
// installation's lookups from one call to the next; each change below is
// seen at the next call, as a library that kept nothing would see it.
TEST_F(StatusQueryTest, ChangesBetweenTwoCallsAreSeenAtTheNextCall) {
    // A data file of our own, with the language module beside it.
    const std::string original = pnxtest::ReadTextFile(pnxtest::BinDir() + "LQTEST.DAT");
    const std::string dat = m_dir.file("LQTEST.DAT");
    ASSERT_TRUE(pnxtest::WriteTextFile(dat, original));
    ASSERT_TRUE(CopyFileA((pnxtest::BinDir() + "LQTESTUS.DLL").c_str(), m_dir.file("LQTESTUS.DLL").c_str(), FALSE));
    StartWithChannels(dat.c_str());
    const std::string key = TargetKey();
    ASSERT_FALSE(key.empty());
    // The model's two statuses of its own swapped: the same reply gets the
    // other number.
    std::string swapped = original;
    const size_t first = swapped.find("STATUS00=0,16,");
    const size_t second = swapped.find("STATUS01=0,17,");
    ASSERT_NE(std::string::npos, first);
    ASSERT_NE(std::string::npos, second);
    swapped[first + 12] = '7';
    swapped[second + 12] = '6';
    auto deleteStatus = [&] {
        pnx::RegKey k(HKEY_CURRENT_USER, key.c_str(), FALSE, KEY_ALL_ACCESS);
        return k.IsOpen() && RegDeleteValueA(k.Handle(), "Status") == ERROR_SUCCESS;
    };
    auto rename = [&](const char* name) {
        pnx::RegKey k(HKEY_CURRENT_USER, key.c_str(), FALSE, KEY_ALL_ACCESS);
        return k.IsOpen() && RegSetValueExA(k.Handle(), "Name", 0, REG_SZ, reinterpret_cast<const BYTE*>(name),
                                            static_cast<DWORD>(strlen(name) + 1)) == ERROR_SUCCESS;
    };
    const struct {
        const char* what;
        std::function<bool()> change;
        const char* reply;
        int real, popup, sound;
        bool stored;  // the reply is in the printer's key afterwards
    } steps[] = {
        {"first call", [] { return true; }, "ST:00;ER:06;", 5, 1, 1, true},
        {"unchanged", deleteStatus, "ST:00;ER:06;", 5, 1, 1, true},
        {"model's status", deleteStatus, "ST:00;ER:10;", 100, 1, 1, true},
        {"data file rewritten", [&] { return deleteStatus() && pnxtest::WriteTextFile(dat, swapped); },
         "ST:00;ER:10;", 101, 1, 1, true},
        {"key renamed", [&] { return deleteStatus() && rename("Renamed Printer"); }, "ST:00;ER:06;", 5, 0, 0,
         false},
        {"renamed back", [&] { return rename(kPrinter); }, "ST:00;ER:06;", 5, 1, 1, true},
        {"key deleted", [&] { return pnx::RegKey(HKEY_CURRENT_USER, key.c_str()).IsOpen() &&
                                     pnxtest::DeleteRegTree(HKEY_CURRENT_USER, key); },
         "ST:00;ER:06;", 5, 0, 0, false},
    };
    for (const auto& step : steps) Push(step.reply);  // one for each call, in order
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        ASSERT_TRUE(step.change());
        Poll p = Get();
        EXPECT_EQ(1, p.result);
        EXPECT_EQ(step.real, p.real);
        EXPECT_EQ(step.popup, p.popup);
        EXPECT_EQ(step.sound, p.sound);
        const std::string reply = Reply(step.reply);
        std::vector<unsigned char> stored;
        if (step.stored) stored.assign(reply.begin(), reply.end());
        DWORD size = 0;
        std::unique_ptr<BYTE[]> data = pnx::RegKey(HKEY_CURRENT_USER, key.c_str()).QueryBinary("Status", &size);
        EXPECT_EQ(stored, std::vector<unsigned char>(data.get(), data.get() + size));
    }
    // The deleted key is not made again by the call's writes.
    EXPECT_FALSE(pnx::RegKey(HKEY_CURRENT_USER, key.c_str()).IsOpen());
}

// HKEY_CURRENT_USER redirected after calls that hold the printer's key:
// before the next call, while that call's read runs (its key found from the
// held keys meanwhile), or while a read left after its bound still runs. The
// call writes into the printer's key of the hive the root names then, never
// into the held key of the hive before; once the redirection ends, calls
// write into the first hive again.
TEST_F(StatusQueryTest, RedirectedCurrentUserGetsTheWritesOfTheNextCall) {
    enum When { kBeforeTheCall, kDuringTheRead, kDuringAReadLeftBehind };
    const struct {
        const char* what;
        When when;
        int real;               // what the call reports
        const char* comStatus;  // in the new hive's key afterwards
        bool stored;            // the reply is in the new hive's key
    } rows[] = {
        {"before the call", kBeforeTheCall, 5, "1", true},
        {"while the call's read runs", kDuringTheRead, 5, "1", true},
        {"while a read left after its bound runs", kDuringAReadLeftBehind, 0, "4", false},
    };
    const std::string paperOut = Reply("ST:00;ER:06;");
    StartWithChannels();
    const std::string first = TargetKey();
    ASSERT_FALSE(first.empty());
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_EQ(0, m_sim.clearSteps(1, kPrinter));
        Push("ST:04;");
        Push("ST:04;");
        Push("ST:00;ER:06;");  // for the call after the redirection
        ASSERT_EQ(1, Get().real);
        ASSERT_EQ(1, Get().real);
        // The first hive's key without what the next call writes.
        {
            pnx::RegKey k(HKEY_CURRENT_USER, first.c_str(), FALSE, KEY_ALL_ACCESS);
            ASSERT_TRUE(k.IsOpen());
            ASSERT_EQ(ERROR_SUCCESS, RegDeleteValueA(k.Handle(), "Status"));
            ASSERT_EQ(1, k.SetDword("ComStatus", 7));
        }
        Poll p{-9, -9, -9, -9, -9, -9};
        std::unique_ptr<Block> block;
        std::thread reader;
        if (row.when != kBeforeTheCall) {
            block.reset(new Block(m_sim, "QXGetStatus"));
            reader = std::thread([&] { p = Get(); });
            if (!WaitUntil([&] { return m_sim.blockedCalls() == 1; }, 5000)) {
                block->Release();
                reader.join();
                FAIL() << "the read did not start";
            }
        }
        {
            pnxtest::RegistryOverride other(HKEY_CURRENT_USER, "status_other");
            ASSERT_TRUE(other.ok());
            pnx::RegKey made;
            made.Create(HKEY_CURRENT_USER, (std::string(pnx::kLocalTargetBase) + "\\P0000000000000004").c_str(),
                        nullptr, KEY_ALL_ACCESS);
            ASSERT_TRUE(made.IsOpen());
            ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(made.Handle(), "Name", 0, REG_SZ,
                                                    reinterpret_cast<const BYTE*>(kPrinter), strlen(kPrinter) + 1));
            made.Close();
            if (row.when == kBeforeTheCall) p = Get();
            if (row.when == kDuringTheRead) block->Release();
            if (reader.joinable()) reader.join();
            if (block) block->Release();  // a read left behind answers now, for nobody
            EXPECT_EQ(1, p.result);
            EXPECT_EQ(row.real, p.real);
            const std::string second = TargetKey();
            EXPECT_EQ(std::string(pnx::kLocalTargetBase) + "\\P0000000000000004", second);
            const std::vector<unsigned char> stored = TargetBinary("Status");
            EXPECT_EQ(row.stored ? std::vector<unsigned char>(paperOut.begin(), paperOut.end())
                                 : std::vector<unsigned char>(),
                      stored);
            EXPECT_EQ(std::string(row.comStatus), std::to_string(TargetDword("ComStatus", 99)));
        }
        EXPECT_TRUE(TargetBinary("Status").empty()) << "nothing written into the hive before";
        EXPECT_EQ(7u, TargetDword("ComStatus", 0));
    }
    // The redirection has ended: a good status goes to the first hive again
    // (once the read left behind has returned and the binding answers).
    ASSERT_EQ(0, m_sim.clearSteps(1, kPrinter));
    Push("ST:04;");
    Poll p{};
    EXPECT_TRUE(WaitUntil([&] { return (p = Get()).real == 1; }, 5000)) << p.real;
    EXPECT_EQ(first, TargetKey());
    const std::string ready = Reply("ST:04;");
    EXPECT_EQ(std::vector<unsigned char>(ready.begin(), ready.end()), TargetBinary("Status"));
    EXPECT_EQ(1u, TargetDword("ComStatus", 0));
}

// With the trace on, a call that takes the printer's key, the data file's
// tables and the files' stamps from memory says so in one line each, and
// traces the rest of its work as a call that had to find them: the key's
// lookup after the status read, as it has always been traced.
TEST_F(StatusQueryTest, TraceSaysWhatACallReused) {
    pnx::RegKey pnx3(HKEY_LOCAL_MACHINE, "Software\\Kirva\\PNX3", TRUE, KEY_ALL_ACCESS);
    ASSERT_TRUE(pnx3.IsOpen());
    ASSERT_EQ(1, pnx3.SetDword("log", 1));
    FreeLibrary(m_lib.module);
    m_lib.module = nullptr;
    const bool loaded = m_lib.Load(pnxtest::BinDir() + "pnx3sidm.dll", false);
    // The library reads the switch at its first export.
    const int started = loaded ? Start() : -1;
    RegDeleteValueA(pnx3.Handle(), "log");
    ASSERT_TRUE(loaded);
    ASSERT_EQ(0, started);
    pnx::TraceEnable(1);
    const std::string log = pnx::TraceLogPath();
    pnx::TraceEnable(0);
    ASSERT_FALSE(log.empty());
    unsigned status = 0, data = 0;
    ASSERT_EQ(0, m_lib.PrGetChannel(&status, &data));
    Push("ST:04;");
    Push("ST:04;");
    EXPECT_EQ(1, Get().real);
    DeleteFileA(log.c_str());
    EXPECT_EQ(1, Get().real);
    const std::string text = pnxtest::ReadTextFile(log);
    DeleteFileA(log.c_str());
    for (const char* line : {"target key reused : ", "status data reused : ",
                             "reused in this call : target key open for 5 reads and writes, ",
                             "PrGetStatus() : Success", "pnSimpleStatusNo : 1"})
        EXPECT_NE(std::string::npos, text.find(line)) << line << " in\n" << text;
    const size_t read = text.find("QXGetStatus(2nd) : ");
    ASSERT_NE(std::string::npos, read) << text;
    EXPECT_LT(read, text.find("GetCurrentTargetPrnKey()")) << text;
}

TEST_F(StatusQueryTest, NullOutputsDoNotCrash) {
    StartWithChannels();
    Push("ST:04;");
    EXPECT_EQ(1, m_lib.PrGetStatus(1, nullptr, nullptr, nullptr, nullptr, nullptr));
    int real = 0;
    EXPECT_EQ(1, m_lib.PrGetStatus(1, nullptr, nullptr, nullptr, &real, nullptr));
    EXPECT_EQ(1, real);
}

}  // namespace
}  // namespace apitest
