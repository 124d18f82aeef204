// What a host pays for: a host that only polls never loads the libraries
// that only the windows, the preferences, the companions and the key
// rebuilds use (checked in a child process that imports nothing but the
// kernel), and a window export whose libraries cannot be loaded answers its
// documented failure instead of crashing.
#include <windows.h>

#include <string>

#include "api_fixture.h"
#include "frame/export_frame.h"
#include "frame/reg_key.h"
#include "frame/system_calls.h"
#include "frame/trace_log.h"
#include "test_support.h"

namespace apitest {
namespace {

class Footprint : public ApiTest {};

TEST_F(Footprint, APollingSessionLoadsNoWindowLibrary) {
    // The first start makes the printer's key (a rebuild, which may ask the
    // spooler); a host's later runs find it.
    ASSERT_EQ(0, Start());
    ASSERT_EQ(0, m_lib.PrMonitoringEnd());
    pnxtest::TempDir dir;
    const std::string scenario = dir.file("ready.scn");
    ASSERT_TRUE(pnxtest::WriteTextFile(scenario,
                                       "printer 1 \"" + std::string(kPrinter) + "\"\nalias 0 \"" + kPort +
                                           "\"\nchannel 0x10010003 0x0004\n"
                                           "deviceid \"MFG:KIRVA;CMD:ESCPL2,BDC;MDL:LQ-TEST;CLS:PRINTER;\"\n"
                                           "reply \"@BDC ST\\r\\n\" \"ST:04;ER:00;IQ:50;\\x0C\"\n"));
    const std::string report = dir.file("report.txt");
    const std::string line = "\"" + pnxtest::BinDir() + "footprint_probe.exe\" \"" + kPrinter + "\" \"" + kDriver +
                             "\" \"" + kPort + "\" \"" + kModel + "\" \"" + report + "\"";
    const std::string log = dir.file("qxsim.log");
    ASSERT_EQ(0, pnxtest::RunProcess(line, 60000, {"QXSIM_SCENARIO=" + scenario, "QXSIM_LOG=" + log}));
    const std::string text = pnxtest::ReadTextFile(report);
    // The session worked: start, channels, the interval and three reads of
    // "ready" (real status 1), then the end.
    EXPECT_NE(std::string::npos, text.find("results 0 0 timer ")) << text;
    EXPECT_NE(std::string::npos, text.find(" 1:1 1:1 1:1 0")) << text << pnxtest::ReadTextFile(log);
    EXPECT_NE(std::string::npos, text.find("loaded -")) << text;
}

// A host's first poll, before it starts a session, answers at once without
// the registry's library (the probe imports nothing beyond the kernel), and
// the machine's "log" switch, read then, governs that first export's trace.
TEST_F(Footprint, AFirstPollBeforeASessionLoadsNoRegistryLibraryAndFollowsTheSwitch) {
    pnx::TraceEnable(1);
    const std::string log = pnx::TraceLogPath();
    pnx::TraceEnable(0);
    ASSERT_FALSE(log.empty());
    pnx::RegKey machine(HKEY_LOCAL_MACHINE, "Software\\Kirva\\PNX3", TRUE, KEY_ALL_ACCESS);
    ASSERT_TRUE(machine.IsOpen());
    pnxtest::TempDir dir;
    const std::string report = dir.file("first.txt");
    const std::string line = "\"" + pnxtest::BinDir() + "footprint_probe.exe\" --first-poll \"" + report + "\"";
    for (DWORD value : {0u, 1u}) {
        SCOPED_TRACE(testing::Message() << "log " << value);
        ASSERT_EQ(1, machine.SetDword("log", value));
        DeleteFileA(log.c_str());
        const int code = pnxtest::RunProcess(line, 60000);
        RegDeleteValueA(machine.Handle(), "log");
        ASSERT_EQ(0, code);
        const std::string text = pnxtest::ReadTextFile(report);
        const std::string trace = pnxtest::ReadTextFile(log);
        DeleteFileA(log.c_str());
        if (value == 0) {
            EXPECT_NE(std::string::npos, text.find("first 1 registry no")) << text;
            EXPECT_EQ("", trace);
        } else {
            // The trace file's checks need the registry's library.
            EXPECT_NE(std::string::npos, text.find("first 1 registry yes")) << text;
            EXPECT_NE(std::string::npos, trace.find("PrGetStatus()\r\n")) << trace;
            EXPECT_NE(std::string::npos, trace.find("Result : 1\r\n")) << trace;
        }
    }
}

// The bodies of the two window exports, linked into this program: its own
// copy of the library's loader is told that every library it has not loaded
// yet is missing (the program itself imports them, so the system has them).
TEST_F(Footprint, AWindowExportWithoutItsLibrariesAnswersItsFailure) {
    pnx::SetSystemLibrariesMissing(true);
    pnx::TraceScope scope("Footprint");
    EXPECT_EQ(1, pnx::StartView(scope, 1, kPrinter, kDriver, kPort, kModel, "", ""));
    EXPECT_EQ(-1, pnx::StartPreference(scope, kPrinter, kDriver, kPort, kModel, "", ""));
    // The calls that need them fail as the system's would, with a reason.
    SetLastError(0);
    EXPECT_FALSE(pnx::sys::PlaySoundA("x", nullptr, 0));
    EXPECT_EQ(static_cast<DWORD>(ERROR_MOD_NOT_FOUND), GetLastError());
    HANDLE printer = nullptr;
    EXPECT_FALSE(pnx::sys::OpenPrinterA(const_cast<char*>(kPrinter), &printer, nullptr));
    EXPECT_EQ(nullptr, pnx::sys::ImageList_Create(16, 16, 0, 1, 1));
    // An export that uses the registry answers its failure without the
    // registry's library (this program's copy of the loader has not loaded
    // it: the program imports it itself), and its body does not run; the
    // status query without a session needs it not.
    bool ran = false;
    EXPECT_EQ(-3, pnx::GuardExport(scope, -3, [&] {
        ran = true;
        return 0;
    }));
    EXPECT_FALSE(ran);
    EXPECT_EQ(1, pnx::GuardStatusExport(scope, 0, [&] { return 1; }));
    pnx::SetSystemLibrariesMissing(false);
}

}  // namespace
}  // namespace apitest
