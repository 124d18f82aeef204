// The reads and writes of one status query on the target key it found once
// and keeps open: whatever happens to the key between two steps (deleted,
// rebuilt under the same path, renamed, its "Notify" subkey gone), each step
// answers and stores what it does when it opens the key by its path.
#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "frame/module_state.h"
#include "install_fixture.h"
#include "registry/printer_settings.h"
#include "registry/target_keys.h"
#include "registry_fixture.h"
#include "test_support.h"

using namespace regtest;

namespace {

const std::string kLocal = pnx::kLocalTargetBase;
const char kPrinter[] = "Held Printer";
const char kModel[] = "PNXHELD";
const char kDriver[] = "PNX Held Driver";
const char kReply[] = "@BDC ST\r\nST:04;\x0C";

class HeldTargetKeyTest : public ::testing::Test {
protected:
    pnxtest::RegistryOverride hkcu{HKEY_CURRENT_USER, "held_hkcu"};
    pnxtest::RegistryOverride hklm{HKEY_LOCAL_MACHINE, "held_hklm"};
    FakeVersion version{VER_PLATFORM_WIN32_WINDOWS, 4, 10};
    pnxtest::TempDir dir;
    HINSTANCE savedRes = nullptr;
    std::string savedDriver;
    HMODULE module = nullptr;
    const std::string path = TargetPath(kLocal, 3);

    void SetUp() override {
        ASSERT_TRUE(hkcu.ok());
        ASSERT_TRUE(hklm.ok());
        pnx::ForgetTargetKeys();
        pnx::ModuleState& state = pnx::GetModuleState();
        savedRes = state.m_hResInstance;
        savedDriver = state.m_printerInfo.DriverName;
        // The test model's module has the buzzer sound; the model's data
        // file says it has a buzzer.
        module = LoadLibraryExA((pnxtest::BinDir() + "LQTESTUS.DLL").c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
        ASSERT_NE(nullptr, module);
        state.m_hResInstance = module;
        state.m_printerInfo.DriverName = kDriver;
        const std::string dat = dir.file("PNXHELD.DAT");
        ASSERT_TRUE(pnxtest::WriteTextFile(dat, std::string("[") + kModel + "]\r\nBeepBuzzerEnable=1\r\n"));
        ASSERT_TRUE(SetString(HKEY_LOCAL_MACHINE, pnxfixture::kProfileKey, kModel, dat));
    }
    void TearDown() override {
        pnx::ModuleState& state = pnx::GetModuleState();
        state.m_hResInstance = savedRes;
        state.m_printerInfo.DriverName = savedDriver;
        if (module) FreeLibrary(module);
        pnx::ForgetTargetKeys();
    }

    // The printer's key with the user's switches: sound on, the buzzer off,
    // notification 12 on and 3 off (rebuilt: the other way round).
    bool MakeKey(bool rebuilt) {
        return MakeTarget(HKEY_CURRENT_USER, kLocal, 3, kPrinter) &&
               SetDword(HKEY_CURRENT_USER, path, "SoundNotifyEnable", 1) &&
               SetDword(HKEY_CURRENT_USER, path, "BeepBuzzerEnable", rebuilt ? 1 : 0) &&
               SetDword(HKEY_CURRENT_USER, path, "ComStatus", rebuilt ? 3 : 4) &&
               SetDword(HKEY_CURRENT_USER, path + "\\Notify", "012", rebuilt ? 0 : 1) &&
               SetDword(HKEY_CURRENT_USER, path + "\\Notify", "003", rebuilt ? 1 : 0);
    }

    // What a caller sees of the steps of a status query, and the key after them.
    std::vector<std::string> Run(const std::function<void()>& change, size_t changeBefore, bool reuse) {
        EXPECT_TRUE(pnxtest::DeleteRegTree(HKEY_CURRENT_USER, kLocal));
        EXPECT_TRUE(MakeTarget(HKEY_CURRENT_USER, kLocal, 1, "Other Printer"));
        EXPECT_TRUE(MakeKey(false));
        pnx::TargetKeyLocation found = pnx::FindPrinterTargetKey(kPrinter, "");
        EXPECT_TRUE(found.found);
        EXPECT_EQ(path, found.path);
        // Without the reuse every step opens the key by its path.
        pnx::TargetKeyLocation fresh;
        auto location = [&]() -> const pnx::TargetKeyLocation& {
            if (reuse) return found;
            fresh = pnx::TargetKeyLocation();
            fresh.found = true;
            fresh.root = found.root;
            fresh.path = found.path;
            return fresh;
        };
        std::vector<std::string> seen;
        const std::vector<std::function<std::string()>> steps = {
            [&] {
                return "store " + std::to_string(pnx::StoreStatusReply(location(), kReply, sizeof(kReply) - 1, 7));
            },
            [&] {
                pnx::SetComStatus(location(), pnx::kComStatusGood);
                return std::string("com status set");
            },
            [&] {
                int sound = 9, popup = 9;
                const int r = pnx::GetNotifySetting(location(), 12, &sound, &popup);
                return "notify " + std::to_string(r) + " " + std::to_string(sound) + " " + std::to_string(popup);
            },
            [&] {
                int buzzer = 9;
                const int r = pnx::GetBuzzerSetting(location(), kModel, 3, &buzzer);
                return "buzzer " + std::to_string(r) + " " + std::to_string(buzzer);
            },
            [&] { return "com status " + std::to_string(pnx::GetComStatus(location())); },
        };
        for (size_t i = 0; i < steps.size(); ++i) {
            if (i == changeBefore) change();
            seen.push_back(steps[i]());
        }
        seen.push_back("key " + std::string(KeyExists(HKEY_CURRENT_USER, path) ? "exists" : "missing"));
        for (const char* name : {"Name", "Status", "Channel", "ComStatus"})
            seen.push_back(std::string(name) + " " + Value(HKEY_CURRENT_USER, path, name));
        return seen;
    }
};

TEST_F(HeldTargetKeyTest, EveryStepSeesTheKeyAsAnOpenByPathWould) {
    const struct {
        const char* what;
        std::function<void()> change;
    } changes[] = {
        {"nothing", [] {}},
        {"key deleted", [&] { EXPECT_EQ(0, pnx::DeleteTargetKey(HKEY_CURRENT_USER, path.c_str())); }},
        {"key deleted and rebuilt under its path",
         [&] {
             EXPECT_EQ(0, pnx::DeleteTargetKey(HKEY_CURRENT_USER, path.c_str()));
             EXPECT_TRUE(MakeKey(true));
         }},
        {"key renamed", [&] { EXPECT_TRUE(SetString(HKEY_CURRENT_USER, path, "Name", "Renamed")); }},
        {"Notify deleted",
         [&] { EXPECT_EQ(0, pnx::DeleteTargetKey(HKEY_CURRENT_USER, (path + "\\Notify").c_str())); }},
        {"switches changed", [&] { EXPECT_TRUE(MakeKey(true)); }},
    };
    for (const auto& change : changes) {
        for (size_t before = 0; before <= 5; ++before) {
            SCOPED_TRACE(testing::Message() << change.what << " before step " << before);
            const std::vector<std::string> byPath = Run(change.change, before, false);
            const std::vector<std::string> held = Run(change.change, before, true);
            EXPECT_EQ(byPath, held);
        }
    }
    // Spot checks of what the steps answer: a key deleted before the writes
    // is not made again (it would have no "Name"), and decides nothing.
    const std::vector<std::string> deleted = Run(changes[1].change, 0, true);
    const std::vector<std::string> expected = {"store 2",       "com status set",     "notify 1 0 0",
                                               "buzzer 1 9",    "com status 2",       "key missing",
                                               "Name <missing>", "Status <missing>", "Channel <missing>",
                                               "ComStatus <missing>"};
    EXPECT_EQ(expected, deleted);
    const std::vector<std::string> rebuilt = Run(changes[2].change, 2, true);
    EXPECT_EQ("notify 0 0 0", rebuilt[2]);
    EXPECT_EQ("buzzer 0 1", rebuilt[3]);
    EXPECT_EQ("com status 3", rebuilt[4]);
    EXPECT_EQ("Status <missing>", rebuilt[7]);  // stored in the key that was deleted
}

// HKEY_CURRENT_USER redirected between two status queries, whoever takes
// the root's stamp for the second: the lookup itself, the caller before the
// lookup, or the caller after a lookup that used the held keys and left the
// check to it (with or without a stamp to check against). The second query
// writes into the printer's key of the hive the root names now, never into
// the held key of the hive before; without a redirection the held key serves.
TEST_F(HeldTargetKeyTest, RedirectedRootIsSeenWhoeverTakesItsStamp) {
    enum Check { kByLookup, kGiven, kByCaller, kByCallerNoStamp };
    const struct {
        const char* what;
        Check check;
        bool redirect;
    } rows[] = {
        {"the lookup's own stamp", kByLookup, true},
        {"the caller's stamp, taken before the lookup", kGiven, true},
        {"the caller's stamp, taken after the lookup", kByCaller, true},
        {"the caller's check without a stamp", kByCallerNoStamp, true},
        {"the caller's stamp, the root unchanged", kByCaller, false},
    };
    const std::string other = TargetPath(kLocal, 7);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        pnx::ForgetTargetKeys();
        ASSERT_TRUE(pnxtest::DeleteRegTree(HKEY_CURRENT_USER, kLocal));
        ASSERT_TRUE(MakeKey(false));
        // Two queries: the printer's key is held from the first to the second.
        std::shared_ptr<pnx::unique_hkey> held;
        for (int i = 0; i < 2; ++i) {
            pnx::TargetKeyLocation first = pnx::FindPrinterTargetKey(kPrinter, "");
            pnx::SetComStatus(first, pnx::kComStatusGood);
            held = first.key.Shared();
        }
        ASSERT_TRUE(held);
        std::unique_ptr<pnxtest::RegistryOverride> redirected;
        if (row.redirect) {
            redirected.reset(new pnxtest::RegistryOverride(HKEY_CURRENT_USER, "held_other"));
            ASSERT_TRUE(redirected->ok());
            ASSERT_TRUE(MakeTarget(HKEY_CURRENT_USER, kLocal, 7, kPrinter));
        }
        pnx::RootCheck check;
        if (row.check == kGiven) check.stamp = pnx::TakeUserRootStamp();
        check.byCaller = row.check == kByCaller || row.check == kByCallerNoStamp;
        pnx::TargetKeyLocation key = pnx::FindPrinterTargetKey(kPrinter, "", &check);
        if (check.byCaller) {
            // Nothing reads or writes the key before its root is checked.
            EXPECT_TRUE(key.rootToConfirm);
            EXPECT_FALSE(key.found);
            pnx::SetComStatus(key, 9);
            const pnx::UserRootStamp after =
                row.check == kByCaller ? pnx::TakeUserRootStamp() : pnx::UserRootStamp();
            pnx::ConfirmTargetKeyRoot(key, after, kPrinter, "");
        }
        EXPECT_TRUE(key.found);
        EXPECT_FALSE(key.rootToConfirm);
        EXPECT_EQ(row.redirect ? other : path, key.path);
        EXPECT_EQ(!row.redirect, key.key.Shared() == held) << "the held key serves only its own hive";
        pnx::SetComStatus(key, pnx::kComStatusBusy);
        EXPECT_EQ(row.redirect ? "3" : "<missing>", Value(HKEY_CURRENT_USER, other, "ComStatus"));
        redirected.reset();
        ASSERT_TRUE(hkcu.Reapply());
        EXPECT_EQ(row.redirect ? "1" : "3", Value(HKEY_CURRENT_USER, path, "ComStatus"));
    }
}

// A key found by a search (read access only) takes writes too; the lookup
// that reuses the remembered key hands it over open for writing.
TEST_F(HeldTargetKeyTest, KeysFromSearchAndFromMemoryTakeWrites) {
    ASSERT_TRUE(MakeKey(false));
    for (const char* what : {"search", "remembered"}) {
        SCOPED_TRACE(what);
        pnx::TargetKeyLocation key = pnx::FindPrinterTargetKey(kPrinter, "");
        ASSERT_TRUE(key.found);
        EXPECT_EQ(0, pnx::StoreStatusReply(key, kReply, sizeof(kReply) - 1, 5));
        pnx::SetComStatus(key, pnx::kComStatusBusy);
        EXPECT_EQ(pnx::kComStatusBusy, pnx::GetComStatus(key));
        EXPECT_EQ("5", Value(HKEY_CURRENT_USER, path, "Channel"));
        EXPECT_EQ("3", Value(HKEY_CURRENT_USER, path, "ComStatus"));
        int sound = 9, popup = 9;
        EXPECT_EQ(0, pnx::GetNotifySetting(key, 12, &sound, &popup));
        EXPECT_EQ(1, sound);
        EXPECT_EQ(1, popup);
        // One open of the key (after a search, one more for writing) for all of it.
        EXPECT_EQ(std::string(what) == "search" ? 4 : 5, key.key.Reuses());
        EXPECT_EQ(0, key.notify.Reuses());
    }
}

}  // namespace
