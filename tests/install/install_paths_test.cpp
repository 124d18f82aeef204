// Installation lookups against a private HKEY_LOCAL_MACHINE and files in a
// temporary directory.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "install/install_paths.h"
#include "test_support.h"

namespace {

using pnx::kPathBuf;

const char kDriver[] = "KIRVA LQ-TEST";
const char kModel[] = "LQ-TEST";
const std::string kDriverKey = std::string("software\\KIRVA\\PNX3\\Driver\\") + kDriver;
const char kProfileKey[] = "software\\KIRVA\\PNX3\\Profile";
const char kQxPrinterKey[] = "software\\KIRVA\\QXPrinter";
// Not zero, so a buffer that was never written has no terminator and str() reports it as such.
const char kCanary = 0x5A;

// The wording differs from the test module's string ("bi directional" against "bi-directional"),
// so comparing texts tells which source the message box used.
const char kBuiltInText[] =
    "Unable to establish bi directional communication.\nPlease re install your printer driver.";
const char kBuiltInCaption[] = "KIRVA Pinnax3";

// An out buffer of kPathBuf bytes followed by guard bytes, all set to a canary.
struct OutBuf {
    // The 32 extra bytes catch a write past the kPathBuf bytes that a lookup may use.
    char data[kPathBuf + 32];
    OutBuf() { std::memset(data, kCanary, sizeof(data)); }
    char* get() { return data; }
    // Looks at the guard bytes too; used where a failing lookup must leave the caller's buffer as
    // it was.
    bool untouched() const {
        for (char c : data)
            if (c != kCanary) return false;
        return true;
    }
    bool guardIntact() const {
        for (size_t i = kPathBuf; i < sizeof(data); ++i)
            if (data[i] != kCanary) return false;
        return true;
    }
    // The text, or "<unterminated>" when no terminator lies within kPathBuf.
    std::string str() const {
        // The search stops at kPathBuf, and the string is built only after a terminator was found,
        // since reading on without one would run through the canary bytes and out of the array.
        const void* nul = std::memchr(data, '\0', kPathBuf);
        return nul ? std::string(data) : std::string("<unterminated>");
    }
};

// A failed ASSERT leaves only this helper, not the test that called it; the failure is recorded
// and the test goes on.
void SetSz(const std::string& key, const char* name, const std::string& value) {
    HKEY h;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr),
              ERROR_SUCCESS);
    // The size includes the terminator. EXPECT is used here, not ASSERT, so that the key is closed
    // even when the write fails.
    EXPECT_EQ(RegSetValueExA(h, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                             static_cast<DWORD>(value.size() + 1)),
              ERROR_SUCCESS);
    RegCloseKey(h);
}

// Provides a value that is not a string, to show that the string lookups refuse it.
void SetDword(const std::string& key, const char* name, DWORD value) {
    HKEY h;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueExA(h, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value)),
              ERROR_SUCCESS);
    RegCloseKey(h);
}

// Makes a key without values, for the cases where the presence of the key itself matters.
void CreateKey(const std::string& key) {
    HKEY h;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(h);
}

// HKEY_LOCAL_MACHINE of this process redirected to an empty private key, and
// a temporary directory with a subdirectory "Drv".
class InstallPathsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The redirection must hold before anything else runs: ClearKeys deletes a whole tree
        // below HKEY_LOCAL_MACHINE, which has to be the private one.
        ASSERT_TRUE(hklm_.ok());
        ASSERT_FALSE(dir_.path().empty());
        ASSERT_TRUE(CreateDirectoryA(Path("@Drv").c_str(), nullptr));
    }
    // "@" at the start stands for the temporary directory with its final "\".
    std::string Path(const char* s) const {
        return s[0] == '@' ? dir_.path() + (s + 1) : std::string(s);
    }
    // Without a text the file is empty, which is enough where a lookup only asks whether it
    // exists.
    void File(const char* path, const std::string& text = std::string()) {
        ASSERT_TRUE(pnxtest::WriteTextFile(Path(path), text)) << path;
    }
    // Must also succeed when the tree is not there, since the first row of a table calls it on an
    // empty registry.
    void ClearKeys() { ASSERT_TRUE(pnxtest::DeleteRegTree(HKEY_LOCAL_MACHINE, "software\\KIRVA")); }

    pnxtest::RegistryOverride hklm_{HKEY_LOCAL_MACHINE, "install_test"};
    pnxtest::TempDir dir_;
};

// Too long for a kPathBuf buffer whatever the temporary directory is called.
const std::string kLong300 = "@" + std::string(300, 'x');

TEST_F(InstallPathsTest, FileExists) {
    File("@Drv\\A.DAT");
    // A directory counts as existing when named without a final separator, but not with "\" or "/"
    // at its end. Wildcards are not expanded: "*.DAT" gives 0 although A.DAT would match it.
    struct Row {
        std::string path;
        int expected;
    } rows[] = {
        {Path("@Drv\\A.DAT"), 1},  {Path("@Drv"), 1},       {Path("@Drv\\"), 0},    {Path("@Drv/"), 0},
        {Path("@Drv\\B.DAT"), 0},  {Path("@Drv\\*.DAT"), 0}, {Path("@Drv\\A.DA?"), 0}, {"", 0},
        {Path(kLong300.c_str()), 0},
    };
    for (size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); ++i)
        EXPECT_EQ(pnx::FileExists(rows[i].path.c_str()), rows[i].expected) << "row " << i << ": " << rows[i].path;
    EXPECT_EQ(pnx::FileExists(nullptr), 0);
}

TEST_F(InstallPathsTest, ReadDriverValue) {
    SetSz(kDriverKey, "Empty", "");
    SetSz(kDriverKey, "Path", "C:\\Drv");
    // The longest value that can be read: 259 characters and the terminator take 260 bytes.
    SetSz(kDriverKey, "Max", std::string(259, 'm'));
    SetSz(kDriverKey, "Long", std::string(300, 'l'));
    SetDword(kDriverKey, "Number", 5);
    // The return value tells an empty value from a failure: "Empty" gives 1 and "Missing" gives 0,
    // both with an empty text. An empty driver or model name is refused even though the driver key
    // is there.
    struct Row {
        const char* value;
        const char* driver;
        const char* model;
        int rc;
        std::string out;
    } rows[] = {
        {"Path", kDriver, kModel, 1, "C:\\Drv"},
        {"Empty", kDriver, kModel, 1, ""},
        {"Max", kDriver, kModel, 1, std::string(259, 'm')},
        {"Long", kDriver, kModel, 0, ""},    // does not fit: not read
        {"Number", kDriver, kModel, 0, ""},  // not a string
        {"Missing", kDriver, kModel, 0, ""},
        {"Path", "Other driver", kModel, 0, ""},
        {"Path", "", kModel, 0, ""},
        {"Path", kDriver, "", 0, ""},
        {"Path", nullptr, nullptr, 0, ""},
    };
    for (size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); ++i) {
        // A fresh buffer for each row, so text left by the row before cannot pass for a result.
        OutBuf out;
        EXPECT_EQ(pnx::ReadDriverValue(out.get(), rows[i].value, rows[i].driver, rows[i].model), rows[i].rc)
            << "row " << i;
        EXPECT_EQ(out.str(), rows[i].out) << "row " << i;
        EXPECT_TRUE(out.guardIntact()) << "row " << i;
    }
    EXPECT_EQ(pnx::ReadDriverValue(nullptr, "Path", kDriver, kModel), 0);
}

// The three places a directory or data file can come from; null: not written.
struct KeySetup {
    // Paths use the "@" notation and are expanded by Apply. An empty string is written as an empty
    // value, which is not the same as null.
    const char* installPath;
    const char* driverProfile;
    const char* profileKeyModel;  // null: no Profile key at all
    // Null with a model given leaves the Profile key in place but without the model's value.
    const char* profileKeyValue;
};

class InstallSetupTest : public InstallPathsTest {
protected:
    // Clears everything first, so no value of the previous row survives. The driver key is created
    // even when it gets no values, so the rows test missing values rather than a missing driver
    // key.
    void Apply(const KeySetup& s) {
        ClearKeys();
        CreateKey(kDriverKey);
        if (s.installPath) SetSz(kDriverKey, "InstallPath", Path(s.installPath));
        if (s.driverProfile) SetSz(kDriverKey, "Profile", Path(s.driverProfile));
        if (s.profileKeyModel) {
            CreateKey(kProfileKey);
            if (s.profileKeyValue) SetSz(kProfileKey, s.profileKeyModel, Path(s.profileKeyValue));
        }
    }
};

TEST_F(InstallSetupTest, GetProfilePath) {
    File("@Drv\\Drv.DAT");
    // The driver key's Profile wins only if its file exists. The entry in the Profile key is
    // returned unchecked: Key.DAT is never created here, yet its path comes back with 1. A Profile
    // key that lacks the model's value still gives 1 with an empty path, while a missing key or an
    // entry that is too long gives 0.
    struct Row {
        const char* label;
        KeySetup setup;
        int rc;
        const char* out;
    } rows[] = {
        {"driver key Profile", {nullptr, "@Drv\\Drv.DAT", kModel, "@Drv\\Key.DAT"}, 1, "@Drv\\Drv.DAT"},
        {"driver key Profile names no file", {nullptr, "@Drv\\None.DAT", kModel, "@Drv\\Key.DAT"}, 1, "@Drv\\Key.DAT"},
        {"driver key Profile too long", {nullptr, kLong300.c_str(), kModel, "@Drv\\Key.DAT"}, 1, "@Drv\\Key.DAT"},
        {"Profile key without the model's value", {nullptr, nullptr, "Other", "@Drv\\Key.DAT"}, 1, ""},
        {"Profile key value too long", {nullptr, nullptr, kModel, kLong300.c_str()}, 0, ""},
        {"no Profile key", {nullptr, "@Drv\\None.DAT", nullptr, nullptr}, 0, ""},
    };
    for (const Row& row : rows) {
        Apply(row.setup);
        OutBuf out;
        EXPECT_EQ(pnx::GetProfilePath(out.get(), kDriver, kModel), row.rc) << row.label;
        EXPECT_EQ(out.str(), Path(row.out)) << row.label;
        EXPECT_TRUE(out.guardIntact()) << row.label;
    }
    OutBuf out;
    // Refused arguments clear the buffer here, whereas GetInstallDir leaves it untouched for an
    // empty model.
    EXPECT_EQ(pnx::GetProfilePath(out.get(), "", kModel), 0);
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(pnx::GetProfilePath(out.get(), kDriver, nullptr), 0);
    EXPECT_EQ(pnx::GetProfilePath(nullptr, kDriver, kModel), 0);
}

TEST_F(InstallSetupTest, GetInstallDir) {
    File("@Drv\\Drv.DAT");
    // The order is InstallPath, the driver key's Profile, then the Profile key's entry, where a
    // file path is cut down to its directory. An empty or overlong InstallPath is passed over. One
    // that names no directory ends the search with 0, although "@Nope" has a usable Profile entry
    // beside it. A directory that is found ends with a backslash, whether or not the registry
    // value had one.
    struct Row {
        const char* label;
        KeySetup setup;
        int rc;
        const char* out;  // null: out untouched
    } rows[] = {
        {"InstallPath with final backslash", {"@Drv\\", nullptr, nullptr, nullptr}, 1, "@Drv\\"},
        {"InstallPath without final backslash", {"@Drv", nullptr, nullptr, nullptr}, 1, "@Drv\\"},
        {"InstallPath names no directory", {"@Nope", nullptr, kModel, "@Drv\\Key.DAT"}, 0, nullptr},
        {"directory of the driver key's Profile", {nullptr, "@Drv\\Drv.DAT", nullptr, nullptr}, 1, "@Drv\\"},
        {"directory of the Profile key's entry", {nullptr, nullptr, kModel, "@Drv\\Key.DAT"}, 1, "@Drv\\"},
        {"empty InstallPath", {"", nullptr, kModel, "@Drv\\Key.DAT"}, 1, "@Drv\\"},
        {"InstallPath too long", {kLong300.c_str(), nullptr, kModel, "@Drv\\Key.DAT"}, 1, "@Drv\\"},
        {"Profile key without the model's value", {nullptr, nullptr, "Other", "@Drv\\Key.DAT"}, 0, ""},
        {"nothing", {nullptr, nullptr, nullptr, nullptr}, 0, ""},
    };
    for (const Row& row : rows) {
        Apply(row.setup);
        OutBuf out;
        EXPECT_EQ(pnx::GetInstallDir(out.get(), kDriver, kModel), row.rc) << row.label;
        if (row.out)
            EXPECT_EQ(out.str(), Path(row.out)) << row.label;
        else
            EXPECT_TRUE(out.untouched()) << row.label;
        EXPECT_TRUE(out.guardIntact()) << row.label;
    }
    Apply({"@Drv", nullptr, nullptr, nullptr});
    OutBuf out;
    EXPECT_EQ(pnx::GetInstallDir(out.get(), kDriver, ""), 0);
    EXPECT_TRUE(out.untouched());
}

TEST_F(InstallSetupTest, CompanionPaths) {
    File("@Drv\\Tray.exe");
    // The registry value wins if it names an existing file. Otherwise the path is the installation
    // directory plus a default name, and the return value says whether that file exists. The
    // second row thus gets 0 together with a complete path, so a filled buffer alone does not mean
    // success.
    struct Row {
        const char* label;
        const char* valueName;
        const char* value;      // null: not written
        const char* existing;   // file created for the row, null: none
        // Both lookups have the same signature, so one table can run either of them.
        int (*lookup)(char*, const char*, const char*);
        int rc;
        const char* out;
    } rows[] = {
        {"K_SICN names a file", "K_SICN", "@Drv\\Tray.exe", nullptr, pnx::GetTrayIconPath, 1, "@Drv\\Tray.exe"},
        {"K_SICN names no file", "K_SICN", "@Drv\\None.exe", nullptr, pnx::GetTrayIconPath, 0,
         "@Drv\\K_PX1IC2.EXE"},
        {"K_SICN names no file, default exists", "K_SICN", "@Drv\\None.exe", "@Drv\\K_PX1IC2.EXE",
         pnx::GetTrayIconPath, 1, "@Drv\\K_PX1IC2.EXE"},
        {"K_SICN too long", "K_SICN", kLong300.c_str(), "@Drv\\K_PX1IC2.EXE", pnx::GetTrayIconPath, 1,
         "@Drv\\K_PX1IC2.EXE"},
        {"no K_SENV, default exists", "K_SENV", nullptr, "@Drv\\K_PX1RN2.EXE", pnx::GetRunnerPath, 1,
         "@Drv\\K_PX1RN2.EXE"},
    };
    for (const Row& row : rows) {
        Apply({"@Drv", nullptr, nullptr, nullptr});
        if (row.value) SetSz(kDriverKey, row.valueName, Path(row.value));
        if (row.existing) File(row.existing);
        OutBuf out;
        EXPECT_EQ(row.lookup(out.get(), kDriver, kModel), row.rc) << row.label;
        EXPECT_EQ(out.str(), Path(row.out)) << row.label;
        EXPECT_TRUE(out.guardIntact()) << row.label;
        // Removes the default file again; left in place, it would turn a later row's missing file
        // into an existing one.
        if (row.existing) DeleteFileA(Path(row.existing).c_str());
    }

    // A default file name that makes the path too long, and no directory.
    Apply({"@Drv", nullptr, nullptr, nullptr});
    OutBuf out;
    // Short enough on its own; the installation directory put in front of it makes the path too
    // long.
    std::string longName(kPathBuf - 10, 'n');
    // Called directly because GetTrayIconPath and GetRunnerPath take no default name, so neither
    // could be given one this long.
    EXPECT_EQ(pnx::GetSiblingPath(out.get(), "K_SICN", longName.c_str(), kDriver, kModel), 0);
    EXPECT_EQ(out.str(), "");
    EXPECT_TRUE(out.guardIntact());
    // With neither a registry value nor a directory there is nothing to build a path from, so this
    // time the buffer ends up empty.
    Apply({"@Nope", nullptr, nullptr, nullptr});
    EXPECT_EQ(pnx::GetTrayIconPath(out.get(), kDriver, kModel), 0);
    EXPECT_EQ(out.str(), "");
}

TEST_F(InstallSetupTest, GetPrnDllPath) {
    struct Row {
        const char* label;
        const char* installPath;
        std::string prnDll;  // empty: no entry
        int rc;
        std::string out;
    } rows[] = {
        {"in the installation directory", "@Drv", "LQPRN.DLL", 1, Path("@Drv\\LQPRN.DLL")},
        // Never the current directory: no installation directory, no library.
        {"no installation directory", "@Nope", "LQPRN.DLL", 0, ""},
        {"no entry", "@Drv", "", 0, ""},
        {"a folder in the name", "@Drv", "..\\LQPRN.DLL", 0, ""},
        {"a full path in the name", "@Drv", "C:\\Other\\LQPRN.DLL", 0, ""},
        {"257 characters, no installation directory", "@Nope", std::string(257, 'p'), 0, ""},
        {"257 characters, path too long", "@Drv", std::string(257, 'p'), 0, ""},
        {"258 characters", "@Nope", std::string(258, 'p'), 0, ""},
        {"300 characters", "@Nope", std::string(300, 'p'), 0, ""},
    };
    for (const Row& row : rows) {
        Apply({row.installPath, "@Drv\\Drv.DAT", nullptr, nullptr});
        File("@Drv\\Drv.DAT", row.prnDll.empty() ? std::string("[LQ-TEST]\r\n")
                                                 : "[LQ-TEST]\r\nPrnDll=" + row.prnDll + "\r\n");
        OutBuf out;
        EXPECT_EQ(pnx::GetPrnDllPath(out.get(), kDriver, kModel), row.rc) << row.label;
        EXPECT_EQ(out.str(), row.out) << row.label;
        EXPECT_TRUE(out.guardIntact()) << row.label;
    }
}

TEST_F(InstallSetupTest, GetDriverDisplayName) {
    // The name comes from the data file that the Profile key lists for the model. A missing file,
    // a missing entry or a name of 258 or more characters gives the fallback name and still
    // returns 1; a long name is replaced, not cut. Only a Profile entry that is absent or too long
    // gives 0.
    struct Row {
        const char* label;
        const char* profileKeyValue;  // null: the Profile key has no value for the model
        std::string drvName;          // empty: no entry
        int rc;
        std::string out;
    } rows[] = {
        {"DRVNAME", "@Drv\\Drv.DAT", "KIRVA LQ-TEST Series", 1, "KIRVA LQ-TEST Series"},
        {"no DRVNAME", "@Drv\\Drv.DAT", "", 1, "KIRVA LQ-TEST"},
        {"DRVNAME of 258 characters", "@Drv\\Drv.DAT", std::string(258, 'd'), 1, "KIRVA LQ-TEST"},
        {"DRVNAME of 300 characters", "@Drv\\Drv.DAT", std::string(300, 'd'), 1, "KIRVA LQ-TEST"},
        {"data file missing", "@Drv\\None.DAT", "", 1, "KIRVA LQ-TEST"},
        {"no Profile entry", nullptr, "", 0, ""},
        {"Profile entry too long", kLong300.c_str(), "", 0, ""},
    };
    for (const Row& row : rows) {
        // For a null value the key is created under the model "Other" with nothing in it, so the
        // Profile key exists but has no value. The driver key gets no Profile, which leaves the
        // Profile key as the one way to the data file.
        Apply({nullptr, nullptr, row.profileKeyValue ? kModel : "Other", row.profileKeyValue});
        File("@Drv\\Drv.DAT", row.drvName.empty() ? std::string("[Install]\r\n")
                                                  : "[Install]\r\nDRVNAME=" + row.drvName + "\r\n");
        OutBuf out;
        // Takes the model first and the buffer second, the reverse of the other lookups.
        EXPECT_EQ(pnx::GetDriverDisplayName(kModel, out.get()), row.rc) << row.label;
        EXPECT_EQ(out.str(), row.out) << row.label;
        EXPECT_TRUE(out.guardIntact()) << row.label;
    }
    EXPECT_EQ(pnx::GetDriverDisplayName(kModel, nullptr), 0);
    OutBuf out;
    EXPECT_EQ(pnx::GetDriverDisplayName("", out.get()), 0);
}

// No driver key and no Profile key: every lookup fails at once.
TEST_F(InstallPathsTest, NothingInstalled) {
    // One buffer serves all the calls, so the guard check at the end covers every one of them.
    OutBuf out;
    EXPECT_EQ(pnx::ReadDriverValue(out.get(), "InstallPath", kDriver, kModel), 0);
    EXPECT_EQ(pnx::GetProfilePath(out.get(), kDriver, kModel), 0);
    EXPECT_EQ(pnx::GetInstallDir(out.get(), kDriver, kModel), 0);
    EXPECT_EQ(pnx::GetTrayIconPath(out.get(), kDriver, kModel), 0);
    EXPECT_EQ(pnx::GetRunnerPath(out.get(), kDriver, kModel), 0);
    EXPECT_EQ(pnx::GetPrnDllPath(out.get(), kDriver, kModel), 0);
    EXPECT_EQ(pnx::GetDriverDisplayName(kModel, out.get()), 0);
    EXPECT_EQ(out.str(), "");
    EXPECT_TRUE(out.guardIntact());
}

// What a watcher thread saw of the message box that the calling thread showed.
struct SeenBox {
    // The defaults are the opposite of what the test expects of a box, so a field that the watcher
    // did not fill in fails its check.
    bool shown = false;
    std::string text;
    std::string caption;
    bool owned = true;
    bool okVisible = false;
    bool cancelVisible = true;
    bool icon = true;
};

// "#32770" is the window class of system dialogs, message boxes included. Other programs can have
// such windows open too, so the thread id picks out the right one. Passing the last window back in
// continues the search behind it, and a null result ends the loop.
HWND FindDialogOfThread(DWORD threadId) {
    HWND h = nullptr;
    while ((h = FindWindowExA(nullptr, h, "#32770", nullptr)) != nullptr) {
        if (GetWindowThreadProcessId(h, nullptr) == threadId && IsWindowVisible(h)) return h;
    }
    return nullptr;
}

// A control that does not exist counts as not visible, which is how a box without a Cancel button
// is recognised.
bool ControlVisible(HWND dialog, int id) {
    HWND control = GetDlgItem(dialog, id);
    return control != nullptr && IsWindowVisible(control);
}

// Runs call on this thread while another thread waits up to 10 s for a
// dialog of this thread, reads it and presses OK. (Under Wine without a
// window manager each closed box costs about 2 s.)
SeenBox WatchMessageBox(const std::function<int()>& call, int* result) {
    // The call blocks for as long as its message box is open, so a second thread has to press OK.
    // The watcher alone writes seen while it runs, and this thread reads it only after the join,
    // so no lock is needed.
    SeenBox seen;
    // Lets the watcher stop as soon as the call returns without a box, instead of waiting out the
    // 10 s.
    std::atomic<bool> done{false};
    // Must be taken here; inside the lambda it would be the watcher's own id.
    DWORD caller = GetCurrentThreadId();
    std::thread watcher([&] {
        DWORD start = GetTickCount();
        // The difference of the unsigned tick counts stays right even when the counter wraps to 0
        // during the wait.
        while (!done && GetTickCount() - start < 10000) {
            HWND box = FindDialogOfThread(caller);
            if (box) {
                char text[2048] = {0};
                GetDlgItemTextA(box, 0xFFFF, text, sizeof(text));  // the message box's text control
                seen.text = text;
                // The buffer can be used again, since seen.text already holds its own copy.
                GetWindowTextA(box, text, sizeof(text));
                seen.caption = text;
                seen.owned = GetWindow(box, GW_OWNER) != nullptr;
                seen.okVisible = ControlVisible(box, IDOK);
                seen.cancelVisible = ControlVisible(box, IDCANCEL);
                HWND iconControl = GetDlgItem(box, 1088);  // the message box's icon control
                seen.icon = iconControl != nullptr && SendMessageA(iconControl, STM_GETICON, 0, 0) != 0;
                seen.shown = true;
                // Posted, not sent, so the watcher does not wait for the box to close; the box's
                // own message loop handles it as a press of OK.
                PostMessageA(box, WM_COMMAND, IDOK, 0);
                return;
            }
            Sleep(20);
        }
    });
    *result = call();
    // Set before the join; in the other order the join would wait for the full time when no box
    // appears.
    done = true;
    watcher.join();
    return seen;
}

TEST_F(InstallPathsTest, CheckDriverInstalled) {
    const std::string usModule = pnxtest::BinDir() + "LQTESTUS.DLL";
    const std::string captionOnlyModule = pnxtest::BinDir() + "RES1340_1.DLL";  // string 1100, no 1235
    const bool haveUs = pnxtest::FileExists(usModule);
    const bool haveCaptionOnly = pnxtest::FileExists(captionOnlyModule);
    const std::string usText = "Unable to establish bi-directional communication.\nPlease reinstall your printer driver.";
    const std::string usCaption = "KIRVA LQ-TEST Status Monitor";

    HMODULE usHandle = haveUs ? LoadLibraryExA(usModule.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE) : nullptr;
    if (!haveUs) std::printf("note: %s not built; its texts are not tested\n", usModule.c_str());

    struct Row {
        const char* label;
        bool qxKey;
        bool driverKey;
        const char* driver;
        bool needs;  // the row needs a module of the test bed
        HMODULE handle;
        std::string fileName;
        int rc;
        std::string text;  // empty: no message box
        std::string caption;
    } rows[] = {
        {"installed", true, true, kDriver, true, nullptr, "", 1, "", ""},
        {"communication key missing, built-in texts", false, true, kDriver, true, nullptr, "", 0, kBuiltInText,
         kBuiltInCaption},
        {"driver key missing", true, false, kDriver, true, nullptr, "", 0, kBuiltInText, kBuiltInCaption},
        {"empty driver name", true, true, "", true, nullptr, "", 0, kBuiltInText, kBuiltInCaption},
        {"module file that does not exist", false, true, kDriver, true, nullptr, "Z:\\nonexistent\\NONE.DLL", 0,
         kBuiltInText, kBuiltInCaption},
        {"module handle", false, true, kDriver, haveUs, usHandle, "", 0, usText, usCaption},
        {"module file name", false, true, kDriver, haveUs, nullptr, usModule, 0, usText, usCaption},
        {"module without string 1235", false, true, kDriver, haveCaptionOnly, nullptr, captionOnlyModule, 0,
         kBuiltInText, usCaption},
        // A bare name is not looked for along the search path (the program's
        // folder holds a module of that name); the caller resolves it first.
        {"bare module name", false, true, kDriver, haveUs, nullptr, "LQTESTUS.DLL", 0, kBuiltInText,
         kBuiltInCaption},
    };
    for (const Row& row : rows) {
        if (!row.needs) continue;
        ClearKeys();
        if (row.qxKey) CreateKey(kQxPrinterKey);
        if (row.driverKey) CreateKey(kDriverKey);
        int rc = -1;
        SeenBox box = WatchMessageBox(
            [&] { return pnx::CheckDriverInstalled(row.driver, row.handle, row.fileName.c_str()); }, &rc);
        EXPECT_EQ(rc, row.rc) << row.label;
        EXPECT_EQ(box.shown, !row.text.empty()) << row.label;
        if (!box.shown || row.text.empty()) continue;
        EXPECT_EQ(box.text, row.text) << row.label;
        EXPECT_EQ(box.caption, row.caption) << row.label;
        EXPECT_FALSE(box.owned) << row.label;
        EXPECT_TRUE(box.okVisible) << row.label;
        EXPECT_FALSE(box.cancelVisible) << row.label;
        EXPECT_FALSE(box.icon) << row.label;
    }
    if (usHandle) FreeLibrary(usHandle);
}

}  // namespace
