#include "frame/trace_log.h"

#include <windows.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>

#include "frame/handles.h"
#include "frame/library_load.h"
#include "frame/log_switch.h"
#include "frame/system_calls.h"
#include "frame/trace_file.h"

namespace pnx {

namespace {
const long kSwitchUnread = -1;
}  // namespace

volatile long g_traceEnabled = kSwitchUnread;

namespace {

const char kTraceFileTemplate[] = "C:\\PNX3_SIDM.LOG";
const int kChannels = 3;

// g_lock guards the log path and the depth table; a writer holds it while it
// writes, so a path is never released under a line that is using it.
std::mutex& TraceLock() {
    static std::mutex lock;
    return lock;
}
std::string* g_logPath = nullptr;  // held while a scope is open
unsigned g_depth[kChannels] = {0, 0, 0};
std::string g_appendPath = "c:\\CEDAR.LOG";
// Set when a log's file is one the trace may not write into (another user's
// file or a link in its place): that log stays off for the process.
bool g_logRefused = false;
bool g_appendRefused = false;

// Set while the library is being unloaded: no library may be loaded then,
// and the lock is only tried (a thread may hold it while it waits for the
// loader lock that the unload holds).
std::atomic<bool> g_detaching{false};
// Set at process exit: the other threads are gone, possibly holding the lock,
// so nothing that needs it is traced any more.
std::atomic<bool> g_exiting{false};

// The trace lock as the state of the library allows it: waited for in normal
// operation, tried while the library is being unloaded, not taken at all at
// process exit. A line that gets no lock is dropped.
class TraceGuard {
public:
    TraceGuard() {
        if (g_exiting.load()) return;
        if (g_detaching.load())
            m_owned = TraceLock().try_lock();
        else {
            TraceLock().lock();
            m_owned = true;
        }
    }
    ~TraceGuard() {
        if (m_owned) TraceLock().unlock();
    }
    TraceGuard(const TraceGuard&) = delete;
    TraceGuard& operator=(const TraceGuard&) = delete;
    explicit operator bool() const { return m_owned; }

private:
    bool m_owned = false;
};

// The switch, read from the registry on its first use. The trace file's
// checks use the registry's library, so a trace that cannot have it stays
// off. While the library is unloaded nothing is loaded: a switch not read by
// then counts as off.
bool TraceSwitchOn() noexcept {
    const long current = g_traceEnabled;
    if (current != kSwitchUnread) return current != 0;
    if (g_detaching.load()) return false;
    const long read = ReadLogSwitch() != 0 && LoadRegistryLibrary() ? 1 : 0;
    // A switch stored meanwhile (TraceEnable) stays.
    InterlockedCompareExchange(&g_traceEnabled, read, kSwitchUnread);
    return g_traceEnabled != 0;
}

void ReleasePathLocked() {
    delete g_logPath;
    g_logPath = nullptr;
}

// The directory of the trace file: the common application data folder on
// NT 5 and later, else the temporary folder; empty when neither is known.
std::string FindLogDirectory() {
    OSVERSIONINFOA version = {};
    version.dwOSVersionInfoSize = sizeof(version);
    bool useShell = false;
    bool noLog = false;
#if defined(_MSC_VER)
#pragma warning(suppress : 4996)
#endif
    if (GetVersionExA(&version)) {
        if (version.dwPlatformId != VER_PLATFORM_WIN32_NT)
            noLog = true;
        else if (version.dwMajorVersion >= 5)
            useShell = true;
    }
    if (noLog) return std::string();
    char dir[MAX_PATH + 1] = {0};
    if (useShell) {
        // While the library is unloaded the shell is used only if it is
        // loaded already; otherwise the line has no directory.
        HMODULE loaded = g_detaching ? GetModuleHandleA("shell32.dll") : nullptr;
        if (g_detaching && !loaded) return std::string();
        unique_hmodule shell(g_detaching ? nullptr : LoadSystemLibrary("shell32.dll"));
        HMODULE module = loaded ? loaded : shell.get();
        if (module) {
            typedef BOOL(WINAPI * GetFolderFn)(HWND, LPSTR, int, BOOL);
            GetFolderFn getFolder = reinterpret_cast<GetFolderFn>(GetProcAddress(module, "SHGetSpecialFolderPathA"));
            if (getFolder && getFolder(GetActiveWindow(), dir, 0x23 /* common application data */, FALSE) &&
                dir[0] != '\0')
                return std::string(dir);
        }
    }
    DWORD n = GetTempPathA(MAX_PATH, dir);
    if (n == 0 || n >= MAX_PATH) return std::string();
    // GetTempPath ends with a backslash; the file is joined with one.
    std::string result(dir, n);
    if (!result.empty() && result.back() == '\\') result.pop_back();
    return result;
}

void ResolvePathLocked() {
    if (g_traceEnabled != 1) {
        ReleasePathLocked();
        return;
    }
    if (g_logPath) return;
    const char* name = strrchr(kTraceFileTemplate, '\\');
    name = name ? name + 1 : kTraceFileTemplate;
    std::string dir = FindLogDirectory();
    if (dir.empty()) return;
    g_logPath = new (std::nothrow) std::string(dir + "\\" + name);
}

// Formats into a string; the text may be of any length.
std::string FormatV(const char* format, va_list args) {
    if (!format) return std::string();
    char small[512];
    va_list copy;
    va_copy(copy, args);
    int n = vsnprintf(small, sizeof(small), format, copy);
    va_end(copy);
    if (n < 0) return std::string();
    if (static_cast<size_t>(n) < sizeof(small)) return std::string(small, static_cast<size_t>(n));
    std::string big(static_cast<size_t>(n) + 1, '\0');
    vsnprintf(&big[0], big.size(), format, args);
    big.resize(static_cast<size_t>(n));
    return big;
}

// Appends text to a log file (see OpenTraceFile) in one write; the file is shared for reading and
// writing with other processes, and appends from several processes never
// split a line. "\n" becomes "\r\n" as a text-mode stream makes it; with
// keepLineEnds a "\r\n" already there stays as it is (the second log's lines
// carry their own, which would otherwise end in "\r\r\n").
void AppendToFile(const std::string& path, const std::string& text, bool keepLineEnds, bool& refused) {
    if (refused) return;
    std::string out;
    out.reserve(text.size() + 16);
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\n' && !(keepLineEnds && i > 0 && text[i - 1] == '\r')) out += '\r';
        out += c;
    }
    TraceFileOpen outcome = TraceFileOpen::kFailed;
    unique_hfile file(OpenTraceFile(path.c_str(), &outcome));
    if (outcome == TraceFileOpen::kRefused) refused = true;
    if (!file) return;
    DWORD written = 0;
    WriteFile(file.get(), out.data(), static_cast<DWORD>(out.size()), &written, nullptr);
}

void WriteLineLocked(unsigned channel, const std::string& text) {
    if (!g_logPath) return;
    char prefix[32];
    snprintf(prefix, sizeof(prefix), "%04X:%010u: ", static_cast<unsigned>(GetCurrentProcessId()),
             static_cast<unsigned>(GetTickCount()));
    std::string line(prefix);
    line.append(static_cast<size_t>(g_depth[channel]) * 2, ' ');
    line += text;
    AppendToFile(*g_logPath, line, false, g_logRefused);
}

}  // namespace

void TraceEnable(unsigned long flag) {
    // The path is resolved by the first scope, not here: this runs while the
    // library is being loaded, when no other library may be loaded.
    std::lock_guard<std::mutex> guard(TraceLock());
    g_traceEnabled = flag != 0 ? 1 : 0;
    g_logRefused = false;
    if (!g_traceEnabled) ReleasePathLocked();
}

void TraceSetDetaching() noexcept {
    g_detaching.store(true);
}

bool TraceOn() noexcept { return TraceSwitchOn(); }

void TraceSetProcessExit() noexcept {
    g_exiting.store(true);
    g_detaching.store(true);
}

std::string TraceLogPath() {
    if (!TraceSwitchOn()) return std::string();
    TraceGuard guard;
    if (!guard) return std::string();
    ResolvePathLocked();
    std::string path = g_logPath ? *g_logPath : std::string();
    // Only an open scope holds the path.
    if (g_depth[0] == 0 && g_depth[1] == 0 && g_depth[2] == 0) ReleasePathLocked();
    return path;
}

// The trace never throws and never changes what the traced code does: a
// line that cannot be built (out of memory) is dropped.
void TraceScope::Open(const char* name, unsigned channel) noexcept {
    m_channel = channel < static_cast<unsigned>(kChannels) ? channel : 0;
    if (!TraceSwitchOn()) return;
    try {
        TraceGuard guard;
        if (!guard) return;
        ResolvePathLocked();
        WriteLineLocked(m_channel, "\n");
        WriteLineLocked(m_channel, "---\n");
        if (name) WriteLineLocked(m_channel, std::string(name) + "\n");
        ++g_depth[m_channel];
        m_counted = true;
    } catch (...) {
    }
}

void TraceScope::Close() noexcept {
    try {
        TraceGuard guard;
        if (!guard) return;
        if (g_depth[m_channel] > 0) --g_depth[m_channel];
        if (g_depth[m_channel] == 0) ReleasePathLocked();
    } catch (...) {
    }
}

namespace {
// Formats the text and hands it to write() under the trace lock; a line that
// cannot be built is dropped.
template <typename Write>
void WriteFormatted(const char* format, va_list args, Write write) noexcept {
    try {
        if (g_exiting.load()) return;
        std::string text = FormatV(format, args);
        TraceGuard guard;
        if (guard) write(text);
    } catch (...) {
    }
}
}  // namespace

void TraceScope::PrintfImpl(const char* format, ...) const {
    if (!TraceSwitchOn()) return;
    va_list args;
    va_start(args, format);
    WriteFormatted(format, args, [this](const std::string& text) { WriteLineLocked(m_channel, text); });
    va_end(args);
}

#if !PNX_TRACE_INLINE_PRINTF
void TraceScope::Printf(const char* format, ...) const {
    if (!TraceSwitchOn()) return;
    va_list args;
    va_start(args, format);
    WriteFormatted(format, args, [this](const std::string& text) { WriteLineLocked(m_channel, text); });
    va_end(args);
}
#endif

void TraceAppend(const char* format, ...) {
    if (!TraceSwitchOn()) return;
    va_list args;
    va_start(args, format);
    WriteFormatted(format, args,
                   [](const std::string& text) { AppendToFile(g_appendPath, text, true, g_appendRefused); });
    va_end(args);
}

void SetTraceAppendPath(const char* path) {
    std::lock_guard<std::mutex> guard(TraceLock());
    g_appendPath = path ? path : "c:\\CEDAR.LOG";
    g_appendRefused = false;
}

}  // namespace pnx
