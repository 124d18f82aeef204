// The status window over time, against a simulated printer that is ready, in
// a test installation this program makes for its run:
//
//   status_window_bench soak [CYCLES]   opens and closes the window CYCLES
//       times (default 500) in this process, each after its first status,
//       and prints the growth per cycle of USER and GDI objects, handles and
//       commit charge, measured after a warm-up of 20 cycles;
//   status_window_bench cpu [SECONDS]   keeps one window open for SECONDS
//       (default 60) and prints the CPU time of the window's thread and of
//       the whole process as a share of the wall time of the same run.
//
// Needs an X display (Xvfb), the test bed beside the program and the rights
// to write the installation's machine keys.
#include <windows.h>
#include <psapi.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_clock.h"
#include "bench_memory.h"
#include "frame/module_state.h"
#include "install_fixture.h"
#include "qxsim_control.h"
#include "window/detail.h"

namespace {

using bench::Now;

const char kPrinter[] = "LQ-TEST Printer";
const char kPort[] = "LPT1:";

std::string ProgramDir() {
    char path[MAX_PATH] = "";
    DWORD n = GetModuleFileNameA(nullptr, path, sizeof(path));
    std::string dir(path, n);
    return dir.substr(0, dir.find_last_of('\\') + 1);
}

// The status window, ended with OK after its first status (soak) or after a
// time (cpu).
using bench::ProcessCpu;
using bench::ThreadCpu;

// The status window, ended with OK after its first status (soak), or
// measured from a settling time on for a span and then ended (cpu).
class BenchDetail : public pnx::CDetail {
public:
    DWORD settleMs = 0, spanMs = 0;  // spanMs 0: end after the first status
    double wallStart = 0, cpuStart = 0, wall = 0, cpu = 0;

    INT_PTR DialogProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) override {
        INT_PTR r = CDetail::DialogProc(hWnd, message, wParam, lParam);
        if (message == WM_INITDIALOG && spanMs) SetTimer(hWnd, kSettleTimer, settleMs, nullptr);
        if (message == WM_TIMER && wParam == kSettleTimer) {
            KillTimer(hWnd, kSettleTimer);
            wallStart = Now();
            cpuStart = ThreadCpu();
            SetTimer(hWnd, kEndTimer, spanMs, nullptr);
        }
        if ((message == pnx::WM_RESULT_QXSTATUS && !spanMs) || (message == WM_TIMER && wParam == kEndTimer)) {
            if (spanMs) {
                wall = Now() - wallStart;
                cpu = ThreadCpu() - cpuStart;
            }
            KillTimer(hWnd, kEndTimer);
            PostMessageA(hWnd, WM_COMMAND, IDOK, 0);
        }
        return r;
    }

private:
    static constexpr UINT_PTR kSettleTimer = 76, kEndTimer = 77;
};

struct Counts {
    DWORD user, gdi, handles;
    SIZE_T commit;
    int windows;
    // Where the platform answers 0 above (Wine does): handles found by
    // probing handle values, the bytes in use on the process's heaps (GDI
    // and USER objects live there under Wine) and the committed private
    // memory found by walking the address space.
    DWORD probedHandles;
    double heapBytes;
    double privateBytes;
};

DWORD ProbeHandles() {
    DWORD n = 0;
    for (UINT_PTR v = 4; v < 0x40000; v += 4) {
        DWORD flags = 0;
        if (GetHandleInformation(reinterpret_cast<HANDLE>(v), &flags)) ++n;
    }
    return n;
}

using bench::HeapBytesInUse;
using bench::PrivateCommittedBytes;

BOOL CALLBACK CountOwnWindow(HWND hWnd, LPARAM p) {
    DWORD pid = 0;
    GetWindowThreadProcessId(hWnd, &pid);
    if (pid == GetCurrentProcessId()) ++*reinterpret_cast<int*>(p);
    return TRUE;
}

Counts Measure() {
    Counts c = {};
    c.user = GetGuiResources(GetCurrentProcess(), GR_USEROBJECTS);
    c.gdi = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
    GetProcessHandleCount(GetCurrentProcess(), &c.handles);
    PROCESS_MEMORY_COUNTERS_EX pmc = {};
    pmc.cb = sizeof(pmc);
    if (GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&pmc), sizeof(pmc)))
        c.commit = pmc.PrivateUsage;
    EnumWindows(CountOwnWindow, reinterpret_cast<LPARAM>(&c.windows));
    c.probedHandles = ProbeHandles();
    c.heapBytes = HeapBytesInUse();
    c.privateBytes = PrivateCommittedBytes();
    return c;
}

qxsim::Api* g_sim = nullptr;

int RunWindow(BenchDetail& detail, HMODULE module, const pnx::DetailPrinter& printer) {
    // The simulator's own call log would grow with every cycle.
    if (g_sim) g_sim->clearLog();
    detail.SetViewType(pnx::CDetail::kTypeDetail);
    detail.SetResourceModule(module);
    return detail.Start(printer);
}

int RunWindow(HMODULE module, const pnx::DetailPrinter& printer) {
    BenchDetail detail;
    return RunWindow(detail, module, printer);
}

}  // namespace

int main(int argc, char** argv) {
    setvbuf(stdout, nullptr, _IONBF, 0);
    const std::string mode = argc > 1 ? argv[1] : "soak";
    const int amount = argc > 2 ? atoi(argv[2]) : 0;
    if (mode != "soak" && mode != "cpu") {
        fprintf(stderr, "usage: status_window_bench soak [CYCLES] | cpu [SECONDS]\n");
        return 2;
    }

    pnxfixture::InstallOptions options;
    options.driverValues = {{"LocalMonitoringTimer", "1"}};
    pnxfixture::TestInstallation install(options);
    if (!install.ok()) {
        fprintf(stderr, "installation failed:\n%s", install.log().c_str());
        return 1;
    }
    SetEnvironmentVariableA("QXSIM_SCENARIO", nullptr);
    qxsim::Api sim;
    if (!sim.Load((ProgramDir() + "QXAPI.DLL").c_str())) return 1;
    g_sim = &sim;
    sim.reset();
    sim.addPrinter(1, kPrinter);
    sim.addAlias(1, kPrinter, 0, kPort);
    QxSimChannel channels[] = {{0x10010003, 0x0004, 0}};
    sim.setChannels(1, kPrinter, channels, 1);
    sim.setDeviceID(1, kPrinter, "MFG:KIRVA;CMD:ESCPL2,BDC;MDL:LQ-TEST;CLS:PRINTER;");
    const std::string ready = std::string("@BDC ST\r\n") + "ST:04;ER:00;IQ:50;\x0C";
    sim.pushReply(1, kPrinter, ready.data(), static_cast<int>(ready.size()));

    HMODULE module = LoadLibraryExA((ProgramDir() + "LQTESTUS.DLL").c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (!module) return 1;
    pnx::ModuleState& state = pnx::GetModuleState();
    state.m_hResInstance = module;
    state.m_printerInfo.PrinterName = kPrinter;
    state.m_printerInfo.DriverName = options.driverName;
    state.m_printerInfo.PortName = kPort;
    state.m_printerInfo.ModelID = options.modelId;
    state.m_printerInfo.DatFileName = install.dataFilePath();
    pnx::DetailPrinter printer;
    printer.printerName = kPrinter;
    printer.driverName = options.driverName;
    printer.portName = kPort;
    printer.modelID = options.modelId;
    printer.datFileName = install.dataFilePath();

    if (mode == "soak") {
        const int cycles = amount > 0 ? amount : 500;
        const int warmUp = 20;
        for (int i = 0; i < warmUp; ++i) RunWindow(module, printer);
        const Counts before = Measure();
        const double start = Now();
        int failed = 0;
        for (int i = 0; i < cycles; ++i)
            if (RunWindow(module, printer) != IDOK) ++failed;
        const double seconds = Now() - start;
        const Counts after = Measure();
        auto perCycle = [&](double a, double b) { return (b - a) / cycles; };
        printf("%d open/close cycles after %d warm-up cycles, %.1f ms each; %d did not end with OK\n", cycles, warmUp,
               seconds * 1000 / cycles, failed);
        printf("growth per cycle: USER objects %+.3f (%lu -> %lu), GDI objects %+.3f (%lu -> %lu)\n",
               perCycle(before.user, after.user), before.user, after.user, perCycle(before.gdi, after.gdi),
               before.gdi, after.gdi);
        if (before.user == 0 && after.user == 0)
            printf("  (the platform counts no GUI objects; windows of the process instead: %+.3f (%d -> %d))\n",
                   perCycle(before.windows, after.windows), before.windows, after.windows);
        printf("growth per cycle: handles %+.3f (%lu -> %lu), commit charge %+.1f bytes (%lu KiB -> %lu KiB)\n",
               perCycle(before.handles, after.handles), before.handles, after.handles,
               perCycle(static_cast<double>(before.commit), static_cast<double>(after.commit)),
               static_cast<unsigned long>(before.commit / 1024), static_cast<unsigned long>(after.commit / 1024));
        printf("growth per cycle, counted by hand: handles %+.3f (%lu -> %lu), heap bytes in use %+.1f "
               "(%.0f KiB -> %.0f KiB), private committed memory %+.1f bytes (%.0f KiB -> %.0f KiB)\n",
               perCycle(before.probedHandles, after.probedHandles), before.probedHandles, after.probedHandles,
               perCycle(before.heapBytes, after.heapBytes), before.heapBytes / 1024, after.heapBytes / 1024,
               perCycle(before.privateBytes, after.privateBytes), before.privateBytes / 1024,
               after.privateBytes / 1024);
    } else {
        const int seconds = amount > 0 ? amount : 60;
        BenchDetail detail;
        detail.settleMs = 5000;  // the first status and its painting are behind
        detail.spanMs = static_cast<DWORD>(seconds) * 1000;
        const double process0 = ProcessCpu();
        RunWindow(detail, module, printer);
        const double process = ProcessCpu() - process0;
        printf("window open %.1f s (measured after 5 s of settling) polling a ready printer every second\n",
               detail.wall);
        printf("CPU of the window's thread: %.3f s = %.3f%% of one core over the wall time (target below 0.2%%)\n",
               detail.cpu, detail.wall > 0 ? 100 * detail.cpu / detail.wall : 0.0);
        printf("CPU of the whole process over the window's whole life (poller thread, start and end included): "
               "%.3f s\n", process);
    }
    state.m_hResInstance = nullptr;
    FreeLibrary(module);
    return 0;
}
