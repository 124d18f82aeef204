// The simulated printers behind the communication library entry points.
// Plain C++ (no Windows headers): the exports wrap one Simulator in a mutex.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace qxsim {

// Result codes the callers of the communication library tell apart.
enum : int {
    kOk = 0,
    kFailure = -1,
    kBufferTooSmall = -4,
    kTolerated = -5,
    kTransient = -17,
};

struct ChannelEntry {
    std::uint32_t channel = 0;
    std::uint16_t mode = 0;
};

// One step of a printer's status queue: a reply (bytes) or a forced result.
struct Step {
    bool isResult = false;
    int code = 0;
    std::string bytes;
};

// A name under which a printer is reached: kind 1 printer name, 0 port name.
struct Address {
    int kind = 0;
    std::string name;
};

struct Printer {
    std::vector<Address> addresses;
    std::vector<ChannelEntry> channels;
    std::string deviceId;
    // False: the size of the device identification leaves out the terminator
    // and the text is delivered without one, as some libraries do.
    bool deviceIdCountsTerminator = true;
    std::vector<Step> steps;
    std::size_t cursor = 0;  // front of the queue
    bool loop = false;       // after the last step, start again at the first
    // 0: every read takes the next step. Otherwise each step lasts this many
    // milliseconds from the first status read, however often it is read, as
    // a printer's state lasts while several programs ask for it.
    unsigned holdMs = 0;
    bool clockStarted = false;
    std::chrono::steady_clock::time_point clockStart;
    // Forced results by entry point name (QXGetAvailableChannel,
    // QXOpenChannel, QXGetDeviceID).
    std::map<std::string, int> forced;
};

// Everything a scenario sets; replacing it resets the simulation.
struct Config {
    int initResult = 0;
    std::vector<Printer> printers;
};

// True for the entry points whose result can be forced per printer.
bool IsForcibleEntryPoint(const std::string& name);

// ASCII case-insensitive comparison, as printer and port names are matched.
bool EqualsIgnoreCase(const std::string& a, const std::string& b);

// Finds the printer reached by (kind, name) in a configuration, or null.
Printer* FindPrinter(Config& config, int kind, const std::string& name);

class Simulator {
public:
    using LineSink = std::function<void(const std::string&)>;

    // Every log line is also handed to the sink (the exports write it to a file).
    void SetLineSink(LineSink sink) { m_sink = std::move(sink); }

    // Control. Per-printer calls return 0, or -1 for bad arguments or an
    // unknown printer.
    void Reset();                      // no printers, init result 0, no handles; log kept
    void SetConfig(Config config);     // replaces printers and init result; closes handles
    void SetInitResult(int result) { m_config.initResult = result; }
    int AddPrinter(int kind, const char* name);
    int AddAlias(int kind, const char* name, int aliasKind, const char* aliasName);
    int SetChannels(int kind, const char* name, const ChannelEntry* entries, int count);
    int SetDeviceID(int kind, const char* name, const char* text);
    int SetDeviceIDCounting(int kind, const char* name, bool countsTerminator);
    int PushReply(int kind, const char* name, const char* bytes, int len);
    int PushResult(int kind, const char* name, int code);
    int ClearSteps(int kind, const char* name);
    int SetLoop(int kind, const char* name, int loop);
    int SetHold(int kind, const char* name, unsigned milliseconds);
    int SetCallResult(int kind, const char* name, const char* entryPoint, int code);
    int ClearCallResult(int kind, const char* name, const char* entryPoint);

    // The entry points; each appends one line to the log.
    // Returns the configured init result, or -1 when the scenario that
    // should have been loaded first was not.
    int Initialize(bool scenarioLoaded = true);
    int Release();
    int GetAvailableChannel(int kind, const char* name, char* buffer, int* size);
    int OpenChannel(int kind, const char* name, unsigned channel);
    int CloseChannel(int handle);
    int GetStatus(int handle, char* buffer, int* size);
    int GetDeviceID(int kind, const char* name, char* buffer, int* size);
    int ReceiveCancel(int handle);
    // The four entry points nobody relies on: logged, result 0.
    int Unused(const char* entryPoint);

    // Log: one line per call, each ending in "\n". Notes start with "# ".
    void Note(const std::string& text);
    const std::string& Log() const { return m_log; }
    void ClearLog() { m_log.clear(); }

private:
    struct OpenChannelInfo {
        std::size_t printer;
        std::uint32_t channel;
    };

    Printer* Find(int kind, const char* name);
    Printer* PrinterOfHandle(int handle);
    void Append(const std::string& line);

    Config m_config;
    std::map<int, OpenChannelInfo> m_handles;
    int m_nextHandle = 1;
    std::string m_log;
    LineSink m_sink;
};

}  // namespace qxsim
