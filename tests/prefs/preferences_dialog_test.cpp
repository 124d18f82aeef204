// The preferences dialog as a user meets it, over a test installation (driver
// key, spooler printer, the LQ-TEST model's data files and language modules):
// the export's body runs the dialog on the test's thread while a driver
// thread finds it by its title, reads its check boxes and list lines, clicks
// and presses OK or Cancel; then the test reads the printer's target key.
// What the dialog asks of the companion programs is recorded by steps the
// test installs. Cases that need a second program run pnxhost.exe.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../window/window_driving.h"
#include "companion/agent.h"
#include "companion/companion_steps.h"
#include "frame/export_frame.h"
#include "frame/os_version.h"
#include "frame/reg_key.h"
#include "install/monitor_table.h"
#include "install_fixture.h"
#include "list_view_text.h"
#include "registry/target_keys.h"
#include "test_support.h"
#include "window/dpi.h"
#include "window/message_box.h"

namespace {

using pnxtest::LineText;

using windowtest::FindDialog;
using windowtest::FocusOf;
using windowtest::kWait;
using windowtest::PressKey;
using windowtest::Text;
using windowtest::WaitUntil;

const char kPrinter[] = "LQ-TEST Printer";
const char kPort[] = "LPT1:";
const char kModel[] = "LQ-TEST";
const char kTitle[] = "LQ-TEST Preferences : LQ-TEST Printer";
const char kSidmCommon[] = "software\\KIRVA\\PNX3\\SIDMCommon";
const DWORD kNone = 0xFFFFFFFF;  // no such value

// What the dialog asked of the companions, in order. The dialog's thread
// writes, the test's threads read: g_stepsLock guards calls.
std::mutex g_stepsLock;
struct RecordingSteps : pnx::CompanionSteps {
    std::vector<std::string> calls;
    bool admin = true, agentWindow = false, elevated = true;
    int agentResult = 1;
    int allowMonitoring = 0, nwlink = 0;
    HWND setupOwner = nullptr;
    std::string setupModule;

    void Note(const std::string& call) {
        std::lock_guard<std::mutex> lock(g_stepsLock);
        calls.push_back(call);
    }
    std::vector<std::string> Calls() {
        std::lock_guard<std::mutex> lock(g_stepsLock);
        return calls;
    }
    int RegisterNotifierRun(DWORD tray, const char* printer, const char*, const char*, const char*) override {
        Note("RegisterNotifierRun " + std::to_string(tray) + " " + printer);
        return 1;
    }
    int LaunchNotifier(DWORD tray, const char* printer, const char*, const char*, const char*) override {
        Note("LaunchNotifier " + std::to_string(tray) + " " + printer);
        return 1;
    }
    bool AgentWindowExists() override { return agentWindow; }
    int SetSIDMAgent(int enable) override {
        Note("SetSIDMAgent " + std::to_string(enable));
        return agentResult;
    }
    int RunSetupTool(const char* module, HWND owner, int enable) override {
        Note("RunSetupTool " + std::to_string(enable));
        setupOwner = owner;
        setupModule = module ? module : "";
        return 1;
    }
    int SetSAgent(int enable) override {
        Note("SetSAgent " + std::to_string(enable));
        return 1;
    }
    int GetAllowMonitoring(int) override { return allowMonitoring; }
    int IsNwlinkWithoutQxapi(int) override { return nwlink; }
    bool IsAdminUser() override { return admin; }
    bool IsElevated() override { return elevated; }
};

struct SeenBox {
    bool owned;
    std::string text, caption;
};
std::vector<SeenBox> g_boxes;  // the dialog's thread only, read after it ended
int RecordBox(HWND owner, const char* text, const char* caption, UINT) {
    g_boxes.push_back({owner != nullptr, text, caption});
    return IDOK;
}

BOOL Windows98(OSVERSIONINFOA* info) {
    info->dwMajorVersion = 4;
    info->dwMinorVersion = 10;
    info->dwBuildNumber = 2222;
    info->dwPlatformId = VER_PLATFORM_WIN32_WINDOWS;
    info->szCSDVersion[0] = '\0';
    return TRUE;
}

bool Checked(HWND d, int id) { return IsDlgButtonChecked(d, id) == BST_CHECKED; }
bool Shown(HWND d, int id) { return IsWindowVisible(GetDlgItem(d, id)) != FALSE; }

// The access keys (Alt + letter) of the dialog's visible controls, in the
// order the dialog manager walks them, upper case; and whether the control
// just before the notification list names one, so that the list is reached
// from the keyboard as the buttons and boxes are.
struct AccessKeys {
    std::string letters;
    bool listReachable = false;
};
AccessKeys AccessKeysOf(HWND d) {
    AccessKeys keys;
    char previousKey = 0;
    for (HWND c = GetWindow(d, GW_CHILD); c != nullptr; c = GetWindow(c, GW_HWNDNEXT)) {
        if (GetDlgCtrlID(c) == 200) keys.listReachable = previousKey != 0;
        previousKey = 0;
        if (!IsWindowVisible(c)) continue;
        char text[128] = "";
        GetWindowTextA(c, text, sizeof(text));
        for (const char* p = text; *p != '\0'; ++p) {
            if (*p != '&') continue;
            if (p[1] == '&') { ++p; continue; }
            if (p[1] != '\0') previousKey = static_cast<char>(std::toupper(static_cast<unsigned char>(p[1])));
            break;
        }
        if (previousKey != 0) keys.letters += previousKey;
    }
    return keys;
}


// The visible check boxes and texts whose label is wider than the control
// (the user would read it cut), as "id: text".
std::vector<std::string> CutLabels(HWND d) {
    std::vector<std::string> cut;
    for (HWND c = GetWindow(d, GW_CHILD); c != nullptr; c = GetWindow(c, GW_HWNDNEXT)) {
        if (!IsWindowVisible(c)) continue;
        char cls[32] = "", text[128] = "";
        GetClassNameA(c, cls, sizeof(cls));
        GetWindowTextA(c, text, sizeof(text));
        const LONG style = GetWindowLongA(c, GWL_STYLE);
        const bool checkBox = lstrcmpiA(cls, "Button") == 0 && (style & BS_TYPEMASK) == BS_AUTOCHECKBOX;
        const bool label = lstrcmpiA(cls, "Static") == 0 && (style & SS_TYPEMASK) == SS_LEFT;
        if (!(checkBox || label) || text[0] == '\0') continue;
        std::string shown;
        for (const char* p = text; *p != '\0'; ++p) {
            if (*p == '&' && *++p == '\0') break;  // "&x" shows x, "&&" shows &
            shown += *p;
        }
        RECT client = {};
        GetClientRect(c, &client);
        HDC dc = GetDC(c);
        HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageA(c, WM_GETFONT, 0, 0)));
        SIZE size = {};
        GetTextExtentPoint32A(dc, shown.c_str(), static_cast<int>(shown.size()), &size);
        SelectObject(dc, old);
        ReleaseDC(c, dc);
        // A check box draws its box and a gap before the text.
        const int needed = size.cx + (checkBox ? GetSystemMetrics(SM_CXMENUCHECK) + 4 : 0);
        if (needed > client.right - client.left)
            cut.push_back(std::to_string(GetDlgCtrlID(c)) + ": " + shown + " (" + std::to_string(needed) + " > " +
                          std::to_string(client.right - client.left) + ")");
    }
    return cut;
}

// A click on a button as the mouse makes it; check boxes toggle themselves.
void Click(HWND d, int id) {
    DWORD_PTR r = 0;
    SendMessageTimeoutA(GetDlgItem(d, id), BM_CLICK, 0, 0, SMTO_BLOCK, kWait, &r);
}
void Press(HWND d, int id) {
    PostMessageA(d, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(d, id)));
}

// The notification list as "text=state text" lines, top to bottom.
std::vector<std::string> Lines(HWND d) {
    HWND list = GetDlgItem(d, 200);
    std::vector<std::string> lines;
    const int n = static_cast<int>(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0));
    for (int i = 0; i < n; ++i) lines.push_back(LineText(list, i, 0) + "=" + LineText(list, i, 1));
    return lines;
}
// Selects the line and presses the space bar on it.
void ToggleLine(HWND d, int line) {
    HWND list = GetDlgItem(d, 200);
    LVITEMA state = {};
    state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    state.state = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageA(list, LVM_SETITEMSTATE, line, reinterpret_cast<LPARAM>(&state));
    for (int i = 0; i < 2; ++i) {
        if (i == line) continue;
        LVITEMA off = {};
        off.stateMask = LVIS_SELECTED;
        SendMessageA(list, LVM_SETITEMSTATE, i, reinterpret_cast<LPARAM>(&off));
    }
    SendMessageA(list, WM_KEYDOWN, VK_SPACE, 0);
}
int ChooserItems(HWND d) { return static_cast<int>(SendMessageA(GetDlgItem(d, 205), LVM_GETITEMCOUNT, 0, 0)); }
void ChooseIcon(HWND d, int icon) {
    LVITEMA state = {};
    state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    state.state = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageA(GetDlgItem(d, 205), LVM_SETITEMSTATE, icon, reinterpret_cast<LPARAM>(&state));
}
HANDLE Preview(HWND d) { return reinterpret_cast<HANDLE>(SendDlgItemMessageA(d, 207, STM_GETIMAGE, IMAGE_BITMAP, 0)); }

class PreferencesDialog : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        pnxfixture::InstallOptions options;
        options.sAgentKey = true;
        options.sAgent2Dwords = {{"AllowMonitoring", 1}};
        options.sidmCommonDwords = {{"AGENTST2", 0}};
        s_install = new pnxfixture::TestInstallation(options);
    }
    static void TearDownTestSuite() {
        delete s_install;
        s_install = nullptr;
    }

    void SetUp() override {
        ASSERT_TRUE(s_install && s_install->ok()) << (s_install ? s_install->log() : "");
        previousSteps = pnx::SetCompanionSteps(&steps);
        previousBox = pnx::SetMessageBoxFunction(&RecordBox);
        g_boxes.clear();
        int kind = 0;
        char path[pnx::kTargetPathBuf] = "";
        ASSERT_EQ(0, pnx::CheckTargetRegKey(kPrinter, kPort, kModel, &kind, path));
        targetKey = path;
        // The model's defaults as a new key has them, and the notification
        // switches of the data file.
        pnx::RegKey key(HKEY_CURRENT_USER, targetKey.c_str(), FALSE, KEY_ALL_ACCESS);
        const std::pair<const char*, DWORD> defaults[] = {{"SoundNotifyEnable", 1}, {"BeepBuzzerEnable", 0},
                                                          {"LoopBuzzer", 0},        {"TrayIconEnable", 0},
                                                          {"TrayIconSelected", 0}};
        for (const auto& v : defaults) ASSERT_EQ(1, key.SetDword(v.first, v.second));
        SetNotify("012", 1);
        SetNotify("011", 1);
        SetAgentState(kNone);
        profile = Profile();
    }
    void TearDown() override {
        SetProfile(profile);
        SetAgentState(kNone);
        pnx::SetVersionQuery(nullptr);
        pnx::SetMessageBoxFunction(previousBox);
        pnx::SetCompanionSteps(previousSteps);
    }
    using RegKey = pnx::RegKey;

    DWORD Value(const char* name) {
        RegKey key(HKEY_CURRENT_USER, targetKey.c_str());
        return key.QueryDword(name, kNone);
    }
    void SetValue(const char* name, DWORD value) {
        RegKey key(HKEY_CURRENT_USER, targetKey.c_str(), FALSE, KEY_ALL_ACCESS);
        if (value == kNone) RegDeleteValueA(key.Handle(), name);
        else ASSERT_EQ(1, key.SetDword(name, value));
    }
    DWORD Notify(const char* name) {
        RegKey key(HKEY_CURRENT_USER, (targetKey + "\\Notify").c_str());
        return key.QueryDword(name, kNone);
    }
    void SetNotify(const char* name, DWORD value) {
        RegKey key(HKEY_CURRENT_USER, (targetKey + "\\Notify").c_str(), TRUE);
        ASSERT_EQ(1, key.SetDword(name, value));
    }
    DWORD AgentState() { return RegKey(HKEY_LOCAL_MACHINE, kSidmCommon).QueryDword("AGENTST2", kNone); }
    void SetAgentState(DWORD value) {
        RegKey key(HKEY_LOCAL_MACHINE, kSidmCommon, FALSE, KEY_ALL_ACCESS);
        if (value == kNone) RegDeleteValueA(key.Handle(), "AGENTST2");
        else ASSERT_EQ(1, key.SetDword("AGENTST2", value));
    }
    // The data file the installation names for the model.
    std::string Profile() {
        return RegKey(HKEY_LOCAL_MACHINE, pnxfixture::DriverKeyPath(s_install->options().driverName).c_str())
            .QueryString("Profile", "", 260);
    }
    void SetProfile(const std::string& path) {
        RegKey key(HKEY_LOCAL_MACHINE, pnxfixture::DriverKeyPath(s_install->options().driverName).c_str(), FALSE,
                   KEY_ALL_ACCESS);
        ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(key.Handle(), "Profile", 0, REG_SZ,
                                                reinterpret_cast<const BYTE*>(path.c_str()),
                                                static_cast<DWORD>(path.size() + 1)));
    }
    void UseDataFile(const char* name) { SetProfile(pnxtest::BinDir() + name); }

    // PrStartPreference's body on this thread, script on a driver thread
    // once the dialog is up. A dialog that does not end after the script is
    // cancelled, so that a broken dialog never hangs the test.
    int Run(const std::function<void(HWND)>& script, const char* resDll = "LQTESTUS.DLL",
            const char* printer = kPrinter, const char* title = kTitle) {
        std::atomic<bool> returned{false};
        std::thread driver([&] {
            HWND d = nullptr;
            if (WaitUntil([&] { return returned || ((d = FindDialog(title)) != nullptr && IsWindowVisible(d)); }) && d)
                script(d);
            else if (!returned)
                ADD_FAILURE() << "the preferences dialog did not come up";
            if (WaitUntil([&] { return returned.load(); })) return;
            ADD_FAILURE() << "the preferences dialog did not end";
            while (!returned) {
                if (d) Press(d, IDCANCEL);
                WaitUntil([&] { return returned.load(); }, 1000);
            }
        });
        pnx::TraceScope scope("test");
        const int code = pnx::StartPreference(scope, printer, s_install->options().driverName.c_str(), kPort, kModel,
                                              "", resDll);
        returned = true;
        driver.join();
        return code;
    }

    static pnxfixture::TestInstallation* s_install;
    RecordingSteps steps;
    pnx::CompanionSteps* previousSteps = nullptr;
    pnx::MessageBoxFunction previousBox = nullptr;
    std::string targetKey, profile;
};
pnxfixture::TestInstallation* PreferencesDialog::s_install = nullptr;

// The dialog shows what is stored: a notification value of 2 off, a
// TrayIconEnable of 5 unchecked, a missing TrayIconSelected created at once
// from the data file. OK saves what was shown and changed, then registers
// and starts the notifier with the saved switch.
TEST_F(PreferencesDialog, ShowsTheStoredSettingsAndOkSavesWhatWasShown) {
    SetNotify("012", 2);
    SetValue("TrayIconEnable", 5);
    SetValue("TrayIconSelected", kNone);
    SetValue("BeepBuzzerEnable", 1);
    std::vector<std::string> opened, changed, callsWhileOpen;
    DWORD selectedWhileOpen = 0;
    bool trayChecked = true, loopEnabled = false;
    std::string header0, header1;
    const int rc = Run([&](HWND d) {
        opened = Lines(d);
        HWND header = reinterpret_cast<HWND>(SendDlgItemMessageA(d, 200, LVM_GETHEADER, 0, 0));
        char text[64] = "";
        HDITEMA item = {};
        item.mask = HDI_TEXT;
        item.pszText = text;
        item.cchTextMax = sizeof(text);
        if (SendMessageA(header, HDM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item))) header0 = text;
        if (SendMessageA(header, HDM_GETITEMA, 1, reinterpret_cast<LPARAM>(&item))) header1 = text;
        trayChecked = Checked(d, 206);
        loopEnabled = IsWindowEnabled(GetDlgItem(d, 393)) != FALSE;
        selectedWhileOpen = Value("TrayIconSelected");
        callsWhileOpen = steps.Calls();
        ToggleLine(d, 1);  // communication errors: on -> off
        Click(d, 393);
        changed = Lines(d);
        Press(d, IDOK);
    });
    EXPECT_EQ(0, rc);
    EXPECT_EQ((std::vector<std::string>{"Errors and warnings=Off", "Communication errors=On"}), opened);
    EXPECT_EQ((std::vector<std::string>{"Errors and warnings=Off", "Communication errors=Off"}), changed);
    EXPECT_EQ("Notification", header0);
    EXPECT_EQ("State", header1);
    EXPECT_FALSE(trayChecked);
    EXPECT_TRUE(loopEnabled);
    EXPECT_EQ(0u, selectedWhileOpen);
    EXPECT_TRUE(callsWhileOpen.empty());
    EXPECT_EQ(0u, Notify("012"));
    EXPECT_EQ(0u, Notify("011"));
    EXPECT_EQ(0u, Value("TrayIconEnable"));
    EXPECT_EQ(0u, Value("TrayIconSelected"));
    EXPECT_EQ(1u, Value("BeepBuzzerEnable"));
    EXPECT_EQ(1u, Value("LoopBuzzer"));
    EXPECT_EQ(0u, Value("SoundNotifyEnable"));  // hidden with the buzzer
    EXPECT_EQ((std::vector<std::string>{"RegisterNotifierRun 0 LQ-TEST Printer", "LaunchNotifier 0 LQ-TEST Printer"}),
              steps.Calls());
    EXPECT_TRUE(g_boxes.empty());
    EXPECT_EQ(nullptr, pnx::FindMonitorWindow(kPrinter, kPort, pnx::kMonitorKindPreferences));
}

// The printer's key removed while the dialog is open: OK tells the user that
// the settings could not be saved and the dialog stays open; Cancel then
// answers 1, and none of the companion steps of a saved OK ran.
TEST_F(PreferencesDialog, SaveThatFailsIsToldAndNotAnsweredAsSaved) {
    bool stillOpen = false;
    const int rc = Run([&](HWND d) {
        ASSERT_TRUE(pnxtest::DeleteRegTree(HKEY_CURRENT_USER, targetKey));
        Press(d, IDOK);
        // The box is recorded on the dialog's thread; the dialog answers after it.
        DWORD_PTR r = 0;
        SendMessageTimeoutA(d, WM_NULL, 0, 0, SMTO_BLOCK, kWait, &r);
        stillOpen = IsWindow(d) && IsWindowVisible(d);
        Press(d, IDCANCEL);
    });
    EXPECT_EQ(1, rc);
    EXPECT_TRUE(stillOpen);
    ASSERT_EQ(1u, g_boxes.size());
    EXPECT_NE(std::string::npos, g_boxes[0].text.find("could not be saved")) << g_boxes[0].text;
    EXPECT_TRUE(g_boxes[0].owned);
    EXPECT_TRUE(steps.Calls().empty());
}

// Cancel leaves the registry as the dialog found it (with the defaults of
// missing values it wrote when it opened), after changes and after the
// defaults were restored; OK after the restore saves the defaults.
TEST_F(PreferencesDialog, CancelChangesNothingAndRestoreTakesTheModelsDefaults) {
    UseDataFile("LQNOBUZ.DAT");  // template 100, the sound box shown
    struct Case {
        const char* what;
        bool restore;
        int button;
        int result;
        std::vector<std::string> shown;  // after the changes
        DWORD sound, notify012, notify011;
    } cases[] = {
        {"changes, Cancel", false, IDCANCEL, 1, {"Errors and warnings=On", "Communication errors=On"}, 0, 0, 1},
        {"restore, Cancel", true, IDCANCEL, 1, {"Errors and warnings=On", "Communication errors=On"}, 0, 0, 1},
        {"restore, OK", true, IDOK, 0, {"Errors and warnings=On", "Communication errors=On"}, 1, 1, 1},
    };
    for (const Case& c : cases) {
        SetValue("SoundNotifyEnable", 0);
        SetValue("TrayIconSelected", kNone);
        SetNotify("012", 0);
        SetNotify("011", 1);
        steps.calls.clear();
        std::vector<std::string> shown;
        bool soundChecked = false;
        const int rc = Run([&](HWND d) {
            if (c.restore) {
                Press(d, 203);
                WaitUntil([&] { return Checked(d, 202); });
            } else {
                ToggleLine(d, 0);
                Click(d, 202);
            }
            shown = Lines(d);
            soundChecked = Checked(d, 202);
            Press(d, c.button);
        });
        EXPECT_EQ(c.result, rc) << c.what;
        EXPECT_EQ(c.shown, shown) << c.what;
        EXPECT_TRUE(soundChecked) << c.what;
        EXPECT_EQ(c.sound, Value("SoundNotifyEnable")) << c.what;
        EXPECT_EQ(c.notify012, Notify("012")) << c.what;
        EXPECT_EQ(c.notify011, Notify("011")) << c.what;
        EXPECT_EQ(0u, Value("TrayIconSelected")) << c.what << ": the default, written when the dialog opened";
        EXPECT_EQ(c.button == IDOK ? 2u : 0u, steps.Calls().size()) << c.what;
    }
}

// Which template and which options a model gets: the buzzer needs both the
// data file's key and the module's sound, and hides the sound box; SOUND=0
// hides it too, and then neither restoring the defaults nor OK switches the
// sound on. Without the buzzer its values are neither read nor written.
TEST_F(PreferencesDialog, TemplateAndOptionsFollowTheModel) {
    struct Case {
        const char* dat;
        const char* res;
        bool buzzerBoxes;  // template 110
        bool soundBox;
        const char* title = kTitle;
    } cases[] = {
        {"LQTEST.DAT", "LQTESTUS.DLL", true, false},
        {"LQTEST.DAT", "LQTESTNB.DLL", false, true},
        {"LQNOBUZ.DAT", "LQTESTUS.DLL", false, true},
        {"LQNOSND.DAT", "LQTESTUS.DLL", false, false},
        // The module with the longer texts, in both templates.
        {"LQTEST.DAT", "LQTESTJA.DLL", true, false, "[ja] LQ-TEST Preferences : LQ-TEST Printer"},
        {"LQNOBUZ.DAT", "LQTESTJA.DLL", false, true, "[ja] LQ-TEST Preferences : LQ-TEST Printer"},
    };
    for (const Case& c : cases) {
        const std::string row = std::string(c.dat) + " + " + c.res;
        UseDataFile(c.dat);
        SetValue("SoundNotifyEnable", 0);
        SetValue("BeepBuzzerEnable", kNone);
        SetValue("LoopBuzzer", kNone);
        bool hasBuzzerBox = false, buzzerShown = false, soundShown = false, soundIcon = false, soundChecked = true;
        AccessKeys keys;
        std::vector<std::string> cut;
        const int rc = Run([&](HWND d) {
            hasBuzzerBox = GetDlgItem(d, 392) != nullptr;
            buzzerShown = Shown(d, 392) && Shown(d, 393);
            soundShown = Shown(d, 202);
            soundIcon = Shown(d, 201);
            keys = AccessKeysOf(d);
            cut = CutLabels(d);
            Press(d, 203);
            Sleep(200);
            soundChecked = Checked(d, 202);
            Press(d, IDOK);
        }, c.res, kPrinter, c.title);
        EXPECT_EQ(0, rc) << row;
        EXPECT_EQ(c.buzzerBoxes, hasBuzzerBox) << row;
        EXPECT_EQ(c.buzzerBoxes, buzzerShown) << row;
        EXPECT_EQ(c.soundBox, soundShown) << row;
        EXPECT_EQ(c.soundBox || c.buzzerBoxes, soundIcon) << row;
        std::string sorted = keys.letters;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << row << ": " << keys.letters;
        EXPECT_TRUE(keys.listReachable) << row;
        EXPECT_EQ(std::vector<std::string>{}, cut) << row;
        EXPECT_EQ(c.soundBox, soundChecked) << row;  // the model's default is 1
        EXPECT_EQ(c.soundBox ? 1u : 0u, Value("SoundNotifyEnable")) << row;
        EXPECT_EQ(c.buzzerBoxes ? 0u : kNone, Value("BeepBuzzerEnable")) << row;
        EXPECT_EQ(c.buzzerBoxes ? 0u : kNone, Value("LoopBuzzer")) << row;
    }
}

// The tray icon chooser: empty and the "off" preview while the icon is off;
// switched on, it shows the three icons with the stored choice (one outside
// 0 to 2 shows the first); a new choice changes the preview and is saved.
TEST_F(PreferencesDialog, TrayIconChooserShowsAndSavesTheChoice) {
    SetValue("TrayIconSelected", 7);
    int itemsOff = -1, itemsOn = -1;
    bool firstSelected = false;
    HANDLE previewOff = nullptr, previewFirst = nullptr, previewThird = nullptr;
    const int rc = Run([&](HWND d) {
        itemsOff = ChooserItems(d);
        previewOff = Preview(d);
        Click(d, 206);
        WaitUntil([&] { return ChooserItems(d) == 3; });
        itemsOn = ChooserItems(d);
        firstSelected = SendDlgItemMessageA(d, 205, LVM_GETITEMSTATE, 0, LVIS_SELECTED) == LVIS_SELECTED;
        previewFirst = Preview(d);
        ChooseIcon(d, 2);
        previewThird = Preview(d);
        Press(d, IDOK);
    });
    EXPECT_EQ(0, rc);
    EXPECT_EQ(0, itemsOff);
    EXPECT_EQ(3, itemsOn);
    EXPECT_TRUE(firstSelected);
    EXPECT_NE(nullptr, previewOff);
    EXPECT_NE(nullptr, previewFirst);
    EXPECT_NE(previewOff, previewFirst);
    EXPECT_NE(previewFirst, previewThird);
    EXPECT_EQ(1u, Value("TrayIconEnable"));
    EXPECT_EQ(2u, Value("TrayIconSelected"));
    EXPECT_EQ((std::vector<std::string>{"RegisterNotifierRun 1 LQ-TEST Printer", "LaunchNotifier 1 LQ-TEST Printer"}),
              steps.Calls());

    // A stored choice outside the three is saved as the one shown.
    SetValue("TrayIconSelected", 7);
    EXPECT_EQ(0, Run([&](HWND d) { Press(d, IDOK); }));
    EXPECT_EQ(0u, Value("TrayIconSelected"));
}

// From the keyboard: the dialog opens in the notification list with its
// first line focused and selected, so that the space bar toggles it; Tab
// skips the tray icon chooser while the tray icon is off and reaches it once
// it is on; the arrow keys move the choice and leave no frame of the old one
// behind; Esc cancels.
TEST_F(PreferencesDialog, KeyboardFocusTabAndArrows) {
    UseDataFile("LQNOBUZ.DAT");
    const COLORREF highlight = GetSysColor(COLOR_HIGHLIGHT);
    int firstState = -1, focusID = 0, afterTabOff = 0, afterTabOn = 0, chosen = -1;
    std::vector<std::string> toggled;
    std::vector<COLORREF> aboveOldIcon;
    DWORD tabStopOff = 1;
    const int rc = Run([&](HWND d) {
        HWND list = GetDlgItem(d, 200), chooser = GetDlgItem(d, 205);
        windowtest::Snapshot(d, "preferences-opened");
        firstState = static_cast<int>(SendMessageA(list, LVM_GETITEMSTATE, 0, LVIS_FOCUSED | LVIS_SELECTED));
        focusID = GetDlgCtrlID(FocusOf(d));
        PressKey(d, VK_SPACE);
        WaitUntil([&] { return Lines(d)[0] == "Errors and warnings=Off"; }, 5000);
        toggled = Lines(d);

        tabStopOff = static_cast<DWORD>(GetWindowLongA(chooser, GWL_STYLE) & WS_TABSTOP);
        HWND tray = GetDlgItem(d, 206);
        DWORD_PTR r = 0;
        SendMessageTimeoutA(d, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(tray), TRUE, SMTO_BLOCK, kWait, &r);
        PressKey(d, VK_TAB);
        WaitUntil([&] { return FocusOf(d) != tray; }, 5000);
        afterTabOff = GetDlgCtrlID(FocusOf(d));

        SendMessageTimeoutA(d, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(tray), TRUE, SMTO_BLOCK, kWait, &r);
        PressKey(d, VK_SPACE);
        WaitUntil([&] { return ChooserItems(d) == 3; });
        PressKey(d, VK_TAB);
        WaitUntil([&] { return FocusOf(d) != tray; }, 5000);
        afterTabOn = GetDlgCtrlID(FocusOf(d));

        // The frames around icon 0, before and after the choice moves on.
        RECT icon = {};
        icon.left = LVIR_ICON;
        SendMessageA(chooser, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&icon));
        const int cx = (icon.left + icon.right) / 2, top = (icon.top + icon.bottom) / 2 - (32 / 2 + 1) - 4;
        auto pixel = [&] {
            SendMessageTimeoutA(chooser, WM_PAINT, 0, 0, SMTO_BLOCK, kWait, &r);  // what is due is painted
            HDC dc = GetDC(chooser);
            const COLORREF c = GetPixel(dc, cx, top);
            ReleaseDC(chooser, dc);
            return c;
        };
        WaitUntil([&] { return pixel() == highlight; }, 5000);
        aboveOldIcon.push_back(pixel());
        windowtest::Snapshot(d, "preferences-chooser-first");
        PressKey(d, VK_RIGHT);
        WaitUntil([&] { return SendMessageA(chooser, LVM_GETITEMSTATE, 1, LVIS_SELECTED) == LVIS_SELECTED; }, 5000);
        WaitUntil([&] { return pixel() != highlight; }, 2000);
        aboveOldIcon.push_back(pixel());
        chosen = static_cast<int>(SendMessageA(chooser, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
        windowtest::Snapshot(d, "preferences-chooser-moved");
        PressKey(d, VK_ESCAPE);
    });
    EXPECT_EQ(1, rc);
    EXPECT_EQ(static_cast<int>(LVIS_FOCUSED | LVIS_SELECTED), firstState);
    if (focusID != 0) {
        EXPECT_EQ(200, focusID);
        EXPECT_EQ((std::vector<std::string>{"Errors and warnings=Off", "Communication errors=On"}), toggled);
        EXPECT_EQ(208, afterTabOff);
        EXPECT_EQ(205, afterTabOn);
        ASSERT_EQ(2u, aboveOldIcon.size());
        EXPECT_EQ(highlight, aboveOldIcon[0]);
        EXPECT_NE(highlight, aboveOldIcon[1]);
        EXPECT_EQ(1, chosen);
    }
    EXPECT_EQ(0u, tabStopOff);
    EXPECT_EQ(1u, Notify("012"));  // cancelled
}

// The width of the icon a static icon control shows.
int StaticIconWidth(HWND d, int id) {
    HICON icon = reinterpret_cast<HICON>(SendDlgItemMessageA(d, id, STM_GETICON, 0, 0));
    ICONINFO info = {};
    if (icon == nullptr || !GetIconInfo(icon, &info)) return 0;
    BITMAP bm = {};
    GetObjectA(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof(bm), &bm);
    if (info.hbmColor) DeleteObject(info.hbmColor);
    if (info.hbmMask) DeleteObject(info.hbmMask);
    return bm.bmWidth;
}

// A host aware of each monitor's DPI moves the dialog to a monitor of 144
// DPI: it takes the suggested place and size, its controls grow (this
// host's dialogs are not scaled by the system), and its icons and preview
// are made at the new DPI's sizes.
TEST_F(PreferencesDialog, DpiChangeRemakesIconsAndLayout) {
    SetValue("TrayIconEnable", 1);
    RECT before = {}, after = {}, okBefore = {}, okAfter = {};
    int chooserBefore = 0, chooserAfter = 0, smallBefore = 0, smallAfter = 0;
    BITMAP previewBefore = {}, previewAfter = {};
    const int rc = Run([&](HWND d) {
        GetWindowRect(d, &before);
        GetWindowRect(GetDlgItem(d, IDOK), &okBefore);
        int cy = 0;
        ImageList_GetIconSize(reinterpret_cast<HIMAGELIST>(SendDlgItemMessageA(d, 205, LVM_GETIMAGELIST, LVSIL_NORMAL, 0)),
                              &chooserBefore, &cy);
        smallBefore = StaticIconWidth(d, 204);
        GetObjectA(Preview(d), sizeof(previewBefore), &previewBefore);
        RECT suggested = {before.left, before.top, before.left + MulDiv(before.right - before.left, 3, 2),
                          before.top + MulDiv(before.bottom - before.top, 3, 2)};
        SendMessageA(d, WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
        GetWindowRect(d, &after);
        GetWindowRect(GetDlgItem(d, IDOK), &okAfter);
        ImageList_GetIconSize(reinterpret_cast<HIMAGELIST>(SendDlgItemMessageA(d, 205, LVM_GETIMAGELIST, LVSIL_NORMAL, 0)),
                              &chooserAfter, &cy);
        smallAfter = StaticIconWidth(d, 204);
        GetObjectA(Preview(d), sizeof(previewAfter), &previewAfter);
        Press(d, IDCANCEL);
    });
    EXPECT_EQ(1, rc);
    EXPECT_EQ(MulDiv(before.right - before.left, 3, 2), after.right - after.left);
    EXPECT_EQ(MulDiv(before.bottom - before.top, 3, 2), after.bottom - after.top);
    EXPECT_NEAR(MulDiv(okBefore.right - okBefore.left, 3, 2), okAfter.right - okAfter.left, 1);
    EXPECT_EQ(GetSystemMetrics(SM_CXICON), chooserBefore);
    EXPECT_EQ(pnx::SystemMetricForDpi(SM_CXICON, 144), chooserAfter);
    EXPECT_EQ(GetSystemMetrics(SM_CXSMICON), smallBefore);
    EXPECT_EQ(pnx::SystemMetricForDpi(SM_CXSMICON, 144), smallAfter);
    EXPECT_NEAR(MulDiv(previewBefore.bmWidth, 3, 2), previewAfter.bmWidth, 1);
}

// The monitoring permission and the agent: read while the dialog opens,
// changed on OK only and only by an administrator; AGENTST2 goes on OK, not
// on Cancel. An administrator whose process is not elevated may ask the
// setup tool (it elevates itself) but not change the agent.
TEST_F(PreferencesDialog, MachineStatesChangeOnOkForAnAdministratorOnly) {
    struct Case {
        const char* what;
        bool admin, elevated;
        int allowMonitoring;
        bool agentWindow;
        DWORD agentState;
        std::vector<int> clicks;
        int button;
        bool monitoringShown, agentShown, monitoringEnabled, agentEnabled;
        std::vector<std::string> machineCalls;
        DWORD agentStateAfter;
    } cases[] = {
        {"allow monitoring", true, true, 0, false, kNone, {208}, IDOK, false, false, true, true, {"RunSetupTool 1"}, kNone},
        {"monitoring unchanged", true, true, 1, false, kNone, {}, IDOK, true, false, true, true, {}, kNone},
        {"forbid monitoring, Cancel", true, true, 1, false, kNone, {208}, IDCANCEL, true, false, true, true, {}, kNone},
        {"agent state 1, Cancel", true, true, 0, false, 1, {}, IDCANCEL, false, true, true, true, {}, 1},
        {"agent state 1, OK", true, true, 0, false, 1, {}, IDOK, false, true, true, true, {"SetSIDMAgent 1"}, 1},
        {"agent state 0, Cancel", true, true, 0, false, 0, {}, IDCANCEL, false, false, true, true, {}, 0},
        {"agent state 0, OK", true, true, 0, false, 0, {}, IDOK, false, false, true, true, {}, kNone},
        {"running agent kept", true, true, 0, true, kNone, {}, IDOK, false, true, true, true, {"SetSIDMAgent 1"}, kNone},
        {"running agent stopped", true, true, 0, true, kNone, {209}, IDOK, false, true, true, true, {"SetSIDMAgent 0"}, kNone},
        {"standard user", false, true, 0, true, 0, {208, 209}, IDOK, false, true, false, false, {}, 0},
        {"unelevated administrator", true, false, 0, true, kNone, {208, 209}, IDOK, false, true, true, false,
         {"RunSetupTool 1"}, kNone},
        {"unelevated administrator, agent state 1", true, false, 0, false, 1, {}, IDOK, false, true, true, false, {}, 1},
    };
    for (const Case& c : cases) {
        steps.calls.clear();
        steps.admin = c.admin;
        steps.elevated = c.elevated;
        steps.allowMonitoring = c.allowMonitoring;
        steps.agentWindow = c.agentWindow;
        SetAgentState(c.agentState);
        bool monitoring = false, agent = false, monitoringEnabled = false, agentEnabled = false;
        HWND dialog = nullptr;
        std::vector<std::string> callsWhileOpen;
        Run([&](HWND d) {
            dialog = d;
            monitoring = Checked(d, 208);
            agent = Checked(d, 209);
            monitoringEnabled = IsWindowEnabled(GetDlgItem(d, 208)) != FALSE;
            agentEnabled = IsWindowEnabled(GetDlgItem(d, 209)) != FALSE;
            for (int id : c.clicks) Click(d, id);
            callsWhileOpen = steps.Calls();
            Press(d, c.button);
        });
        EXPECT_EQ(c.monitoringShown, monitoring) << c.what;
        EXPECT_EQ(c.agentShown, agent) << c.what;
        EXPECT_EQ(c.monitoringEnabled, monitoringEnabled) << c.what;
        EXPECT_EQ(c.agentEnabled, agentEnabled) << c.what;
        EXPECT_TRUE(callsWhileOpen.empty()) << c.what;
        std::vector<std::string> machine;
        for (const std::string& call : steps.Calls())
            if (call.rfind("RunSetupTool", 0) == 0 || call.rfind("SetSIDMAgent", 0) == 0 || call.rfind("SetSAgent", 0) == 0)
                machine.push_back(call);
        EXPECT_EQ(c.machineCalls, machine) << c.what;
        EXPECT_EQ(c.agentStateAfter, AgentState()) << c.what;
        if (!c.machineCalls.empty() && c.machineCalls[0].rfind("RunSetupTool", 0) == 0) {
            EXPECT_EQ(dialog, steps.setupOwner) << c.what;
            EXPECT_EQ(pnxtest::BinDir() + "LQTESTUS.DLL", steps.setupModule) << c.what;
        }
    }
}

// An agent folder that is not trusted changes nothing, and the user is told
// why in the library's own words under the module's caption.
TEST_F(PreferencesDialog, ARefusedAgentFolderIsToldToTheUser) {
    steps.agentResult = pnx::kAgentRefused;
    SetAgentState(1);
    EXPECT_EQ(0, Run([&](HWND d) { Press(d, IDOK); }));
    ASSERT_EQ(1u, g_boxes.size());
    EXPECT_NE(std::string::npos, g_boxes[0].text.find("users other than administrators")) << g_boxes[0].text;
    EXPECT_TRUE(g_boxes[0].owned);
    EXPECT_FALSE(g_boxes[0].caption.empty());
    steps.agentResult = 1;
}

// Windows 9x with the IPX/SPX protocol and no newer communication component:
// monitoring that is on is shown off (OK has the tool switch it off), and
// neither box can be switched on; without the protocol they can. The
// administrator check is the NT family's.
TEST_F(PreferencesDialog, Windows9xWithIpxRefusesMonitoringAndAgent) {
    pnx::SetVersionQuery(&Windows98);
    steps.admin = false;
    struct Case {
        int nwlink;
        bool monitoringAfterClick, agentAfterClick;
        std::vector<std::string> texts;
        std::vector<std::string> machineCalls;
    } cases[] = {
        {1, false, false,
         {"Monitoring cannot be turned on while the IPX/SPX protocol is installed without the communication service.",
          "Monitoring cannot be turned on while the IPX/SPX protocol is installed without the communication service.",
          "The SIDM agent cannot be turned on while the IPX/SPX protocol is installed without the communication service."},
         {"RunSetupTool 0"}},
        {0, true, true, {}, {"SetSIDMAgent 1"}},
    };
    for (const Case& c : cases) {
        steps.calls.clear();
        steps.nwlink = c.nwlink;
        steps.allowMonitoring = 1;
        g_boxes.clear();
        bool monitoringAtOpen = true, monitoring = !c.monitoringAfterClick, agent = !c.agentAfterClick;
        Run([&](HWND d) {
            monitoringAtOpen = Checked(d, 208);
            if (c.nwlink == 0) Click(d, 208);  // on -> off, then on again below
            Click(d, 208);
            Click(d, 209);
            monitoring = Checked(d, 208);
            agent = Checked(d, 209);
            Press(d, IDOK);
        });
        EXPECT_EQ(c.nwlink == 0, monitoringAtOpen) << c.nwlink;
        EXPECT_EQ(c.monitoringAfterClick, monitoring) << c.nwlink;
        EXPECT_EQ(c.agentAfterClick, agent) << c.nwlink;
        std::vector<std::string> texts;
        for (const SeenBox& box : g_boxes) {
            texts.push_back(box.text);
            EXPECT_EQ("KIRVA LQ-TEST Status Monitor", box.caption);
            EXPECT_TRUE(box.owned);
        }
        EXPECT_EQ(c.texts, texts) << c.nwlink;
        std::vector<std::string> machine;
        for (const std::string& call : steps.Calls())
            if (call.rfind("RunSetupTool", 0) == 0 || call.rfind("SetSIDMAgent", 0) == 0) machine.push_back(call);
        EXPECT_EQ(c.machineCalls, machine) << c.nwlink;
    }
}

// A dialog whose set-up stopped early (here at a caption that does not fit)
// has loaded nothing: OK saves nothing, neither at the root of the user's
// hive nor anywhere else, changes no machine state, starts no notifier and
// answers as Cancel.
TEST_F(PreferencesDialog, OkOnAnUnfinishedDialogSavesNothing) {
    const std::string printer(250, 'P');
    steps.agentWindow = true;
    bool listFilled = true;
    const int rc = Run([&](HWND d) {
        listFilled = SendDlgItemMessageA(d, 200, LVM_GETITEMCOUNT, 0, 0) > 0;
        Press(d, IDOK);
    }, "LQTESTUS.DLL", printer.c_str(), "Preferences");
    EXPECT_EQ(1, rc);
    EXPECT_FALSE(listFilled);
    EXPECT_TRUE(steps.Calls().empty());
    RegKey root(HKEY_CURRENT_USER, "");
    for (const char* name : {"SoundNotifyEnable", "TrayIconEnable", "TrayIconSelected"})
        EXPECT_EQ(kNone, root.QueryDword(name, kNone)) << name;
    char path[pnx::kTargetPathBuf] = "";
    HKEY keyRoot = nullptr;
    if (pnx::GetCurrentTargetPrnKey(printer.c_str(), 0, path, &keyRoot) == 0) pnxtest::DeleteRegTree(keyRoot, path);
}

// The setup tool's answer: a failure is told, owned by the dialog; success
// is not.
TEST_F(PreferencesDialog, SetupToolFailureIsTold) {
    Run([&](HWND d) {
        DWORD_PTR r = 0;
        SendMessageTimeoutA(d, WM_USER + 10, 0, 1, SMTO_BLOCK, kWait, &r);
        SendMessageTimeoutA(d, WM_USER + 10, 0, 0, SMTO_BLOCK, kWait, &r);
        Press(d, IDCANCEL);
    });
    ASSERT_EQ(1u, g_boxes.size());
    EXPECT_EQ("The monitoring setting could not be changed. Please try again later.", g_boxes[0].text);
    EXPECT_TRUE(g_boxes[0].owned);
}

// Results that no user action decides: an empty name 1 at once, a name too
// long -1 at once, a module that does not load -1 with the built-in message,
// a data file that is not there -1 with string 1223, a module without the templates -3, a shared table that cannot be used -3
// after string 1202. No dialog comes up for any of them.
TEST_F(PreferencesDialog, ResultsWithoutTheDialog) {
    const auto noDialog = [](HWND d) {
        ADD_FAILURE() << "a dialog came up";
        Press(d, IDCANCEL);
    };
    EXPECT_EQ(1, Run(noDialog, "LQTESTUS.DLL", ""));
    const std::string longName(300, 'L');
    EXPECT_EQ(-1, Run(noDialog, longName.c_str()));
    EXPECT_TRUE(g_boxes.empty());

    EXPECT_EQ(-1, Run(noDialog, "NOSUCHRES.DLL"));
    ASSERT_EQ(1u, g_boxes.size());
    EXPECT_EQ("Cannot link Resource Dll", g_boxes[0].text);
    EXPECT_EQ("KIRVA Pinnax 3", g_boxes[0].caption);
    EXPECT_FALSE(g_boxes[0].owned);

    // The installation names a data file that is not there: string 1223 of
    // the module the host names with its path.
    g_boxes.clear();
    const std::string profileKeyValue = RegKey(HKEY_LOCAL_MACHINE, pnxfixture::kProfileKey).QueryString(kModel, "", 260);
    const std::string missing = pnxtest::BinDir() + "NOSUCH.DAT";
    SetProfile(missing);
    {
        RegKey key(HKEY_LOCAL_MACHINE, pnxfixture::kProfileKey, FALSE, KEY_ALL_ACCESS);
        RegSetValueExA(key.Handle(), kModel, 0, REG_SZ, reinterpret_cast<const BYTE*>(missing.c_str()),
                       static_cast<DWORD>(missing.size() + 1));
    }
    EXPECT_EQ(-1, Run(noDialog, (pnxtest::BinDir() + "LQTESTUS.DLL").c_str()));
    {
        RegKey key(HKEY_LOCAL_MACHINE, pnxfixture::kProfileKey, FALSE, KEY_ALL_ACCESS);
        RegSetValueExA(key.Handle(), kModel, 0, REG_SZ, reinterpret_cast<const BYTE*>(profileKeyValue.c_str()),
                       static_cast<DWORD>(profileKeyValue.size() + 1));
    }
    SetProfile(profile);
    ASSERT_EQ(1u, g_boxes.size());
    EXPECT_EQ("The printer driver for this printer cannot be found. Please reinstall the printer driver.",
              g_boxes[0].text);
    EXPECT_EQ("KIRVA LQ-TEST Status Monitor", g_boxes[0].caption);

    g_boxes.clear();
    EXPECT_EQ(-3, Run(noDialog, (pnxtest::BinDir() + "FWTEST.DLL").c_str()));
    EXPECT_TRUE(g_boxes.empty());

    // Another kind of object holds the table's name: the mapping cannot be made.
    HANDLE squatter = CreateEventA(nullptr, TRUE, FALSE, "PnxV3MapFile_SIDM_02");
    ASSERT_NE(nullptr, squatter);
    const bool existed = GetLastError() == ERROR_ALREADY_EXISTS;
    const int rc = existed ? 0 : Run(noDialog);
    CloseHandle(squatter);
    if (existed) GTEST_SKIP() << "the shared table is open in another program";
    EXPECT_EQ(-3, rc);
    ASSERT_EQ(1u, g_boxes.size());
    EXPECT_EQ(0u, g_boxes[0].text.find("The status window cannot be opened because the list of open windows"));
    EXPECT_TRUE(steps.Calls().empty());
}

// A second request for the printer from another program returns 1 at once
// and brings this dialog to the front; the status window of the printer in
// that program shares the dialog's table record.
TEST_F(PreferencesDialog, OneDialogPerPrinterAcrossPrograms) {
    const std::string host = "\"" + pnxtest::BinDir() + "pnxhost.exe\" prefs";
    int second = -2;
    DWORD secondMs = 0;
    HWND front = nullptr, dialog = nullptr, registered = nullptr;
    Run([&](HWND d) {
        dialog = d;
        registered = pnx::FindMonitorWindow(kPrinter, kPort, pnx::kMonitorKindPreferences);
        const DWORD start = GetTickCount();
        second = pnxtest::RunProcess(host, 60000);
        secondMs = GetTickCount() - start;
        front = GetForegroundWindow();
        Press(d, IDCANCEL);
    });
    EXPECT_EQ(dialog, registered);
    EXPECT_EQ(1, second);
    EXPECT_LT(secondMs, 15000u);
    EXPECT_EQ(dialog, front);
}

// The status window and the preferences of one printer share its table
// record: both are found under the printer's name while both are open, and
// the record stays for the status window when the dialog has gone.
TEST_F(PreferencesDialog, SharesTheTableRecordWithTheStatusWindow) {
    HWND status = CreateWindowA("STATIC", "status window", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, status);
    HWND other = nullptr;
    HANDLE table = nullptr;
    ASSERT_EQ(pnx::kMonitorRegistered,
              pnx::RegisterMonitorWindow(kPrinter, kPort, pnx::kMonitorKindStatus, status, &other, &table));
    HWND dialog = nullptr, preferencesFound = nullptr, statusFound = nullptr;
    EXPECT_EQ(1, Run([&](HWND d) {
        dialog = d;
        preferencesFound = pnx::FindMonitorWindow(kPrinter, kPort, pnx::kMonitorKindPreferences);
        statusFound = pnx::FindMonitorWindow(kPrinter, kPort, pnx::kMonitorKindStatus);
        Press(d, IDCANCEL);
    }));
    EXPECT_EQ(dialog, preferencesFound);
    EXPECT_EQ(status, statusFound);
    EXPECT_EQ(nullptr, pnx::FindMonitorWindow(kPrinter, kPort, pnx::kMonitorKindPreferences));
    EXPECT_EQ(status, pnx::FindMonitorWindow(kPrinter, kPort, pnx::kMonitorKindStatus));
    pnx::UnregisterMonitorWindow(table, kPrinter, kPort, pnx::kMonitorKindStatus, 0);
    CloseHandle(table);
    DestroyWindow(status);
}

// The host program's dialog on an older Windows, as Wine's per-program
// version makes its process see it. Windows 9x with the IPX/SPX protocol and
// no newer communication component: the permission that the installation
// grants is refused at once (string 1226, before the dialog shows) and the
// box shows it off. Windows XP: the dialog opens as on later systems.
TEST_F(PreferencesDialog, OlderWindowsInTheHostProgram) {
    const char kAppDefaults[] = "Software\\Wine\\AppDefaults\\pnxhost.exe";
    struct Case {
        const char* version;
        bool nwlink;
        bool messageAtOpen;
        bool monitoringShown;
    } cases[] = {
        {"win98", true, true, false},
        {"win98", false, false, true},
        {"winxp", true, false, true},
    };
    for (const Case& c : cases) {
        {
            RegKey key(HKEY_CURRENT_USER, kAppDefaults, TRUE);
            ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(key.Handle(), "Version", 0, REG_SZ,
                                                    reinterpret_cast<const BYTE*>(c.version),
                                                    static_cast<DWORD>(strlen(c.version) + 1)));
        }
        if (c.nwlink) RegKey(HKEY_LOCAL_MACHINE, pnxfixture::kNwlinkKey, TRUE).Close();
        STARTUPINFOA si = {};
        si.cb = sizeof(si);
        PROCESS_INFORMATION pi = {};
        std::string cmd = "\"" + pnxtest::BinDir() + "pnxhost.exe\" prefs";
        ASSERT_TRUE(CreateProcessA(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
        std::string message;
        HWND box = nullptr, d = nullptr;
        const auto running = [&] { return WaitForSingleObject(pi.hProcess, 0) == WAIT_TIMEOUT; };
        WaitUntil([&] {
            box = FindDialog("KIRVA LQ-TEST Status Monitor", pi.dwProcessId);
            d = FindDialog(kTitle, pi.dwProcessId);
            return !running() || box != nullptr || (d != nullptr && IsWindowVisible(d));
        });
        if (box) {
            message = windowtest::ControlText(box, 0xFFFF);
            PostMessageA(box, WM_COMMAND, IDOK, 0);
            WaitUntil([&] { return !running() || ((d = FindDialog(kTitle, pi.dwProcessId)) && IsWindowVisible(d)); });
        }
        bool monitoring = !c.monitoringShown;
        if (d) {
            monitoring = Checked(d, 208);
            Press(d, IDCANCEL);
        } else {
            ADD_FAILURE() << c.version << ": no dialog";
        }
        DWORD code = 99;
        if (WaitForSingleObject(pi.hProcess, 60000) != WAIT_OBJECT_0) TerminateProcess(pi.hProcess, 99);
        GetExitCodeProcess(pi.hProcess, &code);
        CloseHandle(pi.hProcess);
        CloseHandle(pi.hThread);
        if (c.nwlink) RegDeleteKeyA(HKEY_LOCAL_MACHINE, pnxfixture::kNwlinkKey);
        RegDeleteKeyA(HKEY_CURRENT_USER, kAppDefaults);

        const std::string row = std::string(c.version) + (c.nwlink ? " with IPX/SPX" : "");
        EXPECT_EQ(1u, code) << row;
        EXPECT_EQ(c.messageAtOpen,
                  message == "Monitoring cannot be turned on while the IPX/SPX protocol is installed without the "
                             "communication service.")
            << row << ": " << message;
        EXPECT_EQ(c.monitoringShown, monitoring) << row;
    }
}

}  // namespace
