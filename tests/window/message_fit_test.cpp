// The status message fits its control at every DPI a user may have. The
// CTest entries run this program in a Wine prefix of its own: the driver test
// sets the prefix's DPI ("LogPixels", read when a process starts) to 96, 120
// and 144 in turn and runs the measuring tests in a child process at each.
// Every message of the test model (built-in records and the data file's
// STATUS lines, in the user's language) is shown in the status window's
// template and measured as the static control draws it.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "frame/module_state.h"
#include "status/status_info.h"
#include "test_support.h"
#include "window/dialog_base.h"
#include "window/message_font.h"
#include "window/status_panel.h"

namespace {

using pnx::CMessageFont;
using pnx::CPrinterStatus;
using pnx::CStatusPanel;

int ExpectedDpi() {
    const char* value = std::getenv("PNX_FIT_DPI");
    return value != nullptr ? std::atoi(value) : 0;
}

// Japanese runs (LC_ALL) show the model's Japanese module.
std::string LanguageModuleName() {
    return GetUserDefaultLangID() == 0x0411 ? "LQTESTJP.DLL" : "LQTESTUS.DLL";
}

struct Message {
    int statusNo;
    std::string text;
};

// A dialog of a module's template with the status panel on it, whose texts
// come from the language module; `check` runs inside WM_INITDIALOG, when the
// controls are laid out.
class PanelDialog : public pnx::CDialogBase {
public:
    PanelDialog(HMODULE templates, HMODULE texts, WORD templateID, std::function<void(HWND, CStatusPanel&)> check)
        : CDialogBase(templateID, nullptr), m_texts(texts), m_check(std::move(check)) {
        m_hInstance = templates;
    }
    INT_PTR DialogProc(HWND hWnd, UINT message, WPARAM, LPARAM) override {
        if (message != WM_INITDIALOG) return FALSE;
        pnx::PanelStrings strings;
        strings.datFileName = pnxtest::BinDir() + "LQTEST.DAT";
        strings.modelID = "LQ-TEST";
        panel.Init(hWnd, m_texts, strings);
        m_check(hWnd, panel);
        EndModal(1);
        return TRUE;
    }
    CStatusPanel panel;

private:
    HMODULE m_texts;
    std::function<void(HWND, CStatusPanel&)> m_check;
};

class MessageFit : public ::testing::Test {
protected:
    void SetUp() override {
        dpi = ExpectedDpi();
        if (dpi == 0) GTEST_SKIP() << "run by MessageFitDriver at a DPI of its choice";
        HDC screen = GetDC(nullptr);
        ASSERT_EQ(dpi, GetDeviceCaps(screen, LOGPIXELSY)) << "the prefix's LogPixels did not take";
        ReleaseDC(nullptr, screen);
        module = LoadLibraryA((pnxtest::BinDir() + LanguageModuleName()).c_str());
        ASSERT_NE(nullptr, module);
        bare = LoadLibraryA((pnxtest::BinDir() + "FWTEST.DLL").c_str());
        ASSERT_NE(nullptr, bare);
        pnx::GetModuleState().m_hResInstance = module;
    }
    void TearDown() override {
        pnx::GetModuleState().m_hResInstance = nullptr;
        if (module) FreeLibrary(module);
        if (bare) FreeLibrary(bare);
    }

    // Every record of the model's tables (data file first, then the built-in
    // ones) with its message in the module's language.
    std::vector<std::unique_ptr<CPrinterStatus>> Records() {
        pnx::CStatusInfo info(pnxtest::BinDir() + "LQTEST.DAT");
        std::vector<std::unique_ptr<CPrinterStatus>> records;
        const pnx::StatusTables& tables = info.Tables();
        for (std::size_t i = 0; i < tables.RecordCount(); ++i) {
            const pnx::StatusRecord* record = tables.Record(i);
            if (record == nullptr || record->replyKind == 0) continue;
            auto status = std::make_unique<CPrinterStatus>();
            status->m_record = *record;
            status->m_displayRow = pnx::DisplayRowOfCategory(record->category);
            char text[pnx::kStatusTextSize] = "";
            status->GetFirstText(module, text, sizeof(text));
            if (text[0] != '\0') records.push_back(std::move(status));
        }
        return records;
    }

    int dpi = 0;
    HMODULE module = nullptr, bare = nullptr;
};

std::string Describe(const CPrinterStatus& status, HMODULE module) {
    char text[pnx::kStatusTextSize] = "";
    status.GetFirstText(module, text, sizeof(text));
    return "status " + std::to_string(status.StatusNo()) + " (kind " + std::to_string(status.m_record.replyKind) +
           "): \"" + text + "\"";
}

// The model's own template holds every message whole in the full 12-point
// font, which is a scalable face drawn at 12 points of this DPI.
TEST_F(MessageFit, TestBedTemplateHoldsEveryMessageAtTwelvePoints) {
    auto records = Records();
    ASSERT_GT(records.size(), 20u);
    PanelDialog dialog(module, module, 102, [&](HWND d, CStatusPanel& panel) {
        HWND message = GetDlgItem(d, CStatusPanel::kMessageID);
        for (const auto& status : records) {
            panel.Update(*status);
            char text[pnx::kStatusTextSize] = "";
            GetWindowTextA(message, text, sizeof(text));
            EXPECT_EQ(12, panel.MessagePoints()) << dpi << " DPI, " << Describe(*status, module);
            EXPECT_TRUE(CMessageFont::TextFits(message, panel.MessageFont(), text))
                << dpi << " DPI, " << Describe(*status, module);
        }
        HDC dc = GetDC(message);
        HGDIOBJ old = SelectObject(dc, panel.MessageFont());
        TEXTMETRICA tm = {};
        GetTextMetricsA(dc, &tm);
        SelectObject(dc, old);
        ReleaseDC(message, dc);
        EXPECT_NE(0, tm.tmPitchAndFamily & TMPF_TRUETYPE) << "the message font does not scale";
        EXPECT_NEAR(MulDiv(12, dpi, 72), tm.tmHeight - tm.tmInternalLeading, 1) << dpi << " DPI";
    });
    EXPECT_EQ(1, dialog.DoModal());
}

// A maker's template whose message control is too small for the longer
// messages: each is shown in the largest smaller size that fits, never below
// the floor, and a short one keeps the full size.
TEST_F(MessageFit, SmallControlFallsBackToASizeThatFits) {
    auto records = Records();
    int smaller = 0;
    PanelDialog dialog(bare, module, 105, [&](HWND d, CStatusPanel& panel) {
        HWND message = GetDlgItem(d, CStatusPanel::kMessageID);
        for (const auto& status : records) {
            panel.Update(*status);
            char text[pnx::kStatusTextSize] = "";
            GetWindowTextA(message, text, sizeof(text));
            const int points = panel.MessagePoints();
            EXPECT_GE(points, CMessageFont::kFloorPoints);
            EXPECT_LE(points, CMessageFont::kPoints);
            if (points < CMessageFont::kPoints) ++smaller;
            if (points > CMessageFont::kFloorPoints) {
                EXPECT_TRUE(CMessageFont::TextFits(message, panel.MessageFont(), text))
                    << dpi << " DPI, " << points << " points, " << Describe(*status, module);
            }
            EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageA(message, WM_GETFONT, 0, 0)), panel.MessageFont());
        }
        // A short message after a long one is back at the full size.
        auto shortOne = std::make_unique<CPrinterStatus>();
        shortOne->m_record.replyKind = 1;
        shortOne->m_record.inlineTexts = 1;
        std::snprintf(shortOne->m_record.firstText, sizeof(shortOne->m_record.firstText), "Ready.");
        panel.Update(*shortOne);
        EXPECT_EQ(CMessageFont::kPoints, panel.MessagePoints());
    });
    EXPECT_EQ(1, dialog.DoModal());
    EXPECT_GT(smaller, 0) << "no message needed a smaller font: the fixture shows nothing";
}

// Runs the tests above in a child process at each DPI. The prefix is this
// test's own (CTest sets WINEPREFIX), so no other program sees the change.
TEST(MessageFitDriver, EveryMessageFitsAt96120And144Dpi) {
    if (ExpectedDpi() != 0) GTEST_SKIP() << "the child of the driver";
    char self[MAX_PATH] = "";
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    HKEY desktop = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, "Control Panel\\Desktop", 0, nullptr, 0,
                                             KEY_SET_VALUE, nullptr, &desktop, nullptr));
    for (DWORD dpi : {96u, 120u, 144u}) {
        ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(desktop, "LogPixels", 0, REG_DWORD,
                                                reinterpret_cast<const BYTE*>(&dpi), sizeof(dpi)));
        const std::string command = std::string("\"") + self + "\" --gtest_filter=MessageFit.*";
        EXPECT_EQ(0, pnxtest::RunProcess(command, 120000, {"PNX_FIT_DPI=" + std::to_string(dpi)}))
            << "at " << dpi << " DPI (its output is above)";
    }
    const DWORD standard = 96;
    RegSetValueExA(desktop, "LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&standard), sizeof(standard));
    RegCloseKey(desktop);
}

}  // namespace
