// Exports of the simulated communication library: the twelve entry points
// and the control calls of qxsim_control.h. One Simulator per loaded copy of
// the DLL; every export takes g_lock, because a status poller thread and the
// host's thread call in at the same time.
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>

#include "qxsim_control.h"
#include "scenario.h"
#include "simulator.h"

namespace {

std::mutex g_lock;            // guards g_sim (its printers, queues, handles and log)
qxsim::Simulator g_sim;

const DWORD kMaxScenarioBytes = 1024 * 1024;

// Reads an environment variable of the process (as SetEnvironmentVariableA
// left it); empty when unset or longer than MAX_PATH.
std::string EnvValue(const char* name) {
    char buf[MAX_PATH + 1];
    DWORD n = GetEnvironmentVariableA(name, buf, sizeof buf);
    if (n == 0 || n >= sizeof buf) return std::string();
    return std::string(buf, n);
}

// The log file named by QXSIM_LOG gets every line, opened and closed per
// line so that other processes can read it at any time.
void AppendToLogFile(const std::string& line) {
    std::string path = EnvValue("QXSIM_LOG");
    if (path.empty()) return;
    HANDLE f = CreateFileA(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return;
    std::string text = line + "\n";
    DWORD written = 0;
    WriteFile(f, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(f);
}

struct SinkInstaller {
    SinkInstaller() { g_sim.SetLineSink(AppendToLogFile); }
} g_sinkInstaller;

// The scenario named by QXSIM_SCENARIO, else by HKLM Software\KIRVA\QXSim
// "Scenario" (REG_SZ); empty when neither is set.
std::string ConfiguredScenario() {
    std::string path = EnvValue("QXSIM_SCENARIO");
    if (!path.empty()) return path;
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\KIRVA\\QXSim", 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return std::string();
    char buf[MAX_PATH + 1] = {0};
    DWORD type = 0;
    DWORD size = MAX_PATH;  // leaves room for a terminator the value may lack
    LONG rc = RegQueryValueExA(key, "Scenario", nullptr, &type, reinterpret_cast<BYTE*>(buf), &size);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS || type != REG_SZ || size > MAX_PATH) return std::string();
    buf[size] = '\0';
    return std::string(buf);
}

// Loads a scenario file into the simulator (caller holds g_lock). The state
// is replaced only when the whole file parsed; the outcome is noted in the log.
int LoadScenarioLocked(const char* path) {
    if (!path || !*path) return -1;
    std::string text, error;
    bool ok = false;
    HANDLE f = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) {
        error = "cannot open";
    } else {
        DWORD high = 0;
        DWORD low = GetFileSize(f, &high);
        if (low == INVALID_FILE_SIZE || high != 0 || low > kMaxScenarioBytes) {
            error = "unreadable or larger than 1 MiB";
        } else {
            text.resize(low);
            DWORD got = 0;
            if (low > 0 && (!ReadFile(f, &text[0], low, &got, nullptr) || got != low))
                error = "read failed";
            else
                ok = true;
        }
        CloseHandle(f);
    }
    qxsim::Config config;
    if (ok) ok = qxsim::ParseScenario(text, &config, &error);
    if (!ok) {
        g_sim.Note(std::string("scenario ") + path + ": " + error);
        return -1;
    }
    g_sim.SetConfig(std::move(config));
    g_sim.Note(std::string("scenario ") + path + ": loaded");
    return 0;
}

// Blocks: an entry point named here waits, before it takes g_lock, for as
// long as its flag file exists, so that a test can hold one call inside the
// library while the others go on answering. Set in-process by QxSimBlock or,
// for another process, by the environment variable QXSIM_BLOCK
// ("<entry point>=<flag file>", several joined by "|").
std::mutex g_blockLock;                          // guards g_blocks
std::map<std::string, std::string> g_blocks;     // entry point -> flag file
std::atomic<int> g_blockedCalls{0};

std::string BlockFile(const char* entry) {
    {
        std::lock_guard<std::mutex> guard(g_blockLock);
        auto it = g_blocks.find(entry);
        if (it != g_blocks.end()) return it->second;
    }
    char buf[2048];
    const DWORD n = GetEnvironmentVariableA("QXSIM_BLOCK", buf, sizeof buf);
    if (n == 0 || n >= sizeof buf) return std::string();
    const std::string all(buf, n);
    const std::string key = std::string(entry) + "=";
    for (std::size_t at = 0; at <= all.size();) {
        std::size_t end = all.find('|', at);
        if (end == std::string::npos) end = all.size();
        const std::string item = all.substr(at, end - at);
        if (item.compare(0, key.size(), key) == 0) return item.substr(key.size());
        at = end + 1;
    }
    return std::string();
}

void WaitWhileBlocked(const char* entry) {
    const std::string file = BlockFile(entry);
    if (file.empty() || GetFileAttributesA(file.c_str()) == INVALID_FILE_ATTRIBUTES) return;
    ++g_blockedCalls;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        g_sim.Note(std::string(entry) + " blocked");
    }
    while (GetFileAttributesA(file.c_str()) != INVALID_FILE_ATTRIBUTES) Sleep(10);
    --g_blockedCalls;
}

}  // namespace

#define QX_LOCK std::lock_guard<std::mutex> guard(g_lock)
#define QX_ENTRY(name) \
    WaitWhileBlocked(name); \
    QX_LOCK

extern "C" {

// ---- the communication library interface ----

// Loads the configured scenario first, if any; a scenario that cannot be
// loaded makes the initialisation fail.
int __cdecl QXInitialize(void) {
    QX_ENTRY("QXInitialize");
    std::string path = ConfiguredScenario();
    bool loaded = path.empty() || LoadScenarioLocked(path.c_str()) == 0;
    return g_sim.Initialize(loaded);
}

int __cdecl QXRelease(void) {
    QX_ENTRY("QXRelease");
    return g_sim.Release();
}

int __cdecl QXGetAvailableChannel(int nameKind, const char* name, char* buffer, int* size) {
    QX_ENTRY("QXGetAvailableChannel");
    return g_sim.GetAvailableChannel(nameKind, name, buffer, size);
}

int __cdecl QXOpenChannel(int nameKind, const char* name, unsigned channel) {
    QX_ENTRY("QXOpenChannel");
    return g_sim.OpenChannel(nameKind, name, channel);
}

int __cdecl QXCloseChannel(int handle) {
    QX_ENTRY("QXCloseChannel");
    return g_sim.CloseChannel(handle);
}

int __cdecl QXGetStatus(int handle, char* buffer, int* size) {
    QX_ENTRY("QXGetStatus");
    return g_sim.GetStatus(handle, buffer, size);
}

int __cdecl QXGetDeviceID(int nameKind, const char* name, char* buffer, int* size) {
    QX_ENTRY("QXGetDeviceID");
    return g_sim.GetDeviceID(nameKind, name, buffer, size);
}

int __cdecl QXReceiveCancel(int handle) {
    QX_ENTRY("QXReceiveCancel");
    return g_sim.ReceiveCancel(handle);
}

int __cdecl QXSetOption(int handle, int option, void* data, int* size) {
    QX_LOCK;
    return g_sim.Unused("QXSetOption");
}

int __cdecl QXGetOption(int handle, int option, void* data, int* size) {
    QX_LOCK;
    return g_sim.Unused("QXGetOption");
}

int __cdecl QXReceive(int handle, void* buffer, int* size) {
    QX_LOCK;
    return g_sim.Unused("QXReceive");
}

int __cdecl QXSend(int handle, const void* buffer, int* size) {
    QX_LOCK;
    return g_sim.Unused("QXSend");
}

// ---- control ----

int __cdecl QxSimBlock(const char* entryPoint, const char* flagFile) {
    if (!entryPoint || !*entryPoint) return -1;
    std::lock_guard<std::mutex> guard(g_blockLock);
    if (!flagFile || !*flagFile)
        g_blocks.erase(entryPoint);
    else
        g_blocks[entryPoint] = flagFile;
    return 0;
}

int __cdecl QxSimBlockedCalls(void) { return g_blockedCalls.load(); }

void __cdecl QxSimReset(void) {
    QX_LOCK;
    g_sim.Reset();
}

void __cdecl QxSimSetInitResult(int result) {
    QX_LOCK;
    g_sim.SetInitResult(result);
}

int __cdecl QxSimAddPrinter(int kind, const char* name) {
    QX_LOCK;
    return g_sim.AddPrinter(kind, name);
}

int __cdecl QxSimAddAlias(int kind, const char* name, int aliasKind, const char* aliasName) {
    QX_LOCK;
    return g_sim.AddAlias(kind, name, aliasKind, aliasName);
}

int __cdecl QxSimSetChannels(int kind, const char* name, const QxSimChannel* entries, int count) {
    QX_LOCK;
    if (count < 0 || (count > 0 && !entries)) return -1;
    std::vector<qxsim::ChannelEntry> list;
    for (int i = 0; i < count; ++i)
        list.push_back(qxsim::ChannelEntry{entries[i].channel, entries[i].mode});
    return g_sim.SetChannels(kind, name, list.data(), count);
}

int __cdecl QxSimSetDeviceID(int kind, const char* name, const char* text) {
    QX_LOCK;
    return g_sim.SetDeviceID(kind, name, text);
}

int __cdecl QxSimSetDeviceIDCounting(int kind, const char* name, int countsTerminator) {
    QX_LOCK;
    return g_sim.SetDeviceIDCounting(kind, name, countsTerminator != 0);
}

int __cdecl QxSimPushReply(int kind, const char* name, const char* bytes, int len) {
    QX_LOCK;
    return g_sim.PushReply(kind, name, bytes, len);
}

int __cdecl QxSimPushResult(int kind, const char* name, int code) {
    QX_LOCK;
    return g_sim.PushResult(kind, name, code);
}

int __cdecl QxSimClearSteps(int kind, const char* name) {
    QX_LOCK;
    return g_sim.ClearSteps(kind, name);
}

int __cdecl QxSimSetHold(int kind, const char* name, int milliseconds) {
    QX_LOCK;
    return milliseconds < 0 ? -1 : g_sim.SetHold(kind, name, static_cast<unsigned>(milliseconds));
}

int __cdecl QxSimSetLoop(int kind, const char* name, int loop) {
    QX_LOCK;
    return g_sim.SetLoop(kind, name, loop);
}

int __cdecl QxSimSetCallResult(int kind, const char* name, const char* entryPoint, int code) {
    QX_LOCK;
    return g_sim.SetCallResult(kind, name, entryPoint, code);
}

int __cdecl QxSimClearCallResult(int kind, const char* name, const char* entryPoint) {
    QX_LOCK;
    return g_sim.ClearCallResult(kind, name, entryPoint);
}

int __cdecl QxSimGetLog(char* buffer, int size) {
    QX_LOCK;
    const std::string& log = g_sim.Log();
    if (buffer && size > 0) {
        std::size_t n = log.size() < static_cast<std::size_t>(size - 1) ? log.size() : static_cast<std::size_t>(size - 1);
        log.copy(buffer, n);
        buffer[n] = '\0';
    }
    return static_cast<int>(log.size());
}

void __cdecl QxSimClearLog(void) {
    QX_LOCK;
    g_sim.ClearLog();
}

int __cdecl QxSimLoadScenario(const char* path) {
    QX_LOCK;
    return LoadScenarioLocked(path);
}

}  // extern "C"
