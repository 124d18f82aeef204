// What the status window costs through the export, as a host opens it, each
// against a bare dialog of the same template (102 of the language module,
// DialogBoxParamA with a procedure that does nothing) in the same run:
//   view_cost_bench paint [ROUNDS]   from the call until the window and all
//                                    its controls are shown and painted,
//                                    median of ROUNDS (default 10), taking
//                                    turns with the bare dialog, plain and
//                                    made with the same version 6 common
//                                    controls as the window (the library's
//                                    own manifest activated around it)
//   view_cost_bench cpu [SECONDS] [INTERVAL] [offline]
//                                    the CPU the open window costs while it
//                                    polls a ready printer (or, with
//                                    "offline", one that is offline: a state
//                                    whose icon alternates every 500 ms)
//                                    every INTERVAL seconds (0 or none: the
//                                    model's, 10):
//                                    this process and its share of the
//                                    wineserver (read from /proc through the
//                                    Z: drive: the server does the window
//                                    system's and the registry's work),
//                                    after 5 s of settling, over SECONDS
//                                    (default 60) each
// Runs against the simulated printer of a test installation.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bench_clock.h"
#include "host_library.h"
#include "install_fixture.h"
#include "pnx3sidm.h"
#include "qxsim_control.h"

namespace {

const char kPrinter[] = "LQ-TEST Printer";
const char kPort[] = "LPT1:";
const char kTitle[] = "KIRVA LQ-TEST Status Monitor : LQ-TEST Printer";
const char kBareTitle[] = "bare dialog of template 102";

std::string ProgramDir() {
    char path[MAX_PATH] = {};
    const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string s(path, n < MAX_PATH ? n : 0);
    return s.substr(0, s.find_last_of('\\') + 1);
}

INT_PTR CALLBACK BareProc(HWND window, UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_INITDIALOG) {
        SetWindowTextA(window, kBareTitle);
        return TRUE;
    }
    if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
        EndDialog(window, IDOK);
        return TRUE;
    }
    return FALSE;
}

BOOL CALLBACK ChildPainted(HWND child, LPARAM painted) {
    if (IsWindowVisible(child) && GetUpdateRect(child, nullptr, FALSE)) *reinterpret_cast<bool*>(painted) = false;
    return TRUE;
}

// The window of that title once it is visible and nothing of it or its
// controls waits to be painted; null when timeoutMs passed first.
HWND WaitPainted(const char* title, DWORD timeoutMs) {
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < timeoutMs) {
        HWND window = FindWindowA(nullptr, title);
        if (window && IsWindowVisible(window) && !GetUpdateRect(window, nullptr, FALSE)) {
            bool painted = true;
            EnumChildWindows(window, ChildPainted, reinterpret_cast<LPARAM>(&painted));
            if (painted) return window;
        }
        Sleep(0);
    }
    return nullptr;
}

void PressOk(HWND window) { PostMessageA(window, WM_COMMAND, IDOK, 0); }

struct Opened {
    std::thread thread;
    double started = 0;
};

// Opens the window on a thread of its own, as the README's host does.
void OpenStatusWindow(host::Library& library, const pnxfixture::TestInstallation& install, Opened* opened) {
    opened->thread = std::thread([&library, &install, opened] {
        opened->started = bench::Now();
        (void)library.PrStartView(PNX_DLGTYPE_DETAIL, kPrinter, install.options().driverName.c_str(), kPort,
                                  install.options().modelId.c_str(), "", "");
    });
}

// The bare dialog; with a context, made inside it.
void OpenBareDialog(HMODULE module, Opened* opened, HANDLE context = INVALID_HANDLE_VALUE) {
    opened->thread = std::thread([module, opened, context] {
        opened->started = bench::Now();
        ULONG_PTR cookie = 0;
        const bool active = context != INVALID_HANDLE_VALUE && ActivateActCtx(context, &cookie);
        (void)DialogBoxParamA(module, MAKEINTRESOURCEA(102), nullptr, BareProc, 0);
        if (active) DeactivateActCtx(0, cookie);
    });
}

// The activation context of the library's manifest (resource 3), which its
// windows are made in.
HANDLE LibraryControlsContext(HMODULE library) {
    ACTCTXA context = {};
    context.cbSize = sizeof(context);
    context.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID | ACTCTX_FLAG_HMODULE_VALID;
    context.hModule = library;
    context.lpResourceName = MAKEINTRESOURCEA(3);
    return CreateActCtxA(&context);
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// CPU seconds of a process from /proc/<pid>/stat (user + system ticks).
double ProcCpu(const std::string& pid) {
    std::FILE* f = std::fopen(("Z:\\proc\\" + pid + "\\stat").c_str(), "rb");
    if (!f) return -1;
    char text[1024] = {};
    const size_t n = std::fread(text, 1, sizeof(text) - 1, f);
    std::fclose(f);
    text[n] = '\0';
    // The fields after the name in parentheses: state is the third field,
    // utime the 14th and stime the 15th.
    const char* p = std::strrchr(text, ')');
    if (!p) return -1;
    int field = 2;
    unsigned long long utime = 0, stime = 0;
    for (const char* q = p + 1; *q; ++q) {
        if (*q != ' ') continue;
        ++field;
        if (field == 14) utime = std::strtoull(q + 1, nullptr, 10);
        if (field == 15) {
            stime = std::strtoull(q + 1, nullptr, 10);
            break;
        }
    }
    return static_cast<double>(utime + stime) / 100.0;  // USER_HZ
}

std::string ReadProcFile(const std::string& pid, const char* name) {
    std::FILE* f = std::fopen(("Z:\\proc\\" + pid + "\\" + name).c_str(), "rb");
    if (!f) return std::string();
    std::string text;
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof(buf), f)) > 0;) text.append(buf, n);
    std::fclose(f);
    return text;
}

// The pid of the wineserver of this prefix (its environment names the same
// WINEPREFIX); empty when it cannot be found.
std::string WineserverPid() {
    char prefix[MAX_PATH] = {};
    if (GetEnvironmentVariableA("WINEPREFIX", prefix, sizeof(prefix)) == 0) return std::string();
    const std::string wanted = std::string("WINEPREFIX=") + prefix;
    WIN32_FIND_DATAA found{};
    HANDLE search = FindFirstFileA("Z:\\proc\\*", &found);
    if (search == INVALID_HANDLE_VALUE) return std::string();
    std::string pid;
    do {
        const std::string name = found.cFileName;
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        if (ReadProcFile(name, "cmdline").find("wineserver") == std::string::npos) continue;
        const std::string environment = ReadProcFile(name, "environ");
        // Entries are NUL-separated.
        for (size_t at = 0; at < environment.size();) {
            const size_t end = environment.find('\0', at);
            const std::string entry = environment.substr(at, end == std::string::npos ? std::string::npos : end - at);
            if (entry == wanted) pid = name;
            if (end == std::string::npos) break;
            at = end + 1;
        }
    } while (pid.empty() && FindNextFileA(search, &found));
    FindClose(search);
    return pid;
}

using bench::ProcessCpu;

struct CpuShare {
    double process = 0, server = 0, wall = 0;
};

// The CPU of this process and of the wineserver while the window of that
// title stays open for seconds after 5 s of settling; the window is closed
// after.
bool MeasureCpu(const char* title, Opened& opened, const std::string& server, int seconds, CpuShare* share) {
    HWND window = WaitPainted(title, 20000);
    if (!window) return false;
    Sleep(5000);
    const double p0 = ProcessCpu(), s0 = server.empty() ? 0 : ProcCpu(server), w0 = bench::Now();
    Sleep(static_cast<DWORD>(seconds) * 1000);
    share->process = ProcessCpu() - p0;
    share->server = server.empty() ? 0 : ProcCpu(server) - s0;
    share->wall = bench::Now() - w0;
    PressOk(window);
    opened.thread.join();
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    setvbuf(stdout, nullptr, _IONBF, 0);
    const std::string mode = argc > 1 ? argv[1] : "paint";
    const int amount = argc > 2 ? std::atoi(argv[2]) : 0;
    if (mode != "paint" && mode != "cpu") {
        std::fprintf(stderr, "usage: view_cost_bench paint [ROUNDS] | cpu [SECONDS] [INTERVAL] [offline]\n");
        return 2;
    }
    pnxfixture::InstallOptions options;
    // The paint is measured with a poll a second; the CPU with the interval
    // asked for, else the model's own.
    const int interval = mode == "cpu" ? (argc > 3 ? std::atoi(argv[3]) : 0) : 1;
    if (interval > 0) options.driverValues = {{"LocalMonitoringTimer", std::to_string(interval)}};
    pnxfixture::TestInstallation install(options);
    if (!install.ok()) {
        std::fprintf(stderr, "installation failed:\n%s", install.log().c_str());
        return 1;
    }
    SetEnvironmentVariableA("QXSIM_SCENARIO", nullptr);
    qxsim::Api sim;
    if (!sim.Load((ProgramDir() + "QXAPI.DLL").c_str())) return 1;
    sim.reset();
    sim.addPrinter(1, kPrinter);
    sim.addAlias(1, kPrinter, 0, kPort);
    // The printer names its model, so the window shows it ready (without it
    // every poll reports the model missing, a state whose icon blinks).
    sim.setDeviceID(1, kPrinter, "MFG:KIRVA;CMD:ESCPL2,BDC;MDL:LQ-TEST;CLS:PRINTER;");
    QxSimChannel channels[] = {{0x10010003, 0x0004, 0}};
    sim.setChannels(1, kPrinter, channels, 1);
    const bool offline = mode == "cpu" && argc > 4 && std::string(argv[4]) == "offline";
    const std::string reply = std::string("@BDC ST\r\n") + (offline ? "ST:05;ER:00;IQ:50;\x0C" : "ST:04;ER:00;IQ:50;\x0C");
    sim.pushReply(1, kPrinter, reply.data(), static_cast<int>(reply.size()));
    host::Library library;
    if (!library.Load(ProgramDir() + "pnx3sidm.dll", false)) return 1;
    HMODULE module = LoadLibraryExA((ProgramDir() + "LQTESTUS.DLL").c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (!module) return 1;

    if (mode == "paint") {
        const int rounds = amount > 0 ? amount : 10;
        const HANDLE controls = LibraryControlsContext(library.module);
        if (controls == INVALID_HANDLE_VALUE) {
            std::printf("the library's manifest gave no activation context\n");
            return 1;
        }
        std::vector<double> view, bare, bareV6;
        // Opens one window, waits until it is painted and closes it; the
        // time from the call, or -1 when it did not show.
        auto once = [](const std::function<void(Opened*)>& open, const char* title) {
            Opened o;
            open(&o);
            HWND w = WaitPainted(title, 20000);
            const double t = bench::Now() - o.started;
            if (w) PressOk(w);
            o.thread.join();
            return w ? t : -1.0;
        };
        for (int i = 0; i < rounds + 1; ++i) {  // the first round warms all up and is not counted
            const double v = once([&](Opened* o) { OpenStatusWindow(library, install, o); }, kTitle);
            const double b = once([&](Opened* o) { OpenBareDialog(module, o); }, kBareTitle);
            const double b6 = once([&](Opened* o) { OpenBareDialog(module, o, controls); }, kBareTitle);
            if (v < 0 || b < 0 || b6 < 0) {
                std::printf("a window did not show\n");
                return 1;
            }
            if (i > 0) {
                view.push_back(v);
                bare.push_back(b);
                bareV6.push_back(b6);
            }
        }
        ReleaseActCtx(controls);
        const double v = Median(view), b = Median(bare), b6 = Median(bareV6);
        std::printf("shown and painted, median of %d rounds taking turns:\n", rounds);
        std::printf("  PrStartView (status window)                      %8.1f ms\n", v * 1e3);
        std::printf("  DialogBoxParamA of template 102                  %8.1f ms   ratio %.2fx\n", b * 1e3,
                    b > 0 ? v / b : 0.0);
        std::printf("  the same with the version 6 common controls      %8.1f ms   ratio %.2fx\n", b6 * 1e3,
                    b6 > 0 ? v / b6 : 0.0);
    } else {
        const int seconds = amount > 0 ? amount : 60;
        const std::string server = WineserverPid();
        if (server.empty()) std::printf("note: the wineserver of this prefix was not found; its share is left out\n");
        CpuShare view, bare;
        Opened a;
        OpenStatusWindow(library, install, &a);
        if (!MeasureCpu(kTitle, a, server, seconds, &view)) return 1;
        Opened b;
        OpenBareDialog(module, &b);
        if (!MeasureCpu(kBareTitle, b, server, seconds, &bare)) return 1;
        auto line = [](const char* what, const CpuShare& s) {
            std::printf("  %-34s process %.3f s + wineserver %.3f s over %.1f s = %.3f%% of one core\n", what,
                        s.process, s.server, s.wall, 100 * (s.process + s.server) / s.wall);
        };
        const char* state = offline ? "offline (its icon alternates)" : "ready";
        if (interval > 0)
            std::printf("CPU after 5 s of settling, the printer %s, polled every %d s:\n", state, interval);
        else
            std::printf("CPU after 5 s of settling, the printer %s, polled at the model's interval:\n", state);
        line("status window (PrStartView)", view);
        line("bare dialog of template 102", bare);
        const double vs = (view.process + view.server) / view.wall, bs = (bare.process + bare.server) / bare.wall;
        std::printf("  ratio %.2fx\n", bs > 0 ? vs / bs : 0.0);
    }
    FreeLibrary(module);
    return 0;
}
