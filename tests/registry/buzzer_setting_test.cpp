// The buzzer decision of a status: the model must have a buzzer (its data file
// says so), the user's "BeepBuzzerEnable" switch (or the model's default when
// the user has none) must be on, and so must the status's notification switch.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "frame/module_state.h"
#include "install_fixture.h"
#include "registry/printer_settings.h"
#include "registry_fixture.h"
#include "test_support.h"

namespace regtest {
namespace {

const char kTarget[] = "software\\pnxtest_buzzer\\P0000000000000000";
const char kModel[] = "PNXBUZ";
const char kDriver[] = "PNX Buzz Driver";
const DWORD kNone = 0xFFFFFFFF;

class BuzzerSettingTest : public ::testing::Test {
protected:
    pnxtest::RegistryOverride hkcu{HKEY_CURRENT_USER, "buzzer_hkcu"};
    pnxtest::RegistryOverride hklm{HKEY_LOCAL_MACHINE, "buzzer_hklm"};
    pnxtest::TempDir dir;
    HINSTANCE savedRes = nullptr;
    std::string savedDriver;
    HMODULE module = nullptr;

    void SetUp() override {
        ASSERT_TRUE(hkcu.ok());
        ASSERT_TRUE(hklm.ok());
        pnx::ModuleState& state = pnx::GetModuleState();
        savedRes = state.m_hResInstance;
        savedDriver = state.m_printerInfo.DriverName;
        // The test model's module has the buzzer sound (WAVE 17000).
        module = LoadLibraryExA((pnxtest::BinDir() + "LQTESTUS.DLL").c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
        ASSERT_NE(nullptr, module);
        state.m_hResInstance = module;
        state.m_printerInfo.DriverName = kDriver;
    }
    void TearDown() override {
        pnx::ModuleState& state = pnx::GetModuleState();
        state.m_hResInstance = savedRes;
        state.m_printerInfo.DriverName = savedDriver;
        if (module) FreeLibrary(module);
    }

    // The model's data file with its BeepBuzzerEnable line (none when null).
    void WriteModel(const char* fileValue) {
        std::string dat = dir.file("PNXBUZ.DAT");
        std::string text = std::string("[") + kModel + "]\r\nITEMNUM=0\r\n";
        if (fileValue) text += std::string("BeepBuzzerEnable=") + fileValue + "\r\n";
        ASSERT_TRUE(pnxtest::WriteTextFile(dat, text));
        ASSERT_TRUE(SetString(HKEY_LOCAL_MACHINE, pnxfixture::kProfileKey, kModel, dat));
    }
    // The user's key: the switch (or none) and the notification switch of 12
    // (or no Notify subkey).
    void WriteUser(DWORD stored, DWORD notify12) {
        pnxtest::DeleteRegTree(HKEY_CURRENT_USER, "software\\pnxtest_buzzer");
        ASSERT_TRUE(SetString(HKEY_CURRENT_USER, kTarget, "Name", "Buzz Printer"));
        if (stored != kNone) {
            ASSERT_TRUE(SetDword(HKEY_CURRENT_USER, kTarget, "BeepBuzzerEnable", stored));
        }
        if (notify12 != kNone) {
            ASSERT_TRUE(SetDword(HKEY_CURRENT_USER, std::string(kTarget) + "\\Notify", "012", notify12));
        }
    }
    static pnx::TargetKeyLocation Location() {
        pnx::TargetKeyLocation location;
        location.found = true;
        location.root = HKEY_CURRENT_USER;
        location.path = kTarget;
        return location;
    }
};

TEST_F(BuzzerSettingTest, UserSwitchModelDefaultAndNotificationSwitch) {
    struct Row {
        const char* fileValue;  // the model's BeepBuzzerEnable, null: none
        DWORD stored;           // the user's BeepBuzzerEnable
        DWORD notify;           // Notify\012
        int result;
        int flag;               // 9: untouched
    } rows[] = {
        {"0", 1, 1, 0, 1},        // the user's switch wins over the model's default
        {"1", 0, 1, 0, 0},
        {"1", 7, 1, 0, 0},        // anything but 0 and 1 is off
        {"1", kNone, 1, 0, 1},    // no switch of the user's: the model's default
        {"0", kNone, 1, 0, 0},
        {"5", kNone, 1, 0, 0},    // a default other than 0 and 1 is off too
        {"1", 1, 0, 0, 0},        // the notification switch is off
        {"1", 1, kNone, 1, 1},    // no Notify subkey: not decided, the switch stays as read
        {"-1", 1, 1, 1, 9},       // the model has no buzzer
        {nullptr, 1, 1, 1, 9},
    };
    for (size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); ++i) {
        const Row& r = rows[i];
        WriteModel(r.fileValue);
        WriteUser(r.stored, r.notify);
        int flag = 9;
        EXPECT_EQ(r.result, pnx::GetBuzzerSetting(Location(), kModel, 12, &flag)) << "row " << i;
        EXPECT_EQ(r.flag, flag) << "row " << i;
    }
}

TEST_F(BuzzerSettingTest, NothingIsDecidedWithoutTheBuzzerSoundOrTheKey) {
    WriteModel("1");
    WriteUser(1, 1);
    int flag = 9;
    ASSERT_EQ(0, pnx::GetBuzzerSetting(Location(), kModel, 12, &flag));
    EXPECT_EQ(1, flag);

    // A resource module without WAVE 17000 (this test program has none).
    pnx::GetModuleState().m_hResInstance = GetModuleHandleA(nullptr);
    flag = 9;
    EXPECT_EQ(1, pnx::GetBuzzerSetting(Location(), kModel, 12, &flag));
    EXPECT_EQ(9, flag);
    pnx::GetModuleState().m_hResInstance = module;

    pnx::TargetKeyLocation missing = Location();
    missing.path = "software\\pnxtest_buzzer\\P0000000000000009";
    EXPECT_EQ(1, pnx::GetBuzzerSetting(missing, kModel, 12, &flag));
    missing.found = false;
    EXPECT_EQ(1, pnx::GetBuzzerSetting(missing, kModel, 12, &flag));
    EXPECT_EQ(9, flag);
}

}  // namespace
}  // namespace regtest
