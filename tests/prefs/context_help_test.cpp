// The context help on a small dialog of the test's own, built in memory with
// the preferences dialog's control numbers: what the Help button, F1 and the
// right mouse button ask of HTML Help and WinHelp (recorded in their place),
// and the process's binding to the system's HTML Help control.
#include <gtest/gtest.h>

#include <windows.h>
#include <htmlhelp.h>

#include <string>
#include <vector>

#include "help_recorder.h"
#include "prefs/context_help.h"
#include "prefs/help_engines.h"
#include "prefs/help_rules.h"
#include "test_support.h"

namespace {

using pnx::preferences::CContextHelp;
using helptest::Recorder;
using helptest::TopicAddress;

// A DLGTEMPLATE with its items, word by word.
class DialogTemplate {
public:
    // Words go in the order the dialog manager reads them: style, extended style, item count,
    // position and size, menu, class, title, font. The count starts at 0 and Item raises it, so
    // the header is complete before the first item and stays right after each one.
    DialogTemplate(short cx, short cy) {
        const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | WS_VISIBLE;
        Dword(style);
        Dword(0);
        // An index, not a pointer: the vector moves its buffer as words are added.
        m_countAt = m_words.size();
        m_words.push_back(0);
        for (short v : {short(10), short(10), cx, cy}) m_words.push_back(static_cast<WORD>(v));
        m_words.push_back(0);  // no menu
        m_words.push_back(0);  // the dialog class
        Text("Context Help Test");
        // The point size and the face name belong to the header because the style has DS_SETFONT;
        // without that flag the dialog manager would take these words for the first item.
        m_words.push_back(8);
        Text("MS Sans Serif");
    }
    // classAtom: 0x80 button, 0x82 static.
    void Item(int id, WORD classAtom, DWORD style, short x, short y, short cx, short cy) {
        // The header above comes to 44 words, and an item with a three-digit id to 16, so those
        // need no filler; an item with a two-digit id would take 15 words and the next one would
        // need it.
        if (m_words.size() % 2) m_words.push_back(0);  // items start on a DWORD
        Dword(style | WS_CHILD | WS_VISIBLE);
        Dword(0);
        for (short v : {x, y, cx, cy}) m_words.push_back(static_cast<WORD>(v));
        m_words.push_back(static_cast<WORD>(id));
        // 0xFFFF says that a class atom follows instead of a class name.
        m_words.push_back(0xFFFF);
        m_words.push_back(classAtom);
        // The id in digits is the control's text, so a control can be recognised on the screen.
        Text(std::to_string(id).c_str());
        m_words.push_back(0);  // no creation data
        ++m_words[m_countAt];
    }
    // The pointer is good until the next Item call moves the buffer or the object goes away.
    const DLGTEMPLATE* get() const { return reinterpret_cast<const DLGTEMPLATE*>(m_words.data()); }

private:
    // Low word first, the order in which a DWORD lies in memory.
    void Dword(DWORD v) {
        m_words.push_back(LOWORD(v));
        m_words.push_back(HIWORD(v));
    }
    // Template strings are UTF-16 even for the ANSI dialog functions. The plain widening of each
    // char is right for ASCII text only.
    void Text(const char* text) {
        for (; *text; ++text) m_words.push_back(static_cast<WORD>(*text));
        m_words.push_back(0);
    }
    std::vector<WORD> m_words;
    size_t m_countAt = 0;
};

// Frames 220 and 221 overlap by 15 dialog units; the buttons lie below all frames.
DialogTemplate TestTemplate() {
    const WORD kButton = 0x80, kStatic = 0x82;
    const DWORD check = BS_AUTOCHECKBOX | WS_TABSTOP;
    DialogTemplate t(220, 175);
    t.Item(220, kButton, BS_GROUPBOX, 5, 5, 200, 60);
    t.Item(223, kStatic, SS_LEFT, 10, 15, 80, 8);
    t.Item(200, kStatic, SS_LEFT, 10, 25, 80, 20);
    t.Item(201, kStatic, SS_LEFT, 100, 25, 10, 10);
    t.Item(202, kButton, check, 115, 25, 80, 10);
    t.Item(392, kButton, check, 115, 37, 80, 10);
    t.Item(393, kButton, check, 115, 52, 80, 10);
    t.Item(203, kButton, BS_PUSHBUTTON, 150, 10, 40, 12);
    // Frame 220 covers y 5 to 65 and this one 50 to 110, so a point at y 50 to 65 lies in both;
    // the background test depends on that strip.
    t.Item(221, kButton, BS_GROUPBOX, 5, 50, 200, 60);
    t.Item(204, kStatic, SS_LEFT, 10, 70, 10, 10);
    t.Item(206, kButton, check, 25, 70, 80, 10);
    t.Item(205, kStatic, SS_LEFT, 25, 85, 80, 15);
    t.Item(207, kStatic, SS_LEFT, 150, 85, 20, 15);
    t.Item(222, kButton, BS_GROUPBOX, 5, 112, 200, 32);
    t.Item(208, kButton, check, 10, 120, 80, 10);
    t.Item(209, kButton, check, 10, 131, 80, 10);
    t.Item(IDOK, kButton, BS_DEFPUSHBUTTON, 30, 152, 40, 14);
    t.Item(IDCANCEL, kButton, BS_PUSHBUTTON, 80, 152, 40, 14);
    t.Item(9, kButton, BS_PUSHBUTTON, 130, 152, 40, 14);
    return t;
}

// The dialog procedure hands the help messages to the context help as the
// preferences dialog does.
struct TestDialog {
    CContextHelp help;
    std::string helpPath;
    // Not owned here: the fixture loads the module and frees it after the dialog has gone.
    HMODULE resources = nullptr;
};

// The TestDialog pointer arrives with WM_INITDIALOG and is kept in DWLP_USER. Messages sent
// earlier, while the dialog is being created, find null there, hence the checks of d.
INT_PTR CALLBACK TestDialogProc(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
    TestDialog* d = reinterpret_cast<TestDialog*>(GetWindowLongPtrA(w, DWLP_USER));
    switch (message) {
    case WM_INITDIALOG: {
        d = reinterpret_cast<TestDialog*>(lParam);
        SetWindowLongPtrA(w, DWLP_USER, lParam);
        // Initialize's result is dropped on purpose: the dialog has to open even with a help path
        // that does not fit, which one test relies on.
        pnx::TraceScope scope("TestDialog::OnInitDialog");
        (void)d->help.Initialize(w, d->helpPath.c_str(), d->resources, scope);
        return TRUE;
    }
    case WM_COMMAND:
        // Just the id is looked at, so a message with wParam 9 and no control handle works as a
        // click on Help. OK and Cancel do nothing here; the fixture's Close ends the dialog.
        if (d && LOWORD(wParam) == 9) d->help.OnHelp();
        return TRUE;
    // The point is in screen coordinates and can be negative on a monitor left of or above the
    // primary one. The casts to short keep the sign: -10 travels as 65526 and comes back as -10.
    case WM_CONTEXTMENU:
        if (d)
            d->help.OnContextMenu(reinterpret_cast<HWND>(wParam), static_cast<short>(LOWORD(lParam)),
                                  static_cast<short>(HIWORD(lParam)));
        return TRUE;
    case WM_HELP:
        return d ? d->help.OnHelpInfo(reinterpret_cast<const HELPINFO*>(lParam)) : FALSE;
    case WM_DESTROY:
        // Runs inside DestroyWindow, so the uninitialisation is already recorded when Close
        // returns.
        if (d) d->help.Uninitialize();
        return FALSE;
    default:
        return FALSE;
    }
}

class ContextHelp : public ::testing::Test {
protected:
    void SetUp() override {
        // Loaded as data: the module's resources can be read, but none of its code runs.
        m_resources = LoadLibraryExA((pnxtest::BinDir() + "LQTESTUS.DLL").c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
        ASSERT_NE(m_resources, nullptr);
    }
    void TearDown() override {
        // The dialog goes first, because its context help was given this module's handle.
        Close();
        FreeLibrary(m_resources);
    }

    // Opens the test dialog with that help file.
    HWND Open(const std::string& helpPath) {
        // Path and module must be set before the dialog is created: WM_INITDIALOG, which hands
        // them to the context help, runs inside the create call.
        m_dialog.helpPath = helpPath;
        m_dialog.resources = m_resources;
        m_template = TestTemplate();
        // A modeless dialog without a message loop. The tests reach it with SendMessage from the
        // thread that made it, so the dialog procedure has finished when the call returns.
        m_hWnd = CreateDialogIndirectParamA(GetModuleHandleA(nullptr), m_template.get(), nullptr, TestDialogProc,
                                            reinterpret_cast<LPARAM>(&m_dialog));
        return m_hWnd;
    }
    void Close() {
        // Tests may close the dialog themselves; the null handle turns TearDown's second call into
        // nothing.
        if (m_hWnd) DestroyWindow(m_hWnd);
        m_hWnd = nullptr;
    }
    HWND Item(int id) const { return GetDlgItem(m_hWnd, id); }
    // Screen coordinates; as in any window RECT, right and bottom lie one past the last pixel.
    RECT Rect(int id) const {
        RECT rc = {};
        GetWindowRect(Item(id), &rc);
        return rc;
    }
    // The cut to 16 bits is undone by the casts to short in the dialog procedure.
    static LPARAM Point(int x, int y) { return MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y)); }
    void RightClick(HWND clicked, int x, int y) {
        SendMessageA(m_hWnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(clicked), Point(x, y));
    }
    // Sends what Windows sends for F1 on a control. The default mouse position lies outside the
    // dialog, so a test that needs the mouse on a control must pass a point.
    void F1(int id, POINT mouse = {-1, -1}) {
        HELPINFO info = {};
        info.cbSize = sizeof(info);
        info.iContextType = HELPINFO_WINDOW;
        info.iCtrlId = id;
        info.hItemHandle = Item(id);
        info.MousePos = mouse;
        SendMessageA(m_hWnd, WM_HELP, 0, reinterpret_cast<LPARAM>(&info));
    }

    // Declared before m_dialog, so it is built first and destroyed last: a call the context help
    // makes while it is destroyed still meets the recorder, not the real engine.
    Recorder m_recorder;
    HMODULE m_resources = nullptr;
    TestDialog m_dialog;
    // Has no default constructor, so it starts as an empty 0 by 0 template; Open replaces it.
    DialogTemplate m_template{0, 0};
    HWND m_hWnd = nullptr;
};

// Paths as text only: the recorder opens no file. The choice between HTML Help and WinHelp follows
// from which of the two the dialog is given.
const char kChm[] = "C:\\Drv\\LQTEST.CHM";
const char kHlp[] = "C:\\Drv\\K_PXSTE2.HLP";

using Calls = std::vector<std::string>;

TEST_F(ContextHelp, WinHelpFileUsesWinHelpWithTheTable) {
    ASSERT_NE(Open(kHlp), nullptr);
    // HTML Help is initialised for either kind of file; a WinHelp file has no window type.
    EXPECT_EQ(m_recorder.calls, Calls{"HH HH_INITIALIZE null null &cookie"});
    // Drops the lines of the opening, so that the next comparison covers just the requests below.
    m_recorder.Clear();

    SendMessageA(m_hWnd, WM_COMMAND, 9, 0);
    F1(208);
    RightClick(Item(202), 0, 0);
    // A point inside frame 220, yet WinHelp is given the dialog itself with the table. With an
    // HTML Help file the same click is resolved to the frame's topic.
    RightClick(m_hWnd, Rect(220).left + 2, Rect(220).top + 2);
    const std::string f = kHlp;
    // One line per request, in the order made. A child window is recorded as # and its id, the
    // dialog as dlg, and the identifier table's address as the word table.
    EXPECT_EQ(m_recorder.calls, (Calls{"WinHelp HELP_CONTEXT dlg " + f + " 0x3000",
                                       "WinHelp HELP_WM_HELP #208 " + f + " table",
                                       "WinHelp HELP_CONTEXTMENU #202 " + f + " table",
                                       "WinHelp HELP_CONTEXTMENU dlg " + f + " table"}));
    EXPECT_TRUE(m_recorder.menus.empty()) << "WinHelp shows its own menu";

    m_recorder.Clear();
    Close();
    // 0x5a5a is the cookie the recorder wrote during HH_INITIALIZE; seeing it here shows that the
    // context help kept it and gave it back.
    EXPECT_EQ(m_recorder.calls, Calls{"HH HH_UNINITIALIZE null null 0x5a5a"});
}

TEST_F(ContextHelp, HtmlHelpFileAsksForItsMainWindowTypeAndHelpContext) {
    ASSERT_NE(Open(kChm), nullptr);
    const std::string f = kChm;
    EXPECT_EQ(m_recorder.calls,
              (Calls{"HH HH_INITIALIZE null null &cookie", "HH HH_GET_WIN_TYPE dlg " + f + ">main &type"}));
    // The recorder hands out the address of its own mainType, so equal pointers show that the
    // answer was stored.
    EXPECT_EQ(m_dialog.help.MainWindowType(), &m_recorder.mainType);
    m_recorder.Clear();

    SendMessageA(m_hWnd, WM_COMMAND, 9, 0);
    EXPECT_EQ(m_recorder.calls, Calls{"HH HH_HELP_CONTEXT dlg " + f + " 0x3000"});
    EXPECT_TRUE(m_recorder.menus.empty());

    // Uninitialised once, with the cookie of the initialisation.
    m_recorder.Clear();
    Close();
    // Close has already uninitialised through WM_DESTROY; this second call must add no line.
    m_dialog.help.Uninitialize();
    EXPECT_EQ(m_recorder.calls, Calls{"HH HH_UNINITIALIZE null null 0x5a5a"});
}

TEST_F(ContextHelp, F1OnEachControlShowsItsTopicAtOnce) {
    ASSERT_NE(Open(kChm), nullptr);
    struct Case {
        int control;
        unsigned topic;
    };
    // The topic goes by control number, not by position: 223 lies inside frame 220 in the template
    // but gets 0x3010, the topic of the lower frame.
    const Case cases[] = {{200, 0x3005}, {201, 0x3005}, {202, 0x3005}, {203, 0x3005}, {392, 0x3005},
                          {393, 0x3005}, {220, 0x3005}, {204, 0x3010}, {205, 0x3010}, {206, 0x3010},
                          {207, 0x3010}, {221, 0x3010}, {222, 0x3010}, {223, 0x3010}, {208, 0x3015},
                          {209, 0x3020}};
    for (const Case& c : cases) {
        m_recorder.Clear();
        F1(c.control);
        // The window type has to be set first, since the topic address names it after the > sign:
        // for 0x3005 the address ends in ::HTML\0X3005.htm>PnxHH_Context. The final 0 is the empty
        // data argument.
        EXPECT_EQ(m_recorder.calls, (Calls{"HH HH_SET_WIN_TYPE dlg " + std::string(kChm) + " type",
                                           "HH HH_DISPLAY_TOPIC #" + std::to_string(c.control) + " " +
                                               TopicAddress(kChm, c.topic) + " 0"}))
            << "control " << c.control;
        EXPECT_TRUE(m_recorder.menus.empty()) << "control " << c.control;
    }
}

TEST_F(ContextHelp, F1OnTheButtonsGoesToTheEngineOnlyWithTheMouseOnThem) {
    ASSERT_NE(Open(kChm), nullptr);
    const std::string f = kChm;
    for (int button : {IDOK, IDCANCEL, 9}) {
        m_recorder.Clear();
        const RECT rc = Rect(button);
        // By the usual RECT rule this corner is already outside, one past the last pixel; the
        // context help is expected to count it as inside. One pixel further, below, is out.
        F1(button, {rc.right, rc.bottom});  // the edge counts as inside
        EXPECT_EQ(m_recorder.calls, (Calls{"HH HH_SET_WIN_TYPE dlg " + f + " type",
                                           "HH HH_TP_HELP_WM_HELP #" + std::to_string(button) + " " + f + " table"}))
            << "button " << button;
        m_recorder.Clear();
        F1(button, {rc.right + 1, rc.bottom + 1});
        // The window type is set before the mouse is considered, so that line appears even when no
        // help follows.
        EXPECT_EQ(m_recorder.calls, Calls{"HH HH_SET_WIN_TYPE dlg " + f + " type"}) << "button " << button;
    }

    // F1 on a menu item (the help menu is open) names a menu: nothing is shown.
    m_recorder.Clear();
    // For a menu item the handle is a menu's, not a window's. The made-up 0x1234 would show up in
    // a recorded call if it were used as a window; not even the window type may be set.
    HELPINFO info = {};
    info.cbSize = sizeof(info);
    info.iContextType = HELPINFO_MENUITEM;
    info.iCtrlId = CContextHelp::kHelpMenuCommand;
    info.hItemHandle = reinterpret_cast<HANDLE>(0x1234);
    SendMessageA(m_hWnd, WM_HELP, 0, reinterpret_cast<LPARAM>(&info));
    EXPECT_TRUE(m_recorder.calls.empty());
}

TEST_F(ContextHelp, RightClickAsksThroughTheMenuFirst) {
    ASSERT_NE(Open(kChm), nullptr);
    const std::string f = kChm;

    // The item not chosen: nothing but the menu.
    m_recorder.Clear();
    // The recorder's menu answers 0 by default, which is what TrackPopupMenu returns when the user
    // leaves the menu without choosing.
    RightClick(Item(208), 5, 5);
    EXPECT_TRUE(m_recorder.calls.empty());
    ASSERT_EQ(m_recorder.menus.size(), 1u);
    // Refers into the recorder's list and is gone after the next Clear; it must not be used below
    // that.
    const helptest::MenuShown& menu = m_recorder.menus[0];
    EXPECT_EQ(menu.items, 1);
    EXPECT_EQ(menu.command, CContextHelp::kHelpMenuCommand);
    EXPECT_EQ(menu.text, "&What's This?");
    EXPECT_EQ(menu.owner, m_hWnd);
    EXPECT_NE(menu.flags & TPM_RETURNCMD, 0u) << "the command comes back instead of being posted";
    // The menu opens at the cursor, not at the 5, 5 that came with the message.
    POINT cursor;
    GetCursorPos(&cursor);
    EXPECT_EQ(menu.at.x, cursor.x);
    EXPECT_EQ(menu.at.y, cursor.y);

    // Chosen: the control's topic in the window type beside the cursor.
    m_recorder.menuAnswer = CContextHelp::kHelpMenuCommand;
    m_recorder.Clear();
    RightClick(Item(208), 5, 5);
    EXPECT_EQ(m_recorder.calls, (Calls{"HH HH_SET_WIN_TYPE dlg " + f + " type",
                                       "HH HH_DISPLAY_TOPIC #208 " + TopicAddress(kChm, 0x3015) + " 0"}));
    EXPECT_EQ(m_recorder.menus.size(), 1u);
}

TEST_F(ContextHelp, RightClickOnTheBackgroundFindsTheFrameUnderThePoint) {
    ASSERT_NE(Open(kChm), nullptr);
    m_recorder.menuAnswer = CContextHelp::kHelpMenuCommand;
    const std::string f = kChm;
    const RECT upper = Rect(220), lower = Rect(221), ok = Rect(IDOK);
    // The sizes in pixels depend on the dialog font, so the overlap is checked first: without it
    // the row for both frames would test a point in the lower one alone.
    ASSERT_LT(lower.top + 2, upper.bottom) << "the frames overlap";
    const std::string upperTopic = "HH HH_DISPLAY_TOPIC dlg " + TopicAddress(kChm, 0x3005) + " 0";
    const std::string lowerTopic = "HH HH_DISPLAY_TOPIC dlg " + TopicAddress(kChm, 0x3010) + " 0";
    const std::string setType = "HH HH_SET_WIN_TYPE dlg " + f + " type";
    struct Case {
        const char* where;
        HWND clicked;
        POINT at;
        Calls calls;
        size_t menus;
    };
    // Frame edges count as inside, as the corner row shows, and one pixel beyond does not. The
    // buttons go to the engine with the table and set no window type, unlike F1 on them. Where
    // nothing lies under the point, not even the menu appears.
    const Case cases[] = {
        {"upper frame only", m_hWnd, {upper.left + 2, upper.top + 2}, {setType, upperTopic}, 1},
        {"upper frame's corner", m_hWnd, {upper.right, upper.top}, {setType, upperTopic}, 1},
        {"both frames: the lower wins", m_hWnd, {upper.left + 2, lower.top + 2}, {setType, lowerTopic}, 1},
        {"lower frame only", m_hWnd, {lower.left + 2, lower.bottom - 2}, {setType, lowerTopic}, 1},
        {"OK", Item(IDOK), {ok.left + 2, ok.top + 2}, {"HH HH_TP_HELP_CONTEXTMENU #1 " + f + " table"}, 1},
        {"Cancel", Item(IDCANCEL), {Rect(IDCANCEL).right, Rect(IDCANCEL).bottom},
         {"HH HH_TP_HELP_CONTEXTMENU #2 " + f + " table"}, 1},
        {"Help", Item(9), {Rect(9).left, Rect(9).top}, {"HH HH_TP_HELP_CONTEXTMENU #9 " + f + " table"}, 1},
        {"beside the upper frame", m_hWnd, {upper.right + 1, upper.top}, {}, 0},
        {"between the buttons", m_hWnd, {ok.right + 1, ok.top + 2}, {}, 0},
    };
    for (const Case& c : cases) {
        // Clear empties the calls and menus but keeps menuAnswer, so the item stays chosen for
        // every row.
        m_recorder.Clear();
        RightClick(c.clicked, c.at.x, c.at.y);
        EXPECT_EQ(m_recorder.calls, c.calls) << c.where;
        EXPECT_EQ(m_recorder.menus.size(), c.menus) << c.where;
    }
}

TEST_F(ContextHelp, HelpWindowOpensBesideTheCursorInsideTheScreen) {
    ASSERT_NE(Open(kChm), nullptr);
    const int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
    struct Case {
        const char* where;
        POINT cursor;
        bool left, above;
    };
    // The window takes a quarter of the screen each way and flips to the other side of the cursor
    // where it would not fit. On a 1920 by 1080 screen it is 480 by 270: with the cursor at 1910,
    // 10 it would end at 2390, so it spans 1430 to 1910 across and 10 to 280 down.
    const Case cases[] = {
        {"top left", {10, 10}, false, false},
        {"right edge", {width - 10, 10}, true, false},
        {"bottom edge", {10, height - 10}, false, true},
        {"bottom right corner", {width - 10, height - 10}, true, true},
    };
    for (const Case& c : cases) {
        // The move reaches the display server on its own time (and another
        // program may just have moved the one cursor): the case starts once
        // the new position has been read back several times in a row.
        ASSERT_TRUE(SetCursorPos(c.cursor.x, c.cursor.y));
        POINT at = {-1, -1};
        int steady = 0;
        // Up to 200 rounds of 10 ms, about two seconds. Five matching reads in a row end the wait;
        // one mismatch starts the count again and repeats the move.
        for (int i = 0; i < 200 && steady < 5; ++i) {
            Sleep(10);
            GetCursorPos(&at);
            if (at.x == c.cursor.x && at.y == c.cursor.y) {
                ++steady;
            } else {
                steady = 0;
                SetCursorPos(c.cursor.x, c.cursor.y);
            }
        }
        ASSERT_EQ(at.x, c.cursor.x) << c.where;
        ASSERT_EQ(at.y, c.cursor.y) << c.where;
        m_recorder.Clear();
        F1(209);
        // Compared through the recorder's own copy of the name, taken during the call, since the
        // copied structure still holds the caller's pointer.
        ASSERT_EQ(m_recorder.lastTypeName, "PnxHH_Context") << c.where;
        const RECT& r = m_recorder.lastType.rcWindowPos;
        EXPECT_EQ(r.left, c.left ? at.x - width / 4 : at.x) << c.where;
        EXPECT_EQ(r.right, c.left ? at.x : at.x + width / 4) << c.where;
        EXPECT_EQ(r.top, c.above ? at.y - height / 4 : at.y) << c.where;
        EXPECT_EQ(r.bottom, c.above ? at.y : at.y + height / 4) << c.where;
    }

    // The values below do not depend on the cursor, so the type left by the last case is enough.
    const HH_WINTYPE& t = m_recorder.lastType;
    EXPECT_EQ(t.cbStruct, static_cast<int>(sizeof(HH_WINTYPE)));
    // HTML Help uses a field only if its flag is set here, so a new field in the window type needs
    // its flag in this list too.
    EXPECT_EQ(t.fsValidMembers, static_cast<DWORD>(HHWIN_PARAM_EXSTYLES | HHWIN_PARAM_RECT | HHWIN_PARAM_SHOWSTATE |
                                                   HHWIN_PARAM_TB_FLAGS | HHWIN_PARAM_TABPOS | HHWIN_PARAM_TABORDER));
    EXPECT_EQ(t.dwExStyles, static_cast<DWORD>(WS_EX_TOOLWINDOW));
    EXPECT_EQ(t.nShowState, SW_RESTORE);
    EXPECT_EQ(t.hwndCaller, m_hWnd);
    EXPECT_EQ(t.fsToolBarFlags, 0u);
    EXPECT_EQ(t.tabpos, 0);
    // The array has HH_MAX_TABS + 1 entries; 5 to 10 hold 255 and the others their own index.
    for (int i = 0; i < HH_MAX_TABS + 1; ++i) EXPECT_EQ(t.tabOrder[i], (i >= 5 && i <= 10) ? 255 : i) << "tab " << i;
}

TEST_F(ContextHelp, NothingIsUninitialisedThatWasNotInitialised) {
    {
        // The inner block makes the destructor run before the recorder is checked.
        CContextHelp help;
        help.Uninitialize();
    }  // nor by the destructor
    EXPECT_TRUE(m_recorder.calls.empty());

    // A help file path that does not fit: no help at all, but HTML Help was
    // initialised and is uninitialised again.
    const std::string tooLong = "C:\\" + std::string(300, 'h') + ".chm";
    // The path is 307 characters long, more than MAX_PATH (260). The dialog must still open.
    ASSERT_NE(Open(tooLong), nullptr);
    EXPECT_FALSE(m_dialog.help.IsHtmlHelp());
    // Removes the HH_INITIALIZE line of the opening, so the comparison after Close sees the
    // uninitialisation alone.
    m_recorder.Clear();
    SendMessageA(m_hWnd, WM_COMMAND, 9, 0);
    F1(209);
    RightClick(Item(208), 0, 0);
    EXPECT_TRUE(m_recorder.calls.empty());
    EXPECT_TRUE(m_recorder.menus.empty());
    Close();
    EXPECT_EQ(m_recorder.calls, Calls{"HH HH_UNINITIALIZE null null 0x5a5a"});
}

// A resource module without string 244: no menu item without its text, and so no help.
TEST_F(ContextHelp, MenuWithoutItsTextIsNotShown) {
    HMODULE fw = LoadLibraryExA((pnxtest::BinDir() + "FWTEST.DLL").c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(fw, nullptr);
    // Swapped only after the new module is known to have loaded; if that fails, TearDown still
    // frees the old one. Open passes on whatever m_resources holds, so the swap must come before
    // it.
    FreeLibrary(m_resources);
    m_resources = fw;  // freed by TearDown after the dialog
    ASSERT_NE(Open(kChm), nullptr);
    // With the item chosen in advance, a menu shown by mistake would also leave help calls behind.
    m_recorder.menuAnswer = CContextHelp::kHelpMenuCommand;
    m_recorder.Clear();
    RightClick(Item(208), 0, 0);
    EXPECT_TRUE(m_recorder.menus.empty());
    EXPECT_TRUE(m_recorder.calls.empty());
}

// The real binding: the system directory's control by its full path, ordinal
// 14 being its ANSI function; a module that does not load or lacks the
// function is remembered as a failure.
TEST(HtmlHelpBinding, LoadsTheSystemControlByItsFullPath) {
    char system[MAX_PATH] = "";
    ASSERT_NE(GetSystemDirectoryA(system, sizeof(system)), 0u);
    char expected[MAX_PATH];
    ASSERT_TRUE(pnx::preferences::SystemHtmlHelpPath(expected, sizeof(expected)));
    EXPECT_EQ(std::string(expected), std::string(system) + "\\hhctrl.ocx");
    // Never a bare name that the search order resolves, nor a registered path.
    EXPECT_STREQ(pnx::preferences::ProcessHtmlHelpBinding().Path(), expected);
    // No recorder is in place in this test, so the two calls below reach the real control and make
    // the binding load it; Failed and Module are asked only after that. The cookie pairs the two
    // calls.
    DWORD_PTR cookie = 0;
    (void)pnx::preferences::HtmlHelpCall(nullptr, nullptr, HH_INITIALIZE, reinterpret_cast<DWORD_PTR>(&cookie));
    (void)pnx::preferences::HtmlHelpCall(nullptr, nullptr, HH_UNINITIALIZE, cookie);
    pnx::preferences::HtmlHelpBinding& binding = pnx::preferences::ProcessHtmlHelpBinding();
    ASSERT_FALSE(binding.Failed());
    ASSERT_NE(binding.Module(), nullptr);
    char loaded[MAX_PATH] = "";
    ASSERT_NE(GetModuleFileNameA(binding.Module(), loaded, sizeof(loaded)), 0u);
    // File names differ in case without being different files, so the comparison ignores case.
    EXPECT_EQ(lstrcmpiA(loaded, expected), 0) << loaded;
    // The first lookup is by ordinal, the second by name; equal addresses show that ordinal 14 is
    // HtmlHelpA.
    EXPECT_EQ(GetProcAddress(binding.Module(), MAKEINTRESOURCEA(14)), GetProcAddress(binding.Module(), "HtmlHelpA"));
}

TEST(HtmlHelpBinding, FailureIsRememberedForTheBinding) {
    pnxtest::TempDir dir;
    const std::string path = dir.file("hhctrl.ocx");
    // Nothing exists at this path yet, so the first call has to fail.
    pnx::preferences::HtmlHelpBinding missing(path.c_str());
    EXPECT_EQ(missing.Call(nullptr, nullptr, HH_INITIALIZE, 0), nullptr);
    EXPECT_TRUE(missing.Failed());
    // The file appearing later changes nothing: the control is not tried again.
    char system[MAX_PATH];
    ASSERT_TRUE(pnx::preferences::SystemHtmlHelpPath(system, sizeof(system)));
    // Puts a real control at the path, so a second attempt to load it could succeed; the null
    // module below shows that none was made.
    ASSERT_TRUE(CopyFileA(system, path.c_str(), FALSE));
    EXPECT_EQ(missing.Call(nullptr, nullptr, HH_INITIALIZE, 0), nullptr);
    EXPECT_EQ(missing.Module(), nullptr);

    // A module without the function: refused and let go again.
    pnx::preferences::HtmlHelpBinding noEntry((pnxtest::BinDir() + "FWTEST.DLL").c_str());
    EXPECT_EQ(noEntry.Call(nullptr, nullptr, HH_INITIALIZE, 0), nullptr);
    EXPECT_TRUE(noEntry.Failed());
    EXPECT_EQ(noEntry.Module(), nullptr);

    pnx::preferences::HtmlHelpBinding empty("");
    EXPECT_EQ(empty.Call(nullptr, nullptr, HH_INITIALIZE, 0), nullptr);
    EXPECT_TRUE(empty.Failed());
}

}  // namespace
