// The guide dialog on the test model's language module, run on the test's
// thread while a driver thread finds it by its title, reads its controls and
// presses its keys; and the guide resource parser's table. The guide opened
// from the status window's action button is tested with the status window.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "window_driving.h"
#include "frame/module_state.h"
#include "guide_cases.h"
#include "test_support.h"
#include "window/accessibility.h"
#include "window/guide_dlg.h"
#include "window/guide_resource.h"

namespace {

using pnx::CGuideDlg;

using windowtest::FocusOf;
using windowtest::kWait;
using windowtest::PressKey;
using windowtest::Text;
using windowtest::WaitUntil;


bool Shown(HWND g, int id) { return (GetWindowLongA(GetDlgItem(g, id), GWL_STYLE) & WS_VISIBLE) != 0; }
bool Enabled(HWND g, int id) { return IsWindowEnabled(GetDlgItem(g, id)) != FALSE; }
bool IsDefault(HWND g, int id) { return (GetWindowLongA(GetDlgItem(g, id), GWL_STYLE) & 0x0F) == BS_DEFPUSHBUTTON; }
// A top-level dialog of this process with that title.
struct Search {
    const char* title;
    HWND found;
};
BOOL CALLBACK Match(HWND w, LPARAM p) {
    Search* s = reinterpret_cast<Search*>(p);
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    char text[256] = "";
    GetWindowTextA(w, text, sizeof(text));
    if (pid != GetCurrentProcessId() || std::string(text) != s->title || !IsWindowVisible(w)) return TRUE;
    s->found = w;
    return FALSE;
}
HWND FindGuide(const char* title) {
    Search s = {title, nullptr};
    EnumWindows(Match, reinterpret_cast<LPARAM>(&s));
    return s.found;
}

class GuideDialog : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_module = LoadLibraryExA((pnxtest::BinDir() + "LQTESTUS.DLL").c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    }
    static void TearDownTestSuite() {
        if (s_module) FreeLibrary(s_module);
        s_module = nullptr;
    }
    void SetUp() override { ASSERT_NE(nullptr, s_module); }

    static HRSRC Guide(WORD id) { return FindResourceA(s_module, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(10)); }

    // Runs the guide on this thread and script (with the guide's window, or
    // null when none with that title came up) on a driver thread. A guide
    // that does not end after the script is ended by a quit, so that a broken
    // dialog never hangs the test.
    int Run(CGuideDlg& dialog, HRSRC guide, const char* title, const std::function<void(HWND)>& script) {
        dialog.SetModule(s_module);
        const DWORD thread = GetCurrentThreadId();
        std::atomic<bool> returned{false};
        std::thread driver([&] {
            HWND g = nullptr;
            WaitUntil([&] { return returned || (g = FindGuide(title)) != nullptr; });
            script(g);
            if (WaitUntil([&] { return returned.load(); })) return;
            ADD_FAILURE() << "the guide did not end";
            while (!returned) {
                PostThreadMessageA(thread, WM_QUIT, 3, 0);
                WaitUntil([&] { return returned.load(); }, 1000);
            }
        });
        const int code = dialog.RunGuide(guide);
        returned = true;
        driver.join();
        MSG leftover;
        while (PeekMessageA(&leftover, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
        }
        return code;
    }

    static HMODULE s_module;
};
HMODULE GuideDialog::s_module = nullptr;

TEST(GuideResource, ParsesValidAndRefusesBrokenGuides) {
    for (const guidetest::Case& c : guidetest::Cases()) {
        pnx::Guide guide;
        EXPECT_EQ(c.expected, pnx::ParseGuideResource(c.data.empty() ? nullptr : c.data.data(), c.data.size(), &guide))
            << c.name;
        EXPECT_EQ(c.pages, guide.pages.size()) << c.name;
        EXPECT_EQ(c.title, guide.title) << c.name;
    }
}

// A one-page guide: OK is the default button with the focus, Next is hidden,
// and Enter finishes the guide on its only page.
TEST_F(GuideDialog, OnePageGuideFinishesWithEnter) {
    CGuideDlg dialog;
    bool seen = false;
    const int code = Run(dialog, Guide(11011), "LQ-TEST one-page guide", [&](HWND g) {
        ASSERT_NE(nullptr, g);
        seen = true;
        EXPECT_EQ("Close the cover and press the Online button.", Text(GetDlgItem(g, CGuideDlg::kPageText)));
        EXPECT_TRUE(Shown(g, IDOK));
        EXPECT_TRUE(IsDefault(g, IDOK));
        EXPECT_FALSE(Shown(g, CGuideDlg::kNextButton));
        EXPECT_FALSE(Enabled(g, CGuideDlg::kBackButton));
        EXPECT_FALSE(Shown(g, CGuideDlg::kCloseButton));
        EXPECT_TRUE(Shown(g, CGuideDlg::kPictureCtrl));
        // Next and Back do not leave the only page.
        for (int id : {CGuideDlg::kNextButton, CGuideDlg::kBackButton}) {
            DWORD_PTR r = 0;
            SendMessageTimeoutA(g, WM_COMMAND, id, 0, SMTO_BLOCK, kWait, &r);
        }
        EXPECT_EQ("Close the cover and press the Online button.", Text(GetDlgItem(g, CGuideDlg::kPageText)));
        // Enter goes to the focused button, or else to the default one.
        HWND focus = FocusOf(g);
        if (focus) {
            EXPECT_EQ(GetDlgItem(g, IDOK), focus);
        }
        PostMessageA(focus ? focus : g, WM_KEYDOWN, VK_RETURN, 0);
    });
    EXPECT_TRUE(seen);
    EXPECT_EQ(1, code);
    EXPECT_EQ(0, dialog.GetPageIndex());
    EXPECT_EQ(1u, dialog.GetPageCount());
}

// A page whose text the module lacks shows an empty text; a page without
// pictures hides the picture.
TEST_F(GuideDialog, PageWithoutTextOrPictures) {
    CGuideDlg dialog;
    bool seen = false;
    const int code = Run(dialog, Guide(11014), "LQ-TEST guide without its text", [&](HWND g) {
        ASSERT_NE(nullptr, g);
        seen = true;
        EXPECT_EQ("", Text(GetDlgItem(g, CGuideDlg::kPageText)));
        EXPECT_FALSE(Shown(g, CGuideDlg::kPictureCtrl));
        EXPECT_TRUE(Shown(g, CGuideDlg::kCloseButton));
        EXPECT_TRUE(Shown(g, IDOK));
        PostMessageA(g, WM_COMMAND, CGuideDlg::kCloseButton, 0);
    });
    EXPECT_TRUE(seen);
    EXPECT_EQ(1, code);
}

// Every page can be left from the keyboard, also the pages without a close
// button: Esc and Alt+F4 end the guide as the close button does.
TEST_F(GuideDialog, EscAndAltF4EndTheGuideOnEveryPage) {
    struct Case {
        int page;  // pages paged on with Next first
        UINT key;
        bool alt;
    } cases[] = {
        {0, VK_ESCAPE, false}, {1, VK_ESCAPE, false}, {2, VK_ESCAPE, false}, {1, VK_F4, true}, {2, VK_F4, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.page) + (c.alt ? " Alt+F4" : " Esc"));
        CGuideDlg dialog;
        bool seen = false;
        const int code = Run(dialog, Guide(11010), "LQ-TEST guide", [&](HWND g) {
            ASSERT_NE(nullptr, g);
            seen = true;
            for (int i = 0; i < c.page; ++i) {
                DWORD_PTR r = 0;
                SendMessageTimeoutA(GetDlgItem(g, CGuideDlg::kNextButton), BM_CLICK, 0, 0, SMTO_BLOCK, kWait, &r);
            }
            EXPECT_EQ(c.page == 0, Shown(g, CGuideDlg::kCloseButton));
            PressKey(g, c.key, c.alt);
        });
        EXPECT_TRUE(seen);
        EXPECT_EQ(1, code);
        EXPECT_EQ(c.page, dialog.GetPageIndex());
    }
}

// For screen readers the picture reads as the guide's title.
std::vector<std::string> g_names;  // written and read on the guide's thread
void RecordName(const pnx::AccessibilityNote& note) {
    if (std::string(note.call) == "name" && GetDlgCtrlID(note.hwnd) == CGuideDlg::kPictureCtrl)
        g_names.push_back(note.value);
}
TEST_F(GuideDialog, PictureIsNamedByTheTitle) {
    g_names.clear();
    const pnx::AccessibilityRecorder previous = pnx::SetAccessibilityRecorder(&RecordName);
    CGuideDlg dialog;
    Run(dialog, Guide(11010), "LQ-TEST guide", [&](HWND g) { PressKey(g, VK_ESCAPE); });
    pnx::SetAccessibilityRecorder(previous);
    EXPECT_EQ(std::vector<std::string>{"LQ-TEST guide"}, g_names);
}

// A page text is shown whole, however long.
TEST_F(GuideDialog, LongPageTextIsNotCut) {
    CGuideDlg dialog;
    std::string text;
    const int code = Run(dialog, Guide(11015), "LQ-TEST long guide", [&](HWND g) {
        ASSERT_NE(nullptr, g);
        HWND page = GetDlgItem(g, CGuideDlg::kPageText);
        text.resize(static_cast<size_t>(GetWindowTextLengthA(page)) + 1);
        text.resize(static_cast<size_t>(GetWindowTextA(page, &text[0], static_cast<int>(text.size()))));
        PressKey(g, VK_ESCAPE);
    });
    EXPECT_EQ(1, code);
    EXPECT_EQ(1650u, text.size());
    EXPECT_EQ(0u, text.find("Step 01: "));
    EXPECT_EQ(text.size() - 12, text.rfind("End of page."));
}

// Guides that cannot be loaded or fail the checks end at once with code 1,
// before any page is shown.
TEST_F(GuideDialog, BrokenGuidesEndAtOnce) {
    struct Case {
        const char* what;
        HRSRC guide;
    } cases[] = {
        {"page count beyond the resource", Guide(11012)},
        {"title without its terminator", Guide(11013)},
        {"no resource", nullptr},
    };
    ASSERT_NE(nullptr, cases[0].guide);
    ASSERT_NE(nullptr, cases[1].guide);
    for (const Case& c : cases) {
        CGuideDlg dialog;
        const int code = Run(dialog, c.guide, "Broken", [](HWND g) { EXPECT_EQ(nullptr, g); });
        EXPECT_EQ(1, code) << c.what;
        EXPECT_EQ(0u, dialog.GetPageCount()) << c.what;
        EXPECT_EQ(nullptr, dialog.GetHwnd()) << c.what;
    }
}

}  // namespace
