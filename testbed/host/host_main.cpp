// pnxhost: a console host program of the status monitor library.
//
//   pnxhost check    [--dll PATH]                 load the library, check its exports
//   pnxhost monitor  [printer options] [--interval S] [--polls N]
//                    [--window 0|1] [--screenshot FILE.bmp]
//                    polls the printer; when a status asks for a pop-up it
//                    opens the status window on a thread of its own, as a
//                    real host does (--window 0: never), and saves a copy of
//                    the screen under the window once it is shown
//   pnxhost timer    [printer options] [--channel N]
//                    starts a session and asks PrGetTimerValue (the session's
//                    status channel unless N is given)
//   pnxhost defaults [printer options]            PrSetRegDefaultValue
//   pnxhost view     [printer options] [--type N] PrStartView; exits with its result
//                    [--screenshot FILE.bmp [--delay MS] [--syscommand N]]
//                    saves the window's picture MS (default 2500) after it is
//                    shown, then closes it; with --syscommand, the picture is
//                    of the dialog that system-menu command N opens over it
//                    [--guide 1] the picture is of the guide that the
//                    window's action button opens
//   pnxhost prefs    [printer options]            PrStartPreference; exits with its result
//                    [--screenshot FILE.bmp [--delay MS] [--click ID]]
//                    saves the dialog's picture MS (default 2500) after it
//                    is shown (after a click on control ID), then cancels it
//   pnxhost statuses [printer options]            the status numbers a host sees,
//                                                 as a Markdown table (the README's)
//   pnxhost doctor   --printer NAME | --driver NAME --model ID [--host-dir DIR]
//                    checks everything the printer's monitoring depends on
//                    (see doctor.h); exits 0 when nothing blocks it
//
// Printer options: --printer NAME --driver NAME --port PORT --model ID
//                  --dat FILE --res FILE (defaults: the test installation)
// --dll PATH: the library; default pnx3sidm.dll beside this program, else
// ..\bin\pnx3sidm.dll (where the SDK keeps it).
#include <windows.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <string>
#include <vector>

#include "frame/monitor_interval.h"
#include "frame/reg_key.h"
#include "frame/trace_log.h"
#include "status/status_tables.h"
#include "doctor.h"
#include "host_library.h"
#include "status_texts.h"

namespace {

struct Options {
    std::string dll;
    std::string printer = "LQ-TEST Printer";
    std::string driver = "KIRVA LQ-TEST";
    std::string port = "LPT1:";
    std::string model = "LQ-TEST";
    std::string dat;
    std::string res;
    int interval = 0;  // 0: what PrGetTimerValue says
    int polls = 0;     // 0: until Ctrl+C
    unsigned channel = 0;
    int viewType = 2;  // the window the user asks for
    bool window = true;      // monitor: open the status window on a pop-up
    std::string screenshot;  // monitor, view: where the window's picture goes
    int delay = 2500;        // view: milliseconds from showing to the picture
    bool guide = false;      // view: the picture of the action button's guide
    unsigned syscommand = 0; // view: system-menu command whose dialog is pictured
    int click = 0;           // prefs: the control clicked before the picture
};

std::string ProgramDir() {
    char path[MAX_PATH] = {0};
    DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string s(path, n);
    size_t slash = s.find_last_of('\\');
    return slash == std::string::npos ? std::string() : s.substr(0, slash + 1);
}

bool ParseOptions(int argc, char** argv, Options& o) {
    for (int i = 2; i < argc; ++i) {
        std::string a = argv[i];
        if (i + 1 >= argc) {
            fprintf(stderr, "option %s needs a value\n", a.c_str());
            return false;
        }
        const char* v = argv[++i];
        if (a == "--dll") o.dll = v;
        else if (a == "--printer") o.printer = v;
        else if (a == "--driver") o.driver = v;
        else if (a == "--port") o.port = v;
        else if (a == "--model") o.model = v;
        else if (a == "--dat") o.dat = v;
        else if (a == "--res") o.res = v;
        else if (a == "--interval") o.interval = atoi(v);
        else if (a == "--polls") o.polls = atoi(v);
        else if (a == "--channel") o.channel = static_cast<unsigned>(strtoul(v, nullptr, 0));
        else if (a == "--type") o.viewType = atoi(v);
        else if (a == "--window") o.window = atoi(v) != 0;
        else if (a == "--screenshot") o.screenshot = v;
        else if (a == "--delay") o.delay = atoi(v);
        else if (a == "--guide") o.guide = atoi(v) != 0;
        else if (a == "--syscommand") o.syscommand = static_cast<unsigned>(strtoul(v, nullptr, 0));
        else if (a == "--click") o.click = atoi(v);
        else {
            fprintf(stderr, "unknown option %s\n", a.c_str());
            return false;
        }
    }
    // Beside this program (the build's bin folder), else in the bin folder
    // next to it (the SDK's testbed folder).
    if (o.dll.empty()) {
        o.dll = ProgramDir() + "pnx3sidm.dll";
        const std::string sdk = ProgramDir() + "..\\bin\\pnx3sidm.dll";
        if (GetFileAttributesA(o.dll.c_str()) == INVALID_FILE_ATTRIBUTES &&
            GetFileAttributesA(sdk.c_str()) != INVALID_FILE_ATTRIBUTES)
            o.dll = sdk;
    }
    return true;
}

int Check(const Options& o) {
    printf("loading %s\n", o.dll.c_str());
    host::Library lib;
    if (!lib.Load(o.dll, true)) return 1;
    printf("all 13 exports found\n");
    // The library computes its default local monitoring interval at load time
    // from string 1340 of its own resources; the same rule, on the same module:
    printf("default local monitoring interval: %d s\n", pnx::ComputeDefaultLocalMonitoringInterval(lib.module));
    DWORD log = pnx::RegKey(HKEY_LOCAL_MACHINE, "Software\\Kirva\\PNX3").QueryDword("log", 0);
    pnx::TraceEnable(1);
    std::string path = pnx::TraceLogPath();
    pnx::TraceEnable(0);
    printf("trace file: %s (HKLM\\Software\\Kirva\\PNX3 \"log\" = %lu: %s)\n",
           path.empty() ? "(no directory)" : path.c_str(), log, log ? "on" : "off");
    return 0;
}

// The status window of a pop-up, run by PrStartView on a thread of its own:
// the export returns when the window has closed.
struct PopupWindow {
    const host::Library* lib = nullptr;
    const Options* options = nullptr;
    HANDLE thread = nullptr;
    volatile LONG result = -1;
    bool captured = false;
    int viewType = 1;  // the pop-up start unless another type is asked for

    static DWORD WINAPI Run(void* p) {
        PopupWindow* self = static_cast<PopupWindow*>(p);
        const Options& o = *self->options;
        std::string res = o.res.empty() ? ProgramDir() + "LQTESTUS.DLL" : o.res;
        int r = self->lib->PrStartView(self->viewType, o.printer.c_str(), o.driver.c_str(), o.port.c_str(), o.model.c_str(),
                                       o.dat.c_str(), res.c_str());
        InterlockedExchange(&self->result, r);
        return 0;
    }
    bool Running() const { return thread != nullptr && WaitForSingleObject(thread, 0) == WAIT_TIMEOUT; }
    // Waits up to ms for the thread; true when it has ended.
    bool Wait(DWORD ms) const { return thread == nullptr || WaitForSingleObject(thread, ms) == WAIT_OBJECT_0; }
    void Close() {
        if (thread) CloseHandle(thread);
        thread = nullptr;
    }
};

// The visible window of this process whose title ends in " : " + printer.
struct WindowSearch {
    std::string suffix;
    HWND found = nullptr;
};

BOOL CALLBACK MatchStatusWindow(HWND w, LPARAM p) {
    WindowSearch* s = reinterpret_cast<WindowSearch*>(p);
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    if (pid != GetCurrentProcessId() || !IsWindowVisible(w)) return TRUE;
    char title[512] = {0};
    int n = GetWindowTextA(w, title, sizeof(title));
    const int suffix = static_cast<int>(s->suffix.size());
    if (n < suffix || s->suffix.compare(title + n - suffix) != 0) return TRUE;
    s->found = w;
    return FALSE;
}

HWND FindStatusWindow(const std::string& printer) {
    WindowSearch search{" : " + printer};
    EnumWindows(MatchStatusWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// A copy of the screen under the window, as a 24-bit bitmap file.
bool SaveWindowPicture(HWND window, const std::string& path) {
    RECT rc;
    if (!GetWindowRect(window, &rc)) return false;
    const int width = rc.right - rc.left, height = rc.bottom - rc.top;
    if (width <= 0 || height <= 0 || width > 4096 || height > 4096) return false;
    HDC screen = GetDC(nullptr);
    if (!screen) return false;
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;  // bottom-up, as bitmap files are
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    void* bits = nullptr;
    HBITMAP bitmap = memory ? CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0) : nullptr;
    bool ok = false;
    if (bitmap) {
        HGDIOBJ old = SelectObject(memory, bitmap);
        ok = BitBlt(memory, 0, 0, width, height, screen, rc.left, rc.top, SRCCOPY) != FALSE;
        GdiFlush();
        SelectObject(memory, old);
    }
    if (ok) {
        const DWORD stride = (static_cast<DWORD>(width) * 3 + 3) & ~3u;
        const DWORD imageSize = stride * static_cast<DWORD>(height);
        BITMAPFILEHEADER file = {};
        file.bfType = 0x4D42;
        file.bfOffBits = sizeof(file) + sizeof(info.bmiHeader);
        file.bfSize = file.bfOffBits + imageSize;
        FILE* f = fopen(path.c_str(), "wb");
        ok = f != nullptr;
        if (f) {
            ok = fwrite(&file, sizeof(file), 1, f) == 1 && fwrite(&info.bmiHeader, sizeof(info.bmiHeader), 1, f) == 1 &&
                 fwrite(bits, 1, imageSize, f) == imageSize;
            ok = fclose(f) == 0 && ok;
        }
    }
    if (bitmap) DeleteObject(bitmap);
    if (memory) DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return ok;
}

void PrintTime() {
    SYSTEMTIME t;
    GetLocalTime(&t);
    printf("%02u:%02u:%02u  ", t.wHour, t.wMinute, t.wSecond);
}

// The status records of the status channel that the library knows without a
// data file, with their texts from the model's language module: what a host
// sees in pnRealStatusNo and pnSimpleStatusNo.
int Statuses(const Options& o) {
    // A channel number of no known kind reaches the records of kind 0 (the
    // status window's own); 0 stands for the status channels.
    const unsigned kChannelOfNoKind = 0xFFFFFFFEu;
    StatusTexts texts(o.driver, o.model, o.dat);
    if (texts.ModuleName().empty()) {
        fprintf(stderr, "no language module found for %s\n", o.model.c_str());
        return 1;
    }
    std::vector<const pnx::StatusRecord*> records;
    for (const pnx::StatusRecord& r : pnx::kBuiltInStatusRecords)
        if ((r.replyKind == 1 || r.replyKind == 0) && r.statusNo >= 0) records.push_back(&r);
    std::sort(records.begin(), records.end(),
              [](const pnx::StatusRecord* a, const pnx::StatusRecord* b) { return a->statusNo < b->statusNo; });
    printf("| Real | Simple | Notification | Title: message |\n|---:|---:|---:|---|\n");
    int last = -1;
    for (const pnx::StatusRecord* r : records) {
        if (r->statusNo == last) continue;  // the first record of a number is the one used
        last = r->statusNo;
        printf("| %d | %u | %u | %s |\n", static_cast<int>(r->statusNo), static_cast<unsigned>(r->simpleStatusNo),
               static_cast<unsigned>(r->notificationNo),
               texts.Describe(r->replyKind == 0 ? kChannelOfNoKind : 0, r->statusNo).c_str());
    }
    return 0;
}

volatile sig_atomic_t g_stop = 0;
BOOL WINAPI OnConsoleCtrl(DWORD) {
    g_stop = 1;
    return TRUE;
}

const char* PollResultText(int r) {
    switch (r) {
    case 1: return "status";
    case 0: return "no status data";
    case -1: return "transient failure";
    default: return "?";
    }
}

// Saves the window's picture.
// True when the state icon (control 383) shows a solid icon: the alternating
// state icon's second image is a ring whose centre is transparent.
bool StateIconIsSolid(HWND w) {
    HICON icon = reinterpret_cast<HICON>(SendDlgItemMessageA(w, 383, STM_GETICON, 0, 0));
    ICONINFO info = {};
    if (icon == nullptr || !GetIconInfo(icon, &info)) return true;
    bool solid = true;
    BITMAP bm = {};
    if (info.hbmMask && GetObjectA(info.hbmMask, sizeof(bm), &bm) && bm.bmWidth > 0) {
        HDC dc = CreateCompatibleDC(nullptr);
        HGDIOBJ old = SelectObject(dc, info.hbmMask);
        // The AND mask is white where the icon is transparent.
        solid = GetPixel(dc, bm.bmWidth / 2, bm.bmWidth / 2) == RGB(0, 0, 0);
        SelectObject(dc, old);
        DeleteDC(dc);
    }
    if (info.hbmColor) DeleteObject(info.hbmColor);
    if (info.hbmMask) DeleteObject(info.hbmMask);
    return solid;
}

// Waits until the state icon has just come back to its solid image (an
// icon that does not alternate is solid throughout), then a moment for the
// paint: the picture is taken well inside that half second and never
// catches the ring.
void WaitForSettledFrame(HWND w) {
    bool sawRing = false;
    for (int waited = 0; waited < 1200; waited += 10) {
        const bool solid = StateIconIsSolid(w);
        if (!solid) sawRing = true;
        else if (sawRing) break;
        Sleep(10);
    }
    Sleep(60);
}

void CapturePopupWindow(PopupWindow& window) {
    HWND w = FindStatusWindow(window.options->printer);
    if (!w) return;
    window.captured = true;
    WaitForSettledFrame(w);
    PrintTime();
    if (SaveWindowPicture(w, window.options->screenshot))
        printf("screenshot of the status window: %s\n", window.options->screenshot.c_str());
    else
        printf("screenshot failed\n");
}

// Opens the pop-up window and waits until it is shown (or has ended), so that
// the next poll does not run while the export sets up its printer record.
void OpenPopupWindow(PopupWindow& window) {
    window.Close();
    window.result = -1;
    window.captured = false;
    window.thread = CreateThread(nullptr, 0, PopupWindow::Run, &window, 0, nullptr);
    if (!window.thread) return;
    for (int waited = 0; waited < 10000 && window.Running(); waited += 50) {
        if (FindStatusWindow(window.options->printer)) {
            PrintTime();
            printf("status window opened (pop-up)\n");
            // Its picture shows the status that opened it; the window
            // paints within moments of being shown.
            if (!window.options->screenshot.empty()) {
                Sleep(700);
                CapturePopupWindow(window);
            }
            return;
        }
        Sleep(50);
    }
}


// A shown dialog of this process other than the status window: the guide
// that its action button opened (it has no owner).
struct GuideSearch {
    HWND statusWindow;
    HWND found;
};
BOOL CALLBACK MatchGuide(HWND w, LPARAM p) {
    GuideSearch* s = reinterpret_cast<GuideSearch*>(p);
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    char cls[16] = "";
    if (w == s->statusWindow || pid != GetCurrentProcessId() || !IsWindowVisible(w) ||
        !GetClassNameA(w, cls, sizeof(cls)) || strcmp(cls, "#32770") != 0)
        return TRUE;
    s->found = w;
    return FALSE;
}

// Presses the status window's action button and saves the picture of the
// guide it opens while its first picture shows (the pictures of the first
// page change every 500 ms). Closing the status
// window afterwards ends the guide with it.
void CaptureGuide(HWND statusWindow, const std::string& path) {
    PostMessageA(statusWindow, WM_COMMAND, 215, 0);
    GuideSearch search{statusWindow, nullptr};
    for (int waited = 0; waited < 10000 && !search.found; waited += 50) {
        EnumWindows(MatchGuide, reinterpret_cast<LPARAM>(&search));
        if (!search.found) Sleep(50);
    }
    if (!search.found) {
        printf("no guide was shown\n");
        return;
    }
    Sleep(300);
    if (SaveWindowPicture(search.found, path)) printf("screenshot of the guide: %s\n", path.c_str());
    else printf("screenshot failed\n");
}

// The status window of the asked type on a thread of its own: its picture
// once it has been shown for the delay (its poller has answered by then),
// then closed as the user would; exits with PrStartView's result.
int ViewPicture(const host::Library& lib, const Options& o) {
    PopupWindow window;
    window.lib = &lib;
    window.options = &o;
    window.viewType = o.viewType;
    window.thread = CreateThread(nullptr, 0, PopupWindow::Run, &window, 0, nullptr);
    if (!window.thread) return 1;
    HWND shown = nullptr;
    for (int waited = 0; waited < 15000 && window.Running() && !shown; waited += 50) {
        shown = FindStatusWindow(o.printer);
        if (!shown) Sleep(50);
    }
    if (shown && o.syscommand != 0) {
        // The dialog opens modal over the window: a visible window that the
        // window owns.
        Sleep(static_cast<DWORD>(o.delay > 0 ? o.delay : 0));
        PostMessageA(shown, WM_SYSCOMMAND, o.syscommand, 0);
        HWND dialog = nullptr;
        for (int waited = 0; waited < 10000 && !dialog; waited += 50) {
            for (HWND w = GetTopWindow(nullptr); w && !dialog; w = GetWindow(w, GW_HWNDNEXT))
                if (GetWindow(w, GW_OWNER) == shown && IsWindowVisible(w)) dialog = w;
            if (!dialog) Sleep(50);
        }
        if (dialog) {
            Sleep(700);
            if (SaveWindowPicture(dialog, o.screenshot)) printf("screenshot of the dialog: %s\n", o.screenshot.c_str());
            else printf("screenshot failed\n");
            PostMessageA(dialog, WM_CLOSE, 0, 0);
            for (int waited = 0; waited < 5000 && IsWindow(dialog); waited += 50) Sleep(50);
        } else {
            printf("no dialog was shown for command %u\n", o.syscommand);
        }
        PostMessageA(shown, WM_CLOSE, 0, 0);
    } else if (shown) {
        Sleep(static_cast<DWORD>(o.delay > 0 ? o.delay : 0));
        if (o.guide) CaptureGuide(shown, o.screenshot);
        else CapturePopupWindow(window);
        PostMessageA(shown, WM_CLOSE, 0, 0);
    } else if (window.Running()) {
        printf("no status window was shown\n");
    }
    if (!window.Wait(15000)) {
        printf("the status window did not close\n");
        return 1;
    }
    printf("PrStartView = %ld\n", static_cast<long>(window.result));
    const int result = static_cast<int>(window.result);
    window.Close();
    return result;
}

// The preferences dialog on a thread of its own: its picture once it has
// been shown for the delay, then cancelled as the user would; exits with
// PrStartPreference's result.
struct PrefsRun {
    const host::Library* lib = nullptr;
    const Options* options = nullptr;
    volatile LONG result = -1;
    static DWORD WINAPI Run(void* p) {
        PrefsRun* self = static_cast<PrefsRun*>(p);
        const Options& o = *self->options;
        int r = self->lib->PrStartPreference(o.printer.c_str(), o.driver.c_str(), o.port.c_str(), o.model.c_str(), "",
                                             o.res.c_str());
        InterlockedExchange(&self->result, r);
        return 0;
    }
};

int PrefsPicture(const host::Library& lib, const Options& o) {
    PrefsRun run;
    run.lib = &lib;
    run.options = &o;
    HANDLE thread = CreateThread(nullptr, 0, PrefsRun::Run, &run, 0, nullptr);
    if (!thread) return 1;
    HWND shown = nullptr;
    for (int waited = 0; waited < 15000 && !shown && WaitForSingleObject(thread, 0) == WAIT_TIMEOUT; waited += 50) {
        shown = FindStatusWindow(o.printer);
        if (!shown) Sleep(50);
    }
    if (shown) {
        if (o.click != 0) {
            DWORD_PTR answer = 0;
            SendMessageTimeoutA(GetDlgItem(shown, o.click), BM_CLICK, 0, 0, SMTO_BLOCK, 5000, &answer);
        }
        Sleep(static_cast<DWORD>(o.delay > 0 ? o.delay : 0));
        if (SaveWindowPicture(shown, o.screenshot)) printf("screenshot of the preferences: %s\n", o.screenshot.c_str());
        else printf("screenshot failed\n");
        PostMessageA(shown, WM_COMMAND, IDCANCEL, 0);
    } else {
        printf("no preferences dialog was shown\n");
    }
    const bool ended = WaitForSingleObject(thread, 15000) == WAIT_OBJECT_0;
    CloseHandle(thread);
    if (!ended) {
        printf("the preferences dialog did not close\n");
        return 1;
    }
    printf("PrStartPreference = %ld\n", static_cast<long>(run.result));
    return static_cast<int>(run.result);
}

int Monitor(const Options& o) {
    host::Library lib;
    if (!lib.Load(o.dll, false)) return 1;
    int r = lib.PrMonitoringStart(0, o.printer.c_str(), o.driver.c_str(), o.port.c_str(), o.model.c_str(),
                                  o.dat.c_str(), o.res.c_str());
    printf("PrMonitoringStart(\"%s\", \"%s\", \"%s\", \"%s\") = %d\n", o.printer.c_str(), o.driver.c_str(),
           o.port.c_str(), o.model.c_str(), r);
    if (r != 0) {
        fprintf(stderr, "the monitoring session could not be started\n");
        return 1;
    }
    unsigned statusChannel = 0, dataChannel = 0;
    r = lib.PrGetChannel(&statusChannel, &dataChannel);
    printf("PrGetChannel = %d: status channel 0x%08X, data channel 0x%08X\n", r, statusChannel, dataChannel);
    int size = 0;
    lib.PrGetDeviceID(nullptr, &size);
    if (size > 0 && size < 65536) {
        std::string id(static_cast<size_t>(size) + 1, '\0');
        int inSize = size;
        r = lib.PrGetDeviceID(&id[0], &inSize);
        printf("PrGetDeviceID = %d: %s\n", r, id.c_str());
    }
    int network = 0;
    int interval = lib.PrGetTimerValue(statusChannel, &network);
    printf("PrGetTimerValue = %d (%s)\n", interval, network ? "network" : "local");
    if (o.interval > 0) interval = o.interval;
    if (interval <= 0) interval = 10;
    StatusTexts texts(o.driver, o.model, o.dat);
    printf("status texts from %s\n", texts.ModuleName().empty() ? "(no language module)" : texts.ModuleName().c_str());
    printf("polling every %d s%s\n", interval, o.polls ? "" : "; Ctrl+C ends");
    SetConsoleCtrlHandler(OnConsoleCtrl, TRUE);
    int last[6] = {0x7fffffff, 0, 0, 0, 0, 0};
    PopupWindow window;
    window.lib = &lib;
    window.options = &o;
    for (int n = 0; !g_stop && (o.polls == 0 || n < o.polls); ++n) {
        if (n > 0)
            for (int ms = 0; ms < interval * 1000 && !g_stop; ms += 100) Sleep(100);
        int popup = 0, sound = 0, printing = 0, real = 0, simple = 0;
        r = lib.PrGetStatus(1, &popup, &sound, &printing, &real, &simple);
        int now[6] = {r, popup, sound, printing, real, simple};
        if (memcmp(now, last, sizeof(now)) == 0) continue;
        memcpy(last, now, sizeof(now));
        SYSTEMTIME t;
        GetLocalTime(&t);
        std::string text;
        if (r == 1) {
            // A communication error has no real status number: the record of
            // the error status the library reports with errors enabled.
            text = texts.Describe(statusChannel, real != 0 ? real : 22);
            if (real == 0) text = "communication error: " + text;
        }
        printf("%02u:%02u:%02u  %-17s real %4d simple %4d  printing %d  popup %d  sound %d  %s\n", t.wHour,
               t.wMinute, t.wSecond, PollResultText(r), real, simple, printing, popup, sound, text.c_str());
        fflush(stdout);
        if (o.window && r == 1 && popup == 1 && !window.Running()) OpenPopupWindow(window);
    }
    if (window.thread) {
        // A pop-up window closes itself once the status no longer asks for
        // attention; it polls on its own interval.
        if (window.Running()) {
            PrintTime();
            printf("waiting for the status window to close itself\n");
        }
        if (!window.Wait(60000)) {
            if (HWND w = FindStatusWindow(o.printer)) PostMessageA(w, WM_CLOSE, 0, 0);
            window.Wait(10000);
        }
        PrintTime();
        printf("PrStartView(1) = %ld: the status window has closed\n", static_cast<long>(window.result));
        window.Close();
    }
    r = lib.PrMonitoringEnd();
    printf("PrMonitoringEnd = %d\n", r);
    return 0;
}

int Usage() {
    fprintf(stderr,
            "usage: pnxhost check|monitor|timer|defaults|view|prefs|statuses|doctor [options]\n"
            "  printer options: --printer NAME --driver NAME --port PORT --model ID --dat FILE --res FILE\n"
            "  monitor: --interval S --polls N --window 0|1 --screenshot FILE.bmp; timer: --channel N;\n"
            "  view: --type N --screenshot FILE.bmp --delay MS --syscommand N; all: --dll PATH\n"
            "  prefs: --screenshot FILE.bmp --delay MS --click ID\n"
            "  doctor: --printer NAME, or --driver NAME --model ID (no defaults)\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    setvbuf(stdout, nullptr, _IONBF, 0);
    // The host links some of the library's code for its own lookups; only the
    // library it loads writes the trace.
    pnx::TraceEnable(0);
    if (argc < 2) return Usage();
    std::string cmd = argv[1];
    // The doctor's printer options have no defaults: it checks what it is told.
    if (cmd == "doctor") return host::Doctor(argc, argv);
    Options o;
    if (!ParseOptions(argc, argv, o)) return Usage();
    if (cmd == "check") return Check(o);
    if (cmd == "monitor") return Monitor(o);
    if (cmd == "statuses") return Statuses(o);
    host::Library lib;
    if (!lib.Load(o.dll, false)) return 1;
    if (cmd == "timer") {
        // The interval belongs to a session's printer: start one first.
        int started = lib.PrMonitoringStart(0, o.printer.c_str(), o.driver.c_str(), o.port.c_str(), o.model.c_str(),
                                            o.dat.c_str(), o.res.c_str());
        printf("PrMonitoringStart = %d\n", started);
        if (started != 0) return 1;
        unsigned channel = o.channel;
        if (channel == 0) {
            unsigned dataChannel = 0;
            int r = lib.PrGetChannel(&channel, &dataChannel);
            printf("PrGetChannel = %d: status channel 0x%08X\n", r, channel);
        }
        int network = 0;
        int r = lib.PrGetTimerValue(channel, &network);
        printf("PrGetTimerValue(0x%08X) = %d, network %d\n", channel, r, network);
        lib.PrMonitoringEnd();
        return r < 0 ? 1 : 0;
    }
    if (cmd == "defaults") {
        int r = lib.PrSetRegDefaultValue(o.printer.c_str(), o.driver.c_str(), o.port.c_str(), o.model.c_str(),
                                         o.dat.c_str());
        printf("PrSetRegDefaultValue = %d\n", r);
        return r;
    }
    if (cmd == "view" && !o.screenshot.empty()) return ViewPicture(lib, o);
    if (cmd == "view") {
        // The test model's language module unless another is named.
        if (o.res.empty()) o.res = ProgramDir() + "LQTESTUS.DLL";
        int r = lib.PrStartView(o.viewType, o.printer.c_str(), o.driver.c_str(), o.port.c_str(), o.model.c_str(),
                                o.dat.c_str(), o.res.c_str());
        printf("PrStartView = %d\n", r);
        return r;
    }
    if (cmd == "prefs" && !o.screenshot.empty()) return PrefsPicture(lib, o);
    if (cmd == "prefs") {
        int r = lib.PrStartPreference(o.printer.c_str(), o.driver.c_str(), o.port.c_str(), o.model.c_str(), "",
                                      o.res.c_str());
        printf("PrStartPreference = %d\n", r);
        return r;
    }
    return Usage();
}
