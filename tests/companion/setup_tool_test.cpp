// The communication setup tool: the permission as its keys hold it, the
// IPX/SPX condition, the start of the tool (switches, elevation, quoting,
// lines that do not fit), and the wait dialog with the stand-in tool for
// real: its answer, its silence and a refused elevation reach the user.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../window/window_driving.h"
#include "companion/companion_steps.h"
#include "companion/setup_tool.h"
#include "companion/wait_dlg.h"
#include "frame/os_version.h"
#include "install_fixture.h"
#include "test_support.h"
#include "window/message_box.h"

namespace {

// The first key is what generation 1 looks at and the second what generation 2 looks at. Registry
// names ignore case, so the lower-case `software` is the same branch as the other.
const char kSAgentKey[] = "software\\KIRVA\\QXPrinter\\SAgent";
const char kSAgent2Key[] = "software\\KIRVA\\QXPrinter\\SAgent2";
const char kQxApiInfoKey[] = "Software\\KIRVA\\QXAPIInfo";

// Creates the key if it is missing and then writes the value. Failure is returned and not
// asserted, so the tear-down can call this as well as the tests.
bool SetString(const char* path, const char* name, const std::string& value) {
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return false;
    // A REG_SZ value is stored with its terminator, hence the extra byte. An empty string is
    // therefore one byte long and still a value that exists.
    const bool ok = RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                   static_cast<DWORD>(value.size() + 1)) == ERROR_SUCCESS;
    RegCloseKey(key);
    return ok;
}

// Writes a true REG_DWORD. The type matters to the permission tests, where the text "1" under the
// same name does not count.
bool SetDword(const char* path, const char* name, DWORD value) {
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return false;
    const bool ok =
        RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value)) == ERROR_SUCCESS;
    RegCloseKey(key);
    return ok;
}

// Leaves a key without values, for the conditions that depend on the key merely being there.
bool CreateKey(const char* path) {
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

// ---- the permission and the IPX/SPX condition (private machine keys) ----

enum class Keys { kNone, kSAgent, kSAgentWithValueOff, kOn, kOff, kSeven, kText, kNoValue };

// Brings the registry into the state of one row. A failed ASSERT in here returns from this helper
// only and the calling test goes on, though it is still marked as failed.
void Plant(Keys keys) {
    switch (keys) {
    case Keys::kNone: break;
    case Keys::kSAgent: ASSERT_TRUE(CreateKey(kSAgentKey)); break;
    case Keys::kSAgentWithValueOff: ASSERT_TRUE(SetDword(kSAgentKey, "AllowMonitoring", 0)); break;
    case Keys::kOn: ASSERT_TRUE(SetDword(kSAgent2Key, "AllowMonitoring", 1)); break;
    case Keys::kOff: ASSERT_TRUE(SetDword(kSAgent2Key, "AllowMonitoring", 0)); break;
    case Keys::kSeven: ASSERT_TRUE(SetDword(kSAgent2Key, "AllowMonitoring", 7)); break;
    case Keys::kText: ASSERT_TRUE(SetString(kSAgent2Key, "AllowMonitoring", "1")); break;
    case Keys::kNoValue: ASSERT_TRUE(CreateKey(kSAgent2Key)); break;
    }
}

// Generation 1 asks only whether its key exists. Generation 2 needs a REG_DWORD that is not zero
// and reports it as 1, so a stored 7 gives 1 and not 7.
TEST(SetupPermission, GetAllowMonitoringPerGeneration) {
    struct Case {
        Keys keys;
        int generation1;
        int generation2;
    };
    const Case cases[] = {
        {Keys::kNone, 0, 0},
        {Keys::kSAgent, 1, 0},
        {Keys::kSAgentWithValueOff, 1, 0},  // generation 1: the key is the permission, whatever it holds
        {Keys::kOn, 0, 1},
        {Keys::kOff, 0, 0},
        {Keys::kSeven, 0, 1},
        {Keys::kText, 0, 0},  // not a REG_DWORD
        {Keys::kNoValue, 0, 0},
    };
    int row = 0;
    for (const Case& c : cases) {
        // Made anew for each row, because the rows count on an empty start: row 3 expects 0 for
        // generation 1 although row 2 has just created that generation's key.
        pnxtest::RegistryOverride hklm(HKEY_LOCAL_MACHINE, "PnxSetupPermissionHKLM");
        ASSERT_TRUE(hklm.ok());
        Plant(c.keys);
        EXPECT_EQ(c.generation1, pnx::GetAllowMonitoring(1)) << "row " << row;
        EXPECT_EQ(c.generation2, pnx::GetAllowMonitoring(2)) << "row " << row;
        // The same question through the companion interface must give the same answer as the
        // direct call.
        EXPECT_EQ(c.generation2, pnx::Companion().GetAllowMonitoring(2)) << "row " << row;
        ++row;
    }
}

// The answer is 1 only when the NWLINK key exists, the eQXAPI key does not and the generation is
// 1. The last row has the keys of the first, and the generation alone turns it to 0.
TEST(SetupPermission, NwlinkWithoutNewerComponent) {
    struct Case {
        bool nwlink;
        bool eqxapi;
        int generation;
        int expected;
    };
    const Case cases[] = {
        {true, false, 1, 1},  {true, true, 1, 0},   {false, false, 1, 0},
        {false, true, 1, 0},  {true, false, 2, 0},
    };
    int row = 0;
    for (const Case& c : cases) {
        pnxtest::RegistryOverride hklm(HKEY_LOCAL_MACHINE, "PnxSetupNwlinkHKLM");
        ASSERT_TRUE(hklm.ok());
        if (c.nwlink) {
            ASSERT_TRUE(CreateKey("Enum\\Network\\NWLINK"));
        }
        if (c.eqxapi) {
            ASSERT_TRUE(CreateKey("Software\\Kirva\\eQXAPI"));
        }
        EXPECT_EQ(c.expected, pnx::IsNwlinkWithoutQxapi(c.generation)) << "row " << row;
        EXPECT_EQ(c.expected, pnx::Companion().IsNwlinkWithoutQxapi(c.generation)) << "row " << row;
        ++row;
    }
}

// ---- the tool's start, seen through the start seam ----

DWORD g_major = 6;
DWORD g_minor = 1;
// Reports the version held in the two globals, so a test picks the system: with 5 as the major
// version the tool is started plainly, with 6 it is started elevated.
BOOL PlayVersion(OSVERSIONINFOA* info) {
    info->dwMajorVersion = g_major;
    info->dwMinorVersion = g_minor;
    info->dwPlatformId = VER_PLATFORM_WIN32_NT;
    return TRUE;
}

// A list and not just the last request, so that a test can tell no start, one start and several
// apart.
std::vector<pnx::ProgramStart> g_starts;
pnx::StartOutcome g_answer = pnx::StartOutcome::kStarted;
// Records the request and starts nothing. The handle stays as the caller set it and the outcome is
// whatever the test put in `g_answer`.
pnx::StartOutcome RecordStart(const pnx::ProgramStart& start, HANDLE*, DWORD* processId) {
    g_starts.push_back(start);
    *processId = 4242;
    return g_answer;
}

// Sends starts and version queries to the recorders above. It has the same name as
// `pnx::SetupToolStart`, the result that `SetSAgent` fills in, so the tests have to write that
// type with its namespace.
class SetupToolStart : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_hklm.ok());
        g_starts.clear();
        g_answer = pnx::StartOutcome::kStarted;
        g_major = 6;
        g_minor = 1;
        m_previous = pnx::SetProgramStarter(&RecordStart);
        pnx::SetVersionQuery(&PlayVersion);
    }
    void TearDown() override {
        pnx::SetProgramStarter(m_previous);
        pnx::SetVersionQuery(nullptr);
    }
    // As a member, the override is in force before `SetUp` runs and until after `TearDown`, so
    // every key a test writes goes to the private tree.
    pnxtest::RegistryOverride m_hklm{HKEY_LOCAL_MACHINE, "PnxSetupStartHKLM"};
    pnx::ProgramStarter m_previous = nullptr;
};

// `InstallDir` with and without a final backslash must give the same program path. The elevated
// rows leave `commandLine` null and compare the program and its arguments separately, while the
// plain rows also compare the whole quoted line. The two blanks before `/Agt` are part of the
// expected text.
TEST_F(SetupToolStart, SwitchesElevatedFromVistaAndQuotedBefore) {
    // No such window exists. Only the value of the handle matters, which the `/Ret` switch carries
    // as lower-case hex: 0x1a2b becomes `WM:1a2b`.
    const HWND window = reinterpret_cast<HWND>(static_cast<UINT_PTR>(0x1a2b));
    struct Case {
        const char* installDir;
        DWORD major;
        DWORD minor;
        int enable;
        bool elevated;
        const char* program;
        const char* arguments;
        const char* commandLine;
    };
    const Case cases[] = {
        {"C:\\Comm Lib", 6, 0, 1, true, "C:\\Comm Lib\\qxapiset.exe", "/Act=Ch /QXP=A:NC /Ret=WM:1a2b;40a  /Agt=On",
         nullptr},
        {"C:\\Comm Lib\\", 6, 1, 0, true, "C:\\Comm Lib\\qxapiset.exe",
         "/Act=Ch /QXP=A:NC /Ret=WM:1a2b;40a  /Agt=Off", nullptr},
        {"C:\\Comm Lib", 5, 1, 0, false, "C:\\Comm Lib\\qxapiset.exe", "/Act=Ch /QXP=A:NC /Ret=WM:1a2b;40a  /Agt=Off",
         "\"C:\\Comm Lib\\qxapiset.exe\" /Act=Ch /QXP=A:NC /Ret=WM:1a2b;40a  /Agt=Off"},
        {"C:\\Comm Lib", 5, 0, 1, false, "C:\\Comm Lib\\qxapiset.exe", "/Act=Ch /QXP=A:NC /Ret=WM:1a2b;40a  /Agt=On",
         "\"C:\\Comm Lib\\qxapiset.exe\" /Act=Ch /QXP=A:NC /Ret=WM:1a2b;40a  /Agt=On"},
    };
    int row = 0;
    for (const Case& c : cases) {
        // The recorder only appends, so without this the check for exactly one start would fail
        // from the second row on.
        g_starts.clear();
        g_major = c.major;
        g_minor = c.minor;
        ASSERT_TRUE(SetString(kQxApiInfoKey, "InstallDir", c.installDir));
        pnx::SetupToolStart start;
        EXPECT_EQ(1, pnx::SetSAgent(window, c.enable, &start)) << "row " << row;
        EXPECT_EQ(pnx::StartOutcome::kStarted, start.outcome) << "row " << row;
        ASSERT_EQ(1u, g_starts.size()) << "row " << row;
        EXPECT_EQ(c.elevated, g_starts[0].elevated) << "row " << row;
        EXPECT_EQ(c.program, g_starts[0].program) << "row " << row;
        EXPECT_EQ(c.arguments, g_starts[0].arguments) << "row " << row;
        if (c.commandLine) {
            EXPECT_EQ(c.commandLine, g_starts[0].commandLine) << "row " << row;
        }
        ++row;
    }
}

// "\x95\x5c" is one character in code page 932 whose second byte is the
// code of a backslash: the tool's name still needs its separator.
TEST_F(SetupToolStart, ADoubleByteCharacterAtTheEndIsNotASeparator) {
    // Whether the last byte is a backslash or half a character depends on the system's code page,
    // so the test means something only where that is 932.
    if (GetSystemMetrics(SM_DBCSENABLED) == 0 || GetACP() != 932) GTEST_SKIP() << "needs code page 932";
    ASSERT_TRUE(SetString(kQxApiInfoKey, "InstallDir", "C:\\Comm\x95\x5c"));
    EXPECT_EQ(1, pnx::SetSAgent(nullptr, 1));
    ASSERT_EQ(1u, g_starts.size());
    EXPECT_EQ("C:\\Comm\x95\x5c\\qxapiset.exe", g_starts[0].program);
}

// For 200 letters the path is 3 + 200 + 13 = 216 characters, 218 with its quotes. A blank and 40
// characters of switches bring the line to 259, and one more letter makes it too long. With 250
// letters the path alone is 266 characters, which is reported as a failed start and not as a long
// line.
TEST_F(SetupToolStart, NothingRunsWithoutAToolPathThatFits) {
    struct Case {
        std::string installDir;
        bool write;
        pnx::StartOutcome outcome;
    };
    const Case cases[] = {
        {"", false, pnx::StartOutcome::kStartFailed},
        {"", true, pnx::StartOutcome::kStartFailed},
        // The quoted path with its switches takes 259 characters, then 260:
        // never a cut line.
        {"C:\\" + std::string(200, 'd'), true, pnx::StartOutcome::kStarted},
        {"C:\\" + std::string(201, 'd'), true, pnx::StartOutcome::kLineTooLong},
        // The path itself would be longer than a path can be.
        {"C:\\" + std::string(250, 'd'), true, pnx::StartOutcome::kStartFailed},
        // Longer than the 260 bytes "InstallDir" is read with.
        {"C:\\" + std::string(300, 'd'), true, pnx::StartOutcome::kStartFailed},
    };
    int row = 0;
    for (const Case& c : cases) {
        // Removing the whole key keeps the first two rows apart: in one the value does not exist,
        // in the other it exists and is empty.
        pnxtest::DeleteRegTree(HKEY_LOCAL_MACHINE, kQxApiInfoKey);
        if (c.write) {
            ASSERT_TRUE(SetString(kQxApiInfoKey, "InstallDir", c.installDir));
        }
        g_starts.clear();
        pnx::SetupToolStart start;
        const bool started = c.outcome == pnx::StartOutcome::kStarted;
        // The return value is 1 only for a tool that started. The reason for a 0 is found in
        // `start.outcome` alone.
        EXPECT_EQ(started ? 1 : 0, pnx::SetSAgent(nullptr, 1, &start)) << "row " << row;
        EXPECT_EQ(c.outcome, start.outcome) << "row " << row;
        ASSERT_EQ(started ? 1u : 0u, g_starts.size()) << "row " << row;
        if (started) {
            EXPECT_EQ(259u, g_starts[0].commandLine.size()) << "row " << row;
        }
        ++row;
    }
    // `InstallDir` still holds the overlong folder of the last row, so the interface call must
    // fail too, without reaching the starter.
    g_starts.clear();
    EXPECT_EQ(0, pnx::Companion().SetSAgent(1));
    EXPECT_TRUE(g_starts.empty());
}

TEST_F(SetupToolStart, ARefusedElevationIsNotAStart) {
    ASSERT_TRUE(SetString(kQxApiInfoKey, "InstallDir", "C:\\Comm"));
    g_answer = pnx::StartOutcome::kCancelled;
    pnx::SetupToolStart start;
    EXPECT_EQ(0, pnx::SetSAgent(nullptr, 1, &start));
    EXPECT_EQ(pnx::StartOutcome::kCancelled, start.outcome);
    // The starter was asked once and said no, so the request is recorded although the result is 0.
    // This sets a refusal apart from the cases above, where nothing was asked.
    EXPECT_EQ(1u, g_starts.size());
}

// ---- the wait dialog with the stand-in tool, for real ----

struct ShownBox {
    HWND owner;
    std::string text;
    std::string caption;
};
std::vector<ShownBox> g_boxes;
// Takes the place of the message box and answers at once, so no test stops to wait for a click.
// The texts are copied into strings and stay readable after the caller's buffers are gone.
int RecordBox(HWND owner, const char* text, const char* caption, UINT) {
    g_boxes.push_back({owner, text, caption});
    return IDOK;
}

// The wait dialog, remembering its window for the test.
class WatchedWaitDlg : public pnx::CWaitDlg {
public:
    using CWaitDlg::CWaitDlg;
    // The handle is noted before the base class sees the message. It is kept after the dialog has
    // closed, so that a test can compare it with the tool's log and check that the window is gone.
    INT_PTR DialogProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_INITDIALOG) m_window = hWnd;
        return CWaitDlg::DialogProc(hWnd, message, wParam, lParam);
    }
    HWND m_window = nullptr;
};

// Writes the handle as the switches do, in lower case without a prefix or leading zeros. An
// `unsigned long` has 32 bits on Windows, which is enough because window handles use no more than
// that.
std::string Hex(HWND window) {
    char text[32];
    std::snprintf(text, sizeof(text), "%lx", static_cast<unsigned long>(reinterpret_cast<UINT_PTR>(window)));
    return text;
}

// The real machine keys of the setup tool (the stand-in is another process):
// InstallDir names a folder with a blank that holds the stand-in.
class WaitDialog : public ::testing::Test {
protected:
    // Sets up a private copy of the tool and points the real `InstallDir` at it. What was there
    // before is read first, as the write would destroy it.
    void SetUp() override {
        m_toolDir = m_dir.file("Setup Tool");
        ASSERT_TRUE(CreateDirectoryA(m_toolDir.c_str(), nullptr));
        m_tool = m_toolDir + "\\qxapiset.exe";
        ASSERT_TRUE(CopyFileA((pnxtest::BinDir() + "qxapiset.exe").c_str(), m_tool.c_str(), FALSE));
        m_log = m_dir.file("standin.log");
        // Programs started from here inherit the environment, which is how the log path and the
        // later answer and delay settings get to the tool.
        ASSERT_TRUE(SetEnvironmentVariableA("PNX_STANDIN_LOG", m_log.c_str()));
        m_module = pnxtest::BinDir() + "LQTESTUS.DLL";

        HKEY key = nullptr;
        // Whether the key existed and whether it held the value are kept separately, because the
        // tear-down has to restore three different states: no key, a key without the value, and
        // the old value.
        m_hadInfoKey = RegOpenKeyExA(HKEY_LOCAL_MACHINE, kQxApiInfoKey, 0, KEY_READ, &key) == ERROR_SUCCESS;
        if (key) {
            char value[MAX_PATH] = "";
            // One byte is held back so that the text is terminated even if the registry holds it
            // without its terminator.
            DWORD size = sizeof(value) - 1;
            m_hadInstallDir = RegQueryValueExA(key, "InstallDir", nullptr, nullptr, reinterpret_cast<BYTE*>(value),
                                               &size) == ERROR_SUCCESS;
            m_previousInstallDir = value;
            RegCloseKey(key);
        }
        ASSERT_TRUE(SetString(kQxApiInfoKey, "InstallDir", m_toolDir));
        // With the key gone, a permission found after a run can only have been written during that
        // test.
        pnxtest::DeleteRegTree(HKEY_LOCAL_MACHINE, kSAgent2Key);

        // An owner that is never shown. The dialog must disable it and enable it again, and
        // failure boxes must name it as their owner.
        m_owner = CreateWindowExA(0, "STATIC", "setup tool test owner", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                  nullptr, nullptr);
        ASSERT_NE(nullptr, m_owner);
        g_boxes.clear();
        m_previousBox = pnx::SetMessageBoxFunction(&RecordBox);
    }

    // The order matters. The log is read for process ids before it is deleted, and the processes
    // are ended before the tool's file is deleted, since a running program keeps its file in use.
    void TearDown() override {
        pnx::SetMessageBoxFunction(m_previousBox);
        pnx::SetProgramStarter(nullptr);
        pnx::SetVersionQuery(nullptr);
        // The limits are shared by all wait dialogs, so the defaults have to come back for the
        // tests that set none.
        pnx::CWaitDlg::SetWaitLimits(pnx::CWaitDlg::WaitLimits{});
        ForgetLog();
        for (DWORD pid : m_pids) {
            // A tool that has already ended usually cannot be opened any more and is passed over.
            if (HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid)) {
                TerminateProcess(process, 3);
                // TerminateProcess only begins the end of a process. The wait makes sure that it
                // has let go of its file.
                WaitForSingleObject(process, 10000);
                CloseHandle(process);
            }
        }
        // A null value removes the variable, so programs started by later tests do not inherit an
        // answer or a delay from this one.
        for (const char* name : {"PNX_STANDIN_LOG", "PNX_SETUPTOOL_ANSWER", "PNX_SETUPTOOL_DELAY_MS",
                                 "PNX_SETUPTOOL_STAY_MS"})
            SetEnvironmentVariableA(name, nullptr);
        if (m_owner) DestroyWindow(m_owner);
        pnxtest::DeleteRegTree(HKEY_LOCAL_MACHINE, kSAgent2Key);
        if (!m_hadInfoKey) {
            pnxtest::DeleteRegTree(HKEY_LOCAL_MACHINE, kQxApiInfoKey);
        } else if (m_hadInstallDir) {
            SetString(kQxApiInfoKey, "InstallDir", m_previousInstallDir);
        } else {
            // The key was there before but without the value, so only the value goes and the key
            // and its other contents stay.
            HKEY key = nullptr;
            if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kQxApiInfoKey, 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
                RegDeleteValueA(key, "InstallDir");
                RegCloseKey(key);
            }
        }
        DeleteFileA(m_tool.c_str());
        DeleteFileA(m_log.c_str());
        // A folder can be removed only when it is empty, so this comes after the tool's file has
        // been deleted.
        RemoveDirectoryA(m_toolDir.c_str());
    }

    // Starts a new log; the pids of the stand-ins it names (the setup tool,
    // and the notifier that the preferences start) are kept for the end.
    void ForgetLog() {
        for (DWORD pid : StandinPids()) m_pids.push_back(pid);
        DeleteFileA(m_log.c_str());
    }
    std::vector<std::string> LogLines() const { return pnxtest::SplitLines(pnxtest::ReadTextFile(m_log)); }
    // One process writes several lines with the same id, so repeated ids are dropped. The number
    // begins five characters after the found position, and strtoul stops at the blank behind it.
    std::vector<DWORD> StandinPids() const {
        std::vector<DWORD> pids;
        for (const std::string& line : LogLines()) {
            const size_t at = line.find(" pid=");
            if (at == std::string::npos) continue;
            const DWORD pid = static_cast<DWORD>(std::strtoul(line.c_str() + at + 5, nullptr, 10));
            bool known = false;
            for (DWORD p : pids) known = known || p == pid;
            if (!known) pids.push_back(pid);
        }
        return pids;
    }
    // The setup tool's lines of the log that start with what after the pid.
    std::vector<std::string> Lines(const char* what) const {
        std::vector<std::string> found;
        for (const std::string& line : LogLines()) {
            if (line.compare(0, 9, "qxapiset ") != 0) continue;
            // Finds the blank that ends the pid. In `qxapiset pid=812 parsed act=Ch` the text `
            // pid=` is at 8, the search starts at 9 and stops at 16, and `parsed act=Ch` is
            // compared with `what`.
            const size_t at = line.find(' ', line.find(" pid=") + 1);
            if (at != std::string::npos && line.compare(at + 1, std::strlen(what), what) == 0)
                found.push_back(line.substr(at + 1));
        }
        return found;
    }
    // Returns 0xFFFFFFFF when the key or the value is missing, which keeps "never written" apart
    // from a stored 0, the permission switched off.
    DWORD StoredPermission() const {
        HKEY key = nullptr;
        DWORD value = 0xFFFFFFFF, size = sizeof(value);
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSAgent2Key, 0, KEY_READ, &key) != ERROR_SUCCESS) return value;
        RegQueryValueExA(key, "AllowMonitoring", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size);
        RegCloseKey(key);
        return value;
    }

    // Declared in the fixture, so the folder exists before `SetUp` fills it and until after
    // `TearDown` has emptied it.
    pnxtest::TempDir m_dir;
    std::string m_toolDir, m_tool, m_log, m_module;
    bool m_hadInfoKey = false;
    bool m_hadInstallDir = false;
    std::string m_previousInstallDir;
    HWND m_owner = nullptr;
    std::vector<DWORD> m_pids;  // every stand-in started, ended by the tear-down
    pnx::MessageBoxFunction m_previousBox = nullptr;
};

TEST_F(WaitDialog, TheToolsAnswerReachesTheUser) {
    const std::string failure = "The monitoring setting could not be changed. Please try again later.";
    struct Case {
        const char* answer;
        const char* stayMs;  // the tool stays alive after answering (or not)
        bool windowsXP;      // a plain start instead of the elevated one
        int enable;
        int result;
        pnx::SetupOutcome outcome;
        DWORD permission;  // 0xFFFFFFFF: not written
    };
    const Case cases[] = {
        {"ok", "0", false, 1, 1, pnx::SetupOutcome::kSucceeded, 1},
        {"ok", "0", true, 0, 1, pnx::SetupOutcome::kSucceeded, 0},
        {"fail", "0", false, 1, 0, pnx::SetupOutcome::kFailed, 0xFFFFFFFF},
        {"fail", "0", true, 1, 0, pnx::SetupOutcome::kFailed, 0xFFFFFFFF},
        // Ended without a word: told at once, not after a fixed wait.
        {"never", "0", false, 1, 0, pnx::SetupOutcome::kNoAnswer, 0xFFFFFFFF},
        // Still running at the bound.
        {"never", "60000", false, 1, 0, pnx::SetupOutcome::kTimedOut, 0xFFFFFFFF},
    };
    pnx::CWaitDlg::WaitLimits limits;
    // Short enough for the last row, whose tool would stay for 60 seconds, to reach the bound
    // after 3, yet ample for the tools that answer or end at once.
    limits.whileRunningMs = 3000;
    limits.pollMs = 50;
    pnx::CWaitDlg::SetWaitLimits(limits);
    int row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "row " << row++);
        // Each row gets an empty log so that the counts of one start and one parsed line below
        // concern this row alone. The ids from the old log are kept for the tear-down.
        ForgetLog();
        pnxtest::DeleteRegTree(HKEY_LOCAL_MACHINE, kSAgent2Key);
        g_boxes.clear();
        SetEnvironmentVariableA("PNX_SETUPTOOL_ANSWER", c.answer);
        SetEnvironmentVariableA("PNX_SETUPTOOL_STAY_MS", c.stayMs);
        // Version 5.1 is Windows XP and leads to the plain start. Version 6.1 leads to the
        // elevated one.
        g_major = c.windowsXP ? 5 : 6;
        g_minor = 1;
        pnx::SetVersionQuery(&PlayVersion);

        WatchedWaitDlg wait(m_module.c_str(), m_owner);
        // The return value is 1 only for `kSucceeded`. The other outcomes return 0 and can be told
        // apart only by `Outcome()`.
        EXPECT_EQ(c.result, wait.Run(c.enable));
        EXPECT_EQ(c.outcome, wait.Outcome());
        EXPECT_EQ(c.permission, StoredPermission());

        const std::vector<std::string> starts = Lines("cmd=");
        ASSERT_EQ(1u, starts.size());
        // Only the plain start has its command line compared, to show that the path with the blank
        // arrives in quotes.
        if (c.windowsXP) {
            EXPECT_EQ(0u, starts[0].find("cmd=\"" + m_tool + "\" /Act=Ch")) << starts[0];
        }
        const std::vector<std::string> parsed = Lines("parsed ");
        ASSERT_EQ(1u, parsed.size());
        // Compares what the tool understood and not just what was sent: the window in `ret` must
        // be that of this very dialog, or the answer would go elsewhere.
        EXPECT_EQ("parsed act=Ch qxp=A:NC ret=" + Hex(wait.m_window) + ";40a agt=" + (c.enable ? "On" : "Off"),
                  parsed[0]);

        // Success is silent. A failure shows exactly one box, with the text and caption from the
        // resource module and the caller's window as its owner.
        if (c.result == 1) {
            EXPECT_TRUE(g_boxes.empty());
        } else {
            ASSERT_EQ(1u, g_boxes.size());
            EXPECT_EQ(m_owner, g_boxes[0].owner);
            EXPECT_EQ(failure, g_boxes[0].text);
            EXPECT_EQ("KIRVA LQ-TEST Status Monitor", g_boxes[0].caption);
        }
        EXPECT_FALSE(IsWindow(wait.m_window));
        // A modal dialog disables its owner while it is open. If the owner stayed disabled, the
        // user could no longer work with the host's window.
        EXPECT_TRUE(IsWindowEnabled(m_owner));
    }
}

// Any program can post the answer to the dialog's window. A success posted
// by another program, before the tool started or while it runs, does not
// turn a tool that fails or says nothing into success.
class ForgedAnswerWaitDlg : public WatchedWaitDlg {
public:
    using WatchedWaitDlg::WatchedWaitDlg;
    // Posts one success while the dialog is being set up and another on each tick of timer 1. The
    // base class handles the tick first, so the second kind arrives after the tool has been
    // started.
    INT_PTR DialogProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_INITDIALOG) PostMessageA(hWnd, pnx::kSetupResultMessage, 0, 1);
        const INT_PTR result = WatchedWaitDlg::DialogProc(hWnd, message, wParam, lParam);
        // The first tick has started the tool.
        if (message == WM_TIMER && wParam == 1) PostMessageA(hWnd, pnx::kSetupResultMessage, 0, 1);
        return result;
    }
};

// The outcome rests on the message and on the tool's exit code together. In the "never" row the
// forged message counts as an answer, so the result is `kFailed`, where the same tool without a
// forgery gives `kNoAnswer`.
TEST_F(WaitDialog, AForgedSuccessDoesNotOutweighTheTool) {
    const struct {
        const char* answer;
        pnx::SetupOutcome outcome;
        int result;
    } cases[] = {
        {"fail", pnx::SetupOutcome::kFailed, 0},   // the tool's failure follows the forged success
        {"never", pnx::SetupOutcome::kFailed, 0},  // only the forgery spoke; the tool ended with 1
        {"ok", pnx::SetupOutcome::kSucceeded, 1},  // both say so and the tool ended with 0
    };
    pnx::CWaitDlg::WaitLimits limits;
    // Far longer than the tool's delay of 300 ms, so no row is decided by running out of time.
    limits.whileRunningMs = 10000;
    limits.pollMs = 50;
    pnx::CWaitDlg::SetWaitLimits(limits);
    // At a poll of 50 ms the delay leaves room for several ticks, so forged messages are handled
    // before the tool says anything.
    SetEnvironmentVariableA("PNX_SETUPTOOL_DELAY_MS", "300");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        ForgetLog();
        g_boxes.clear();
        SetEnvironmentVariableA("PNX_SETUPTOOL_ANSWER", c.answer);
        ForgedAnswerWaitDlg wait(m_module.c_str(), m_owner);
        EXPECT_EQ(c.result, wait.Run(1));
        EXPECT_EQ(c.outcome, wait.Outcome());
        EXPECT_EQ(c.result == 1 ? 0u : 1u, g_boxes.size());
    }
}

// A tool whose process runs is waited for beyond the wait for a tool
// without a process.
TEST_F(WaitDialog, ARunningToolIsWaitedFor) {
    pnx::CWaitDlg::WaitLimits limits;
    // The tool answers after 1500 ms, well past this 200 ms and well within the 60 seconds for a
    // running tool. If the wrong bound were applied, the run would return 0 and show a box.
    limits.withoutProcessMs = 200;
    limits.whileRunningMs = 60000;
    limits.pollMs = 50;
    pnx::CWaitDlg::SetWaitLimits(limits);
    SetEnvironmentVariableA("PNX_SETUPTOOL_DELAY_MS", "1500");
    // Runs the dialog through the companion interface and not through the class, so that path is
    // covered as well.
    EXPECT_EQ(1, pnx::Companion().RunSetupTool(m_module.c_str(), m_owner, 1));
    EXPECT_EQ(1u, StoredPermission());
    EXPECT_TRUE(g_boxes.empty());
}

// Answers as if the user had declined the elevation prompt. Nothing is started and no output is
// filled in.
pnx::StartOutcome Cancel(const pnx::ProgramStart&, HANDLE*, DWORD*) {
    return pnx::StartOutcome::kCancelled;
}

TEST_F(WaitDialog, ARefusedElevationOrNothingToRun) {
    // The user said no to the prompt: nothing to tell.
    pnx::SetProgramStarter(&Cancel);
    {
        pnx::CWaitDlg wait(m_module.c_str(), m_owner);
        EXPECT_EQ(0, wait.Run(1));
        EXPECT_EQ(pnx::SetupOutcome::kCancelled, wait.Outcome());
        EXPECT_TRUE(g_boxes.empty());
    }
    // Null brings back the real starter, which the next part needs to find out that the file is
    // missing.
    pnx::SetProgramStarter(nullptr);

    // The tool is not where InstallDir says: the setting did not change.
    ASSERT_TRUE(DeleteFileA(m_tool.c_str()));
    {
        pnx::CWaitDlg wait(m_module.c_str(), m_owner);
        EXPECT_EQ(0, wait.Run(1));
        EXPECT_EQ(pnx::SetupOutcome::kNotStarted, wait.Outcome());
        // Unlike a refusal, which the user chose, a missing tool is reported with a box.
        EXPECT_EQ(1u, g_boxes.size());
    }

    // No resource module: nothing runs, nothing shows.
    g_boxes.clear();
    {
        pnx::CWaitDlg wait(nullptr, m_owner);
        EXPECT_EQ(0, wait.Run(1));
        EXPECT_EQ(pnx::SetupOutcome::kNone, wait.Outcome());
    }
    EXPECT_TRUE(g_boxes.empty());
    // The log was never written in any of the three parts, so no copy of the tool ran.
    EXPECT_TRUE(Lines("cmd=").empty());
}

// Claims a start but hands back no process, as an elevated start through the shell can do. The
// dialog then cannot see the tool end.
pnx::StartOutcome StartWithoutProcess(const pnx::ProgramStart& start, HANDLE*, DWORD*) {
    g_starts.push_back(start);
    return pnx::StartOutcome::kStarted;
}

// Without the tool's process the dialog can only wait its fixed time; without
// template 111 there is no window to answer to at all.
TEST_F(WaitDialog, WithoutProcessOrWithoutTemplate) {
    pnx::CWaitDlg::WaitLimits limits;
    // Only this bound is shortened, as it is the one that applies when there is no process to
    // watch.
    limits.withoutProcessMs = 300;
    pnx::CWaitDlg::SetWaitLimits(limits);
    pnx::SetProgramStarter(&StartWithoutProcess);
    g_starts.clear();
    {
        pnx::CWaitDlg wait(m_module.c_str(), m_owner);
        EXPECT_EQ(0, wait.Run(1));
        EXPECT_EQ(pnx::SetupOutcome::kTimedOut, wait.Outcome());
        EXPECT_EQ(1u, g_boxes.size());
    }
    g_boxes.clear();
    g_starts.clear();
    {
        // Strings 1100 and 1340 only.
        pnx::CWaitDlg wait((pnxtest::BinDir() + "RES1340_1.DLL").c_str(), m_owner);
        EXPECT_EQ(0, wait.Run(0));
        // The tool was started but had no window to answer to, so success cannot be claimed. The
        // run returns 0, and no box is shown because no failure is known either.
        EXPECT_EQ(pnx::SetupOutcome::kStartedUnheard, wait.Outcome());
    }
    ASSERT_EQ(1u, g_starts.size());
    // Without a window the switch carries handle 0. `Run(0)` asks for monitoring to be switched
    // off, hence `Off`.
    EXPECT_EQ("/Act=Ch /QXP=A:NC /Ret=WM:0;40a  /Agt=Off", g_starts[0].arguments);
    EXPECT_TRUE(g_boxes.empty());
}

// The host's quit while the dialog waits: the dialog ends without a word and
// the quit stays for the host's own loop.
TEST_F(WaitDialog, AQuitForTheHostEndsTheWaitSilently) {
    class Quitting : public pnx::CWaitDlg {
    public:
        using CWaitDlg::CWaitDlg;
        INT_PTR DialogProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) override {
            // The base class sets the dialog up first, so the quit meets a dialog that is already
            // waiting.
            const INT_PTR result = CWaitDlg::DialogProc(hWnd, message, wParam, lParam);
            if (message == WM_INITDIALOG) PostQuitMessage(7);
            return result;
        }
    };
    Quitting wait(m_module.c_str(), m_owner);
    EXPECT_EQ(0, wait.Run(1));
    EXPECT_EQ(pnx::SetupOutcome::kNone, wait.Outcome());
    EXPECT_TRUE(g_boxes.empty());
    MSG quit;
    // Taking the message off the queue proves that the dialog left it there. It also keeps it from
    // ending the message loop of the next test on this thread.
    ASSERT_TRUE(PeekMessageA(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    // The exit code must still be the one that was posted, or the host would end with the wrong
    // code.
    EXPECT_EQ(7u, quit.wParam);
}

// The dialog as the user sees it while the tool runs.
TEST_F(WaitDialog, ShowsItsTextsAndCannotBeClosedWhileWaiting) {
    // Keeps the tool silent for a second, so that the posted WM_CLOSE is handled while the dialog
    // is still waiting.
    SetEnvironmentVariableA("PNX_SETUPTOOL_DELAY_MS", "1000");
    struct Seen {
        std::string caption, text;
        LONG_PTR style = 0;
        UINT closeState = 0;
    };
    // Static because a class declared inside a function cannot use that function's ordinary local
    // variables.
    static Seen seen;
    class Looking : public pnx::CWaitDlg {
    public:
        using CWaitDlg::CWaitDlg;
        INT_PTR DialogProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) override {
            // The base class runs first, since the texts and the state of the close command are
            // what it leaves behind.
            const INT_PTR result = CWaitDlg::DialogProc(hWnd, message, wParam, lParam);
            if (message == WM_INITDIALOG) {
                seen.caption = pnx::GetWindowTextString(hWnd);
                seen.text = pnx::GetWindowTextString(GetDlgItem(hWnd, kTextControl));
                seen.style = GetWindowLongPtrA(hWnd, GWL_STYLE);
                seen.closeState = GetMenuState(GetSystemMenu(hWnd, FALSE), SC_CLOSE, MF_BYCOMMAND);
                // As Alt+F4 would: the wait goes on until the tool answers.
                PostMessageA(hWnd, WM_CLOSE, 0, 0);
            }
            return result;
        }
    };
    Looking wait(m_module.c_str(), m_owner);
    // The result 1 shows that WM_CLOSE did not end the dialog: the tool's answer was still
    // received.
    EXPECT_EQ(1, wait.Run(0));
    EXPECT_EQ(0u, StoredPermission());
    EXPECT_TRUE(g_boxes.empty());
    EXPECT_EQ("LQ-TEST Preferences", seen.caption);
    EXPECT_EQ("Changing the monitoring setting. Please wait...", seen.text);
    EXPECT_EQ(0, seen.style & WS_MINIMIZEBOX);
    // GetMenuState returns all bits set for an item that does not exist, so this holds both for a
    // close command that is disabled and for one that was removed.
    EXPECT_NE(0u, seen.closeState & MF_DISABLED);
}

// The user's printer settings as they were: OK in the preferences saves
// them, and other programs read them later. RegCopyTreeA is looked up, as
// the build targets systems before it.
class UserSettingsBackup {
public:
    // Copies the settings to a second key before the test touches them. If there are none, no copy
    // is made and the destructor only removes what the test created.
    UserSettingsBackup() {
        m_copy = reinterpret_cast<CopyTree>(
            reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("advapi32.dll"), "RegCopyTreeA")));
        HKEY source = nullptr;
        m_existed = RegOpenKeyExA(HKEY_CURRENT_USER, kSettings, 0, KEY_READ, &source) == ERROR_SUCCESS;
        if (!m_existed) return;
        HKEY backup = nullptr;
        // A backup left by an interrupted run would otherwise be mixed into the new copy and later
        // be restored with it.
        pnxtest::DeleteRegTree(HKEY_CURRENT_USER, kBackup);
        m_ok = m_copy && RegCreateKeyExA(HKEY_CURRENT_USER, kBackup, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &backup,
                                         nullptr) == ERROR_SUCCESS &&
               m_copy(source, nullptr, backup) == ERROR_SUCCESS;
        if (backup) RegCloseKey(backup);
        RegCloseKey(source);
    }
    // Runs on every way out of the test, a failed ASSERT included. The current settings are
    // deleted before the copy goes back, so values added by the test do not survive among the old
    // ones.
    ~UserSettingsBackup() {
        // Without a complete copy, deleting the settings would lose them for good.
        if (m_existed && !m_ok) return;  // nothing to put back: leave it as it is
        pnxtest::DeleteRegTree(HKEY_CURRENT_USER, kSettings);
        if (!m_existed) return;
        HKEY source = nullptr, settings = nullptr;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, kBackup, 0, KEY_READ, &source) == ERROR_SUCCESS &&
            RegCreateKeyExA(HKEY_CURRENT_USER, kSettings, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &settings,
                            nullptr) == ERROR_SUCCESS)
            m_copy(source, nullptr, settings);
        if (settings) RegCloseKey(settings);
        if (source) RegCloseKey(source);
        pnxtest::DeleteRegTree(HKEY_CURRENT_USER, kBackup);
    }
    // Having no settings to save counts as success. The test checks this before it starts the
    // host, so settings that could not be copied are never changed.
    bool ok() const { return !m_existed || m_ok; }

private:
    using CopyTree = LONG(WINAPI*)(HKEY, LPCSTR, HKEY);
    static constexpr const char* kSettings = "Software\\KIRVA\\PNX3\\PNXData";
    static constexpr const char* kBackup = "Software\\PnxSetupToolTestBackup";
    CopyTree m_copy = nullptr;
    bool m_existed = false;
    bool m_ok = false;
};

// As a user meets it: the host program's preferences, monitoring switched on,
// OK; the tool runs elevated (the system's default version here) or, on
// Windows XP, as a plain process, and its failure comes up as a message box
// over the preferences.
TEST_F(WaitDialog, ThroughThePreferencesOfTheHostProgram) {
    using windowtest::FindDialog;
    using windowtest::WaitUntil;
    // Wine reads a Windows version for a single program from this key. The host is a separate
    // process that the version function used above cannot reach, and other programs keep their own
    // version.
    const char kAppDefaults[] = "Software\\Wine\\AppDefaults\\pnxhost.exe";
    const char kTitle[] = "LQ-TEST Preferences : LQ-TEST Printer";
    const char kCaption[] = "KIRVA LQ-TEST Status Monitor";
    // Declared before the installation and so destroyed after it, which makes the user's settings
    // the last thing to be put back.
    UserSettingsBackup settings;
    ASSERT_TRUE(settings.ok());
    pnxfixture::TestInstallation install;
    ASSERT_TRUE(install.ok()) << install.log();
    struct Case {
        const char* version;  // null: Wine's default (a Vista-era system)
        const char* answer;
        bool told;
    };
    const Case cases[] = {
        {nullptr, "ok", false},
        {nullptr, "fail", true},
        {"winxp", "fail", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.version ? c.version : "default") << " " << c.answer);
        ForgetLog();
        pnxtest::DeleteRegTree(HKEY_LOCAL_MACHINE, kSAgent2Key);
        SetEnvironmentVariableA("PNX_SETUPTOOL_ANSWER", c.answer);
        // Removes a version left from an earlier run, so the rows without one really get the
        // default.
        pnxtest::DeleteRegTree(HKEY_CURRENT_USER, kAppDefaults);
        if (c.version) {
            HKEY key = nullptr;
            ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, kAppDefaults, 0, nullptr, 0, KEY_SET_VALUE,
                                                     nullptr, &key, nullptr));
            RegSetValueExA(key, "Version", 0, REG_SZ, reinterpret_cast<const BYTE*>(c.version),
                           static_cast<DWORD>(std::strlen(c.version) + 1));
            RegCloseKey(key);
        }

        STARTUPINFOA si = {};
        si.cb = sizeof(si);
        PROCESS_INFORMATION pi = {};
        std::string cmd = "\"" + pnxtest::BinDir() + "pnxhost.exe\" prefs";
        // The host inherits the environment set above and passes it on, which is how the answer
        // and the log path reach a tool that this test does not start itself.
        ASSERT_TRUE(CreateProcessA(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
        const auto running = [&] { return WaitForSingleObject(pi.hProcess, 0) == WAIT_TIMEOUT; };
        HWND d = nullptr, box = nullptr;
        // The wait also ends when the host has exited, so a host that fails early is noticed at
        // once and not after the full waiting time.
        ASSERT_TRUE(WaitUntil([&] { return !running() || ((d = FindDialog(kTitle, pi.dwProcessId)) && IsWindowVisible(d)); }));
        ASSERT_NE(nullptr, d);
        // The permission key was deleted above, so the box must start out unchecked. Otherwise the
        // click below would switch monitoring off.
        EXPECT_NE(BST_CHECKED, IsDlgButtonChecked(d, 208));
        DWORD_PTR r = 0;
        // Sent and not posted, so the click has been handled before OK arrives. The time limit
        // keeps a hung host from holding up the test.
        SendMessageTimeoutA(GetDlgItem(d, 208), BM_CLICK, 0, 0, SMTO_BLOCK, windowtest::kWait, &r);
        // Posted, because OK runs the wait dialog and perhaps a message box before it returns. A
        // send would block here while this same test is needed to close that box.
        PostMessageA(d, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(d, IDOK)));

        std::string text;
        HWND boxOwner = nullptr;
        // Either a box appears or the host ends. A successful change is silent, so in that row the
        // host's exit is what ends the wait.
        WaitUntil([&] { return !running() || (box = FindDialog(kCaption, pi.dwProcessId)) != nullptr; });
        if (box) {
            // Text and owner are read before the box is told to close, since neither can be read
            // afterwards. 0xFFFF is the control id of a message box's text.
            text = windowtest::ControlText(box, 0xFFFF);
            boxOwner = GetWindow(box, GW_OWNER);
            PostMessageA(box, WM_COMMAND, IDOK, 0);
        }
        // Starts as a value that cannot be taken for the expected 0. A host that hangs is ended
        // with the same 99.
        DWORD code = 99;
        if (WaitForSingleObject(pi.hProcess, 60000) != WAIT_OBJECT_0) TerminateProcess(pi.hProcess, 99);
        GetExitCodeProcess(pi.hProcess, &code);
        CloseHandle(pi.hProcess);
        CloseHandle(pi.hThread);
        pnxtest::DeleteRegTree(HKEY_CURRENT_USER, kAppDefaults);

        EXPECT_EQ(0u, code);  // OK
        EXPECT_EQ(c.told, box != nullptr);
        if (c.told) {
            EXPECT_EQ("The monitoring setting could not be changed. Please try again later.", text);
            // The box belongs to the preferences and not to the wait dialog, so the user returns
            // to the window where OK was pressed.
            EXPECT_EQ(d, boxOwner);
        }
        EXPECT_EQ(c.told ? 0xFFFFFFFF : 1u, StoredPermission());
        const std::vector<std::string> parsed = Lines("parsed ");
        ASSERT_EQ(1u, parsed.size());
        EXPECT_EQ(0u, parsed[0].find("parsed act=Ch qxp=A:NC ret=")) << parsed[0];
        // The dialog's handle lives in another process and is not known here, so the test only
        // makes sure that it is not 0.
        EXPECT_EQ(std::string::npos, parsed[0].find("ret=0;")) << parsed[0];
        EXPECT_NE(std::string::npos, parsed[0].find(";40a agt=On")) << parsed[0];
        if (c.version) {
            const std::vector<std::string> starts = Lines("cmd=");
            ASSERT_EQ(1u, starts.size());
            EXPECT_EQ(0u, starts[0].find("cmd=\"" + m_tool + "\" /Act=Ch")) << starts[0];
        }
    }
}

}  // namespace
