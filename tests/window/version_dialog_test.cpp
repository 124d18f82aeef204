// The version information dialog as a user meets it: the versions of the
// test installation's components, each from where the driver's installation
// names it (the data file's KPWVER, the runner and the status component from
// their own version resources, this library's resource, the communication
// library's registry key), the cases where one is missing, and how the
// dialog ends; then opened from the status window's system menu while the
// window goes on watching the simulated printer. The reader of version
// resources is also fed broken resources written into a copy of a program.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "window_driving.h"
#include "frame/module_state.h"
#include "frame/reg_key.h"
#include "frame/version_resource.h"
#include "install_fixture.h"
#include "qxsim_control.h"
#include "registry/target_keys.h"
#include "test_support.h"
#include "version_blocks.h"
#include "window/detail.h"
#include "window/version_dlg.h"

namespace {

using pnx::CVersionDlg;

const char kDialogTitle[] = "Version Information";
const char kTemplateText[] = "Not installed";
const char kQxApiInfoKey[] = "software\\KIRVA\\QXAPIInfo";
const char kQxSettingsKey[] = "Software\\Kirva\\eQXAPI";
using windowtest::ControlText;
using windowtest::FindDialog;
using windowtest::kWait;
using windowtest::Text;
using windowtest::WaitUntil;

// What the dialog shows: its five version texts and whether the note shows.
struct Shown {
    std::string data, runner, library, comm, component;
    bool note = false;
};
Shown ReadDialog(HWND d) {
    Shown s;
    s.data = ControlText(d, CVersionDlg::kDataFileVersion);
    s.runner = ControlText(d, CVersionDlg::kRunnerVersion);
    s.library = ControlText(d, CVersionDlg::kLibraryVersion);
    s.comm = ControlText(d, CVersionDlg::kCommVersion);
    s.component = ControlText(d, CVersionDlg::kComponentVersion);
    const bool first = IsWindowVisible(GetDlgItem(d, CVersionDlg::kNoteFirst)) != FALSE;
    const bool second = IsWindowVisible(GetDlgItem(d, CVersionDlg::kNoteSecond)) != FALSE;
    EXPECT_EQ(first, second);
    s.note = first;
    return s;
}

// A key below HKEY_LOCAL_MACHINE that the test makes and removes again; one
// that existed before is left as it was.
class ScopedKey {
public:
    ScopedKey(const char* path, bool make) : m_path(path) {
        if (!make) return;
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key) == ERROR_SUCCESS) {
            RegCloseKey(key);
            return;
        }
        DWORD disposition = 0;
        if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, &disposition) ==
            ERROR_SUCCESS) {
            RegCloseKey(key);
            m_made = true;
        }
    }
    ~ScopedKey() {
        if (m_made) pnxtest::DeleteRegTree(HKEY_LOCAL_MACHINE, m_path);
    }
    ScopedKey(const ScopedKey&) = delete;
    ScopedKey& operator=(const ScopedKey&) = delete;
    bool made() const { return m_made; }
    void Set(const char* name, const char* value) {
        pnx::RegKey key(HKEY_LOCAL_MACHINE, m_path.c_str(), FALSE, KEY_ALL_ACCESS);
        ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(key.Handle(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                                                static_cast<DWORD>(strlen(value) + 1)));
    }

private:
    std::string m_path;
    bool m_made = false;
};

void SetDriverValue(const std::string& driverKey, const char* name, const char* value) {
    pnx::RegKey key(HKEY_LOCAL_MACHINE, driverKey.c_str(), FALSE, KEY_ALL_ACCESS);
    if (value == nullptr) {
        RegDeleteValueA(key.Handle(), name);
        return;
    }
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(key.Handle(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                                            static_cast<DWORD>(strlen(value) + 1)));
}

// The library itself, loaded so that the module state names its file.
class LibraryInstance {
public:
    LibraryInstance() : m_module(LoadLibraryA((pnxtest::BinDir() + "pnx3sidm.dll").c_str())) {
        m_saved = pnx::GetModuleState().m_hLibInstance;
        pnx::GetModuleState().m_hLibInstance = m_module;
    }
    ~LibraryInstance() {
        pnx::GetModuleState().m_hLibInstance = m_saved;
        if (m_module) FreeLibrary(m_module);
    }
    LibraryInstance(const LibraryInstance&) = delete;
    LibraryInstance& operator=(const LibraryInstance&) = delete;
    bool ok() const { return m_module != nullptr; }

private:
    HMODULE m_module;
    HINSTANCE m_saved = nullptr;
};

// The dialog run on this thread, script on a driver thread once it shows. A
// dialog that does not end after the script is ended by a quit message.
int RunDialog(HWND parent, const std::function<void(HWND)>& script) {
    const DWORD thread = GetCurrentThreadId();
    std::atomic<bool> returned{false};
    std::thread driver([&] {
        HWND d = nullptr;
        if (WaitUntil([&] { return returned || ((d = FindDialog(kDialogTitle)) != nullptr && IsWindowVisible(d)); }) &&
            d)
            script(d);
        else if (!returned)
            ADD_FAILURE() << "the version dialog did not come up";
        if (WaitUntil([&] { return returned.load(); })) return;
        ADD_FAILURE() << "the version dialog did not end";
        while (!returned) {
            PostThreadMessageA(thread, WM_QUIT, 2, 0);
            WaitUntil([&] { return returned.load(); }, 1000);
        }
    });
    CVersionDlg dialog;
    dialog.SetParent(parent);
    const int code = dialog.DoModal();
    returned = true;
    driver.join();
    MSG leftover;
    while (PeekMessageA(&leftover, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
    return code;
}

// The dialog over a test installation whose folder is a directory of the
// test's own, so that each case can put the files there that it needs.
class VersionDialog : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_dir = new pnxtest::TempDir();
        pnxfixture::InstallOptions options;
        options.installDir = s_dir->path().substr(0, s_dir->path().size() - 1);
        options.addPrinter = false;
        s_install = new pnxfixture::TestInstallation(options);
        s_module = LoadLibraryExA((pnxtest::BinDir() + "LQTESTUS.DLL").c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    }
    static void TearDownTestSuite() {
        delete s_install;
        s_install = nullptr;
        delete s_dir;
        s_dir = nullptr;
        if (s_module) FreeLibrary(s_module);
    }
    void SetUp() override {
        ASSERT_TRUE(s_install && s_install->ok()) << (s_install ? s_install->log() : "");
        ASSERT_NE(nullptr, s_module);
        ASSERT_TRUE(library.ok());
        pnx::ModuleState& state = pnx::GetModuleState();
        savedRes = state.m_hResInstance;
        savedDriver = state.m_printerInfo.DriverName;
        state.m_hResInstance = s_module;
        state.m_printerInfo.DriverName = s_install->options().driverName;
        driverKey = pnxfixture::DriverKeyPath(s_install->options().driverName);
        pnx::SetCurrentDriverKeyPath(driverKey);
    }
    void TearDown() override {
        pnx::SetCurrentDriverKeyPath("");
        pnx::GetModuleState().m_hResInstance = savedRes;
        pnx::GetModuleState().m_printerInfo.DriverName = savedDriver;
        DeleteFileA(s_dir->file("K_PX1RN2.EXE").c_str());
        for (const char* v : {"ModelID", "K_SENV", "K_SRCV", "QXAPI32"}) SetDriverValue(driverKey, v, nullptr);
    }

    static pnxtest::TempDir* s_dir;
    static pnxfixture::TestInstallation* s_install;
    static HMODULE s_module;
    LibraryInstance library;
    std::string driverKey;
    HINSTANCE savedRes = nullptr;
    std::string savedDriver;
};
pnxtest::TempDir* VersionDialog::s_dir = nullptr;
pnxfixture::TestInstallation* VersionDialog::s_install = nullptr;
HMODULE VersionDialog::s_module = nullptr;

TEST_F(VersionDialog, ShowsTheInstalledVersions) {
    const std::string bin = pnxtest::BinDir();
    const std::string runner = bin + "LQRUNNER.EXE", component = bin + "LQSTATUS.EXE";
    const std::string missing = s_dir->file("NOSUCH.EXE");
    const std::string noVersion = bin + "pnxhost.exe";
    const std::string none = kTemplateText;
    struct Case {
        const char* what;
        const char* modelID;      // the driver key's ModelID; null: none
        bool kpwver;              // the data file has KPWVER=2.05
        const char* senv;         // K_SENV; null: none
        bool defaultRunner;       // the folder has K_PX1RN2.EXE (a copy of the status component)
        const char* srcv;         // K_SRCV; null: none
        const char* qxVersion;    // QXAPIInfo's QXAPIVersion and Version; null: no key
        const char* qxOldVersion;
        bool settingsKey;         // the communication library's own settings key exists
        const char* qxapi;        // the driver key's QXAPI32; null: none
        Shown expected;
    } cases[] = {
        {"everything installed", "LQ-TEST", true, runner.c_str(), false, component.c_str(), "5.0.1", "4.0", true,
         nullptr, {"Ver. 2.05", "Ver. 2.1.0.0", "Ver. 3.0.0.0", "Ver. 5.0.1", "Ver. 1.4.2.7", false}},
        {"no KPWVER in the data file", "LQ-TEST", false, runner.c_str(), false, component.c_str(), "5.0.1", "", true,
         nullptr, {none, "Ver. 2.1.0.0", "Ver. 3.0.0.0", "Ver. 5.0.1", "Ver. 1.4.2.7", false}},
        {"QXAPIVersion empty, Version set", "LQ-TEST", true, runner.c_str(), false, nullptr, "", "4.0", false,
         "QXAPI2.DLL", {"Ver. 2.05", "Ver. 2.1.0.0", "Ver. 3.0.0.0", "Ver. 4.0", none, false}},
        {"K_SENV names a missing file: the folder's runner", "LQ-TEST", true, missing.c_str(), true, nullptr, "",
         "", false, nullptr, {"Ver. 2.05", "Ver. 1.4.2.7", "Ver. 3.0.0.0", none, none, true}},
        {"no runner anywhere, no K_SRCV, no QXAPIInfo", "LQ-TEST", true, missing.c_str(), false, nullptr, nullptr,
         nullptr, false, nullptr, {"Ver. 2.05", none, "Ver. 3.0.0.0", none, none, true}},
        {"K_SRCV names a file without version", "LQ-TEST", true, nullptr, false, noVersion.c_str(),
         "5.0.1", "", true, nullptr, {"Ver. 2.05", none, "Ver. 3.0.0.0", "Ver. 5.0.1", none, false}},
        {"driver key without ModelID", nullptr, true, runner.c_str(), true, component.c_str(), "5.0.1", "", false,
         nullptr, {none, none, "Ver. 3.0.0.0", "Ver. 5.0.1", none, true}},
    };
    const std::string dat = pnxtest::ReadTextFile(bin + "LQTEST.DAT");
    ASSERT_NE(std::string::npos, dat.find("KPWVER=1.20"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string file = dat;
        file.replace(file.find("KPWVER=1.20"), 11, c.kpwver ? "KPWVER=2.05" : "NOTKPWVER=2.05");
        ASSERT_TRUE(pnxtest::WriteTextFile(s_install->dataFilePath(), file));
        SetDriverValue(driverKey, "ModelID", c.modelID);
        SetDriverValue(driverKey, "K_SENV", c.senv);
        SetDriverValue(driverKey, "K_SRCV", c.srcv);
        SetDriverValue(driverKey, "QXAPI32", c.qxapi);
        DeleteFileA(s_dir->file("K_PX1RN2.EXE").c_str());
        if (c.defaultRunner) {
            ASSERT_TRUE(CopyFileA(component.c_str(), s_dir->file("K_PX1RN2.EXE").c_str(), FALSE));
        }
        ScopedKey info(kQxApiInfoKey, c.qxVersion != nullptr);
        if (c.qxVersion) {
            ASSERT_TRUE(info.made()) << "the machine has a key of the communication library's";
            info.Set("QXAPIVersion", c.qxVersion);
            info.Set("Version", c.qxOldVersion);
        }
        ScopedKey settings(kQxSettingsKey, c.settingsKey);
        if (c.settingsKey) {
            ASSERT_TRUE(settings.made());
        }
        Shown shown;
        const int code = RunDialog(nullptr, [&](HWND d) {
            shown = ReadDialog(d);
            PostMessageA(d, WM_COMMAND, IDOK, 0);
        });
        EXPECT_EQ(IDOK, code);
        EXPECT_EQ(c.expected.data, shown.data);
        EXPECT_EQ(c.expected.runner, shown.runner);
        EXPECT_EQ(c.expected.library, shown.library);
        EXPECT_EQ(c.expected.comm, shown.comm);
        EXPECT_EQ(c.expected.component, shown.component);
        EXPECT_EQ(c.expected.note, shown.note);
    }
}

// Esc leaves the dialog open; OK (also Enter on it) ends it with 1 and the
// close box (also Alt+F4) with 2, and its parent is disabled only while it
// runs.
TEST_F(VersionDialog, EndsByOkAndCloseNotByEsc) {
    HWND parent = CreateWindowExA(0, "STATIC", "parent", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, parent);
    struct Case {
        const char* what;
        UINT message;  // 0: the key
        WPARAM wParam;
        UINT key;
        bool alt;
        int code;
    } cases[] = {{"OK", WM_COMMAND, IDOK, 0, false, IDOK},
                 {"close box", WM_CLOSE, 0, 0, false, IDCANCEL},
                 {"Enter", 0, 0, VK_RETURN, false, IDOK},
                 {"Alt+F4", 0, 0, VK_F4, true, IDCANCEL}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bool disabled = false, stillOpen = false;
        const int code = RunDialog(parent, [&](HWND d) {
            disabled = !IsWindowEnabled(parent);
            windowtest::PressKey(d, VK_ESCAPE);
            PostMessageA(d, WM_COMMAND, IDCANCEL, 0);
            Sleep(300);
            stillOpen = IsWindow(d) && IsWindowVisible(d);
            if (c.message != 0) PostMessageA(d, c.message, c.wParam, 0);
            else windowtest::PressKey(d, c.key, c.alt);
        });
        EXPECT_EQ(c.code, code);
        EXPECT_TRUE(disabled);
        EXPECT_TRUE(stillOpen);
        EXPECT_TRUE(IsWindowEnabled(parent));
    }
    DestroyWindow(parent);
}

// The status window of the test installation (driver key polling every
// second, the simulated printer), with a way to run code on its thread.
const UINT kRunOnWindow = WM_APP + 7;  // lParam: std::function<void()>*
const char kPrinter[] = "LQ-TEST Printer";
const char kPort[] = "LPT1:";
const char kModel[] = "LQ-TEST";
const char kStatusTitle[] = "KIRVA LQ-TEST Status Monitor : LQ-TEST Printer";
std::string Reply(const std::string& fields) { return "@BDC ST\r\n" + fields + "\x0C"; }

class TestDetail : public pnx::CDetail {
public:
    INT_PTR DialogProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == kRunOnWindow) {
            (*reinterpret_cast<std::function<void()>*>(lParam))();
            return TRUE;
        }
        return CDetail::DialogProc(hWnd, message, wParam, lParam);
    }
};

class StatusWindowVersion : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const std::string bin = pnxtest::BinDir();
        pnxfixture::InstallOptions options;
        options.driverValues = {{"LocalMonitoringTimer", "1"}, {"ModelID", kModel},
                                {"K_SENV", bin + "LQRUNNER.EXE"}, {"K_SRCV", bin + "LQSTATUS.EXE"}};
        s_install = new pnxfixture::TestInstallation(options);
        s_module = LoadLibraryExA((bin + "LQTESTUS.DLL").c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    }
    static void TearDownTestSuite() {
        delete s_install;
        s_install = nullptr;
        if (s_module) FreeLibrary(s_module);
    }
    void SetUp() override {
        ASSERT_TRUE(s_install && s_install->ok()) << (s_install ? s_install->log() : "");
        ASSERT_NE(nullptr, s_module);
        ASSERT_TRUE(library.ok());
        SetEnvironmentVariableA("QXSIM_SCENARIO", nullptr);
        ASSERT_TRUE(sim.Load((pnxtest::BinDir() + "QXAPI.DLL").c_str()));
        sim.reset();
        ASSERT_EQ(0, sim.addPrinter(1, kPrinter));
        ASSERT_EQ(0, sim.addAlias(1, kPrinter, 0, kPort));
        QxSimChannel channels[] = {{0x10010003, 0x0004, 0}};
        ASSERT_EQ(0, sim.setChannels(1, kPrinter, channels, 1));
        ASSERT_EQ(0, sim.setDeviceID(1, kPrinter, "MFG:KIRVA;CMD:ESCPL2,BDC;MDL:LQ-TEST;CLS:PRINTER;"));
        Answer(Reply("ST:04;ER:00;IQ:50;"));
        pnx::ModuleState& state = pnx::GetModuleState();
        savedRes = state.m_hResInstance;
        state.m_hResInstance = s_module;
        pnx::PrinterInfo& info = state.m_printerInfo;
        info.PrinterName = kPrinter;
        info.DriverName = s_install->options().driverName;
        info.PortName = kPort;
        info.ModelID = kModel;
        info.DatFileName = s_install->dataFilePath();
        int kind = 0;
        char path[pnx::kTargetPathBuf] = "";
        ASSERT_EQ(0, pnx::CheckTargetRegKey(kPrinter, kPort, kModel, &kind, path));
    }
    void TearDown() override {
        pnx::GetModuleState().m_hResInstance = savedRes;
        sim.Unload();
    }
    void Answer(const std::string& reply) {
        sim.clearSteps(1, kPrinter);
        sim.pushReply(1, kPrinter, reply.data(), static_cast<int>(reply.size()));
    }

    static pnxfixture::TestInstallation* s_install;
    static HMODULE s_module;
    LibraryInstance library;
    qxsim::Api sim;
    HINSTANCE savedRes = nullptr;
};
pnxfixture::TestInstallation* StatusWindowVersion::s_install = nullptr;
HMODULE StatusWindowVersion::s_module = nullptr;

// The system menu's version entry opens the dialog modal over the status
// window, with the installation's versions; a second command meanwhile opens
// no second dialog; the status window goes on showing the printer's results
// behind it and after it, and ends with its own code.
TEST_F(StatusWindowVersion, OpensFromTheSystemMenu) {
    ScopedKey info(kQxApiInfoKey, true);
    ASSERT_TRUE(info.made());
    info.Set("QXAPIVersion", "5.0.1");
    TestDetail detail;
    detail.SetViewType(pnx::CDetail::kTypeDetail);
    detail.SetResourceModule(s_module);
    const DWORD thread = GetCurrentThreadId();
    std::atomic<bool> returned{false};
    Shown shown;
    bool disabled = false, single = false, followed = false, enabledAfter = false;
    std::string titleAfter;
    std::thread driver([&] {
        HWND w = nullptr;
        if (!WaitUntil([&] { return returned || ((w = FindDialog(kStatusTitle)) != nullptr && IsWindowVisible(w)); }) ||
            !w) {
            ADD_FAILURE() << "the status window did not come up";
            return;
        }
        EXPECT_TRUE(WaitUntil([&] { return ControlText(w, 212) == "Ready"; })) << ControlText(w, 212);
        PostMessageA(w, WM_SYSCOMMAND, pnx::CDetail::kVersionCommand, 0);
        HWND d = nullptr;
        if (WaitUntil([&] { return (d = FindDialog(kDialogTitle)) != nullptr && IsWindowVisible(d); }) && d) {
            shown = ReadDialog(d);
            disabled = !IsWindowEnabled(w);
            EXPECT_EQ(w, GetWindow(d, GW_OWNER));
            PostMessageA(w, WM_SYSCOMMAND, pnx::CDetail::kVersionCommand, 0);
            Answer(Reply("ST:00;ER:06;"));
            followed = WaitUntil([&] { return ControlText(w, 212) == "Paper out"; });
            HWND other = nullptr;
            for (HWND t = GetTopWindow(nullptr); t; t = GetWindow(t, GW_HWNDNEXT))
                if (t != d && GetWindow(t, GW_OWNER) == w && IsWindowVisible(t)) other = t;
            single = other == nullptr;
            PostMessageA(d, WM_COMMAND, IDOK, 0);
            WaitUntil([&] { return !IsWindow(d); });
        } else {
            ADD_FAILURE() << "the version dialog did not come up";
        }
        enabledAfter = WaitUntil([&] { return IsWindowEnabled(w) != FALSE; });
        Answer(Reply("ST:04;ER:00;IQ:50;"));
        WaitUntil([&] { return ControlText(w, 212) == "Ready"; });
        titleAfter = ControlText(w, 212);
        PostMessageA(w, WM_COMMAND, IDOK, 0);
        if (WaitUntil([&] { return returned.load(); })) return;
        ADD_FAILURE() << "the status window did not end";
        while (!returned) {
            PostThreadMessageA(thread, WM_QUIT, 2, 0);
            WaitUntil([&] { return returned.load(); }, 1000);
        }
    });
    pnx::DetailPrinter p;
    p.printerName = kPrinter;
    p.driverName = s_install->options().driverName;
    p.portName = kPort;
    p.modelID = kModel;
    p.datFileName = s_install->dataFilePath();
    const int code = detail.Start(p);
    returned = true;
    driver.join();
    MSG leftover;
    while (PeekMessageA(&leftover, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
    EXPECT_EQ(1, code);
    EXPECT_EQ("Ver. 1.20", shown.data);
    EXPECT_EQ("Ver. 2.1.0.0", shown.runner);
    EXPECT_EQ("Ver. 3.0.0.0", shown.library);
    EXPECT_EQ("Ver. 5.0.1", shown.comm);
    EXPECT_EQ("Ver. 1.4.2.7", shown.component);
    EXPECT_TRUE(disabled);
    EXPECT_TRUE(single);
    EXPECT_TRUE(followed);
    EXPECT_TRUE(enabledAfter);
    EXPECT_EQ("Ready", titleAfter);
}

// A string of a file's version resource as the platform's ANSI query gives
// it; empty when there is none.
std::string AnsiQuery(const std::string& path, const char* name) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
    if (size == 0) return std::string();
    std::vector<char> block(size);
    if (!GetFileVersionInfoA(path.c_str(), 0, size, block.data())) return std::string();
    WORD* pair = nullptr;
    UINT length = 0;
    if (!VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", reinterpret_cast<void**>(&pair), &length) ||
        length < 4)
        return std::string();
    char query[64];
    std::snprintf(query, sizeof(query), "\\StringFileInfo\\%04X%04X\\%s", pair[0], pair[1], name);
    char* text = nullptr;
    if (!VerQueryValueA(block.data(), query, reinterpret_cast<void**>(&text), &length) || text == nullptr)
        return std::string();
    return text;
}

BOOL CALLBACK FirstLanguage(HMODULE, LPCSTR, LPCSTR, WORD language, LONG_PTR out) {
    *reinterpret_cast<WORD*>(out) = language;
    return FALSE;
}

// Version resources written into a copy of a program, read back through the
// version functions: nothing but a whole, valid ProductVersion that fits is
// taken.
TEST(VersionResource, ReadsOnlySoundResources) {
    pnxtest::TempDir dir;
    const std::string source = pnxtest::BinDir() + "LQSTATUS.EXE";
    struct Case {
        const char* what;
        bool remove;              // a program without a version resource
        versiontest::Bytes data;  // else the resource written into the copy
        std::string product;      // the ProductVersion found; empty: none
        std::string file;         // the FileVersion found (64-byte buffer); empty: none
    };
    std::vector<Case> all = {
        {"valid", false, versiontest::WithProductVersion("6.7.8.9"), "6.7.8.9", "6.7.8.9"},
        {"no resource", true, {}, "", ""},
        {"no ProductVersion", false, versiontest::Encode(versiontest::Standard({versiontest::Text("FileVersion", "1.0")})),
         "", "1.0"},
        {"longer than the buffer", false, versiontest::WithProductVersion(std::string(300, '9')), "", ""},
        {"just fits", false, versiontest::WithProductVersion(std::string(259, '8')), std::string(259, '8'), ""},
        // Beyond ASCII: as the ANSI query converts it (filled in below).
        {"accented", false, versiontest::WithProductVersion("1.0 \xE9" "dition"), "", ""},
    };
    {
        versiontest::Bytes cut = versiontest::WithProductVersion("6.7.8.9");
        cut.resize(cut.size() / 2);
        all.push_back({"truncated", false, cut, "", ""});
        // The copy the version functions hand out is larger than the
        // resource: a root that claims more than the resource holds is read
        // inside that copy, and what does lie in the resource is found.
        versiontest::Bytes longer = versiontest::WithProductVersion("6.7.8.9");
        longer[0] = static_cast<uint8_t>(longer[0] + 64);
        all.push_back({"root longer than the resource", false, longer, "6.7.8.9", "6.7.8.9"});
    }
    // The language the build gave the program's version resource, so that
    // each case replaces it rather than adding a second one.
    WORD language = 0;
    {
        HMODULE image = LoadLibraryExA(source.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
        ASSERT_NE(nullptr, image);
        EnumResourceLanguagesA(image, MAKEINTRESOURCEA(16), MAKEINTRESOURCEA(1), FirstLanguage,
                               reinterpret_cast<LONG_PTR>(&language));
        FreeLibrary(image);
    }
    for (const Case& c : all) {
        SCOPED_TRACE(c.what);
        const std::string path = c.remove ? pnxtest::BinDir() + "pnxhost.exe" : dir.file("COPY.EXE");
        if (!c.remove) {
            ASSERT_TRUE(CopyFileA(source.c_str(), path.c_str(), FALSE));
            HANDLE update = BeginUpdateResourceA(path.c_str(), FALSE);
            ASSERT_NE(nullptr, update);
            ASSERT_TRUE(UpdateResourceA(update, MAKEINTRESOURCEA(16), MAKEINTRESOURCEA(1), language,
                                        const_cast<uint8_t*>(c.data.data()), static_cast<DWORD>(c.data.size())));
            ASSERT_TRUE(EndUpdateResourceA(update, FALSE));
        }
        std::string product = c.product, fileVersion = c.file;
        if (std::string(c.what) == "accented") {
            // The oracle: what the platform's own ANSI query answers.
            product = AnsiQuery(path, "ProductVersion");
            fileVersion = AnsiQuery(path, "FileVersion");
            ASSERT_FALSE(product.empty());
            if (GetACP() == 1252) {
                EXPECT_EQ("1.0 \xE9" "dition", product);
            }
        }
        std::string version = "stale";
        EXPECT_EQ(!product.empty(), pnx::GetProductVersion(path.c_str(), &version));
        EXPECT_EQ(product, version);
        char file[64] = "stale";
        EXPECT_EQ(fileVersion.empty() ? 0 : 1, pnx::GetFileVersionString(path.c_str(), file, sizeof(file)));
        EXPECT_EQ(fileVersion, file);
        if (!c.remove) {
            ASSERT_TRUE(DeleteFileA(path.c_str()));
        }
    }
    std::string version;
    EXPECT_FALSE(pnx::GetProductVersion(dir.file("NOSUCH.EXE").c_str(), &version));
    EXPECT_TRUE(pnx::GetProductVersion(source.c_str(), &version));
    EXPECT_EQ("1.4.2.7", version);
}

}  // namespace
