// The status window's sounds: which module a sound comes from, the buzzer's
// loop setting, and the decisions over sequences of statuses, seen as the
// PlaySound calls they make (recorded through the play seam).
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "frame/handles.h"
#include "frame/trace_log.h"
#include "install/language.h"
#include "registry/target_keys.h"
#include "registry_fixture.h"
#include "test_support.h"
#include "window/notification_sounds.h"
#include "window/sound_player.h"
#include "window/sound_seam.h"

namespace {

const char kDriver[] = "KIRVA LQ-TEST";
const char kModel[] = "LQ-TEST";
const char kPrinter[] = "LQ-TEST Printer";
const std::string kDriverKey = std::string("software\\KIRVA\\PNX3\\Driver\\") + kDriver;

// The language module the window uses, for naming it in recorded calls.
HMODULE g_resModule = nullptr;
std::vector<std::string> g_calls;

// "LQSOUNDS.DLL" holds status sounds and no strings; the language modules
// have both.
std::string ModuleTag(HMODULE module) {
    if (module == nullptr) return "none";
    if (module == g_resModule) return "res";
    const bool strings = FindResourceA(module, MAKEINTRESOURCEA(1100 / 16 + 1), RT_STRING) != nullptr;
    const bool sounds = FindResourceA(module, MAKEINTRESOURCEA(16000), "WAVE") != nullptr;
    return !strings && sounds ? "sounds" : "other";
}

// Records the call as "<sound> <module> <flags>" and answers as PlaySound
// with SND_NODEFAULT would on a machine with an audio device: false when the
// module has no such WAVE resource.
BOOL RecordPlaySound(const char* sound, HMODULE module, DWORD flags) {
    char text[96];
    const std::string name = sound == nullptr ? std::string("null") : "#" + std::to_string(LOWORD(sound));
    std::snprintf(text, sizeof(text), "%s %s 0x%lX", name.c_str(), ModuleTag(module).c_str(),
                  static_cast<unsigned long>(flags));
    g_calls.push_back(text);
    if (sound == nullptr) return TRUE;
    return FindResourceA(module, sound, "WAVE") != nullptr;
}

LANGID English() { return 0x0409; }

// A status data file of the test model: one language section with the given
// "WAVRES" (absent when null), the model section with the given "LoopBuzzer"
// (absent when null).
std::string DataFile(const char* wavres, const char* loopBuzzer) {
    std::string text = "[Language]\r\nEnglish=09,01\r\n[English]\r\nResDll=LQTESTUS.DLL\r\n";
    if (wavres) text += std::string("WAVRES=") + wavres + "\r\n";
    text += "[LQ-TEST]\r\n";
    if (loopBuzzer) text += std::string("LoopBuzzer=") + loopBuzzer + "\r\n";
    return text;
}

// Flags of one status as the status processing reads them from the settings.
struct Status {
    int simple, buzzer, sound, soundNo;
};
const Status A{5, 1, 1, 16003};   // buzzer, and a sound that the buzzer replaces
const Status B{6, 0, 1, 16004};   // sound only
const Status N{32, 0, 0, 16005};  // neither
const Status Z{7, 0, 1, 0};       // sound switched on, but the status has none

class SoundTest : public ::testing::Test {
protected:
    pnxtest::RegistryOverride hklm{HKEY_LOCAL_MACHINE, "sound_hklm"};
    pnxtest::RegistryOverride hkcu{HKEY_CURRENT_USER, "sound_hkcu"};
    regtest::FakeVersion version{VER_PLATFORM_WIN32_WINDOWS, 4, 10};  // the current user's hive is the root
    pnxtest::TempDir dir;
    pnx::unique_hmodule res;  // LQTESTUS.DLL
    pnx::unique_hmodule resNoBuzzer;  // LQTESTNB.DLL, without WAVE 17000

    void SetUp() override {
        ASSERT_TRUE(hklm.ok());
        ASSERT_TRUE(hkcu.ok());
        res.reset(LoadLibraryExA((pnxtest::BinDir() + "LQTESTUS.DLL").c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE));
        resNoBuzzer.reset(
            LoadLibraryExA((pnxtest::BinDir() + "LQTESTNB.DLL").c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE));
        ASSERT_TRUE(res && resNoBuzzer);
        // The language section needs its resource module beside the data file.
        ASSERT_TRUE(pnxtest::WriteTextFile(dir.file("LQTESTUS.DLL"), "only its name is looked at"));
        ASSERT_TRUE(CreateDirectoryA(dir.file("sub").c_str(), nullptr));
        pnx::SetUserLangIdSource(&English);
        pnx::SetPlaySoundHook(&RecordPlaySound);
        g_calls.clear();
    }
    void TearDown() override {
        pnx::SetPlaySoundHook(nullptr);
        pnx::SetUserLangIdSource(nullptr);
        g_resModule = nullptr;
    }

    // The driver key: installation folder and data file.
    void Install(const std::string& installPath, const std::string& datFile) {
        ASSERT_TRUE(regtest::SetString(HKEY_LOCAL_MACHINE, kDriverKey, "InstallPath", installPath));
        ASSERT_TRUE(regtest::SetString(HKEY_LOCAL_MACHINE, kDriverKey, "Profile", datFile));
    }
    // The test model's own data file, with its sounds in the language module
    // (LQTEST.DAT) or in LQSOUNDS.DLL (LQSOUND.DAT).
    void InstallBuilt(const char* datName) {
        std::string bin = pnxtest::BinDir();
        Install(bin.substr(0, bin.size() - 1), bin + datName);
    }
    // A data file of the temporary folder; the installation folder is "sub".
    std::string InstallTemp(const char* wavres, const char* loopBuzzer) {
        const std::string dat = dir.file("LQ.DAT");
        EXPECT_TRUE(pnxtest::WriteTextFile(dat, DataFile(wavres, loopBuzzer)));
        Install(dir.file("sub"), dat);
        return dat;
    }
    // The per-user key of the printer, with a DWORD "LoopBuzzer" unless
    // loopBuzzer is negative.
    void MakePrinterKey(long loopBuzzer) {
        ASSERT_TRUE(regtest::MakeTarget(HKEY_CURRENT_USER, pnx::kLocalTargetBase, 0, kPrinter));
        if (loopBuzzer >= 0) {
            ASSERT_TRUE(regtest::SetDword(HKEY_CURRENT_USER, regtest::TargetPath(pnx::kLocalTargetBase, 0),
                                          "LoopBuzzer", static_cast<DWORD>(loopBuzzer)));
        }
    }
};

// What the window does with each status it shows: the buzzer first, the
// status sound only when the buzzer did not play. The calls it made, joined.
std::string Show(pnx::CNotificationSounds& sounds, const Status& s) {
    g_calls.clear();
    const pnx::NotifyFlags flags{s.simple, s.sound, s.buzzer, s.soundNo};
    if (!sounds.SetBeepBuzzerStatus(flags)) (void)sounds.SetSoundStatus(flags);
    std::string out;
    for (const std::string& c : g_calls) out += (out.empty() ? "" : ", ") + c;
    return out;
}

TEST_F(SoundTest, DecisionsOverStatusSequences) {
    enum Res { kUs, kNoBuzzer, kNone };
    struct Row {
        const char* what;
        Res res;
        const char* datName;  // data file of the build; null: none (no status sounds)
        bool allowed;
        std::vector<Status> statuses;
        std::vector<std::string> calls;  // per status
    };
    const std::string buzz = "#17000 res 0x42007";
    const Row rows[] = {
        {"buzzer once per status, sound of the other status", kUs, "LQSOUND.DAT", true, {A, A, B, A, A},
         {buzz, "", "#16004 sounds 0x42007", buzz, ""}},
        {"sound from the language module when WAVRES is empty", kUs, "LQTEST.DAT", true, {B, B, A, B},
         {"#16004 res 0x42007", "", buzz, "#16004 res 0x42007"}},
        {"neither flag is still a new status", kUs, "LQSOUND.DAT", true, {B, N, N, B, Z},
         {"#16004 sounds 0x42007", "", "", "#16004 sounds 0x42007", "null sounds 0x42007"}},
        {"not allowed: nothing", kUs, "LQSOUND.DAT", false, {A, B, A}, {"", "", ""}},
        {"no buzzer: the status sound plays once", kNone, "LQSOUND.DAT", true, {A, A, B, A, A},
         {"#16003 sounds 0x42007", "", "#16004 sounds 0x42007", "#16003 sounds 0x42007", ""}},
        {"buzzer fails: no status sound instead", kNoBuzzer, "LQTEST.DAT", true, {A, A, B},
         {"#17000 res 0x42007", "", "#16004 res 0x42007"}},
        {"no status sounds: the buzzer still plays once", kUs, nullptr, true, {A, A, A, B, A},
         {buzz, "", "", "", buzz}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        if (row.datName)
            InstallBuilt(row.datName);
        else
            ASSERT_TRUE(pnxtest::DeleteRegTree(HKEY_LOCAL_MACHINE, kDriverKey));
        HMODULE module = row.res == kUs ? res.get() : row.res == kNoBuzzer ? resNoBuzzer.get() : nullptr;
        g_resModule = module;
        pnx::CNotificationSounds sounds;
        sounds.Create(module, kPrinter, kDriver, kModel, pnxtest::BinDir() + "LQTEST.DAT");
        sounds.AllowNotifications(row.allowed);
        ASSERT_EQ(row.statuses.size(), row.calls.size());
        for (size_t i = 0; i < row.statuses.size(); ++i)
            EXPECT_EQ(row.calls[i], Show(sounds, row.statuses[i])) << "status " << i;
    }
}

TEST_F(SoundTest, NotAllowedForgetsTheLastStatus) {
    InstallBuilt("LQSOUND.DAT");
    g_resModule = res.get();
    pnx::CNotificationSounds sounds;
    sounds.Create(res.get(), kPrinter, kDriver, kModel, pnxtest::BinDir() + "LQTEST.DAT");
    sounds.AllowNotifications(true);
    EXPECT_EQ("#16004 sounds 0x42007", Show(sounds, B));
    sounds.AllowNotifications(false);
    EXPECT_EQ("", Show(sounds, B));
    sounds.AllowNotifications(true);
    EXPECT_EQ("#16004 sounds 0x42007", Show(sounds, B));
    // A window opened again starts without notifications.
    sounds.Create(res.get(), kPrinter, kDriver, kModel, pnxtest::BinDir() + "LQTEST.DAT");
    EXPECT_EQ("", Show(sounds, A));
}

TEST_F(SoundTest, LoopBuzzerFromThePrinterKeyElseTheDataFile) {
    struct Row {
        long keyValue;        // DWORD in the printer's key; -1: no value, -2: no key
        const char* datValue; // "LoopBuzzer" of the data file; null: none
        int loop;
    };
    const Row rows[] = {
        {1, "0", 1}, {2, "1", 0}, {0, "1", 0}, {-1, "1", 1}, {-1, "0", 0},
        {-1, "2", 0}, {-1, nullptr, 0}, {-2, "1", 0},
    };
    for (size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE("row " + std::to_string(i));
        ASSERT_TRUE(pnxtest::DeleteRegTree(HKEY_CURRENT_USER, "software"));
        if (row.keyValue != -2) MakePrinterKey(row.keyValue);
        const std::string dat = InstallTemp("", row.datValue);
        g_resModule = res.get();
        pnx::CNotificationSounds sounds;
        sounds.Create(res.get(), kPrinter, kDriver, kModel, dat);
        sounds.AllowNotifications(true);
        EXPECT_EQ(row.loop, sounds.GetLoopBuzzer());
        EXPECT_EQ(row.loop ? "#17000 res 0x4200F" : "#17000 res 0x42007", Show(sounds, A));
    }
}

TEST_F(SoundTest, LoopBuzzerOfAnotherTypeFallsBackToTheDataFile) {
    MakePrinterKey(-1);
    ASSERT_TRUE(regtest::SetString(HKEY_CURRENT_USER, regtest::TargetPath(pnx::kLocalTargetBase, 0), "LoopBuzzer",
                                   "0"));
    pnx::CNotificationSounds sounds;
    sounds.Create(res.get(), kPrinter, kDriver, kModel, InstallTemp("", "1"));
    EXPECT_EQ(1, sounds.GetLoopBuzzer());
}

// Where the status sounds come from, by the data file's "WAVRES"; the
// installation folder is <temp>\sub\, and every refused name would reach a
// real sound module if it were joined.
TEST_F(SoundTest, SoundModuleChoice) {
    const std::string modulePath = pnxtest::BinDir() + "LQSOUNDS.DLL";
    ASSERT_TRUE(CopyFileA(modulePath.c_str(), dir.file("LQSOUNDS.DLL").c_str(), FALSE));
    ASSERT_TRUE(CopyFileA(modulePath.c_str(), dir.file("sub\\LQSOUNDS.DLL").c_str(), FALSE));
    ASSERT_TRUE(CreateDirectoryA(dir.file("sub\\in").c_str(), nullptr));
    ASSERT_TRUE(CopyFileA(modulePath.c_str(), dir.file("sub\\in\\LQSOUNDS.DLL").c_str(), FALSE));
    ASSERT_TRUE(pnxtest::WriteTextFile(dir.file("sub\\NOTPE.DLL"), "not a module"));

    // Names that join with the folder to exactly 259 characters, and to one more.
    const std::string folder = dir.file("sub\\");
    const std::string fits(259 - folder.size() - 4, 'L');
    const std::string tooLong(260 - folder.size() - 4, 'L');
    // A module seven folders down (eight parts) is taken; eight folders down is too deep.
    std::string deepest, tooDeep, chain = folder;
    for (int i = 0; i < 8; ++i) {
        chain += "d\\";
        ASSERT_TRUE(CreateDirectoryA(chain.c_str(), nullptr));
        ASSERT_TRUE(CopyFileA(modulePath.c_str(), (chain + "LQSOUNDS.DLL").c_str(), FALSE));
        (i < 7 ? deepest : tooDeep) += "d\\";
    }
    tooDeep = deepest + tooDeep + "LQSOUNDS.DLL";
    deepest += "LQSOUNDS.DLL";
    ASSERT_TRUE(CopyFileA(modulePath.c_str(), (folder + fits + ".DLL").c_str(), FALSE));

    struct Row {
        std::string wavres;
        const char* source;  // "res", "sounds", or null: not ready
    };
    const Row rows[] = {
        {"", "res"},
        {"LQSOUNDS.DLL", "sounds"},
        {fits + ".DLL", "sounds"},
        {tooLong + ".DLL", nullptr},
        {"..\\LQSOUNDS.DLL", nullptr},
        {"in\\LQSOUNDS.DLL", "sounds"},
        {"in/LQSOUNDS.DLL", "sounds"},
        {"in\\..\\LQSOUNDS.DLL", nullptr},
        {"in\\.\\LQSOUNDS.DLL", nullptr},
        {"in\\.. \\LQSOUNDS.DLL", nullptr},
        {"in\\...\\LQSOUNDS.DLL", nullptr},
        {"\\in\\LQSOUNDS.DLL", nullptr},
        {"in\\\\LQSOUNDS.DLL", nullptr},
        {"in\\", nullptr},
        {deepest, "sounds"},
        {tooDeep, nullptr},
        {modulePath, nullptr},
        {"Z:LQSOUNDS.DLL", nullptr},
        {"..", nullptr},
        {"MISSING.DLL", nullptr},
        {"NOTPE.DLL", nullptr},
    };
    g_resModule = res.get();
    for (const Row& row : rows) {
        SCOPED_TRACE("WAVRES=" + row.wavres);
        InstallTemp(row.wavres.c_str(), nullptr);
        pnx::CSoundPlayer player(kDriver, kModel, res.get());
        ASSERT_EQ(row.source != nullptr, player.IsReady());
        g_calls.clear();
        EXPECT_EQ(row.source != nullptr, player.Play(16001));
        if (!row.source) {
            EXPECT_TRUE(g_calls.empty());
            continue;
        }
        ASSERT_EQ(1u, g_calls.size());
        EXPECT_EQ(std::string("#16001 ") + row.source + " 0x42007", g_calls[0]);
        EXPECT_EQ(std::string(row.source) == "sounds", player.OwnsModule());
        // Loaded as a data file: the loader does not know it as a module.
        EXPECT_EQ(nullptr, GetModuleHandleA("LQSOUNDS.DLL"));
    }
}

TEST_F(SoundTest, NoStatusSoundsWithoutDataFileSectionOrFolder) {
    struct Row {
        const char* what;
        const char* datText;      // null: the data file does not exist
        const char* installPath;  // null: no value (the data file's folder)
        bool ready;
    };
    const std::string folder = dir.file("sub");
    const Row rows[] = {
        {"all there", "[Language]\r\nEnglish=09,01\r\n[English]\r\nResDll=LQTESTUS.DLL\r\n", folder.c_str(), true},
        {"no data file", nullptr, folder.c_str(), false},
        {"no language list", "[English]\r\nResDll=LQTESTUS.DLL\r\n", folder.c_str(), false},
        {"installation folder missing", "[Language]\r\nEnglish=09,01\r\n[English]\r\nResDll=LQTESTUS.DLL\r\n",
         "C:\\no such folder", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_TRUE(pnxtest::DeleteRegTree(HKEY_LOCAL_MACHINE, kDriverKey));
        const std::string dat = dir.file("LQ.DAT");
        DeleteFileA(dat.c_str());
        if (row.datText) {
            ASSERT_TRUE(pnxtest::WriteTextFile(dat, row.datText));
        }
        Install(row.installPath, dat);
        pnx::CSoundPlayer player(kDriver, kModel, res.get());
        EXPECT_EQ(row.ready, player.IsReady());
        EXPECT_EQ(row.ready, player.Play(16001));
    }
}

TEST_F(SoundTest, StopPurgesBothPlayersAndTheWindowsEndStopsALoopingBuzzer) {
    InstallBuilt("LQSOUND.DAT");
    MakePrinterKey(1);
    g_resModule = res.get();
    auto sounds = std::make_unique<pnx::CNotificationSounds>();
    sounds->Create(res.get(), kPrinter, kDriver, kModel, pnxtest::BinDir() + "LQSOUND.DAT");
    sounds->AllowNotifications(true);
    ASSERT_TRUE(sounds->HasBuzzer() && sounds->HasSoundPlayer());
    g_calls.clear();
    sounds->Stop();
    EXPECT_EQ((std::vector<std::string>{"null res 0x40", "null none 0x40"}), g_calls);

    EXPECT_EQ("#17000 res 0x4200F", Show(*sounds, A));
    g_calls.clear();
    sounds.reset();
    ASSERT_FALSE(g_calls.empty());
    EXPECT_EQ("null res 0x40", g_calls[0]);
}

// The trace lines of the sound decisions, without their prefixes.
std::vector<std::string> TraceTexts(const std::string& path) {
    std::vector<std::string> out;
    static const std::regex prefix("^[0-9A-F]{4,}:[0-9]{10}: *");
    for (const std::string& line : pnxtest::SplitLines(pnxtest::ReadTextFile(path))) {
        std::string text = std::regex_replace(line, prefix, "");
        while (!text.empty() && text.back() == '\r') text.pop_back();
        if (text.rfind("CDetail::", 0) == 0 || text.rfind("PlaySound", 0) == 0) out.push_back(text);
    }
    return out;
}

TEST_F(SoundTest, TraceNamesTheDecisionsAndTheSoundPlayed) {
    InstallBuilt("LQSOUND.DAT");
    g_resModule = res.get();
    pnx::CNotificationSounds sounds;
    sounds.Create(res.get(), kPrinter, kDriver, kModel, pnxtest::BinDir() + "LQTEST.DAT");
    sounds.AllowNotifications(true);
    pnx::TraceEnable(1);
    const std::string log = pnx::TraceLogPath();
    ASSERT_FALSE(log.empty());
    DeleteFileA(log.c_str());
    (void)Show(sounds, A);
    (void)Show(sounds, B);
    pnx::TraceEnable(0);
    const std::vector<std::string> texts = TraceTexts(log);
    DeleteFileA(log.c_str());
    const std::vector<std::string> expected = {
        "CDetail::SetBeepBuzzerStatus",
        "CDetail::SetBeepBuzzerStatus",
        "CDetail::SetSoundStatus",
        "PlaySound : No.6",
    };
    EXPECT_EQ(expected, texts);
}

}  // namespace
