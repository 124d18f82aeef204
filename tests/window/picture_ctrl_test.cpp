// The picture and icon controls on real static controls of a window of the
// test thread, which drives its own message loop. Pictures and icons come
// from LQTESTUS.DLL (loaded as a data file), picture files from the build's
// bin folder or from files the tests write.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "bitmap_cases.h"
#include "frame/module_state.h"
#include "test_support.h"
#include "window/bitmap_check.h"
#include "window/icon_ctrl.h"
#include "window/picture_ctrl.h"
#include "window/shared_icons.h"

namespace {

constexpr DWORD kWait = 10000;  // ms: the limit for anything the loop should bring
const char kDriverKey[] = "software\\KIRVA\\PNX3\\Driver\\KIRVA LQ-TEST";

HMODULE ResourceModule() {
    static HMODULE module =
        LoadLibraryExA((pnxtest::BinDir() + "LQTESTUS.DLL").c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    return module;
}

// Serves the thread's messages until the condition holds or kWait passes.
bool PumpUntil(const std::function<bool()>& condition, DWORD limit = kWait) {
    for (DWORD start = GetTickCount();;) {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        if (condition()) return true;
        if (GetTickCount() - start >= limit) return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}

// Serves messages for a while (a span in which nothing is expected to change).
void PumpFor(DWORD ms) {
    PumpUntil([] { return false; }, ms);
}

SIZE ClientSize(HWND hWnd) {
    RECT rc = {};
    GetClientRect(hWnd, &rc);
    return {rc.right - rc.left, rc.bottom - rc.top};
}

COLORREF PixelOf(HWND hWnd, int x, int y) {
    HDC dc = GetDC(hWnd);
    COLORREF c = GetPixel(dc, x, y);
    ReleaseDC(hWnd, dc);
    return c;
}

// A visible top-level window with one static child, 10 x 10 at first.
// (Closing a top-level window can take seconds under Xvfb; tables make a new
// child per case instead.)
class ControlWindow {
public:
    explicit ControlWindow(DWORD staticStyle = SS_BITMAP) : style(staticStyle) {
        top = CreateWindowExA(0, "STATIC", "picture test", WS_POPUP | WS_VISIBLE, 0, 0, 300, 200, nullptr, nullptr,
                              GetModuleHandleA(nullptr), nullptr);
        NewControl();
    }
    // Replaces the child by a fresh one.
    HWND NewControl() {
        if (control) DestroyWindow(control);
        control = CreateWindowExA(0, "STATIC", "", WS_CHILD | WS_VISIBLE | style, 20, 20, 10, 10, top, nullptr,
                                  GetModuleHandleA(nullptr), nullptr);
        return control;
    }
    ~ControlWindow() {
        if (IsWindow(top)) DestroyWindow(top);
    }
    ControlWindow(const ControlWindow&) = delete;
    ControlWindow& operator=(const ControlWindow&) = delete;
    // Paints what is pending and answers the control's client size.
    SIZE Paint() {
        UpdateWindow(control);
        PumpFor(0);
        UpdateWindow(control);  // a resize in the first paint asks for a second one
        return ClientSize(control);
    }
    DWORD style;
    HWND top = nullptr, control = nullptr;
};

// Colours of the stripe that the generated pictures carry (see gen_resources.py).
constexpr COLORREF kBlue = RGB(40, 90, 200), kRed = RGB(200, 40, 40), kYellow = RGB(230, 200, 30),
                   kGreen = RGB(60, 160, 80);
// A point inside the stripe of a 75 x 60 or 80 x 64 picture.
constexpr int kStripeX = 37, kStripeY = 22;

class PictureControls : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(nullptr, ResourceModule()) << "LQTESTUS.DLL in " << pnxtest::BinDir();
        ASSERT_TRUE(hklm.ok());
        savedKeyPath = pnx::CurrentDriverKeyPath();
        pnx::SetCurrentDriverKeyPath(kDriverKey);
    }
    void TearDown() override { pnx::SetCurrentDriverKeyPath(savedKeyPath); }

    // The driver key's InstallPath; null removes the key.
    static void SetInstallPath(const char* folder) {
        pnxtest::DeleteRegTree(HKEY_LOCAL_MACHINE, kDriverKey);
        if (folder == nullptr) return;
        HKEY key = nullptr;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, kDriverKey, 0, nullptr, 0, KEY_ALL_ACCESS,
                                                 nullptr, &key, nullptr));
        RegSetValueExA(key, "InstallPath", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder),
                       static_cast<DWORD>(std::strlen(folder) + 1));
        RegCloseKey(key);
    }

    static std::string BinFolder() {
        std::string bin = pnxtest::BinDir();
        return bin.substr(0, bin.size() - 1);  // without the final backslash
    }

    pnxtest::RegistryOverride hklm{HKEY_LOCAL_MACHINE, "PnxPictureTestHKLM"};
    std::string savedKeyPath;
};

// The control takes the size of the picture it draws: 75 x 60 for the
// resources, 80 x 64 for the picture files, other sizes for the test
// pictures. A picture that fails the check, or does not exist, draws
// nothing and leaves the control as it was.
TEST_F(PictureControls, ControlTakesTheSizeOfThePictureFromResourceOrFile) {
    const std::string bin = BinFolder();
    const std::string binSlash = bin + "\\";
    const std::string longFolder = "C:\\" + std::string(240, 'd');
    const std::string tooLongValue = "C:\\" + std::string(300, 'e');
    struct Case {
        const char* what;
        const char* installPath;  // null: no driver key
        const char* blue;
        DWORD picture;
        LONG width, height;
        COLORREF stripe;  // at (kStripeX, kStripeY); CLR_INVALID: not checked
    } cases[] = {
        {"511 from the folder's file", bin.c_str(), "LQBLUE.BMP", 511, 80, 64, kBlue},
        {"folder with a final backslash", binSlash.c_str(), "LQBLUE.BMP", 511, 80, 64, kBlue},
        {"510 reads the yellow file", bin.c_str(), "LQBLUE.BMP", 510, 80, 64, kYellow},
        {"512 reads the red file", bin.c_str(), "LQBLUE.BMP", 512, 80, 64, kRed},
        {"empty file name: resource 511", bin.c_str(), "", 511, 75, 60, kBlue},
        {"file missing: resource 511", bin.c_str(), "NOSUCH.BMP", 511, 75, 60, kBlue},
        {"no driver key: name alone, not found", nullptr, "LQBLUE.BMP", 511, 75, 60, kBlue},
        {"joined path too long: resource", longFolder.c_str(), "LQBLUE_LONG_NAME_FOR_THE_TEST.BMP", 511, 75, 60,
         kBlue},
        {"InstallPath too long: resource", tooLongValue.c_str(), "LQBLUE.BMP", 511, 75, 60, kBlue},
        {"other pictures never read a file", bin.c_str(), "LQBLUE.BMP", 520, 75, 60, kGreen},
        {"core header", nullptr, "", 530, 40, 30, CLR_INVALID},
        {"top-down", nullptr, "", 531, 50, 20, CLR_INVALID},
        {"rows beyond the resource: nothing", nullptr, "", 532, 10, 10, CLR_INVALID},
        {"no such resource: nothing", nullptr, "", 599, 10, 10, CLR_INVALID},
    };
    ControlWindow w;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetInstallPath(c.installPath);
        w.NewControl();
        pnx::CPictureCtrl picture;
        ASSERT_TRUE(picture.Attach(w.control));
        picture.SetModule(ResourceModule());
        picture.SetSize(75, 60);
        // Yellow and red files are always the model's; blue varies.
        picture.SetFileNames(c.blue, "LQRED.BMP", "LQYELLOW.BMP");
        EXPECT_TRUE(picture.SetBitmap(c.picture));
        // Sized when the picture is set, so that the first paint is the only
        // one (a resize in the paint would uncover and paint it again).
        const SIZE before = ClientSize(w.control);
        EXPECT_EQ(c.width, before.cx);
        EXPECT_EQ(c.height, before.cy);
        SIZE size = w.Paint();
        EXPECT_EQ(c.width, size.cx);
        EXPECT_EQ(c.height, size.cy);
        if (c.stripe != CLR_INVALID) {
            EXPECT_EQ(c.stripe, PixelOf(w.control, kStripeX, kStripeY));
        }
    }
}

// The copied area is the drawing size, whatever the picture's size; a
// top-down picture is drawn upright; after a picture that draws nothing the
// control still draws the next one.
TEST_F(PictureControls, DrawsTheDrawingSizeUprightAndRecoversFromABrokenPicture) {
    ControlWindow w;
    pnx::CPictureCtrl picture;
    ASSERT_TRUE(picture.Attach(w.control));
    picture.SetModule(ResourceModule());

    picture.SetSize(75, 60);
    picture.SetBitmap(531);  // 50 x 20, 24 bits, rows top first: stripe at rows 6 to 11
    w.Paint();
    EXPECT_EQ(kYellow, PixelOf(w.control, 25, 7));

    picture.SetBitmap(532);
    EXPECT_EQ(50, w.Paint().cx) << "a broken picture leaves the control as it was";

    picture.SetSize(20, 60);
    picture.SetBitmap(512);
    EXPECT_EQ(75, w.Paint().cx);
    EXPECT_EQ(kRed, PixelOf(w.control, 10, kStripeY)) << "inside the drawing width";
    EXPECT_NE(kRed, PixelOf(w.control, kStripeX, kStripeY)) << "beyond the drawing width nothing is copied";
}

// Three frames cycle on the control's timer; the painted picture follows.
// A new blink icon restarts the timer (the cycle goes on), the same icon
// with restart turns the blink phase on, icon 0 stops the timer.
TEST_F(PictureControls, FramesStepAndTheBlinkIconToggles) {
    ControlWindow w;
    pnx::CPictureCtrl picture;
    ASSERT_TRUE(picture.Attach(w.control));
    picture.SetModule(ResourceModule());
    picture.SetSize(75, 60);
    const DWORD frames[] = {510, 520, 512};
    const COLORREF stripes[] = {kYellow, kGreen, kRed};
    ASSERT_TRUE(picture.SetFrames(3, frames));
    EXPECT_EQ(510u, picture.GetPictureID());
    w.Paint();
    EXPECT_EQ(kYellow, PixelOf(w.control, kStripeX, kStripeY));
    for (int step = 1; step <= 4; ++step) {
        const DWORD expected = frames[step % 3];
        ASSERT_TRUE(PumpUntil([&] { return picture.GetPictureID() == expected; })) << "step " << step;
        w.Paint();
        EXPECT_EQ(stripes[step % 3], PixelOf(w.control, kStripeX, kStripeY)) << "step " << step;
    }

    EXPECT_TRUE(picture.SetBlinkIcon(765, false));
    EXPECT_TRUE(picture.GetBlinkPhase());
    ASSERT_TRUE(PumpUntil([&] { return !picture.GetBlinkPhase(); })) << "the phase toggles";
    const DWORD before = picture.GetPictureID();
    ASSERT_TRUE(PumpUntil([&] { return picture.GetPictureID() != before; })) << "the frames go on";
    ASSERT_TRUE(PumpUntil([&] { return !picture.GetBlinkPhase(); }));
    EXPECT_TRUE(picture.SetBlinkIcon(765, true));
    EXPECT_TRUE(picture.GetBlinkPhase()) << "restart turns the phase on";
    EXPECT_TRUE(picture.SetBlinkIcon(765, false));
    EXPECT_TRUE(picture.GetBlinkPhase()) << "the same icon without restart changes nothing";

    EXPECT_TRUE(picture.SetBlinkIcon(0, false));
    const DWORD stopped = picture.GetPictureID();
    PumpFor(1200);
    EXPECT_EQ(stopped, picture.GetPictureID()) << "icon 0 stops the one timer";

    // One frame: no list, no timer.
    const DWORD single[] = {521};
    EXPECT_TRUE(picture.SetFrames(1, single));
    EXPECT_EQ(521u, picture.GetPictureID());
    EXPECT_FALSE(picture.SetFrames(0, single));
    EXPECT_FALSE(picture.SetFrames(2, nullptr));
}

// A frame list that starts with a file picture: the file belongs to that
// picture only, the resource frames after it draw themselves.
TEST_F(PictureControls, FileDataBelongsToItsPictureOnly) {
    SetInstallPath(BinFolder().c_str());
    ControlWindow w;
    pnx::CPictureCtrl picture;
    ASSERT_TRUE(picture.Attach(w.control));
    picture.SetModule(ResourceModule());
    picture.SetSize(75, 60);
    picture.SetFileNames("LQBLUE.BMP", "LQRED.BMP", "LQYELLOW.BMP");
    const DWORD frames[] = {511, 520};
    ASSERT_TRUE(picture.SetFrames(2, frames));
    EXPECT_TRUE(picture.HasFileData());
    EXPECT_EQ(80, w.Paint().cx);
    ASSERT_TRUE(PumpUntil([&] { return picture.GetPictureID() == 520; }));
    EXPECT_EQ(75, w.Paint().cx);
    EXPECT_EQ(kGreen, PixelOf(w.control, kStripeX, kStripeY));
    ASSERT_TRUE(PumpUntil([&] { return picture.GetPictureID() == 511; }));
    EXPECT_EQ(80, w.Paint().cx) << "back at the file picture";

    picture.Stop();
    EXPECT_FALSE(picture.HasFileData());
    EXPECT_EQ(511u, picture.GetPictureID()) << "Stop keeps the picture ID";
}

// Broken picture files are refused before a byte of them is drawn: the
// resource of the same number is drawn instead.
TEST_F(PictureControls, BrokenPictureFilesFallBackToTheResource) {
    pnxtest::TempDir dir;
    std::string folder = dir.path().substr(0, dir.path().size() - 1);
    SetInstallPath(folder.c_str());
    const char* names[] = {"last byte of the rows missing", "height -600 over 60 rows", "height INT32_MIN", "16 bpp",
                           "bit fields", "RLE8 at 4 bpp", "RLE8 top-down", "RLE8 image size beyond the data",
                           "colour table beyond the data", "8 bpp, 257 colours",
                           "zero planes", "info header cut", "no BM signature"};
    ControlWindow w;
    for (const bmptest::Case& c : bmptest::BrokenFiles()) {
        bool wanted = false;
        for (const char* n : names) wanted = wanted || std::strcmp(n, c.name) == 0;
        if (!wanted) continue;
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("broken.bmp");
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(nullptr, f);
        if (!c.file.empty()) std::fwrite(c.file.data(), 1, c.file.size(), f);
        std::fclose(f);

        w.NewControl();
        pnx::CPictureCtrl picture;
        ASSERT_TRUE(picture.Attach(w.control));
        picture.SetModule(ResourceModule());
        picture.SetSize(75, 60);
        picture.SetFileNames("broken.bmp", "", "");
        picture.SetBitmap(511);
        EXPECT_FALSE(picture.HasFileData());
        SIZE size = w.Paint();
        EXPECT_EQ(75, size.cx);
        EXPECT_EQ(60, size.cy);
        DeleteFileA(path.c_str());
    }
}

// Run-length pictures (RLE8, RLE4) are drawn: the lower half of each in one
// colour, the upper half in another, a delta leaving a gap of colour 0.
TEST_F(PictureControls, RunLengthPicturesAreDrawn) {
    pnxtest::TempDir dir;
    std::string folder = dir.path().substr(0, dir.path().size() - 1);
    SetInstallPath(folder.c_str());
    auto colour = [](uint32_t i) {
        const bmptest::Rgb c = bmptest::RleColour(i);
        return RGB(c.r, c.g, c.b);
    };
    for (uint32_t bits : {8u, 4u}) {
        SCOPED_TRACE(bits);
        // 75 x 60: rows 0 to 29 index 1, rows 30 to 59 index 2 but for a gap
        // at x 10 to 19 of row 45, jumped over with a delta.
        bmptest::Bytes data;
        const uint8_t one = bits == 8 ? 1 : 0x11, two = bits == 8 ? 2 : 0x22;
        for (int y = 0; y < 60; ++y) {
            if (y == 45) {
                data.insert(data.end(), {10, two, 0, 2, 10, 0, 55, two, 0, 0});
                continue;
            }
            data.insert(data.end(), {75, y < 30 ? one : two, 0, 0});
        }
        data.insert(data.end(), {0, 1});
        const bmptest::Bytes file = bmptest::MakeRleFile(75, 60, bits, data);
        FILE* f = std::fopen(dir.file("rle.bmp").c_str(), "wb");
        ASSERT_NE(nullptr, f);
        std::fwrite(file.data(), 1, file.size(), f);
        std::fclose(f);

        ControlWindow w;
        pnx::CPictureCtrl picture;
        ASSERT_TRUE(picture.Attach(w.control));
        picture.SetModule(ResourceModule());
        picture.SetSize(75, 60);
        picture.SetFileNames("rle.bmp", "", "");
        picture.SetBitmap(511);
        EXPECT_TRUE(picture.HasFileData());
        const SIZE size = w.Paint();
        EXPECT_EQ(75, size.cx);
        EXPECT_EQ(60, size.cy);
        EXPECT_EQ(colour(1), PixelOf(w.control, 37, 50));  // row 9 from the bottom
        EXPECT_EQ(colour(2), PixelOf(w.control, 37, 10));  // row 49
        EXPECT_EQ(colour(2), PixelOf(w.control, 5, 14));   // row 45, before the gap
        EXPECT_EQ(colour(0), PixelOf(w.control, 15, 14));  // the gap
        EXPECT_EQ(colour(2), PixelOf(w.control, 30, 14));  // after it
        DeleteFileA(dir.file("rle.bmp").c_str());
    }
}

// A file picture chosen again is read again: what the file holds now is
// drawn, not what an earlier paint made of it.
TEST_F(PictureControls, FilePictureChosenAgainIsReadAgain) {
    pnxtest::TempDir dir;
    std::string folder = dir.path().substr(0, dir.path().size() - 1);
    SetInstallPath(folder.c_str());
    auto write = [&](const bmptest::Bytes& file) {
        FILE* f = std::fopen(dir.file("pic.bmp").c_str(), "wb");
        ASSERT_NE(nullptr, f);
        std::fwrite(file.data(), 1, file.size(), f);
        std::fclose(f);
    };
    ControlWindow w;
    pnx::CPictureCtrl picture;
    ASSERT_TRUE(picture.Attach(w.control));
    picture.SetModule(ResourceModule());
    picture.SetSize(75, 60);
    picture.SetFileNames("pic.bmp", "", "");
    write(bmptest::MakeFile(40, 30, 8));
    picture.SetBitmap(511);
    EXPECT_EQ(40, w.Paint().cx);
    write(bmptest::MakeFile(20, 10, 24));
    picture.SetBitmap(520);
    EXPECT_EQ(75, w.Paint().cx);
    picture.SetBitmap(511);
    SIZE size = w.Paint();
    EXPECT_EQ(20, size.cx);
    EXPECT_EQ(10, size.cy);
    DeleteFileA(dir.file("pic.bmp").c_str());
}

// The colour at the centre of an icon drawn on white: tells the generated
// icons apart (each number has a colour of its own).
COLORREF IconColour(HICON icon) {
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, 32, 32);
    HGDIOBJ old = SelectObject(dc, bitmap);
    RECT all = {0, 0, 32, 32};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    DrawIconEx(dc, 0, 0, icon, 32, 32, 0, nullptr, DI_NORMAL);
    COLORREF c = GetPixel(dc, 8, 16);
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    ReleaseDC(nullptr, screen);
    return c;
}

COLORREF ResourceIconColour(WORD id) {
    HICON icon = static_cast<HICON>(LoadImageA(ResourceModule(), MAKEINTRESOURCEA(id), IMAGE_ICON, 32, 32, 0));
    COLORREF c = icon ? IconColour(icon) : CLR_INVALID;
    if (icon) DestroyIcon(icon);
    return c;
}

// One icon stays; two alternate on the timer, read back with STM_GETICON
// and from the screen;
// an icon that does not load leaves the one shown before. The icons are
// loaded once: the handles repeat across the cycle.
TEST_F(PictureControls, IconControlShowsOneIconOrAlternates) {
    ControlWindow w(SS_ICON);
    pnx::CIconCtrl icon;
    ASSERT_TRUE(icon.Attach(w.control));
    icon.SetModule(ResourceModule());
    auto shown = [&] { return reinterpret_cast<HICON>(SendMessageA(w.control, STM_GETICON, 0, 0)); };
    const COLORREF c750 = ResourceIconColour(750), c751 = ResourceIconColour(751), c752 = ResourceIconColour(752);
    ASSERT_NE(c750, c751);

    const DWORD two[] = {750, 0xABCD0000u | 751};  // only the low 16 bits are the ID
    ASSERT_TRUE(icon.SetIcons(2, two));
    const HICON first = shown();
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(c750, IconColour(first));
    ASSERT_TRUE(PumpUntil([&] { return shown() != first; }));
    const HICON second = shown();
    EXPECT_EQ(c751, IconColour(second));
    // Each step is painted: the screen shows the icon the control holds.
    EXPECT_TRUE(PumpUntil([&] { return PixelOf(w.control, 8, 16) == c751; }, 2000)) << PixelOf(w.control, 8, 16);
    ASSERT_TRUE(PumpUntil([&] { return shown() == first; })) << "back to the first icon, the same handle";
    EXPECT_TRUE(PumpUntil([&] { return PixelOf(w.control, 8, 16) == c750; }, 2000)) << PixelOf(w.control, 8, 16);
    ASSERT_TRUE(PumpUntil([&] { return shown() == second; }));

    const DWORD one[] = {752};
    ASSERT_TRUE(icon.SetIcons(1, one));
    const HICON single = shown();
    EXPECT_EQ(c752, IconColour(single));
    PumpFor(1200);
    EXPECT_EQ(single, shown()) << "one icon: the timer is stopped";

    const DWORD withMissing[] = {750, 9999};
    ASSERT_TRUE(icon.SetIcons(2, withMissing));
    EXPECT_EQ(first, shown()) << "750 again, loaded once";
    ASSERT_TRUE(PumpUntil([&] { return icon.GetIconIndex() == 1; }));
    EXPECT_EQ(first, shown()) << "a missing icon leaves the one shown";

    EXPECT_FALSE(icon.SetIcons(0, one));
}

// The window goes while the controls are subclassed and their timers run:
// nothing reaches the objects afterwards. An object that goes first gives
// the window its procedure back.
TEST_F(PictureControls, ControlsSurviveTheirWindowsAndGiveTheProcedureBack) {
    {
        ControlWindow w;
        pnx::CPictureCtrl picture;
        pnx::CIconCtrl icon;
        HWND iconWindow = CreateWindowExA(0, "STATIC", "", WS_CHILD | WS_VISIBLE | SS_ICON, 120, 20, 32, 32, w.top,
                                          nullptr, GetModuleHandleA(nullptr), nullptr);
        ASSERT_TRUE(picture.Attach(w.control));
        ASSERT_TRUE(icon.Attach(iconWindow));
        picture.SetModule(ResourceModule());
        icon.SetModule(ResourceModule());
        const DWORD frames[] = {510, 520};
        const DWORD icons[] = {750, 751};
        picture.SetFrames(2, frames);
        icon.SetIcons(2, icons);
        w.Paint();
        DestroyWindow(w.top);
        EXPECT_EQ(nullptr, picture.GetHwnd());
        EXPECT_EQ(nullptr, icon.GetHwnd());
        PumpFor(700);  // timers that were due do not come
        // Still usable objects, without a window.
        EXPECT_TRUE(picture.SetBitmap(520));
        EXPECT_TRUE(picture.SetBlinkIcon(765, true));
        picture.Stop();
    }
    {
        ControlWindow w;
        const LONG_PTR original = GetWindowLongPtrA(w.control, GWLP_WNDPROC);
        {
            auto picture = std::make_unique<pnx::CPictureCtrl>();
            ASSERT_TRUE(picture->Attach(w.control));
            EXPECT_NE(original, GetWindowLongPtrA(w.control, GWLP_WNDPROC));
            picture->SetModule(ResourceModule());
            const DWORD frames[] = {510, 520};
            picture->SetFrames(2, frames);
        }
        EXPECT_EQ(original, GetWindowLongPtrA(w.control, GWLP_WNDPROC));
        EXPECT_EQ(0, GetWindowLongPtrA(w.control, GWLP_USERDATA));
        PumpFor(700);
        InvalidateRect(w.control, nullptr, TRUE);
        w.Paint();
        EXPECT_TRUE(IsWindow(w.control));
    }
}

// The checker's table, as the Windows build compiles it.
TEST(BitmapCheck, RefusesEveryBrokenFileForItsReason) {
    for (const bmptest::Case& c : bmptest::BrokenFiles()) {
        pnx::BitmapInfo info;
        EXPECT_EQ(c.expected, pnx::CheckBitmapFile(c.file.empty() ? nullptr : c.file.data(), c.file.size(), &info))
            << c.name;
    }
    for (const bmptest::ValidCase& c : bmptest::ValidFiles()) {
        pnx::BitmapInfo info;
        ASSERT_EQ(pnx::BitmapError::None, pnx::CheckBitmapFile(c.file.data(), c.file.size(), &info)) << c.name;
        EXPECT_EQ(c.width, info.width) << c.name;
        EXPECT_EQ(c.height, info.height) << c.name;
        EXPECT_EQ(c.topDown, info.topDown) << c.name;
        EXPECT_EQ(c.bitsOffset, info.bitsOffset) << c.name;
    }
}

}  // namespace

// The language module's icons are made once for the process while the
// module's file is unchanged, also across loads of that file; a module
// nobody noted, or the file once changed, gets icons of its own.
TEST(SharedIcons, KeptWhileTheModulesFileIsUnchanged) {
    pnxtest::TempDir dir;
    const std::string path = dir.file("LQTESTUS.DLL");
    ASSERT_TRUE(CopyFileA((pnxtest::BinDir() + "LQTESTUS.DLL").c_str(), path.c_str(), FALSE));
    auto load = [&] { return LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE); };
    auto iconOf = [](HMODULE module) {
        const pnx::SharedIcon icon = pnx::LoadSharedIcon(module, 750, 32, 32);
        return icon ? icon->get() : nullptr;
    };

    HMODULE first = load();
    ASSERT_NE(nullptr, first);
    HICON kept = nullptr;
    {
        pnx::IconModuleNote note(first, path);
        kept = iconOf(first);
        ASSERT_NE(nullptr, kept);
        EXPECT_EQ(kept, iconOf(first));
    }
    // Not noted: the caller's own icon each time.
    const pnx::SharedIcon own = pnx::LoadSharedIcon(first, 750, 32, 32);
    ASSERT_TRUE(own);
    EXPECT_NE(kept, own->get());
    EXPECT_NE(own->get(), pnx::LoadSharedIcon(first, 750, 32, 32)->get());
    FreeLibrary(first);

    // The same file loaded again is known by its file, not its address.
    HMODULE second = load();
    ASSERT_NE(nullptr, second);
    {
        pnx::IconModuleNote note(second, path);
        EXPECT_EQ(kept, iconOf(second));
        EXPECT_NE(kept, pnx::LoadSharedIcon(second, 750, 16, 16)->get()) << "another size is another icon";
    }
    FreeLibrary(second);

    // A file that changed (one byte more) makes its icons again.
    FILE* f = std::fopen(path.c_str(), "ab");
    ASSERT_NE(nullptr, f);
    std::fputc(0, f);
    std::fclose(f);
    HMODULE third = load();
    ASSERT_NE(nullptr, third);
    {
        pnx::IconModuleNote note(third, path);
        const HICON remade = iconOf(third);
        EXPECT_NE(nullptr, remade);
        EXPECT_NE(kept, remade);
    }
    FreeLibrary(third);
}
