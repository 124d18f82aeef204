// Many PrGetStatus calls in one session, the printer answering "ready":
// the process's handle count and private bytes after a warm-up and then at
// ten even steps, and their growth from the warm-up to the end. Exits with 1
// when the handles grew by more than kHandleSlack or the private bytes by
// more than kPrivateSlack, so that a run by hand shows a leak at once.
//
//   get_status_soak.exe [calls]     calls after the warm-up; default 15000,
//                                   about 100 s under Wine
#include <windows.h>
#include <psapi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "api_bench_setup.h"

namespace {

const int kWarmUp = 1000;
const int kSteps = 10;
const int kLogClearInterval = 100;
const long kHandleSlack = 5;
const long long kPrivateSlack = 1024 * 1024;

struct Sample {
    int calls = 0;
    double seconds = 0;
    DWORD handles = 0;
    SIZE_T privateBytes = 0;
};

// Where the figures came from, for the heading.
const char* g_handleSource = "GetProcessHandleCount";
const char* g_memorySource = "PrivateUsage";

Sample Take(int calls, double seconds) {
    Sample s;
    s.calls = calls;
    s.seconds = seconds;
    // Wine's GetProcessHandleCount always answers 0; the shared count then
    // reads this process's entries in the system handle list.
    DWORD direct = 0;
    if (!GetProcessHandleCount(GetCurrentProcess(), &direct) || direct == 0) g_handleSource = "system handle list";
    s.handles = pnxtest::ProcessHandleCount();
    PROCESS_MEMORY_COUNTERS_EX counters;
    ZeroMemory(&counters, sizeof(counters));
    counters.cb = sizeof(counters);
    if (GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                             sizeof(counters))) {
        s.privateBytes = counters.PrivateUsage;
        // Wine leaves PrivateUsage 0; PagefileUsage is the same commit
        // charge on Windows and is filled in there.
        if (s.privateBytes == 0) {
            s.privateBytes = counters.PagefileUsage;
            g_memorySource = "PagefileUsage";
        }
    }
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    long calls = 15000;
    if (argc > 1) {
        char* end = nullptr;
        calls = std::strtol(argv[1], &end, 10);
        if (end == argv[1] || *end != '\0' || calls < kSteps) {
            printf("usage: get_status_soak [calls], calls >= %d\n", kSteps);
            return 2;
        }
    }

    apibench::Setup setup;
    std::string error;
    if (!setup.Build(&error) || !setup.Start(&error)) {
        printf("FAILED: %s\n", error.c_str());
        return 1;
    }
    printf("PrGetStatus soak: %d warm-up calls, then %ld calls; trace switch %lu\n\n", kWarmUp, calls,
           static_cast<unsigned long>(apibench::TraceSwitch()));

    long failures = 0;
    setup.ClearSimulatorLog();
    for (int i = 0; i < kWarmUp; ++i)
        if (!setup.GetStatus()) ++failures;
    const double logPerCall = static_cast<double>(setup.SimulatorLogSize()) / kWarmUp;
    setup.ClearSimulatorLog();
    const double start = apibench::Now();
    std::vector<Sample> samples;
    samples.push_back(Take(0, 0));
    long done = 0;
    for (int step = 1; step <= kSteps; ++step) {
        const long target = calls * step / kSteps;
        for (; done < target; ++done) {
            if (!setup.GetStatus()) ++failures;
            if (done % kLogClearInterval == 0) setup.ClearSimulatorLog();
        }
        samples.push_back(Take(static_cast<int>(done), apibench::Now() - start));
    }
    setup.End();
    printf("the simulator logs %.0f bytes per call in memory; its log is cleared every %d calls\n", logPerCall,
           kLogClearInterval);

    printf("handles: %s; private bytes: %s\n", g_handleSource, g_memorySource);
    printf("%10s %10s %10s %16s\n", "calls", "seconds", "handles", "private bytes");
    for (const Sample& s : samples)
        printf("%10d %10.1f %10lu %16lu\n", s.calls, s.seconds, static_cast<unsigned long>(s.handles),
               static_cast<unsigned long>(s.privateBytes));
    const Sample& first = samples.front();
    const Sample& last = samples.back();
    const long handleGrowth = static_cast<long>(last.handles) - static_cast<long>(first.handles);
    const long long privateGrowth =
        static_cast<long long>(last.privateBytes) - static_cast<long long>(first.privateBytes);
    printf("\ngrowth after the warm-up: handles %+ld (ratio %.3f), private bytes %+lld (ratio %.3f)\n",
           handleGrowth, first.handles ? static_cast<double>(last.handles) / first.handles : 0.0, privateGrowth,
           first.privateBytes ? static_cast<double>(last.privateBytes) / first.privateBytes : 0.0);
    printf("%.3f ms per call\n", last.seconds * 1e3 / static_cast<double>(calls));

    int exitCode = 0;
    if (failures) {
        printf("%ld calls did not deliver the ready status\n", failures);
        exitCode = 1;
    }
    if (first.handles == 0 || first.privateBytes == 0) {
        printf("the handle count or the private bytes cannot be read here\n");
        exitCode = 1;
    }
    if (handleGrowth > kHandleSlack) {
        printf("LEAK: handles grew by %ld (allowed %ld)\n", handleGrowth, kHandleSlack);
        exitCode = 1;
    }
    if (privateGrowth > kPrivateSlack) {
        printf("LEAK: private bytes grew by %lld (allowed %lld)\n", privateGrowth, kPrivateSlack);
        exitCode = 1;
    }
    return exitCode;
}
