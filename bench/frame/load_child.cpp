// One sample of the load benchmark (load_bench.cpp), in a fresh process that
// imports nothing beyond the kernel and the C runtime, as a console host's
// does, so that every library the load brings is counted:
//   load_child poll DLL FILE      LoadLibrary + the first PrGetStatus (no
//                                 session: a host's first poll)
//   load_child session DLL FILE   LoadLibrary + PrMonitoringStart for the
//                                 test printer, PrGetChannel,
//                                 PrGetTimerValue and the first PrGetStatus
//                                 (the session is ended after the clock stops)
// Writes the microseconds, 1 or 0 (whether the status read answered the
// printer's "ready") and the modules the load added to FILE. Exit code 0; 3
// to 5 when the library or the file cannot be used, 6 when the session does
// not start or has no channel or interval, 7 when the registry's library is
// in the process before the load (the figure would hide its cost).
#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_clock.h"
#include "pnx3sidm.h"

namespace {

std::vector<std::string> Modules() {
    std::vector<std::string> names;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return names;
    MODULEENTRY32 entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL ok = Module32First(snapshot, &entry); ok; ok = Module32Next(snapshot, &entry)) names.push_back(entry.szModule);
    CloseHandle(snapshot);
    return names;
}

template <typename Fn>
Fn Export(HMODULE library, const char* name) {
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(library, name)));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) return 2;
    const bool session = std::string(argv[1]) == "session";
    if (GetModuleHandleA("advapi32.dll") != nullptr) return 7;
    const std::vector<std::string> before = Modules();
    const double start = bench::Now();
    HMODULE library = LoadLibraryA(argv[2]);
    if (library == nullptr) return 3;
    const auto status = Export<PFN_PrGetStatus>(library, "PrGetStatus");
    if (status == nullptr) return 4;
    int popup = 0, sound = 0, printing = 0, real = 0, simple = 0;
    PFN_PrMonitoringEnd end = nullptr;
    if (session) {
        // A host's sequence: start, the channels, the interval, then polls.
        const auto begin = Export<PFN_PrMonitoringStart>(library, "PrMonitoringStart");
        const auto channel = Export<PFN_PrGetChannel>(library, "PrGetChannel");
        const auto timer = Export<PFN_PrGetTimerValue>(library, "PrGetTimerValue");
        end = Export<PFN_PrMonitoringEnd>(library, "PrMonitoringEnd");
        if (begin == nullptr || channel == nullptr || timer == nullptr || end == nullptr) return 4;
        if (begin(0, "LQ-TEST Printer", "KIRVA LQ-TEST", "LPT1:", "LQ-TEST", "", "") != 0) return 6;
        unsigned statusChannel = 0, dataChannel = 0;
        int network = 0;
        if (channel(&statusChannel, &dataChannel) != 0 || timer(statusChannel, &network) <= 0) return 6;
    }
    const int result = status(1, &popup, &sound, &printing, &real, &simple);
    const double elapsed = bench::Now() - start;
    if (session) end();
    std::FILE* out = std::fopen(argv[3], "w");
    if (out == nullptr) return 5;
    // The status read: 1 when the call answered the printer's "ready".
    std::fprintf(out, "%.1f %d", elapsed * 1e6, result == 1 && real == 1 ? 1 : 0);
    for (const std::string& name : Modules())
        if (std::find(before.begin(), before.end(), name) == before.end()) std::fprintf(out, " %s", name.c_str());
    std::fprintf(out, "\n");
    std::fclose(out);
    return 0;
}
