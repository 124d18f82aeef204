// The library as a host meets it: loaded from its file, its exports looked up
// by name, its module state built at load time.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "frame/module_state.h"
#include "host_library.h"
#include "frame/monitor_interval.h"
#include "pnx3sidm.h"
#include "status/status_reply.h"
#include "window/detail.h"
#include "registry/printer_setup.h"
#include "test_support.h"

#include <shlobj.h>

namespace {

// The names are kept as text because the tests look them up with GetProcAddress, as a host does.
// An export added to or dropped from the library has to be changed here too.
const char* const kExports[] = {
    "PrMonitoringStart", "PrMonitoringEnd",  "PrGetChannel",        "PrGetDeviceID",     "PrGetStatus",
    "PrGetTimerValue",   "PrSendPrinterData", "PrGetPrinterData",   "PrReleasePrinterData",
    "PrSetRegDefaultValue", "PrReleaseRegistry", "PrStartView",     "PrStartPreference",
};

// The header's numbers are the library's own.
static_assert(PNX_STATUS_BUSY == pnx::STATUS_BUSY, "busy");
static_assert(PNX_STATUS_COMM_ERROR == pnx::STATUS_COMM_ERROR, "communication error");
static_assert(PNX_STATUS_COMM_ERROR_SHOWN == pnx::STATUS_COMM_ERROR_ENABLED, "communication error, reported");
static_assert(PNX_STATUS_SEARCHING == pnx::STATUS_SEARCHING, "searching");
static_assert(PNX_DLGTYPE_POPUP == pnx::CDetail::kTypePopup && PNX_DLGTYPE_DETAIL == pnx::CDetail::kTypeDetail &&
                  PNX_DLGTYPE_NONE == pnx::CDetail::kTypeNone && PNX_DLGTYPE_HIDDEN == pnx::CDetail::kTypeHidden,
              "view types");

// BinDir() has to end in a separator, as the file name is appended directly. The full path ties
// the tests to the library in that directory, not to one found by the DLL search order.
std::string LibraryPath() { return pnxtest::BinDir() + "pnx3sidm.dll"; }

// The path has to match the one the library writes to, or the checks for a missing trace would
// pass without proof. FALSE means that the folder is not created if it is absent.
std::string TraceFile() {
    char dir[MAX_PATH] = {0};
    SHGetSpecialFolderPathA(nullptr, dir, 0x23, FALSE);
    return std::string(dir) + "\\PNX3_SIDM.LOG";
}

// Loads the library with HKEY_LOCAL_MACHINE redirected to a private key that
// holds the given "log" value (or none), so the machine's keys stay untouched.
class LoadedLibrary {
public:
    // Both overrides are in place before the body runs, so the key created below through
    // HKEY_LOCAL_MACHINE lands in the private one. A negative logValue leaves "log" out entirely,
    // which is a different case from storing 0.
    explicit LoadedLibrary(int logValue)
        : m_userOverride(HKEY_CURRENT_USER, "module_frame_user"), m_override(HKEY_LOCAL_MACHINE, "module_frame") {
        if (logValue >= 0) {
            HKEY key;
            RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Kirva\\PNX3", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &key, nullptr);
            DWORD v = static_cast<DWORD>(logValue);
            RegSetValueExA(key, "log", 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), sizeof(v));
            RegCloseKey(key);
        }
        // The load comes last because the module state is built at load time: a "log" value
        // written after this would come too late for it. A failed load leaves null, which the
        // tests check through get().
        m_module = LoadLibraryA(LibraryPath().c_str());
    }
    // The body runs before the members are destroyed, so the library is unloaded while both
    // registry redirections still hold.
    ~LoadedLibrary() {
        if (m_module) FreeLibrary(m_module);
    }
    HMODULE get() const { return m_module; }
    template <typename Fn>
    Fn fn(const char* name) const {
        // The cast is unchecked: Fn must have the export's exact signature and calling convention,
        // and a name that is not exported gives a null pointer that the caller would then call.
        return reinterpret_cast<Fn>(GetProcAddress(m_module, name));
    }

private:
    pnxtest::RegistryOverride m_userOverride;
    pnxtest::RegistryOverride m_override;
    HMODULE m_module = nullptr;
};

class ModuleFrameTest : public ::testing::Test {
protected:
    // A trace left by an earlier run would break the tests that expect none and could satisfy
    // those that search for text. TearDown runs after the test body's locals are gone, so the
    // library is already unloaded when the file is deleted.
    void SetUp() override { DeleteFileA(TraceFile().c_str()); }
    void TearDown() override { DeleteFileA(TraceFile().c_str()); }
};

TEST_F(ModuleFrameTest, ExportsAllThirteenByPlainName) {
    LoadedLibrary lib(-1);
    ASSERT_NE(nullptr, lib.get()) << LibraryPath();
    for (const char* name : kExports) EXPECT_NE(nullptr, GetProcAddress(lib.get(), name)) << name;
    // No decorated or extra names: the thirteen are all there is.
    EXPECT_EQ(nullptr, GetProcAddress(lib.get(), "_PrGetStatus"));
    // The form a 32-bit __stdcall export would have: six arguments of four bytes each give 24.
    EXPECT_EQ(nullptr, GetProcAddress(lib.get(), "PrGetStatus@24"));
}

// The header's single version number is the one a host reads from the
// library's version resource at run time.
TEST(VersionTest, HeaderVersionIsTheFileVersionOfTheLibrary) {
    const std::string path = LibraryPath();
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &handle);
    ASSERT_GT(size, 0u);
    std::string data(size, '\0');
    ASSERT_TRUE(GetFileVersionInfoA(path.c_str(), 0, size, &data[0]));
    VS_FIXEDFILEINFO* info = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(&data[0], "\\", reinterpret_cast<void**>(&info), &length));
    ASSERT_GE(length, sizeof(VS_FIXEDFILEINFO));
    EXPECT_EQ(static_cast<DWORD>(PNX3SIDM_VERSION), info->dwFileVersionMS);
    EXPECT_EQ(0x00030000u, static_cast<unsigned>(PNX3SIDM_VERSION));
}

TEST_F(ModuleFrameTest, MissingNamesAndWindowPlaceholdersAnswerFailure) {
    LoadedLibrary lib(-1);
    ASSERT_NE(nullptr, lib.get());
    const char* p = "LQ-TEST Printer";
    const char* d = "KIRVA LQ-TEST";
    const char* port = "LPT1:";
    const char* m = "LQ-TEST";
    // Null and empty names are refused, not dereferenced.
    EXPECT_EQ(1, lib.fn<host::PrMonitoringStartFn>("PrMonitoringStart")(0, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                               nullptr));
    EXPECT_EQ(1, lib.fn<host::PrSetRegDefaultValueFn>("PrSetRegDefaultValue")(nullptr, nullptr, nullptr, nullptr, nullptr));
    // One empty name among good ones is enough for a refusal; here it is the port.
    EXPECT_EQ(1, lib.fn<host::PrReleaseRegistryFn>("PrReleaseRegistry")(p, d, "", m));
    int a = 0;
    // Failure is not the same number everywhere: this export answers -1, while the refused calls
    // above answer 1.
    EXPECT_EQ(-1, lib.fn<host::PrGetTimerValueFn>("PrGetTimerValue")(0x10010003, &a));
    EXPECT_EQ(0, lib.fn<host::PrReleasePrinterDataFn>("PrReleasePrinterData")(nullptr));
    // The window exports answer 1 before anything is shown: view type 0
    // opens no window, and the preferences refuse missing names.
    EXPECT_EQ(1, lib.fn<host::PrStartViewFn>("PrStartView")(0, p, d, port, m, "", ""));
    EXPECT_EQ(1, lib.fn<host::PrStartPreferenceFn>("PrStartPreference")(nullptr, nullptr, nullptr, nullptr, nullptr,
                                                                         nullptr));
    EXPECT_EQ(1, lib.fn<host::PrStartViewFn>("PrStartView")(0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_FALSE(pnxtest::FileExists(TraceFile())) << "no \"log\" value: no trace";
}

// A stored 0 must act like a missing value. The call to an export gives the library an occasion to
// write, so the absent file means something.
TEST_F(ModuleFrameTest, LogZeroWritesNoTrace) {
    LoadedLibrary lib(0);
    ASSERT_NE(nullptr, lib.get());
    lib.fn<host::PrMonitoringEndFn>("PrMonitoringEnd")();
    EXPECT_FALSE(pnxtest::FileExists(TraceFile()));
}

TEST_F(ModuleFrameTest, LogOneTracesEveryExportWithItsIdentityLine) {
    {
        // The inner block unloads the library before the trace is read, so whatever it writes
        // while unloading is in the file as well.
        LoadedLibrary lib(1);
        ASSERT_NE(nullptr, lib.get());
        lib.fn<host::PrMonitoringStartFn>("PrMonitoringStart")(1, "P1", "D1", "LPT1:", "LQ-TEST", "C:\\x.dat", "");
        // The null data file must show up as "(null)" in the trace, while the path given to
        // PrMonitoringStart appears as it is. The last argument has no place in the identity
        // lines.
        lib.fn<host::PrStartViewFn>("PrStartView")(3, "P1", "D1", "LPT1:", "LQ-TEST", nullptr, "");
        lib.fn<host::PrReleaseRegistryFn>("PrReleaseRegistry")("P1", "D1", "LPT1:", "LQ-TEST");
        lib.fn<host::PrMonitoringEndFn>("PrMonitoringEnd")();
    }
    std::vector<std::string> texts;
    for (const std::string& l : pnxtest::SplitLines(pnxtest::ReadTextFile(TraceFile()))) {
        ASSERT_GE(l.size(), 17u);
        // Cuts at the first ": " only, so the later ones in a line such as "PrinterName : P1,
        // DriverName : D1" stay in the text.
        texts.push_back(l.substr(l.find(": ") + 2));
    }
    // Every export opens its scope at the outer level with its identity line
    // right below; what the export does in between is traced one level deeper.
    const std::vector<std::vector<std::string>> expected = {
        {"", "---", "PrMonitoringStart()",
         "  PrinterName : P1, DriverName : D1, PortName : LPT1:, ModelID : LQ-TEST, DatFileName : C:\\x.dat"},
        {"", "---", "PrStartView()",
         "  PrinterName : P1, DriverName : D1, PortName : LPT1:, ModelID : LQ-TEST, DatFileName : (null), "
         "ViewType :3"},
        {"", "---", "PrReleaseRegistry()", "  PrinterName : P1, DriverName : D1, PortName : LPT1:, ModelID : LQ-TEST"},
        {"", "---", "PrMonitoringEnd()"},
    };
    // The position carries over from block to block, so the exports must appear in the order they
    // were called, with other lines allowed between. The size check keeps the comparison inside
    // the list: with 10 lines and a block of 4, the last start tried is 6. After a match the
    // search goes on one line past the start of that match.
    size_t at = 0;
    for (const auto& block : expected) {
        bool found = false;
        for (; at + block.size() <= texts.size() && !found; ++at)
            found = std::equal(block.begin(), block.end(), texts.begin() + static_cast<std::ptrdiff_t>(at));
        EXPECT_TRUE(found) << block[2];
    }
    // Lines at the outer level are scope headers only: "", "---" and a name.
    for (size_t i = 0; i < texts.size(); ++i) {
        const std::string& t = texts[i];
        // The test for an empty text must come first, since the last condition reads the first
        // character. Indented lines belong to a deeper level and are passed over.
        if (t.empty() || t == "---" || t[0] == ' ') continue;
        EXPECT_TRUE(i > 0 && texts[i - 1] == "---") << "outer-level line that is no scope header: " << t;
    }
}

// The trace names the cause when the communication library does not load
// (its file and the error), the channels chosen, and every export's result.
TEST_F(ModuleFrameTest, TraceNamesTheLibraryThatFailedAndEachResult) {
    // The test does not fix what PrMonitoringStart returns, only that the trace reports the same
    // number.
    int started = -2;
    {
        LoadedLibrary lib(1);
        ASSERT_NE(nullptr, lib.get());
        HKEY key = nullptr;
        // This must follow the construction of lib, whose redirection keeps the write out of the
        // real machine key. Registry names ignore case, so the path lies under the same tree as
        // the "log" value. D9 is also the driver name passed to PrMonitoringStart below, which
        // ties the call to this setting.
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, "software\\KIRVA\\PNX3\\Driver\\D9", 0, nullptr,
                                                 0, KEY_ALL_ACCESS, nullptr, &key, nullptr));
        const char missing[] = "C:\\pnx_missing\\NOQX.DLL";
        // sizeof counts the terminating null, which a REG_SZ value should include.
        RegSetValueExA(key, "QXAPI32", 0, REG_SZ, reinterpret_cast<const BYTE*>(missing), sizeof(missing));
        RegCloseKey(key);
        started = lib.fn<host::PrMonitoringStartFn>("PrMonitoringStart")(1, "P9", "D9", "LPT1:", "LQ-TEST", "", "");
        lib.fn<host::PrMonitoringEndFn>("PrMonitoringEnd")();
    }
    const std::string trace = pnxtest::ReadTextFile(TraceFile());
    // 126 is ERROR_MOD_NOT_FOUND, the answer of LoadLibrary for a file that does not exist.
    EXPECT_NE(std::string::npos, trace.find("QXAPILoad : C:\\pnx_missing\\NOQX.DLL : error 126")) << trace;
    // The line end is part of the search text: without it a result of 1 would also match "Result :
    // 10".
    EXPECT_NE(std::string::npos, trace.find("  Result : " + std::to_string(started) + "\r\n")) << trace;
    EXPECT_NE(std::string::npos, trace.find("PrMonitoringEnd()")) << trace;
}

// A host whose main thread exits while another thread is inside a traced
// export ends: at process exit the trace waits for no lock that the other
// thread may have held when it was stopped. Twenty runs, each within its limit.
TEST(ProcessExitTest, ExitWithAThreadInsideTheTracedLibraryEnds) {
    const char* const kMachine = "Software\\pnxtest_exit_probe";
    // A failed assertion below leaves the test before its last line, so the key of such a run is
    // removed here first.
    pnxtest::DeleteRegTree(HKEY_CURRENT_USER, kMachine);
    HKEY key = nullptr;
    // The probe maps its HKEY_LOCAL_MACHINE to this key, so what is written here under
    // HKCU\Software\pnxtest_exit_probe\Software\Kirva\PNX3 is Software\Kirva\PNX3 of the machine
    // key to the probe. Such a redirection holds for one process only, hence the plain HKCU path
    // on this side.
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, (std::string(kMachine) + "\\Software\\Kirva\\PNX3").c_str(),
                                             0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr));
    DWORD one = 1;
    RegSetValueExA(key, "log", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof(one));
    RegCloseKey(key);
    // The program's path is quoted because it may hold spaces. The key path has none and arrives
    // whole as argv[1].
    const std::string command = "\"" + pnxtest::BinDir() + "exit_probe.exe\" " + kMachine;
    // Where the second thread stands when the process exits is a matter of timing, so a single run
    // could miss the bad moment.
    for (int run = 0; run < 20; ++run) {
        // 7 comes only from the probe's final ExitProcess. Its codes 2 to 6 and 8 each name the
        // set-up step that failed, and -1 stands for a run that exceeded the 15 seconds.
        int code = pnxtest::RunProcess(command, 15000);
        ASSERT_EQ(7, code) << "run " << run << (code == -1 ? ": the process did not end" : "");
    }
    pnxtest::DeleteRegTree(HKEY_CURRENT_USER, kMachine);
}

// A number from 2 to 60 is taken as it is and everything else gives 10. Leading blanks, a plus
// sign and text after the digits are allowed, so "15 seconds" gives 15, while "1" and "61" lie
// just outside the range. Null and a number too large for an int also fall back to 10.
TEST(MonitorIntervalTest, String1340Rule) {
    struct Row {
        const char* text;
        int expected;
    } rows[] = {
        {"10", 10}, {"2", 2},  {"60", 60}, {"1", 10},      {"61", 10},        {"0", 10},
        {"", 10},   {nullptr, 10}, {"-5", 10}, {"abc", 10}, {"15 seconds", 15}, {" 7", 7},
        {"99999999999999", 10}, {"+30", 30},
    };
    for (const Row& row : rows)
        EXPECT_EQ(row.expected, pnx::LocalMonitoringIntervalFromText(row.text))
            << (row.text ? row.text : "(null)");
}

TEST(MonitorIntervalTest, NetworkIntervalSaturatesOnBothSides) {
    static_assert(pnx::NetworkMonitoringInterval(10) == 30, "tripled");
    static_assert(pnx::NetworkMonitoringInterval(-10) == -30, "tripled below zero too");
    // 3 * 715827882 is 2147483646, one below the int maximum. The next input would give
    // 2147483649, so it is held at 2147483647. As static assertions these cases also require the
    // function to stay constexpr.
    static_assert(pnx::NetworkMonitoringInterval(715827882) == 2147483646, "largest exact product");
    static_assert(pnx::NetworkMonitoringInterval(715827883) == 2147483647, "saturates above");
    static_assert(pnx::NetworkMonitoringInterval(-715827882) == -2147483646, "smallest exact product");
    static_assert(pnx::NetworkMonitoringInterval(-800000000) == -2147483647 - 1, "saturates below");
    // The lowest int is written as a difference because 2147483648 does not fit an int and so
    // cannot simply be negated.
    EXPECT_EQ(-2147483647 - 1, pnx::NetworkMonitoringInterval(-2147483647 - 1));
}

TEST(MonitorIntervalTest, LibraryOwnResourcesGiveTen) {
    // Loading as a data file gives access to the resources without running the library's start-up
    // code, so no module state is built and no trace is opened.
    HMODULE lib = LoadLibraryExA(LibraryPath().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(nullptr, lib);
    EXPECT_EQ(10, pnx::ComputeDefaultLocalMonitoringInterval(lib));
    FreeLibrary(lib);
}

TEST(MonitorIntervalTest, String1340OfResourceModules) {
    struct Row {
        const char* module;
        int expected;
    } rows[] = {
        {"RES1340_1.DLL", 10},  {"RES1340_2.DLL", 2},     {"RES1340_60.DLL", 60},   {"RES1340_61.DLL", 10},
        {"RES1340_EMPTY.DLL", 10}, {"RES1340_NEG5.DLL", 10}, {"RES1340_ABC.DLL", 10}, {"RES1340_NONE.DLL", 10},
        {"LQTESTUS.DLL", 10},
    };
    // The rule of the text table, now applied to a string read from a module's resources: 2 and 60
    // are accepted, 61 gives 10. A module that yields no usable number must give 10 rather than an
    // error.
    for (const Row& row : rows) {
        HMODULE module = LoadLibraryExA((pnxtest::BinDir() + row.module).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
        ASSERT_NE(nullptr, module) << row.module;
        EXPECT_EQ(row.expected, pnx::ComputeDefaultLocalMonitoringInterval(module)) << row.module;
        FreeLibrary(module);
    }
}

TEST(ModuleStateTest, CommunicationErrorsAreHiddenUpToTheTolerance) {
    // The state is shared by the whole process, so the two start values checked next hold only as
    // long as no earlier test in the same process has changed them.
    pnx::ModuleState& state = pnx::GetModuleState();
    EXPECT_EQ(-1, state.m_nLastRealStatusNo);
    EXPECT_EQ(nullptr, state.m_pMonitorBuffer);
    state.SetComErrTolerance(3);
    state.ResetComErrCount();
    EXPECT_TRUE(state.HideComError());
    EXPECT_TRUE(state.HideComError());
    EXPECT_TRUE(state.HideComError());
    // With a tolerance of 3 the first three errors are hidden and counted, and the fourth is
    // reported. The reported one is not counted, so the count stays at 3 until it is reset.
    EXPECT_FALSE(state.HideComError());
    EXPECT_EQ(3u, state.ComErrCount());
    state.ResetComErrCount();
    EXPECT_TRUE(state.HideComError());
    // With no tolerance the very first error is reported. The state keeps this 0 after the test
    // ends.
    state.SetComErrTolerance(0);
    state.ResetComErrCount();
    EXPECT_FALSE(state.HideComError());
}

// The result is 1 when everything is given, 0 when the four names are good but the resource file
// is empty, and -1 when the printer, driver, port or model is null or empty. The same number is
// stored in m_nState, so callers can read it later.
TEST(PrinterInfoTest, SetValidatesTheFourNames) {
    struct Row {
        const char *printer, *driver, *port, *model, *dat, *res;
        int expected;
    } rows[] = {
        {"P", "D", "LPT1:", "M", "C:\\m.dat", "RES.DLL", 1},
        {"P", "D", "LPT1:", "M", "C:\\m.dat", "", 0},
        {"P", "D", "", "M", "C:\\m.dat", "RES.DLL", -1},  // empty port fails even with a printer name
        {nullptr, "D", "LPT1:", "M", "", "", -1},
        {"P", nullptr, "LPT1:", "M", "", "", -1},
        {"P", "D", "LPT1:", "", "", "", -1},
    };
    for (size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); ++i) {
        pnx::PrinterInfo info;
        const Row& r = rows[i];
        EXPECT_EQ(r.expected, pnx::SetUpPrinterInfo(info, r.printer, r.driver, r.port, r.model, r.dat, r.res)) << "row " << i;
        EXPECT_EQ(r.expected, info.m_nState) << "row " << i;
    }
    // A failed set-up keeps the names of the last good one.
    pnx::PrinterInfo info;
    ASSERT_EQ(1, pnx::SetUpPrinterInfo(info, "P", "D", "LPT1:", "M", "C:\\m.dat", "RES.DLL"));
    // The empty port must be noticed before any name is copied: storing "Q" first and failing
    // afterwards would leave a mix of two printers. Only the names survive, as the state itself
    // does become -1 on failure.
    EXPECT_EQ(-1, pnx::SetUpPrinterInfo(info, "Q", "D", "", "M", "", ""));
    EXPECT_EQ("P", info.PrinterName);
    EXPECT_EQ("LPT1:", info.PortName);
}

}  // namespace
