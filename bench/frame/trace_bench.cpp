// Cost of tracing while "log" is 0: a scope opened, a line written and the
// scope closed, against an empty loop of the same count, in one run.
#include <windows.h>

#include <cstdio>

#include "frame/trace_log.h"

namespace {

volatile unsigned g_sink = 0;

double Seconds(LARGE_INTEGER a, LARGE_INTEGER b, LARGE_INTEGER f) {
    return static_cast<double>(b.QuadPart - a.QuadPart) / static_cast<double>(f.QuadPart);
}

// The loop body of the baseline: one volatile store, as the measured loop has.
double EmptyLoop(unsigned n) {
    LARGE_INTEGER f, a, b;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&a);
    for (unsigned i = 0; i < n; ++i) g_sink = i;
    QueryPerformanceCounter(&b);
    return Seconds(a, b, f);
}

double TraceLoop(unsigned n) {
    LARGE_INTEGER f, a, b;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&a);
    for (unsigned i = 0; i < n; ++i) {
        pnx::TraceScope scope("PrGetStatus()");
        scope.Printf("nRealStatusNo : %d, nSimpleStatusNo : %d\n", static_cast<int>(i), 0);
        g_sink = i;
    }
    QueryPerformanceCounter(&b);
    return Seconds(a, b, f);
}

}  // namespace

int main() {
    pnx::TraceEnable(0);
    const unsigned n = 20000000;
    double best_empty = 1e9, best_trace = 1e9;
    for (int round = 0; round < 5; ++round) {
        double e = EmptyLoop(n), t = TraceLoop(n);
        if (e < best_empty) best_empty = e;
        if (t < best_trace) best_trace = t;
    }
    printf("trace off, %u iterations, best of 5 rounds\n", n);
    printf("  empty loop:              %.3f ns per iteration\n", best_empty * 1e9 / n);
    printf("  scope + line + close:    %.3f ns per iteration\n", best_trace * 1e9 / n);
    printf("  ratio to the empty loop: %.2f\n", best_trace / best_empty);
    return 0;
}
