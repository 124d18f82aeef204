// Compiled by trace_format_check: a trace line whose conversion does not
// match its argument must not build.
#include "frame/trace_log.h"

void Probe(const pnx::TraceScope& scope, const char* name, int number) {
#if defined(PNX_FORMAT_MISMATCH)
    scope.Printf("Name : %d\n", name);
    pnx::TraceAppend("Number : %s\n", number);
#else
    scope.Printf("Name : %s, Number : %d\n", name, number);
    pnx::TraceAppend("Number : %d\n", number);
#endif
}
