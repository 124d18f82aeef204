// The status window and the preferences dialog opened and closed through the
// exports, each on a new thread per cycle, as a host that keeps polling opens
// them: handles by type, committed memory and heap bytes after a warm-up and
// after the cycles, and the growth per cycle, beside a baseline of the same
// cycles with a bare system dialog of the status window's template (what a
// window on a new thread costs the platform itself). Exits with 1 when any
// handle type grew.
//
//   view_soak.exe [CYCLES]      cycles of each kind after the warm-up
//                               (default 500)
//
// Wine answers 0 for GetProcessHandleCount and PrivateUsage: handles are
// found by probing handle values and typed with NtQueryObject; the commit
// figure is PagefileUsage and the private committed pages of the address
// space.
#include <windows.h>
#include <psapi.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <thread>

#include "api_bench_setup.h"
#include "host_library.h"
#include "bench_memory.h"

namespace {

const char kViewTitle[] = "KIRVA LQ-TEST Status Monitor : LQ-TEST Printer";
const char kPreferencesTitle[] = "LQ-TEST Preferences : LQ-TEST Printer";
const int kShownTitle = 212;
const int kWarmUp = 10;

typedef LONG(NTAPI* NtQueryObjectFn)(HANDLE, int, PVOID, ULONG, PULONG);

struct UnicodeString {
    USHORT length, maximumLength;
    PWSTR buffer;
};

std::map<std::string, long> HandlesByType() {
    static NtQueryObjectFn query =
        reinterpret_cast<NtQueryObjectFn>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQueryObject"));
    std::map<std::string, long> types;
    for (UINT_PTR v = 4; v < 0x40000; v += 4) {
        DWORD flags = 0;
        const HANDLE h = reinterpret_cast<HANDLE>(v);
        if (!GetHandleInformation(h, &flags)) continue;
        std::string name = "?";
        alignas(8) unsigned char buffer[1024];
        ULONG needed = 0;
        if (query && query(h, 2 /* ObjectTypeInformation */, buffer, sizeof(buffer), &needed) >= 0) {
            const UnicodeString* type = reinterpret_cast<const UnicodeString*>(buffer);
            char narrow[128] = "";
            const int chars = type->length / 2 < 127 ? type->length / 2 : 127;
            WideCharToMultiByte(CP_ACP, 0, type->buffer, chars, narrow, sizeof(narrow) - 1, nullptr, nullptr);
            narrow[chars] = '\0';
            name = narrow;
        }
        ++types[name];
    }
    return types;
}

using bench::HeapBytesInUse;
using bench::PrivateCommittedBytes;

struct Counts {
    std::map<std::string, long> handles;
    double pagefile = 0, privateCommit = 0, heap = 0;
};

Counts Measure() {
    Counts c;
    c.handles = HandlesByType();
    PROCESS_MEMORY_COUNTERS pmc = {};
    pmc.cb = sizeof(pmc);
    if (GetProcessMemoryInfo(GetCurrentProcess(), &pmc, sizeof(pmc))) c.pagefile = static_cast<double>(pmc.PagefileUsage);
    c.privateCommit = PrivateCommittedBytes();
    c.heap = HeapBytesInUse();
    return c;
}

bool WaitFor(const std::function<bool()>& condition, DWORD ms) {
    for (DWORD start = GetTickCount(); GetTickCount() - start < ms; Sleep(10))
        if (condition()) return true;
    return false;
}

std::string ControlText(HWND dialog, int id) {
    char text[256] = "";
    DWORD_PTR n = 0;
    if (!SendMessageTimeoutA(GetDlgItem(dialog, id), WM_GETTEXT, sizeof(text), reinterpret_cast<LPARAM>(text),
                             SMTO_BLOCK, 2000, &n))
        return std::string();
    return text;
}

// The baseline: the status window's template as a bare dialog of the
// system, on a new thread as well; it ends on its OK button.
INT_PTR CALLBACK BareDialogProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_INITDIALOG) {
        SetWindowTextA(hWnd, "view_soak baseline");
        return TRUE;
    }
    if (message == WM_COMMAND && LOWORD(wParam) == IDOK) {
        EndDialog(hWnd, IDOK);
        return TRUE;
    }
    return FALSE;
}

// One window on a new thread: open, wait until it is ready, close with the
// button, join. False when it did not come up or did not end.
bool Cycle(const std::function<int()>& open, const char* title, int closeButton, bool waitForReady) {
    std::thread host([&] { open(); });
    HWND window = nullptr;
    bool ok = WaitFor([&] { return (window = FindWindowA("#32770", title)) != nullptr && IsWindowVisible(window); },
                      20000);
    if (ok && waitForReady) ok = WaitFor([&] { return ControlText(window, kShownTitle) == "Ready"; }, 20000);
    if (window)
        PostMessageA(window, WM_COMMAND, MAKEWPARAM(closeButton, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(window, closeButton)));
    host.join();
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    long cycles = 500;
    if (argc > 1) cycles = std::strtol(argv[1], nullptr, 10);
    if (cycles < 1) {
        std::printf("usage: view_soak [CYCLES]\n");
        return 2;
    }
    const std::string dir = apibench::ProgramDir();
    pnxfixture::TestInstallation install;
    if (!install.ok()) {
        std::printf("FAILED: test installation\n%s", install.log().c_str());
        return 1;
    }
    apibench::UserKeyOverride userKeys;
    qxsim::Api sim;
    if (!userKeys.ok() || !sim.Load((dir + "QXAPI.DLL").c_str())) {
        std::printf("FAILED: user keys or simulator\n");
        return 1;
    }
    sim.reset();
    QxSimChannel channels[] = {{apibench::kStatusChannel, 0x0004, 0}};
    sim.addPrinter(1, apibench::kPrinter);
    sim.addAlias(1, apibench::kPrinter, 0, apibench::kPort);
    sim.setChannels(1, apibench::kPrinter, channels, 1);
    sim.setDeviceID(1, apibench::kPrinter, "MFG:KIRVA;CMD:ESCPL2,BDC;MDL:LQ-TEST;CLS:PRINTER;");
    sim.pushReply(1, apibench::kPrinter, apibench::kReady, static_cast<int>(sizeof(apibench::kReady) - 1));
    host::Library lib;
    if (!lib.Load(dir + "pnx3sidm.dll", false)) {
        std::printf("FAILED: pnx3sidm.dll\n");
        return 1;
    }
    const std::string resDll = dir + "LQTESTUS.DLL";
    auto view = [&] {
        return lib.PrStartView(2, apibench::kPrinter, apibench::kDriver, apibench::kPort, apibench::kModel, "", "");
    };
    auto preferences = [&] {
        return lib.PrStartPreference(apibench::kPrinter, apibench::kDriver, apibench::kPort, apibench::kModel, "",
                                     resDll.c_str());
    };
    const HMODULE language = LoadLibraryExA(resDll.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    auto bare = [&] {
        return static_cast<int>(DialogBoxParamA(language, MAKEINTRESOURCEA(102), nullptr, BareDialogProc, 0));
    };
    struct Kind {
        const char* what;
        std::function<int()> open;
        const char* title;
        int button;
        bool ready;
    } kinds[] = {{"bare dialog of template 102 (baseline)", bare, "view_soak baseline", IDOK, false},
                 {"status window", view, kViewTitle, IDOK, true},
                 {"preferences dialog", preferences, kPreferencesTitle, IDCANCEL, false}};

    int failures = 0;
    std::printf("%ld cycles of each kind, each on a new thread, after %d to warm up\n", cycles, kWarmUp);
    for (const Kind& kind : kinds) {
        for (int i = 0; i < kWarmUp; ++i)
            if (!Cycle(kind.open, kind.title, kind.button, kind.ready)) ++failures;
        const Counts before = Measure();
        const DWORD start = GetTickCount();
        for (long i = 0; i < cycles; ++i) {
            if (!Cycle(kind.open, kind.title, kind.button, kind.ready)) ++failures;
            if (i % 50 == 49) sim.clearLog();
        }
        const double seconds = (GetTickCount() - start) / 1000.0;
        const Counts after = Measure();
        std::printf("\n%s: %.0f ms a cycle\n", kind.what, seconds * 1000.0 / cycles);
        std::printf("  %-22s %8s %8s %10s\n", "handles by type", "before", "after", "per cycle");
        std::map<std::string, long> all = before.handles;
        for (const auto& t : after.handles) all[t.first] += 0;
        bool grew = false;
        for (const auto& t : all) {
            const long b = before.handles.count(t.first) ? before.handles.at(t.first) : 0;
            const long a = after.handles.count(t.first) ? after.handles.at(t.first) : 0;
            std::printf("  %-22s %8ld %8ld %10.3f\n", t.first.c_str(), b, a, static_cast<double>(a - b) / cycles);
            if (a > b) grew = true;
        }
        auto row = [&](const char* name, double b, double a) {
            std::printf("  %-22s %8.0f %8.0f %10.1f (KB; bytes per cycle)\n", name, b / 1024, a / 1024,
                        (a - b) / cycles);
        };
        row("commit (PagefileUsage)", before.pagefile, after.pagefile);
        row("private committed", before.privateCommit, after.privateCommit);
        row("heap bytes in use", before.heap, after.heap);
        if (grew) {
            std::printf("  handles grew\n");
            ++failures;
        }
    }
    if (language) FreeLibrary(language);
    if (failures) std::printf("\n%d failures\n", failures);
    return failures ? 1 : 0;
}
