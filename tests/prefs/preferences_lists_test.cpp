// The preferences dialog's notification list and tray icon chooser on real
// list views of a window of the test thread, which serves its own messages.
// Texts, state images and icons come from LQTESTUS.DLL (loaded as a data
// file); the states from a data file the test writes and from the user's
// registry, redirected into a private key.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <string>
#include <vector>

#include "test_support.h"
#include "list_view_text.h"
#include "prefs/notify_list_ctrl.h"
#include "prefs/tray_icon_list.h"

namespace {

using pnxtest::LineText;
using pnxtest::HeaderText;

using pnx::preferences::CNotifyListCtrl;
using pnx::preferences::CTrayIconList;
using pnx::preferences::NotifyItem;

const char kTargetKey[] = "Software\\PnxPrefsListTest\\LQ-TEST printer";
const char kNotifyKey[] = "Software\\PnxPrefsListTest\\LQ-TEST printer\\Notify";
const char kSection[] = "LQ-TEST";
constexpr int kListId = 200, kChooserId = 205;

HMODULE ResourceModule() {
    static HMODULE module =
        LoadLibraryExA((pnxtest::BinDir() + "LQTESTUS.DLL").c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    return module;
}

void Pump() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

// The parent routes the controls' notifications as the dialog does.
struct Routes {
    CNotifyListCtrl* list = nullptr;
    CTrayIconList* chooser = nullptr;
    std::vector<int> chosen;  // image indexes of new selections in the chooser
};
Routes g_routes;

LRESULT CALLBACK ParentProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_NOTIFY) {
        const NMHDR* header = reinterpret_cast<const NMHDR*>(lParam);
        if (g_routes.list && g_routes.list->OnNotify(header)) return 0;
        if (g_routes.chooser && g_routes.chooser->OnNotify(header)) return 0;
        if (g_routes.chooser && header->hwndFrom == g_routes.chooser->Window() &&
            header->code == static_cast<UINT>(LVN_ITEMCHANGED)) {
            int image = g_routes.chooser->SelectionFromChange(reinterpret_cast<const NMLISTVIEW*>(lParam));
            if (image >= 0) g_routes.chosen.push_back(image);
            return 0;
        }
    }
    return DefWindowProcA(hWnd, msg, wParam, lParam);
}

DWORD ReadDword(const char* name, DWORD missing = 0xDEAD) {
    DWORD value = 0, size = sizeof(value);
    if (RegGetValueA(HKEY_CURRENT_USER, kNotifyKey, name, RRF_RT_REG_DWORD, nullptr, &value, &size) != ERROR_SUCCESS)
        return missing;
    return value;
}
void WriteDword(const char* name, DWORD value) {
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, kNotifyKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                             &key, nullptr));
    RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
    RegCloseKey(key);
}

COLORREF PixelOf(HWND hWnd, int x, int y) {
    HDC dc = GetDC(hWnd);
    COLORREF c = GetPixel(dc, x, y);
    ReleaseDC(hWnd, dc);
    return c;
}

class PreferencesLists : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(nullptr, ResourceModule()) << "LQTESTUS.DLL in " << pnxtest::BinDir();
        ASSERT_TRUE(hkcu.ok());
        ASSERT_TRUE(pnx::preferences::InitListViewClasses());
        datFile = temp.file("PREFS.DAT");
        WriteDataFile("ITEMNUM=2\r\nITEM012=1\r\nITEM011=0\r\n");
        WNDCLASSA wc = {};
        wc.lpfnWndProc = ParentProc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = "PnxPrefsListsParent";
        wc.hbrBackground = GetSysColorBrush(COLOR_3DFACE);
        RegisterClassA(&wc);
        top = CreateWindowExA(WS_EX_TOPMOST, "PnxPrefsListsParent", "preferences lists", WS_POPUP | WS_VISIBLE, 0, 0,
                              420, 300, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
        ASSERT_NE(nullptr, top);
        listWnd = CreateWindowExA(0, WC_LISTVIEWA, "", WS_CHILD | WS_VISIBLE | WS_BORDER | LVS_ICON | LVS_AUTOARRANGE |
                                  LVS_SHOWSELALWAYS, 10, 10, 300, 120, top, reinterpret_cast<HMENU>(kListId),
                                  GetModuleHandleA(nullptr), nullptr);
        chooserWnd = CreateWindowExA(0, WC_LISTVIEWA, "", WS_CHILD | WS_VISIBLE | WS_BORDER | LVS_REPORT, 10, 150, 260,
                                     80, top, reinterpret_cast<HMENU>(kChooserId), GetModuleHandleA(nullptr), nullptr);
        ASSERT_NE(nullptr, listWnd);
        ASSERT_NE(nullptr, chooserWnd);
        g_routes = Routes();
        g_routes.list = &list;
        g_routes.chooser = &chooser;
        list.Attach(listWnd);
        chooser.Attach(chooserWnd);
        Pump();
    }
    void TearDown() override {
        g_routes = Routes();
        if (top) DestroyWindow(top);
        Pump();
        pnxtest::DeleteRegTree(HKEY_CURRENT_USER, "Software\\PnxPrefsListTest");
    }
    void WriteDataFile(const std::string& items) {
        FILE* f = std::fopen(datFile.c_str(), "wb");
        ASSERT_NE(nullptr, f);
        std::string text = "[" + std::string(kSection) + "]\r\n" + items;
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
    void SetUpAndFill() {
        list.Setup(ResourceModule());
        ASSERT_EQ(1, list.Fill(ResourceModule(), kTargetKey, kSection, datFile.c_str(), &items));
        list.FitColumns();
        UpdateWindow(listWnd);
        Pump();
    }
    // The line that shows that text, -1 when none does.
    int LineOf(const std::string& text) {
        int n = static_cast<int>(SendMessageA(listWnd, LVM_GETITEMCOUNT, 0, 0));
        for (int i = 0; i < n; ++i)
            if (LineText(listWnd, i, 0) == text) return i;
        return -1;
    }
    // A click as the mouse makes it: the cursor there, button down and up.
    void ClickAt(POINT client) {
        POINT screen = client;
        ClientToScreen(listWnd, &screen);
        SetCursorPos(screen.x, screen.y);
        Pump();
        PostMessageA(listWnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(client.x, client.y));
        PostMessageA(listWnd, WM_LBUTTONUP, 0, MAKELPARAM(client.x, client.y));
        Pump();
    }
    POINT PartOfLine(int line, int part) {
        RECT r = {};
        r.left = part;
        SendMessageA(listWnd, LVM_GETITEMRECT, line, reinterpret_cast<LPARAM>(&r));
        return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }

    pnxtest::RegistryOverride hkcu{HKEY_CURRENT_USER, "PnxPrefsListsTestHKCU"};
    pnxtest::TempDir temp;
    std::string datFile;
    HWND top = nullptr, listWnd = nullptr, chooserWnd = nullptr;
    CNotifyListCtrl list;
    CTrayIconList chooser;
    std::vector<NotifyItem> items;
};

// The lines, in the order of the item table, with their texts, state texts,
// images and status numbers; headers from strings 1120 and 1121. A stored
// state wins over the data file, a missing one is taken from the data file
// and written at once, anything but 0 and 1 shows off; saving writes what
// is shown.
TEST_F(PreferencesLists, LinesShowStoredStatesElseTheDataFilesAndWriteMissingOnes) {
    struct Case {
        DWORD stored012;  // 0xFFFFFFFF: no value
        int shown012;
        DWORD registry012;
    } cases[] = {
        {0xFFFFFFFF, 1, 1},  // the data file's ITEM012=1, written
        {0, 0, 0},
        {1, 1, 1},
        {2, 0, 2},  // shown off; the stored value stays until OK
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored012);
        pnxtest::DeleteRegTree(HKEY_CURRENT_USER, "Software\\PnxPrefsListTest");
        SendMessageA(listWnd, LVM_DELETEALLITEMS, 0, 0);
        while (SendMessageA(listWnd, LVM_DELETECOLUMN, 0, 0)) {
        }
        if (c.stored012 != 0xFFFFFFFF) WriteDword("012", c.stored012);
        SetUpAndFill();

        ASSERT_EQ(2, SendMessageA(listWnd, LVM_GETITEMCOUNT, 0, 0));
        EXPECT_EQ("Errors and warnings", LineText(listWnd, 0, 0));
        EXPECT_EQ("Communication errors", LineText(listWnd, 1, 0));
        EXPECT_EQ(c.shown012, list.LineState(0));
        EXPECT_EQ(c.shown012 ? "On" : "Off", LineText(listWnd, 0, 1));
        EXPECT_EQ(0, list.LineState(1));
        EXPECT_EQ("Off", LineText(listWnd, 1, 1));
        EXPECT_EQ(c.registry012, ReadDword("012"));
        EXPECT_EQ(0u, ReadDword("011"));  // seeded from ITEM011=0

        LVITEMA data = {};
        data.mask = LVIF_PARAM;
        data.iItem = 0;
        SendMessageA(listWnd, LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&data));
        EXPECT_EQ(12, data.lParam);
        EXPECT_EQ("Notification", HeaderText(listWnd, 0));
        EXPECT_EQ("State", HeaderText(listWnd, 1));
        EXPECT_EQ(LVS_REPORT, GetWindowLongPtrA(listWnd, GWL_STYLE) & LVS_TYPEMASK);
        ASSERT_EQ(2u, items.size());
        EXPECT_STREQ("012", items[0].valueName);
        EXPECT_EQ(static_cast<DWORD>(c.shown012), items[0].state);

        HKEY key = nullptr;
        ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_CURRENT_USER, kNotifyKey, 0, KEY_ALL_ACCESS, &key));
        list.Save(key, &items);
        RegCloseKey(key);
        EXPECT_EQ(static_cast<DWORD>(c.shown012), ReadDword("012"));
    }
}

// Both columns fill the client width and the text column is wide enough for
// the longest line.
TEST_F(PreferencesLists, ColumnsShareTheClientWidth) {
    SetUpAndFill();
    RECT client = {};
    GetClientRect(listWnd, &client);
    int first = static_cast<int>(SendMessageA(listWnd, LVM_GETCOLUMNWIDTH, 0, 0));
    int second = static_cast<int>(SendMessageA(listWnd, LVM_GETCOLUMNWIDTH, 1, 0));
    EXPECT_EQ(client.right, first + second);
    HDC dc = GetDC(listWnd);
    SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageA(listWnd, WM_GETFONT, 0, 0)));
    SIZE text = {};
    GetTextExtentPoint32A(dc, "Communication errors", 20, &text);
    ReleaseDC(listWnd, dc);
    EXPECT_GT(first, text.cx);
}

// A click on a line's text or its image flips it, each click again; a click
// beside the lines does nothing. The space bar flips the selected line.
// OK's save writes the lines' states, a stored 2 becomes 0.
TEST_F(PreferencesLists, ClicksAndSpaceBarToggleAndSaveWritesWhatIsShown) {
    WriteDword("011", 2);
    SetUpAndFill();
    const int errors = LineOf("Errors and warnings"), comm = LineOf("Communication errors");
    ASSERT_GE(errors, 0);
    ASSERT_GE(comm, 0);
    ASSERT_EQ(1, list.LineState(errors));
    ASSERT_EQ(0, list.LineState(comm));

    ClickAt(PartOfLine(errors, LVIR_LABEL));
    EXPECT_EQ(0, list.LineState(errors));
    EXPECT_EQ("Off", LineText(listWnd, errors, 1));
    ClickAt(PartOfLine(errors, LVIR_ICON));
    EXPECT_EQ(1, list.LineState(errors));
    EXPECT_EQ("On", LineText(listWnd, errors, 1));
    ClickAt(PartOfLine(errors, LVIR_LABEL));
    EXPECT_EQ(0, list.LineState(errors));

    RECT below = {};
    below.left = LVIR_BOUNDS;
    SendMessageA(listWnd, LVM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&below));
    ClickAt({below.left + 5, below.bottom + 20});
    EXPECT_EQ(0, list.LineState(errors));
    EXPECT_EQ(0, list.LineState(comm));

    LVITEMA select = {};
    select.stateMask = LVIS_SELECTED;
    select.state = LVIS_SELECTED;
    SendMessageA(listWnd, LVM_SETITEMSTATE, comm, reinterpret_cast<LPARAM>(&select));
    PostMessageA(listWnd, WM_KEYDOWN, VK_SPACE, 0);
    Pump();
    EXPECT_EQ(1, list.LineState(comm));
    EXPECT_EQ("On", LineText(listWnd, comm, 1));
    PostMessageA(listWnd, WM_KEYDOWN, 'A', 0);
    Pump();
    EXPECT_EQ(1, list.LineState(comm));

    EXPECT_EQ(2u, ReadDword("011"));  // nothing stored before the save
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_CURRENT_USER, kNotifyKey, 0, KEY_ALL_ACCESS, &key));
    list.Save(key, &items);
    RegCloseKey(key);
    EXPECT_EQ(0u, ReadDword("012"));
    EXPECT_EQ(1u, ReadDword("011"));
    EXPECT_EQ(0u, items[0].state);
    EXPECT_EQ(1u, items[1].state);
}

// Restoring the defaults shows the data file's states (out-of-range ones
// off) and stores nothing.
TEST_F(PreferencesLists, RestoreDefaultsShowsTheDataFilesStatesWithoutWriting) {
    WriteDword("012", 0);
    WriteDword("011", 1);
    SetUpAndFill();
    WriteDataFile("ITEMNUM=2\r\nITEM012=1\r\nITEM011=7\r\n");
    list.RestoreDefaults(kSection, datFile.c_str());
    const int errors = LineOf("Errors and warnings"), comm = LineOf("Communication errors");
    EXPECT_EQ(1, list.LineState(errors));
    EXPECT_EQ("On", LineText(listWnd, errors, 1));
    EXPECT_EQ(0, list.LineState(comm));
    EXPECT_EQ("Off", LineText(listWnd, comm, 1));
    EXPECT_EQ(0u, ReadDword("012"));
    EXPECT_EQ(1u, ReadDword("011"));
}

// A "Notify" path that does not fit fails the fill; a module without string
// 1000 has no lines; the count never reaches past the item table.
TEST_F(PreferencesLists, FillFailsOnAnOverlongKeyAndCountsStayInsideTheTable) {
    list.Setup(ResourceModule());
    const std::string longKey(255, 'k');
    EXPECT_EQ(0, list.Fill(ResourceModule(), longKey.c_str(), kSection, datFile.c_str(), &items));
    EXPECT_EQ(0, SendMessageA(listWnd, LVM_GETITEMCOUNT, 0, 0));

    EXPECT_EQ(2, pnx::preferences::NotifyItemCount(ResourceModule()));
    EXPECT_EQ(0, pnx::preferences::NotifyItemCount(GetModuleHandleA(nullptr)));
    EXPECT_LE(pnx::preferences::NotifyItemCount(ResourceModule()), pnx::preferences::NotifyItemTableSize());
}

// The chooser, switched on, shows the three icons with the chosen one
// framed: the outer frames always in the highlight colour, the inner ones
// only while the chooser has the focus; the others framed in the window
// colour. Switched off it is empty on the mix of 3D-face and window colours;
// on again, it is refilled.
TEST_F(PreferencesLists, ChooserFramesTheChosenIconAndGreysWhenOff) {
    const COLORREF window = GetSysColor(COLOR_WINDOW), highlight = GetSysColor(COLOR_HIGHLIGHT);
    const COLORREF face = GetSysColor(COLOR_3DFACE);
    const COLORREF mix = RGB((GetRValue(face) + GetRValue(window)) / 2, (GetGValue(face) + GetGValue(window)) / 2,
                             (GetBValue(face) + GetBValue(window)) / 2);
    ASSERT_NE(window, highlight);
    ASSERT_NE(window, mix);

    // Filled while hidden, as a dialog fills it before it shows.
    ShowWindow(top, SW_HIDE);
    chooser.SetState(true, 1);
    chooser.LoadIcons(ResourceModule());
    ShowWindow(top, SW_SHOWNA);
    UpdateWindow(chooserWnd);
    Pump();
    EXPECT_EQ(LVS_ICON, GetWindowLongPtrA(chooserWnd, GWL_STYLE) & LVS_TYPEMASK);
    ASSERT_EQ(3, SendMessageA(chooserWnd, LVM_GETITEMCOUNT, 0, 0));
    EXPECT_EQ(static_cast<LRESULT>(LVIS_SELECTED), SendMessageA(chooserWnd, LVM_GETITEMSTATE, 1, LVIS_SELECTED));
    for (int i = 0; i < 3; ++i) {
        LVITEMA item = {};
        item.mask = LVIF_IMAGE;
        item.iItem = i;
        SendMessageA(chooserWnd, LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item));
        EXPECT_EQ(i, item.iImage);
    }
    // Spread evenly across the window, centred in its height.
    RECT frame = {};
    GetWindowRect(chooserWnd, &frame);
    const int gap = (frame.right - frame.left - 3 * 32) / 4;
    RECT r0[3];
    for (int i = 0; i < 3; ++i) {
        POINT at = {};
        SendMessageA(chooserWnd, LVM_GETITEMPOSITION, i, reinterpret_cast<LPARAM>(&at));
        EXPECT_EQ(gap + i * (32 + gap), at.x) << i;
        EXPECT_EQ((frame.bottom - frame.top - 32) / 2, at.y) << i;
        ASSERT_TRUE(chooser.IconFrame(i, &r0[i]));
    }

    auto paint = [&] {
        UpdateWindow(chooserWnd);
        Pump();
    };
    // Left edges of r0 and r4 (r0 grown by 4), halfway down.
    auto inner = [&](int i) { return PixelOf(chooserWnd, r0[i].left, (r0[i].top + r0[i].bottom) / 2); };
    auto outer = [&](int i) { return PixelOf(chooserWnd, r0[i].left - 4, (r0[i].top + r0[i].bottom) / 2); };

    SetFocus(listWnd);
    Pump();
    paint();
    EXPECT_FALSE(chooser.Focused());
    EXPECT_EQ(highlight, outer(1));
    EXPECT_EQ(window, inner(1));
    EXPECT_EQ(window, outer(0));
    EXPECT_EQ(window, outer(2));

    SetFocus(chooserWnd);
    Pump();
    // Another program's window may hold the activation (test programs run
    // side by side): the focus is checked only where the chooser got it, and
    // the frames are drawn as NM_SETFOCUS would have them.
    if (GetFocus() == chooserWnd) EXPECT_TRUE(chooser.Focused());
    else chooser.SetFocusFlag(true);
    paint();
    EXPECT_EQ(highlight, inner(1));
    EXPECT_EQ(highlight, outer(1));
    EXPECT_EQ(window, inner(0));

    chooser.SetState(false, 1);
    chooser.Empty();
    paint();
    EXPECT_EQ(0, SendMessageA(chooserWnd, LVM_GETITEMCOUNT, 0, 0));
    RECT client = {};
    GetClientRect(chooserWnd, &client);
    EXPECT_EQ(mix, PixelOf(chooserWnd, client.right / 2, client.bottom / 2));
    EXPECT_EQ(mix, PixelOf(chooserWnd, r0[1].left - 4, (r0[1].top + r0[1].bottom) / 2));

    chooser.SetState(true, 2);
    chooser.Populate();
    paint();
    EXPECT_EQ(3, SendMessageA(chooserWnd, LVM_GETITEMCOUNT, 0, 0));
    EXPECT_EQ(window, PixelOf(chooserWnd, 2, 2));
    EXPECT_EQ(highlight, outer(2));
    EXPECT_EQ(window, outer(1));
}

// Picking an icon reports its image index once; a stored choice outside the
// icons selects and frames nothing.
TEST_F(PreferencesLists, ChoosingAnIconReportsItAndAStrayChoiceFramesNothing) {
    chooser.SetState(true, 0);
    chooser.LoadIcons(ResourceModule());
    Pump();
    g_routes.chosen.clear();
    LVITEMA select = {};
    select.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    select.state = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageA(chooserWnd, LVM_SETITEMSTATE, 2, reinterpret_cast<LPARAM>(&select));
    Pump();
    EXPECT_EQ(std::vector<int>{2}, g_routes.chosen);

    chooser.SetState(true, 5);
    chooser.Populate();
    UpdateWindow(chooserWnd);
    Pump();
    EXPECT_EQ(-1, SendMessageA(chooserWnd, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
    const COLORREF highlight = GetSysColor(COLOR_HIGHLIGHT);
    for (int i = 0; i < 3; ++i) {
        RECT r0 = {};
        ASSERT_TRUE(chooser.IconFrame(i, &r0));
        EXPECT_NE(highlight, PixelOf(chooserWnd, r0.left - 4, (r0.top + r0.bottom) / 2)) << i;
    }
}

}  // namespace
