// The preferences' saved set stays whole: a pending set that was never
// marked is dropped, a marked one is finished, and a process killed at any
// moment of a save leaves the old set or the new one, never a mix (children
// of this program save two sets in turn until they are killed).
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "frame/handles.h"
#include "frame/reg_key.h"
#include "prefs/settings_store.h"
#include "test_support.h"

namespace {

using pnx::RegKey;
using pnx::preferences::RepairSettings;
using pnx::preferences::SaveSettingSet;
using pnx::preferences::SettingSet;

const char kBase[] = "Software\\PnxTest\\SettingsStore";
const char* const kValues[] = {"SoundNotifyEnable", "BeepBuzzerEnable", "LoopBuzzer", "TrayIconEnable",
                               "TrayIconSelected"};
const char* const kNotify[] = {"001", "002", "005", "011", "012", "014", "016", "032"};

// Every value of the set is v.
SettingSet Uniform(DWORD v) {
    SettingSet set;
    for (const char* name : kValues) set.values.emplace_back(name, v);
    for (const char* name : kNotify) set.notify.emplace_back(name, v);
    return set;
}

// The values as stored: "v" when all are v, else a description of the mix.
std::string Stored(const std::string& path) {
    RegKey key(HKEY_CURRENT_USER, path.c_str());
    RegKey notify(HKEY_CURRENT_USER, (path + "\\Notify").c_str());
    std::string all;
    for (const char* name : kValues) all += std::to_string(key.QueryDword(name, 9));
    for (const char* name : kNotify) all += std::to_string(notify.QueryDword(name, 9));
    if (all.find_first_not_of(all[0]) == std::string::npos) return std::string(1, all[0]);
    return "mixed " + all;
}

class SettingsStore : public ::testing::Test {
protected:
    void SetUp() override {
        path = std::string(kBase) + "\\" + std::to_string(GetCurrentProcessId());
        pnxtest::DeleteRegTree(HKEY_CURRENT_USER, path);
        key.Create(HKEY_CURRENT_USER, path.c_str());
        ASSERT_TRUE(key.IsOpen());
    }
    void TearDown() override {
        key.Close();
        pnxtest::DeleteRegTree(HKEY_CURRENT_USER, path);
    }
    bool PendingExists() { return RegKey(HKEY_CURRENT_USER, (path + "\\SavePending").c_str()).IsOpen(); }
    std::string path;
    RegKey key;
};

TEST_F(SettingsStore, SaveWritesTheWholeSetAndLeavesNothingPending) {
    ASSERT_TRUE(SaveSettingSet(key.Handle(), Uniform(1)));
    EXPECT_EQ("1", Stored(path));
    EXPECT_FALSE(PendingExists());
    ASSERT_TRUE(SaveSettingSet(key.Handle(), Uniform(0)));
    EXPECT_EQ("0", Stored(path));
}

// What a save interrupted before or after its mark leaves, and the repair.
TEST_F(SettingsStore, RepairDropsAnUnmarkedSetAndFinishesAMarkedOne) {
    const struct {
        bool marked;
        const char* expected;
    } rows[] = {{false, "0"}, {true, "1"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.marked ? "marked" : "not marked");
        ASSERT_TRUE(SaveSettingSet(key.Handle(), Uniform(0)));
        {
            RegKey pending(key.Handle(), "SavePending", TRUE, KEY_ALL_ACCESS);
            ASSERT_TRUE(pending.IsOpen());
            for (const char* name : kValues) ASSERT_EQ(1, pending.SetDword(name, 1));
            for (const char* name : kNotify) ASSERT_EQ(1, pending.SetDword((std::string("Notify\\") + name).c_str(), 1));
            if (row.marked) {
                ASSERT_EQ(1, pending.SetDword("*Complete", 1));
            }
        }
        // A marked set interrupted halfway through being put in place.
        if (row.marked) {
            ASSERT_EQ(1, key.SetDword("LoopBuzzer", 1));
        }
        EXPECT_TRUE(RepairSettings(key.Handle()));
        EXPECT_EQ(row.expected, Stored(path));
        EXPECT_FALSE(PendingExists());
    }
    EXPECT_TRUE(RepairSettings(key.Handle())) << "nothing to repair";
}

// Children save the two sets in turn and are killed at moments spread over
// their saves; after each kill the repair leaves one whole set.
TEST_F(SettingsStore, KilledInTheMiddleOfASaveLeavesAWholeSet) {
    char exe[MAX_PATH];
    ASSERT_NE(0u, GetModuleFileNameA(nullptr, exe, sizeof(exe)));
    int kills = 0, mixedBeforeRepair = 0, pendingAtKill = 0;
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        std::string cmd = "\"" + std::string(exe) + "\" --child \"" + path + "\"";
        STARTUPINFOA si = {};
        si.cb = sizeof(si);
        PROCESS_INFORMATION pi = {};
        ASSERT_TRUE(CreateProcessA(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
        pnx::unique_handle process(pi.hProcess), thread(pi.hThread);
        // The child has saved once when the pending set's mark first shows.
        for (int i = 0; i < 500 && RegKey(key.Handle(), "Started").IsOpen() == false; ++i) Sleep(10);
        Sleep(static_cast<DWORD>(7 * round + 3));
        if (TerminateProcess(process.get(), 1)) ++kills;
        WaitForSingleObject(process.get(), 10000);
        if (PendingExists()) ++pendingAtKill;
        if (Stored(path).compare(0, 5, "mixed") == 0 && !PendingExists()) ++mixedBeforeRepair;
        EXPECT_TRUE(RepairSettings(key.Handle()));
        const std::string stored = Stored(path);
        EXPECT_TRUE(stored == "0" || stored == "1") << stored;
        EXPECT_FALSE(PendingExists());
        pnxtest::DeleteRegTree(HKEY_CURRENT_USER, path + "\\Started");
    }
    std::printf("%d kills, %d of them in the middle of a save\n", kills, pendingAtKill);
    EXPECT_EQ(12, kills);
    EXPECT_EQ(0, mixedBeforeRepair) << "a mix without a pending set cannot be repaired";
}

int ChildMain(const char* path) {
    RegKey key(HKEY_CURRENT_USER, path, FALSE, KEY_ALL_ACCESS);
    if (!key.IsOpen()) return 2;
    for (DWORD v = 0;; v ^= 1) {
        if (!SaveSettingSet(key.Handle(), Uniform(v))) return 3;
        RegKey started(key.Handle(), "Started", TRUE);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "--child") == 0) return ChildMain(argv[2]);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
