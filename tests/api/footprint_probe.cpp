// A host that only polls: loads the library, runs one monitoring session with
// a few status reads against the installed test printer, and prints which of
// the libraries that only the windows, preferences, companions and key
// rebuilds need were loaded into the process. It imports nothing beyond the
// kernel itself, so whatever appears was brought in by the library.
//   footprint_probe <printer> <driver> <port> <model> <report file>
// Writes "results <start> <channel> timer <interval> <status>:<real>...
// <end>" and "loaded <names>" (or "loaded -") to the report file; exit code
// 0, or 2 to 5 when the library or the file could not be used.
//   footprint_probe --first-poll <report file>
// A host's first poll, before it starts a session: loads the library, calls
// PrGetStatus once and writes "first <result> registry <yes|no>" (whether
// the registry's library is in the process).
#include <windows.h>

#include <cstdio>
#include <string>

#include "pnx3sidm.h"

namespace {

template <typename Fn>
Fn Export(HMODULE library, const char* name) {
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(library, name)));
}

}  // namespace

int FirstPoll(const char* reportFile) {
    HMODULE library = LoadLibraryA("pnx3sidm.dll");
    if (library == nullptr) return 3;
    const auto status = Export<PFN_PrGetStatus>(library, "PrGetStatus");
    if (!status) return 4;
    int popup = 0, sound = 0, printing = 0, real = 0, simple = 0;
    const int result = status(1, &popup, &sound, &printing, &real, &simple);
    std::FILE* report = std::fopen(reportFile, "w");
    if (report == nullptr) return 5;
    std::fprintf(report, "first %d registry %s\n", result, GetModuleHandleA("advapi32.dll") ? "yes" : "no");
    std::fclose(report);
    FreeLibrary(library);
    return 0;
}

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--first-poll") return FirstPoll(argv[2]);
    if (argc < 6) return 2;
    HMODULE library = LoadLibraryA("pnx3sidm.dll");
    if (library == nullptr) return 3;
    const auto start = Export<PFN_PrMonitoringStart>(library, "PrMonitoringStart");
    const auto end = Export<PFN_PrMonitoringEnd>(library, "PrMonitoringEnd");
    const auto channel = Export<PFN_PrGetChannel>(library, "PrGetChannel");
    const auto status = Export<PFN_PrGetStatus>(library, "PrGetStatus");
    const auto timer = Export<PFN_PrGetTimerValue>(library, "PrGetTimerValue");
    if (!start || !end || !channel || !status || !timer) return 4;
    std::FILE* report = std::fopen(argv[5], "w");
    if (report == nullptr) return 5;
    std::fprintf(report, "results %d", start(0, argv[1], argv[2], argv[3], argv[4], "", ""));
    unsigned statusChannel = 0, dataChannel = 0;
    std::fprintf(report, " %d", channel(&statusChannel, &dataChannel));
    int network = 0;
    std::fprintf(report, " timer %d", timer(statusChannel, &network));
    for (int i = 0; i < 3; ++i) {
        int popup = 0, sound = 0, printing = 0, real = 0, simple = 0;
        const int result = status(1, &popup, &sound, &printing, &real, &simple);
        std::fprintf(report, " %d:%d", result, real);
    }
    std::fprintf(report, " %d\n", end());
    const char* const names[] = {"user32.dll", "gdi32.dll",   "winspool.drv", "comctl32.dll",
                                 "winmm.dll",  "shell32.dll", "version.dll"};
    std::fprintf(report, "loaded");
    bool any = false;
    for (const char* name : names) {
        if (GetModuleHandleA(name) != nullptr) {
            std::fprintf(report, " %s", name);
            any = true;
        }
    }
    std::fprintf(report, any ? "\n" : " -\n");
    std::fclose(report);
    FreeLibrary(library);
    return 0;
}
