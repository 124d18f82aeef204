// The test bed's installation fixture, language resource modules and status
// data file, as the library will meet them.
#include <gtest/gtest.h>
#include <windows.h>
#include <winspool.h>

#include <cstring>
#include <string>
#include <vector>

#include "install_fixture.h"
#include "test_support.h"

namespace {

using pnxfixture::InstallOptions;
using pnxfixture::TestInstallation;

// Looks below HKEY_LOCAL_MACHINE. A key that exists but can't be opened for reading also counts as
// absent.
bool KeyExists(const std::string& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

// The REG_SZ value, or "<missing>".
std::string ReadString(const std::string& path, const std::string& name) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return "<missing>";
    char buf[1024] = {};
    // Registry strings need not be stored with a final zero. The byte held back in the zeroed
    // buffer ends the text in that case. A value that doesn't fit makes the query fail and reads
    // as "<missing>".
    DWORD size = sizeof buf - 1;
    DWORD type = 0;
    LONG rc = RegQueryValueExA(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buf), &size);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS || type != REG_SZ) return "<missing>";
    return std::string(buf);
}

// Driver and port of a printer as the spooler describes it; false when the
// printer does not open.
bool PrinterDriverAndPort(const std::string& name, std::string& driver, std::string& port) {
    HANDLE printer = nullptr;
    if (!OpenPrinterA(const_cast<char*>(name.c_str()), &printer, nullptr)) return false;
    DWORD needed = 0;
    // This call is meant to fail: without a buffer it only reports the size needed. If it reports
    // 0, the second call is skipped and the function returns false.
    GetPrinterA(printer, 2, nullptr, 0, &needed);
    // The extra byte keeps the buffer from being empty when needed is 0.
    std::vector<BYTE> buf(needed + 1);
    bool ok = needed && GetPrinterA(printer, 2, buf.data(), needed, &needed);
    if (ok) {
        const PRINTER_INFO_2A* info = reinterpret_cast<const PRINTER_INFO_2A*>(buf.data());
        // The structure's pointers lead into buf, so the names are copied out before buf is freed.
        driver = info->pDriverName ? info->pDriverName : "";
        port = info->pPortName ? info->pPortName : "";
    }
    ClosePrinter(printer);
    return ok;
}

// Goes through the full query, so a printer that opens but can't be described counts as missing.
bool PrinterExists(const std::string& name) {
    std::string driver, port;
    return PrinterDriverAndPort(name, driver, port);
}

const std::string kKirva = "software\\KIRVA";

// ---------------------------------------------------------------------------
// Installation fixture

TEST(InstallFixture, InstallWritesKeysAndPrinterAndRemoveUndoesAll) {
    // These keys are shared and may exist before the test, so their state is noted here and
    // compared after the removal. The driver key belongs to this installation alone and is
    // expected to be gone.
    const bool kirvaBefore = KeyExists(kKirva);
    const bool profileBefore = KeyExists(pnxfixture::kProfileKey);
    const bool qxPrinterBefore = KeyExists(pnxfixture::kQxPrinterKey);
    const std::string driverKey = pnxfixture::DriverKeyPath("KIRVA LQ-TEST");
    InstallOptions options;
    // A bare file name and an extra value, to see that both arrive in the driver key as given.
    options.qxapi = "QXAPI2.DLL";
    options.driverValues = {{"LocalMonitoringTimer", "15,5"}};
    {
        TestInstallation inst(options);
        ASSERT_TRUE(inst.ok()) << inst.log();

        const std::string dir = pnxfixture::ProgramDirectory();
        // ProgramDirectory has no final backslash and BinDir has one; the checks below build paths
        // from the first form.
        EXPECT_EQ(dir + "\\", pnxtest::BinDir());
        EXPECT_EQ(dir, ReadString(driverKey, "InstallPath"));
        EXPECT_EQ(dir + "\\LQTEST.DAT", ReadString(driverKey, "Profile"));
        EXPECT_TRUE(pnxtest::FileExists(ReadString(driverKey, "Profile")));
        EXPECT_EQ("QXAPI2.DLL", ReadString(driverKey, "QXAPI32"));
        EXPECT_EQ("15,5", ReadString(driverKey, "LocalMonitoringTimer"));
        EXPECT_EQ(dir + "\\LQTEST.DAT", ReadString(pnxfixture::kProfileKey, "LQ-TEST"));
        EXPECT_TRUE(KeyExists(pnxfixture::kQxPrinterKey));

        std::string driver, port;
        ASSERT_TRUE(PrinterDriverAndPort("LQ-TEST Printer", driver, port)) << inst.log();
        EXPECT_EQ("KIRVA LQ-TEST", driver);
        EXPECT_EQ("LPT1:", port);

        // Removes while the object still lives, so that the result can be checked. The destructor
        // runs afterwards at the closing brace.
        EXPECT_TRUE(inst.remove()) << inst.log();
        EXPECT_FALSE(KeyExists(driverKey));
        EXPECT_EQ(profileBefore, KeyExists(pnxfixture::kProfileKey));
        EXPECT_EQ(qxPrinterBefore, KeyExists(pnxfixture::kQxPrinterKey));
        EXPECT_EQ(kirvaBefore, KeyExists(kKirva));
        EXPECT_FALSE(PrinterExists("LQ-TEST Printer"));
    }
    // The destructor after an explicit removal changes nothing.
    EXPECT_FALSE(KeyExists(driverKey));
}

// The second installation has its own driver and printer but the same model, so both write the
// same value name under the profile key. The order is the point: the second must put back what it
// replaced, while the first is still installed.
TEST(InstallFixture, RemovingASecondInstallationRestoresTheFirst) {
    TestInstallation first;
    ASSERT_TRUE(first.ok()) << first.log();

    InstallOptions other;
    other.driverName = "KIRVA LQ-TEST2";
    other.printerName = "LQ-TEST Printer 2";
    other.dataFileName = "OTHER.DAT";  // same model: its Profile entry is replaced
    {
        TestInstallation second(other);
        ASSERT_TRUE(second.ok()) << second.log();
        // Shows that the shared entry was really replaced; otherwise the check for its restoration
        // further down would prove nothing.
        EXPECT_EQ(second.dataFilePath(), ReadString(pnxfixture::kProfileKey, "LQ-TEST"));
        // The shared keys were there already from the first installation. If the second recorded
        // them as its own, its removal would take them away from the first.
        EXPECT_TRUE(second.record().createdKeys.size() == 1) << second.log();  // only its driver key
        EXPECT_TRUE(PrinterExists("LQ-TEST Printer 2"));
        EXPECT_TRUE(second.remove()) << second.log();
    }
    EXPECT_FALSE(KeyExists(pnxfixture::DriverKeyPath("KIRVA LQ-TEST2")));
    EXPECT_FALSE(PrinterExists("LQ-TEST Printer 2"));
    // The entry has to hold the first data file again, not merely be deleted.
    EXPECT_EQ(first.dataFilePath(), ReadString(pnxfixture::kProfileKey, "LQ-TEST"));
    EXPECT_EQ(pnxfixture::ProgramDirectory(), ReadString(pnxfixture::DriverKeyPath("KIRVA LQ-TEST"), "InstallPath"));
    EXPECT_TRUE(KeyExists(pnxfixture::kQxPrinterKey));
    EXPECT_TRUE(PrinterExists("LQ-TEST Printer"));
}

TEST(InstallFixture, SavedRecordRemovesTheInstallationInAnotherProcess) {
    pnxtest::TempDir tmp;
    const std::string state = tmp.file("install.state");
    {
        // Install and a plain record are used instead of TestInstallation, whose destructor would
        // undo everything. The record goes out of scope before the file is loaded, so the removal
        // has only the saved state to work from.
        pnxfixture::InstallRecord record;
        std::string log;
        ASSERT_TRUE(pnxfixture::Install(InstallOptions(), record, &log)) << log;
        ASSERT_TRUE(pnxfixture::SaveRecord(record, state));
    }
    ASSERT_TRUE(PrinterExists("LQ-TEST Printer"));

    pnxfixture::InstallRecord loaded;
    ASSERT_TRUE(pnxfixture::LoadRecord(state, loaded));
    EXPECT_EQ("KIRVA LQ-TEST", loaded.driverName);
    EXPECT_EQ("LQ-TEST Printer", loaded.addedPrinter);
    std::string log;
    EXPECT_TRUE(pnxfixture::Remove(loaded, &log)) << log;
    EXPECT_FALSE(KeyExists(pnxfixture::DriverKeyPath("KIRVA LQ-TEST")));
    // Nothing was installed before, so here the entry disappears instead of getting an older value
    // back.
    EXPECT_EQ("<missing>", ReadString(pnxfixture::kProfileKey, "LQ-TEST"));
    EXPECT_FALSE(PrinterExists("LQ-TEST Printer"));

    // Overwrites the saved record, so this one line, whose last field is "zz", is all that
    // LoadRecord finds.
    pnxtest::WriteTextFile(state, "value\tsoftware\\KIRVA\tx\t1\t1\tzz\n");
    EXPECT_FALSE(pnxfixture::LoadRecord(state, loaded)) << "bad hex is rejected";
}

TEST(InstallFixture, PnxinstallProgramInstallsShowsAndRemoves) {
    // Quoted because the program path may contain spaces and is the first part of a command line.
    const std::string exe = "\"" + pnxtest::BinDir() + "pnxinstall.exe\"";
    // Asserted, as the remaining steps need this installation. Printer, port and library differ
    // from the defaults, which shows that the options are taken from the command line.
    ASSERT_EQ(0, pnxtest::RunProcess(exe + " install --printer \"LQ-TEST CLI\" --port LPT2: --qxapi QXAPI.DLL"));
    std::string driver, port;
    EXPECT_TRUE(PrinterDriverAndPort("LQ-TEST CLI", driver, port));
    EXPECT_EQ("LPT2:", port);
    EXPECT_EQ("QXAPI.DLL", ReadString(pnxfixture::DriverKeyPath("KIRVA LQ-TEST"), "QXAPI32"));
    // The refusal must not harm the first installation: show and remove still answer 0 after it.
    EXPECT_EQ(1, pnxtest::RunProcess(exe + " install")) << "a second install is refused";
    EXPECT_EQ(0, pnxtest::RunProcess(exe + " show"));
    EXPECT_EQ(0, pnxtest::RunProcess(exe + " remove"));
    EXPECT_FALSE(PrinterExists("LQ-TEST CLI"));
    EXPECT_FALSE(KeyExists(pnxfixture::DriverKeyPath("KIRVA LQ-TEST")));
    // An unknown command has an exit code of its own, distinct from the 1 of a refused install.
    EXPECT_EQ(2, pnxtest::RunProcess(exe + " bogus"));
}

// ---------------------------------------------------------------------------
// Language resource modules

std::string LoadText(HMODULE module, UINT id) {
    char buf[1100] = {};
    int n = LoadStringA(module, id, buf, sizeof buf);
    // LoadStringA returns 0 for a string that is missing and for one that is empty, so both give
    // an empty result.
    return std::string(buf, n > 0 ? n : 0);
}

struct ModuleCase {
    const char* file;
    const char* caption;  // string 1100; null: see captionW
    const char* timer;    // string 1340
    const wchar_t* captionW = nullptr;
};

TEST(ResourceModule, LanguageModulesHoldEveryNumberTheLibraryLoads) {
    const ModuleCase cases[] = {
        {"LQTESTUS.DLL", "KIRVA LQ-TEST Status Monitor", "10"},
        {"LQTESTJA.DLL", "[ja] KIRVA LQ-TEST Status Monitor", "10"},
        // Real Japanese: read as Unicode, whatever this system's code page.
        {"LQTESTJP.DLL", nullptr, "10", L"KIRVA LQ-TEST \u30B9\u30C6\u30FC\u30BF\u30B9\u30E2\u30CB\u30BF\u30FC"},
        {"LQTESTX.DLL", "KIRVA LQ-TEST Status Monitor", "61"},
    };
    std::vector<UINT> strings = {1100, 1340, 1000, 1001, 1002, 1120, 1121, 1122, 1123, 1131, 1202, 1223,
                                 1225, 1226, 1230, 1233, 1234, 1235, 1360, 2001, 2002, 2101, 2102, 244};
    for (UINT i = 3001; i <= 3038; ++i) strings.push_back(i);
    for (UINT i = 3501; i <= 3542; ++i) strings.push_back(i);
    std::vector<UINT> icons = {621, 611, 612, 700, 701, 702};
    for (UINT i = 750; i <= 777; ++i) icons.push_back(i);
    const UINT bitmaps[] = {400, 500, 501, 502, 503, 510, 511, 512};
    std::vector<UINT> waves = {17000};
    for (UINT i = 16000; i <= 16010; ++i) waves.push_back(i);

    for (const ModuleCase& c : cases) {
        SCOPED_TRACE(c.file);
        HMODULE data = LoadLibraryExA((pnxtest::BinDir() + c.file).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
        ASSERT_TRUE(data != nullptr);
        if (c.caption != nullptr) {
            EXPECT_EQ(c.caption, LoadText(data, 1100));
        } else {
            wchar_t caption[128] = {};
            const int n = LoadStringW(data, 1100, caption, 128);
            EXPECT_EQ(std::wstring(c.captionW), std::wstring(caption, n > 0 ? n : 0));
        }
        EXPECT_EQ(c.timer, LoadText(data, 1340));
        for (UINT id : strings) EXPECT_FALSE(LoadText(data, id).empty()) << "string " << id;
        for (UINT id : icons) EXPECT_TRUE(FindResourceA(data, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(14))) << "icon " << id;
        for (UINT id : bitmaps) EXPECT_TRUE(FindResourceA(data, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(2))) << "bitmap " << id;
        for (UINT id : waves) EXPECT_TRUE(FindResourceA(data, MAKEINTRESOURCEA(id), "WAVE")) << "sound " << id;
        EXPECT_TRUE(FindResourceA(data, MAKEINTRESOURCEA(11010), MAKEINTRESOURCEA(10)));
        FreeLibrary(data);
    }
}

TEST(ResourceModule, LoadsAsLibraryWithUsableImagesSoundAndGuide) {
    // A normal load this time, and the images and data are really opened, where the test above
    // only looks for most of them.
    HMODULE module = LoadLibraryA((pnxtest::BinDir() + "LQTESTUS.DLL").c_str());
    ASSERT_TRUE(module != nullptr);

    HICON icon = static_cast<HICON>(LoadImageA(module, MAKEINTRESOURCEA(621), IMAGE_ICON, 16, 16, 0));
    EXPECT_TRUE(icon != nullptr);
    // LoadImageA without LR_SHARED hands over an icon that the caller must destroy. The one from
    // LoadIconA below is shared and must not be destroyed.
    if (icon) DestroyIcon(icon);
    EXPECT_TRUE(LoadIconA(module, MAKEINTRESOURCEA(765)) != nullptr);

    // The state image strip: two images of 16 x 16.
    HBITMAP strip = LoadBitmapA(module, MAKEINTRESOURCEA(400));
    ASSERT_TRUE(strip != nullptr);
    BITMAP bm = {};
    GetObjectA(strip, sizeof bm, &bm);
    EXPECT_EQ(32, bm.bmWidth);
    EXPECT_EQ(16, bm.bmHeight);
    DeleteObject(strip);

    // Printer pictures are device-independent bitmaps of 75 x 60.
    for (UINT id : {510u, 511u, 512u}) {
        HRSRC res = FindResourceA(module, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(2));
        ASSERT_TRUE(res != nullptr) << id;
        // A bitmap resource has no file header and begins directly with the information header.
        // The pointer leads into the module and is valid until FreeLibrary; there is nothing to
        // free.
        const BITMAPINFOHEADER* bih = static_cast<const BITMAPINFOHEADER*>(LockResource(LoadResource(module, res)));
        ASSERT_TRUE(bih != nullptr);
        EXPECT_EQ(40u, bih->biSize);
        EXPECT_EQ(75, bih->biWidth);
        // The positive sign counts: rows are stored from the bottom up, and a bitmap stored from
        // the top down would give -60.
        EXPECT_EQ(60, bih->biHeight);
    }

    // The buzzer: a RIFF WAVE in PCM.
    HRSRC wave = FindResourceA(module, MAKEINTRESOURCEA(17000), "WAVE");
    ASSERT_TRUE(wave != nullptr);
    const char* riff = static_cast<const char*>(LockResource(LoadResource(module, wave)));
    // Checked before the comparisons, which read the first 16 bytes.
    ASSERT_GE(SizeofResource(module, wave), 44u);
    EXPECT_EQ(0, memcmp(riff, "RIFF", 4));
    // Bytes 4 to 7 hold the length of the RIFF data and are skipped.
    EXPECT_EQ(0, memcmp(riff + 8, "WAVEfmt ", 8));

    // Guide 11010: page count, pages of 8 bytes, title; page texts exist.
    HRSRC guide = FindResourceA(module, MAKEINTRESOURCEA(11010), MAKEINTRESOURCEA(10));
    ASSERT_TRUE(guide != nullptr);
    const BYTE* g = static_cast<const BYTE*>(LockResource(LoadResource(module, guide)));
    DWORD size = SizeofResource(module, guide);
    ASSERT_GE(size, 2u);
    WORD pages = 0;
    memcpy(&pages, g, 2);
    // With 3 pages the table ends at 2 + 24 = 26 and the title starts there. The size must be
    // greater, so that at least the title's final zero has room.
    ASSERT_GT(size, 2u + 8u * pages);
    EXPECT_EQ(0, g[size - 1]) << "title ends with a zero byte";
    for (WORD p = 0; p < pages; ++p) {
        WORD text = 0, frames = 0, first = 0;
        // The entry of page p starts at 2 + 8 * p. For page 1 the text number is at 10, the frame
        // count at 12 and the first frame at 14; the last two bytes of the entry are not looked
        // at. memcpy avoids any demand on alignment.
        memcpy(&text, g + 2 + 8 * p, 2);
        memcpy(&frames, g + 4 + 8 * p, 2);
        memcpy(&first, g + 6 + 8 * p, 2);
        EXPECT_FALSE(LoadText(module, text).empty()) << "page " << p;
        // The frames are bitmaps with consecutive numbers: a first frame of 600 and a count of 3
        // mean 600, 601 and 602. A count of 0 checks nothing.
        for (WORD f = 0; f < frames; ++f)
            EXPECT_TRUE(FindResourceA(module, MAKEINTRESOURCEA(first + f), MAKEINTRESOURCEA(2))) << "frame " << first + f;
    }
    FreeLibrary(module);
}

TEST(ResourceModule, TimerModulesHoldTheirString1340) {
    const struct {
        const char* file;
        const char* timer;
        bool present;
    } cases[] = {
        {"RES1340_1.DLL", "1", true},     {"RES1340_2.DLL", "2", true},     {"RES1340_60.DLL", "60", true},
        {"RES1340_61.DLL", "61", true},   {"RES1340_NEG5.DLL", "-5", true}, {"RES1340_ABC.DLL", "abc", true},
        {"RES1340_EMPTY.DLL", "", false}, {"RES1340_NONE.DLL", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        HMODULE module = LoadLibraryA((pnxtest::BinDir() + c.file).c_str());
        ASSERT_TRUE(module != nullptr);
        char buf[16] = {};
        int n = LoadStringA(module, 1340, buf, sizeof buf);
        // For the modules marked false the call returns 0 and the buffer stays empty, whether
        // string 1340 is empty or absent.
        EXPECT_EQ(c.present, n > 0);
        EXPECT_STREQ(c.timer, buf);
        // Shows that the module does have readable strings, so a missing 1340 is not just a module
        // without any.
        EXPECT_FALSE(LoadText(module, 1100).empty());
        FreeLibrary(module);
    }
}

// ---------------------------------------------------------------------------
// Status data file

TEST(DataFile, SectionsAndKeysOfTheTestModel) {
    const std::string dat = pnxtest::BinDir() + "LQTEST.DAT";
    char buf[1024];
    DWORD n = GetPrivateProfileSectionA("Language", buf, sizeof buf, dat.c_str());
    ASSERT_GT(n, 0u);
    std::vector<std::string> lines;
    for (const char* p = buf; *p; p += strlen(p) + 1) lines.push_back(p);
    ASSERT_EQ((std::vector<std::string>{"English=09,01", "Japanese=11,01"}), lines);

    const struct {
        const char* section;
        const char* key;
        const char* value;
    } keys[] = {
        {"English", "ResDll", "LQTESTUS.DLL"}, {"Japanese", "ResDll", "LQTESTJP.DLL"},
        {"English", "TSS000", "1"},            {"LQ-TEST", "PrnDll", "pnx3sidm.dll"},
        {"LQ-TEST", "ITEMNUM", "2"},           {"Install", "DRVNAME", "KIRVA LQ-TEST"},
    };
    for (const auto& k : keys) {
        char value[260] = {};
        GetPrivateProfileStringA(k.section, k.key, "<missing>", value, sizeof value, dat.c_str());
        EXPECT_STREQ(k.value, value) << k.section << "/" << k.key;
    }
    for (const char* file : {"LQTESTUS.DLL", "LQTESTJP.DLL", "LQBLUE.BMP", "LQRED.BMP", "LQYELLOW.BMP"})
        EXPECT_TRUE(pnxtest::FileExists(pnxtest::BinDir() + file)) << file;
    EXPECT_EQ(-1, static_cast<int>(GetPrivateProfileIntA("LQ-TEST", "SlipMax", -1, dat.c_str())))
        << "absent on purpose";

    // STATUS lines: a quoted text keeps its comma.
    char status[520] = {};
    GetPrivateProfileStringA("English", "STATUS00", "", status, sizeof status, dat.c_str());
    EXPECT_NE(nullptr, strstr(status, "\"Cover open, front\""));
}

}  // namespace
