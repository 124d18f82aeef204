// Diagnostic trace: when the machine-wide "log" switch is on, scopes and lines
// are appended to PNX3_SIDM.LOG in the common application data folder. When it
// is off every call costs one flag test.
#pragma once

#include <string>

// Formats checked by the compiler: a conversion that does not match its
// argument is an error of the build (-Werror=format), not a crash in the field.
#if defined(__GNUC__)
#define PNX_PRINTF_FORMAT(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define PNX_PRINTF_FORMAT(fmt, args)
#endif
#if defined(_MSC_VER)
#include <sal.h>
#define PNX_FORMAT_STRING _Printf_format_string_
#else
#define PNX_FORMAT_STRING
#endif
// GCC forwards the arguments of an inline variadic function as they are, so
// the switch can be tested before any call is made; elsewhere the test is the
// first thing the out-of-line function does.
#if defined(__GNUC__) && !defined(__clang__)
#define PNX_TRACE_INLINE_PRINTF 1
#else
#define PNX_TRACE_INLINE_PRINTF 0
#endif

namespace pnx {

// The copy of the "log" switch: 0 or 1, or -1 until it is first needed. The
// first scope, line or append of the process reads it from the registry
// (never the load, while no library may be loaded), so that it governs the
// trace of the first export.
extern volatile long g_traceEnabled;
// Whether the trace is on; reads the switch when it was not read yet. Code
// outside the trace asks this rather than the copy above, which is -1 (not
// off) until the first read.
bool TraceOn() noexcept;

// Stores the switch in place of the registry's; the log path is resolved by
// the next scope.
void TraceEnable(unsigned long flag);
// Called when the library is unloaded: from then on the log directory is
// found without loading any library, and a line that cannot have the trace's
// lock at once is dropped.
void TraceSetDetaching() noexcept;
// Called at process exit, when other threads may have died holding the lock:
// nothing is written any more.
void TraceSetProcessExit() noexcept;
// The full path the next line would go to, empty when the trace is off or no
// directory can be found. Resolves the path as a scope open does.
std::string TraceLogPath();

// The checks of the "log" switch are inline, so that with the trace off a
// scope and its lines cost one flag test each and no call.
class TraceScope {
public:
    // Writes the scope header ("", "---", name) and deepens the channel.
    // A channel of 3 or more counts as channel 0.
    explicit TraceScope(const char* name, unsigned channel = 0) {
        if (g_traceEnabled) Open(name, channel);
    }
    ~TraceScope() {
        if (m_counted) Close();
    }
    TraceScope(const TraceScope&) = delete;
    TraceScope& operator=(const TraceScope&) = delete;

    // One formatted piece of text with the line prefix; the format carries its
    // own "\n". Arguments as for printf.
#if PNX_TRACE_INLINE_PRINTF
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    __attribute__((always_inline)) inline void Printf(const char* format, ...) const PNX_PRINTF_FORMAT(2, 3) {
        if (g_traceEnabled) PrintfImpl(format, __builtin_va_arg_pack());
    }
#pragma GCC diagnostic pop
#else
    void Printf(PNX_FORMAT_STRING const char* format, ...) const PNX_PRINTF_FORMAT(2, 3);
#endif

    void PrintfImpl(PNX_FORMAT_STRING const char* format, ...) const PNX_PRINTF_FORMAT(2, 3);

private:
    void Open(const char* name, unsigned channel) noexcept;
    void Close() noexcept;

    unsigned m_channel = 0;
    bool m_counted = false;
};

// The second log: the text exactly as formatted, no prefix, to c:\CEDAR.LOG.
void TraceAppend(PNX_FORMAT_STRING const char* format, ...) PNX_PRINTF_FORMAT(1, 2);

// The file the second log writes; a test may point it elsewhere.
void SetTraceAppendPath(const char* path);

}  // namespace pnx
