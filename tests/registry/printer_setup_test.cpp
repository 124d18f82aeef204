// Printer-information set-up: validation, data file and resource module
// lookups, the target key check, and a printer library that is this library.
#include <gtest/gtest.h>

#include <thread>

#include "frame/export_frame.h"
#include "frame/module_state.h"
#include "install/install_paths.h"
#include "install/language.h"
#include "install_fixture.h"
#include "registry/printer_settings.h"
#include "registry/printer_setup.h"
#include "registry/target_keys.h"
#include "registry_fixture.h"
#include "test_support.h"

using namespace regtest;

namespace {

const std::string kLocal = pnx::kLocalTargetBase;
int g_innerCalls = 0;
std::string g_innerDriver;       // driver name the library was called with
bool g_innerSawRebuild = false;  // the call came while a key was being rebuilt

}  // namespace

// This program as a model's printer library: its PrSetRegDefaultValue runs
// the body of the library's own export, on the same module state.
extern "C" __declspec(dllexport) int __cdecl PrSetRegDefaultValue(const char* printerName, const char* driverName,
                                                                   const char* portName, const char* modelID,
                                                                   const char* datFileName) {
    ++g_innerCalls;
    g_innerDriver = driverName ? driverName : "(null)";
    g_innerSawRebuild = pnx::IsRebuildingTargetKey();
    pnx::TraceScope scope("PrSetRegDefaultValue()");
    return pnx::SetRegDefaultValueExport(scope, printerName, driverName, portName, modelID, datFileName);
}

namespace {

LANGID UsEnglish() { return 0x0409; }
BOOL NoPrinterIsChecked(const char*, HANDLE* handle, PRINTER_DEFAULTSA*) {
    *handle = nullptr;
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
}

class PrinterSetupTest : public ::testing::Test {
protected:
    MachineOverride hklm{"setup_hklm"};
    pnxtest::RegistryOverride hkcu{HKEY_CURRENT_USER, "setup_hkcu"};
    FakeVersion version{VER_PLATFORM_WIN32_WINDOWS, 4, 10};
    pnxtest::TempDir dir;
    std::string dat = dir.file("PNXSET.DAT");
    std::string log = dir.file("prndll.log");
    EnvVar logVar{"LQPRNDLL_LOG", log};
    pnx::PrinterInfo info;

    void SetUp() override {
        ASSERT_TRUE(hklm.ok() && hkcu.ok());
        pnx::SetUserLangIdSource(&UsEnglish);
        pnx::SetPrinterOpener(&NoPrinterIsChecked);
        g_innerCalls = 0;
        ASSERT_TRUE(pnxtest::WriteTextFile(dir.file("PNXSETUS.DLL"), "stand-in"));
        ASSERT_TRUE(pnxtest::WriteTextFile(dat,
                                           "[Language]\r\nEnglish=09,01\r\n"
                                           "[English]\r\nResDll=PNXSETUS.DLL\r\n"
                                           "[Install]\r\nDRVNAME=PNX Set Driver\r\n"
                                           "[PNXSET]\r\nPrnDll=LQPRNDLL.DLL\r\n"
                                           "[PNXSELF]\r\nPrnDll=" +
                                               ProgramFileName() +
                                               "\r\nSoundNotifyEnable=0\r\nBeepBuzzerEnable=1\r\n"
                                               "TrayIconEnable=1\r\nITEMNUM=1\r\nITEM012=1\r\n"));
        const std::string nores = dir.file("NORES.DAT");
        ASSERT_TRUE(pnxtest::WriteTextFile(nores, "[Install]\r\nDRVNAME=PNX Set Driver\r\n[PNXNORES]\r\nPrnDll=LQPRNDLL.DLL\r\n"));
        for (const char* model : {"PNXSET", "PNXSELF"})
            ASSERT_TRUE(SetString(HKEY_LOCAL_MACHINE, pnxfixture::kProfileKey, model, dat));
        ASSERT_TRUE(SetString(HKEY_LOCAL_MACHINE, pnxfixture::kProfileKey, "PNXNORES", nores));
        ASSERT_TRUE(SetString(HKEY_LOCAL_MACHINE, pnxfixture::DriverKeyPath("PNX Set Driver"), "InstallPath",
                              pnxtest::BinDir()));
    }
    void TearDown() override {
        pnx::SetUserLangIdSource(nullptr);
        pnx::SetPrinterOpener(nullptr);
    }
    size_t LibraryCalls() { return pnxtest::SplitLines(pnxtest::ReadTextFile(log)).size(); }
};

TEST_F(PrinterSetupTest, MissingNameLeavesTheRecord) {
    ASSERT_EQ(1, pnx::SetUpPrinterInfo(info, "Old", "Old Driver", "LPT1:", "PNXSET", dat.c_str(), "OLD.DLL"));
    const char* names[4] = {"Printer", "Driver", "LPT1:", "PNXSET"};
    for (int missing = 0; missing < 4; ++missing) {
        for (const char* bad : {static_cast<const char*>(nullptr), ""}) {
            const char* a[4] = {names[0], names[1], names[2], names[3]};
            a[missing] = bad;
            EXPECT_EQ(-1, pnx::SetUpPrinterInfo(info, a[0], a[1], a[2], a[3], dat.c_str(), "X.DLL")) << missing;
            EXPECT_EQ(-1, info.m_nState);
            EXPECT_EQ("Old", info.PrinterName);
            EXPECT_EQ("OLD.DLL", info.ResDll);
        }
    }
}

TEST_F(PrinterSetupTest, LookupsAndStates) {
    // Both names given: no lookup; the target key is created.
    EXPECT_EQ(1, pnx::SetUpPrinterInfo(info, "P1", "Driver", "LPT1:", "PNXSET", "C:\\given.dat", "GIVEN.DLL"));
    EXPECT_EQ("C:\\given.dat", info.DatFileName);
    EXPECT_EQ("GIVEN.DLL", info.ResDll);
    EXPECT_EQ(TargetPath(kLocal, 0), info.TargetKey);
    EXPECT_EQ(1u, LibraryCalls());

    // Data file and resource module name looked up.
    EXPECT_EQ(1, pnx::SetUpPrinterInfo(info, "P2", "Driver", "LPT1:", "PNXSET", "", nullptr));
    EXPECT_EQ(dat, info.DatFileName);
    EXPECT_EQ("PNXSETUS.DLL", info.ResDll);
    EXPECT_EQ(TargetPath(kLocal, 1), info.TargetKey);

    // A data file without a language section: no resource module name.
    EXPECT_EQ(0, pnx::SetUpPrinterInfo(info, "P3", "Driver", "LPT1:", "PNXNORES", nullptr, ""));
    EXPECT_EQ("", info.ResDll);
    EXPECT_EQ(TargetPath(kLocal, 2), info.TargetKey);
    EXPECT_EQ(3u, LibraryCalls());

    // No data file for the model: nothing of the previous printer remains
    // and no key is checked.
    EXPECT_EQ(0, pnx::SetUpPrinterInfo(info, "P4", "Driver", "LPT1:", "UNKNOWN", "", ""));
    EXPECT_EQ("P4", info.PrinterName);
    EXPECT_EQ("", info.DatFileName);
    EXPECT_EQ("", info.ResDll);
    EXPECT_EQ("", info.TargetKey);
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, TargetPath(kLocal, 3)));
    EXPECT_EQ(3u, LibraryCalls());
}

// The model's printer library is this program, whose PrSetRegDefaultValue
// is called back, for the driver's display name, while the outer set-up is
// creating the key; the module state's record stays the outer call's.
TEST_F(PrinterSetupTest, PrinterLibraryThatIsThisLibrary) {
    pnx::PrinterInfo& record = pnx::GetModuleState().m_printerInfo;
    EXPECT_EQ(1, pnx::SetUpPrinterInfo(record, "Self Printer", "Outer Driver", "LPT1:", "PNXSELF", "", "OUTER.DLL"));
    EXPECT_EQ(1, g_innerCalls);
    EXPECT_EQ("PNX Set Driver", g_innerDriver);
    EXPECT_TRUE(g_innerSawRebuild);

    const std::string key = TargetPath(kLocal, 0);
    EXPECT_EQ("Self Printer", record.PrinterName);
    EXPECT_EQ("Outer Driver", record.DriverName);
    EXPECT_EQ("LPT1:", record.PortName);
    EXPECT_EQ("PNXSELF", record.ModelID);
    EXPECT_EQ(dat, record.DatFileName);
    EXPECT_EQ("OUTER.DLL", record.ResDll);
    EXPECT_EQ(key, record.TargetKey);
    EXPECT_EQ(1, record.m_nState);

    // The model's defaults reached the new key.
    EXPECT_EQ("Self Printer", Value(HKEY_CURRENT_USER, key, "Name"));
    EXPECT_EQ("0", Value(HKEY_CURRENT_USER, key, "SoundNotifyEnable"));
    EXPECT_EQ("1", Value(HKEY_CURRENT_USER, key, "BeepBuzzerEnable"));
    EXPECT_EQ("1", Value(HKEY_CURRENT_USER, key, "TrayIconEnable"));
    EXPECT_EQ("1", Value(HKEY_CURRENT_USER, key + "\\Notify", "012"));

    // Once the key exists the library is not called again.
    EXPECT_EQ(1, pnx::SetUpPrinterInfo(record, "Self Printer", "Outer Driver", "LPT1:", "PNXSELF", "", "OUTER.DLL"));
    EXPECT_EQ(1, g_innerCalls);
}

}  // namespace

// A status window's poller checks its printer's key on its own thread; when
// the key is rebuilt there, the module state's record (the host's printer)
// is not touched by the printer library's call back into this library.
TEST_F(PrinterSetupTest, RebuildOnAnotherThreadLeavesTheModuleRecord) {
    pnx::PrinterInfo& record = pnx::GetModuleState().m_printerInfo;
    ASSERT_EQ(1, pnx::SetUpPrinterInfo(record, "Host Printer", "Host Driver", "LPT2:", "PNXSELF", "", "HOST.DLL"));
    const int callsBefore = g_innerCalls;
    int kind = -1;
    char path[pnx::kTargetPathBuf] = {0};
    std::thread poller([&] { (void)pnx::CheckTargetRegKey("Self Printer", "LPT1:", "PNXSELF", &kind, path); });
    poller.join();
    EXPECT_EQ(callsBefore + 1, g_innerCalls) << "the key was rebuilt through the printer library";
    EXPECT_EQ("Host Printer", record.PrinterName);
    EXPECT_EQ("Host Driver", record.DriverName);
    EXPECT_EQ("LPT2:", record.PortName);
    EXPECT_EQ("HOST.DLL", record.ResDll);
    EXPECT_EQ(1, record.m_nState);
    EXPECT_EQ("Self Printer", Value(HKEY_CURRENT_USER, path, "Name"));
}
