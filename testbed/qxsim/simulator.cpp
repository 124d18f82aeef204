/*
 * Simulates printers behind a communication library and logs the calls made to it. Control methods
 * fill a Config of printers, each with addresses, channels, a device identification, forced
 * results and a queue of status steps; the entry points then answer from it. A status read needs a
 * handle from OpenChannel, which leads back to a printer whose queue decides the reply. The queue
 * position belongs to the printer, so handles open on the same printer share it. Nothing here
 * locks, so calls from several threads must be serialised by the caller.
 */
#include "simulator.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace qxsim {

namespace {

std::string Format(const char* fmt, ...) {
    char small[256];
    va_list args;
    va_start(args, fmt);
    int n = std::vsnprintf(small, sizeof small, fmt, args);
    va_end(args);
    if (n < 0) return std::string();
    // vsnprintf returns the length without the terminator, so 255 characters still fit in the
    // 256-byte buffer and 256 do not.
    if (static_cast<std::size_t>(n) < sizeof small) return std::string(small, static_cast<std::size_t>(n));
    std::vector<char> big(static_cast<std::size_t>(n) + 1);
    // The first vsnprintf used up the argument list, so it has to be started again before the
    // second pass.
    va_start(args, fmt);
    std::vsnprintf(big.data(), big.size(), fmt, args);
    va_end(args);
    return std::string(big.data(), static_cast<std::size_t>(n));
}

std::string NameText(const char* name) {
    return name ? Format("\"%s\"", name) : std::string("null");
}

std::string SizeText(const int* size) {
    return size ? Format("%d", *size) : std::string("null");
}

bool ValidAddress(int kind, const char* name) {
    return (kind == 0 || kind == 1) && name != nullptr;
}

// Moves the queue on after a step has been delivered. The last step stays
// at the front (a printer keeps answering its latest state) unless the
// queue loops.
void Advance(Printer& p) {
    if (p.holdMs > 0) return;  // timed steps move with the clock
    // With three steps and no loop, successive reads see 0, 1, 2, 2, and so on; with loop they see
    // 0, 1, 2, 0. The cursor stays on a delivered last step, so a step pushed afterwards is seen
    // only after that one has been delivered once more.
    if (p.cursor + 1 < p.steps.size())
        ++p.cursor;
    else if (p.loop)
        p.cursor = 0;
}

// Timed steps: the step of the time since the first read.
void FollowClock(Printer& p) {
    if (p.holdMs == 0 || p.steps.empty()) return;
    const auto now = std::chrono::steady_clock::now();
    // The clock starts at the first read that finds a step, not when the hold is set, so time
    // spent on setup does not use up the first step.
    if (!p.clockStarted) {
        p.clockStarted = true;
        p.clockStart = now;
    }
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - p.clockStart).count();
    // With a hold of 1000 ms and three steps, 2500 ms gives slot 2, the last step. At 3500 ms slot
    // 3 is past the end: looping wraps it to step 0, otherwise step 2 stays. Slots follow elapsed
    // time, so steps between two distant reads are skipped.
    const std::size_t slot = static_cast<std::size_t>(elapsed / p.holdMs);
    p.cursor = p.loop ? slot % p.steps.size() : (slot < p.steps.size() ? slot : p.steps.size() - 1);
}

const char* const kForcible[] = {"QXGetAvailableChannel", "QXOpenChannel", "QXGetDeviceID"};

}  // namespace

bool IsForcibleEntryPoint(const std::string& name) {
    for (const char* f : kForcible)
        if (name == f) return true;
    return false;
}

bool EqualsIgnoreCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Only A to Z are folded, by hand, so the result does not depend on the locale; bytes
        // above 127 must match exactly.
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// The kind is part of the key, so the same text as a port name and as a printer name can reach
// different printers. The returned pointer is good only until a printer is added or the
// configuration is replaced.
Printer* FindPrinter(Config& config, int kind, const std::string& name) {
    for (Printer& p : config.printers)
        for (const Address& a : p.addresses)
            if (a.kind == kind && EqualsIgnoreCase(a.name, name)) return &p;
    return nullptr;
}

Printer* Simulator::Find(int kind, const char* name) {
    if (!ValidAddress(kind, name)) return nullptr;
    return FindPrinter(m_config, kind, name);
}

Printer* Simulator::PrinterOfHandle(int handle) {
    auto it = m_handles.find(handle);
    // Handles store an index instead of a pointer, so adding printers while channels are open does
    // not break them.
    if (it == m_handles.end() || it->second.printer >= m_config.printers.size()) return nullptr;
    return &m_config.printers[it->second.printer];
}

void Simulator::Append(const std::string& line) {
    // The in-memory log keeps its newest lines only, so that a long run (a
    // soak, a demo left running) does not grow the host's memory; tests clear
    // it long before. The file log (the sink) keeps everything.
    const std::size_t kMaxLog = 1 << 20;
    m_log += line;
    m_log += '\n';
    if (m_log.size() > kMaxLog) {
        // Once the log passes 1 MiB, it is cut at the first line end within its last 512 KiB, so
        // what remains starts with a whole line. Dropping half at once avoids erasing again on
        // each later line.
        std::size_t cut = m_log.find('\n', m_log.size() - kMaxLog / 2);
        m_log.erase(0, cut == std::string::npos ? m_log.size() : cut + 1);
    }
    if (m_sink) m_sink(line);
}

void Simulator::Note(const std::string& text) { Append("# " + text); }

// ---- control ----

void Simulator::Reset() { SetConfig(Config()); }

void Simulator::SetConfig(Config config) {
    m_config = std::move(config);
    // Open handles hold indices into the old printer list and would point at the wrong printers.
    // The log, the sink and m_nextHandle are left alone, so an old handle number is not handed out
    // again straight after a reset.
    m_handles.clear();
}

int Simulator::AddPrinter(int kind, const char* name) {
    if (!ValidAddress(kind, name)) return kFailure;
    if (Find(kind, name)) return kOk;
    Printer p;
    p.addresses.push_back(Address{kind, name});
    m_config.printers.push_back(std::move(p));
    return kOk;
}

int Simulator::AddAlias(int kind, const char* name, int aliasKind, const char* aliasName) {
    Printer* p = Find(kind, name);
    if (!p || !ValidAddress(aliasKind, aliasName)) return kFailure;
    // The search covers all printers, which keeps each address tied to one printer; an alias that
    // this printer already has counts as success.
    Printer* other = Find(aliasKind, aliasName);
    if (other == p) return kOk;
    if (other) return kFailure;  // the name already reaches another printer
    p->addresses.push_back(Address{aliasKind, aliasName});
    return kOk;
}

int Simulator::SetChannels(int kind, const char* name, const ChannelEntry* entries, int count) {
    Printer* p = Find(kind, name);
    if (!p || count < 0 || (count > 0 && !entries)) return kFailure;
    p->channels.assign(entries, entries + count);
    return kOk;
}

int Simulator::SetDeviceID(int kind, const char* name, const char* text) {
    Printer* p = Find(kind, name);
    if (!p || !text) return kFailure;
    p->deviceId = text;
    return kOk;
}

int Simulator::SetDeviceIDCounting(int kind, const char* name, bool countsTerminator) {
    Printer* p = Find(kind, name);
    if (!p) return kFailure;
    p->deviceIdCountsTerminator = countsTerminator;
    return kOk;
}

int Simulator::PushReply(int kind, const char* name, const char* bytes, int len) {
    Printer* p = Find(kind, name);
    if (!p || !bytes || len <= 0) return kFailure;
    Step s;
    // The length is explicit, so a reply may contain NUL bytes.
    s.bytes.assign(bytes, static_cast<std::size_t>(len));
    p->steps.push_back(std::move(s));
    return kOk;
}

int Simulator::PushResult(int kind, const char* name, int code) {
    Printer* p = Find(kind, name);
    if (!p) return kFailure;
    Step s;
    s.isResult = true;
    s.code = code;
    p->steps.push_back(std::move(s));
    return kOk;
}

int Simulator::ClearSteps(int kind, const char* name) {
    Printer* p = Find(kind, name);
    if (!p) return kFailure;
    p->steps.clear();
    // The cursor must go back along with the steps, because GetStatus indexes the queue with it
    // unchecked. Clearing clockStarted makes timed steps begin anew at the next read.
    p->cursor = 0;
    p->clockStarted = false;
    return kOk;
}

int Simulator::SetHold(int kind, const char* name, unsigned milliseconds) {
    Printer* p = Find(kind, name);
    if (!p || milliseconds > 3600000) return kFailure;
    p->holdMs = milliseconds;
    // A new hold time restarts the timing at the next read. With a hold of 0 the queue goes on
    // from the step the cursor is at.
    p->clockStarted = false;
    return kOk;
}

int Simulator::SetLoop(int kind, const char* name, int loop) {
    Printer* p = Find(kind, name);
    if (!p) return kFailure;
    p->loop = loop != 0;
    return kOk;
}

int Simulator::SetCallResult(int kind, const char* name, const char* entryPoint, int code) {
    Printer* p = Find(kind, name);
    if (!p || !entryPoint || !IsForcibleEntryPoint(entryPoint)) return kFailure;
    p->forced[entryPoint] = code;
    return kOk;
}

int Simulator::ClearCallResult(int kind, const char* name, const char* entryPoint) {
    Printer* p = Find(kind, name);
    if (!p || !entryPoint || !IsForcibleEntryPoint(entryPoint)) return kFailure;
    p->forced.erase(entryPoint);
    return kOk;
}

// ---- entry points ----

int Simulator::Initialize(bool scenarioLoaded) {
    // A failed scenario load overrides the configured result.
    int r = scenarioLoaded ? m_config.initResult : kFailure;
    Append(Format("QXInitialize -> %d", r));
    return r;
}

int Simulator::Release() {
    // Only the handles go; printers and their queue positions survive, so reading resumes where it
    // stopped after a channel is opened again.
    m_handles.clear();
    Append("QXRelease -> 0");
    return kOk;
}

int Simulator::GetAvailableChannel(int kind, const char* name, char* buffer, int* size) {
    // The arguments are formatted first because *size is overwritten below; the log line shows the
    // size both as passed in and as returned.
    std::string in = Format("QXGetAvailableChannel kind=%d name=%s buf=%d size=%s", kind,
                            NameText(name).c_str(), buffer ? 1 : 0, SizeText(size).c_str());
    int r;
    Printer* p = Find(kind, name);
    if (!p || !size) {
        r = kFailure;
    } else if (p->forced.count("QXGetAvailableChannel")) {
        // A forced result skips the buffer and leaves *size as the caller set it.
        r = p->forced["QXGetAvailableChannel"];
    } else {
        const int need = static_cast<int>(p->channels.size() * 8);
        // *size receives the needed bytes in both branches, so a caller can ask first and fetch
        // second. With two channels, a null buffer gives kBufferTooSmall and size 16; a second
        // call with 16 bytes returns 2, the number of entries and not of bytes.
        if (!buffer || *size < need) {
            r = kBufferTooSmall;
        } else {
            // 8 bytes per entry: channel number, mode bits, 2 reserved (zero).
            unsigned char* out = reinterpret_cast<unsigned char*>(buffer);
            for (const ChannelEntry& e : p->channels) {
                // Written byte by byte, lowest first, whatever the host's byte order: channel
                // 0x01020304 becomes 04 03 02 01.
                for (int i = 0; i < 4; ++i) out[i] = static_cast<unsigned char>(e.channel >> (8 * i));
                out[4] = static_cast<unsigned char>(e.mode);
                out[5] = static_cast<unsigned char>(e.mode >> 8);
                out[6] = out[7] = 0;
                out += 8;
            }
            r = static_cast<int>(p->channels.size());
        }
        *size = need;
    }
    Append(Format("%s -> %d size=%s", in.c_str(), r, SizeText(size).c_str()));
    return r;
}

int Simulator::OpenChannel(int kind, const char* name, unsigned channel) {
    int r = kFailure;
    Printer* p = Find(kind, name);
    if (p) {
        auto forced = p->forced.find("QXOpenChannel");
        if (forced != p->forced.end()) {
            // A forced result is returned without an entry in m_handles, so forcing a positive
            // number does not by itself create a usable handle.
            r = forced->second;
        } else {
            for (const ChannelEntry& e : p->channels) {
                if (e.channel == channel) {
                    // The channel must be in the printer's list. Each successful open takes a new
                    // number, even for a channel that is already open.
                    r = m_nextHandle++;
                    m_handles[r] = OpenChannelInfo{static_cast<std::size_t>(p - m_config.printers.data()), channel};
                    break;
                }
            }
        }
    }
    Append(Format("QXOpenChannel kind=%d name=%s channel=0x%08X -> %d", kind, NameText(name).c_str(), channel, r));
    return r;
}

int Simulator::CloseChannel(int handle) {
    // erase returns the number of entries removed, so closing the same handle twice fails the
    // second time.
    int r = m_handles.erase(handle) ? kOk : kFailure;
    Append(Format("QXCloseChannel h=%d -> %d", handle, r));
    return r;
}

int Simulator::GetStatus(int handle, char* buffer, int* size) {
    std::string in = Format("QXGetStatus h=%d buf=%d size=%s", handle, buffer ? 1 : 0, SizeText(size).c_str());
    int r;
    Printer* p = PrinterOfHandle(handle);
    if (!p || !size) {
        r = kFailure;
    } else if (p->steps.empty()) {
        r = kOk;  // no status to give
    } else {
        // The clock has to set the cursor before the step is picked; without a hold this call
        // changes nothing.
        FollowClock(*p);
        const Step& s = p->steps[p->cursor];
        if (s.isResult) {
            // A forced result is delivered even with a null buffer, and *size is not touched.
            r = s.code;
            Advance(*p);
        } else {
            const int need = static_cast<int>(s.bytes.size());
            // A reply that does not fit is not used up: the cursor stays, and *size tells the
            // caller what to provide for the retry. Under a hold the clock runs on, so the retry
            // may meet a later step.
            if (!buffer || *size < need) {
                r = kBufferTooSmall;
            } else {
                std::memcpy(buffer, s.bytes.data(), s.bytes.size());
                r = need;
                Advance(*p);
            }
            *size = need;
        }
    }
    Append(Format("%s -> %d size=%s", in.c_str(), r, SizeText(size).c_str()));
    return r;
}

int Simulator::GetDeviceID(int kind, const char* name, char* buffer, int* size) {
    std::string in = Format("QXGetDeviceID kind=%d name=%s buf=%d size=%s", kind, NameText(name).c_str(),
                            buffer ? 1 : 0, SizeText(size).c_str());
    int r;
    Printer* p = Find(kind, name);
    if (!p || !size) {
        r = kFailure;
    } else if (p->forced.count("QXGetDeviceID")) {
        r = p->forced["QXGetDeviceID"];
    } else {
        // The text is delivered with its terminator (unless the printer is
        // set to leave it out); the result is its length.
        const int terminator = p->deviceIdCountsTerminator ? 1 : 0;
        // For the text "AB" the size is 3 when the terminator counts and 2 when it does not; the
        // result is 2 in both cases. c_str() supplies the extra NUL that is copied in the first
        // case.
        const int need = static_cast<int>(p->deviceId.size()) + terminator;
        if (!buffer || *size < need) {
            r = kBufferTooSmall;
        } else {
            std::memcpy(buffer, p->deviceId.c_str(), static_cast<std::size_t>(need));
            r = static_cast<int>(p->deviceId.size());
        }
        *size = need;
    }
    Append(Format("%s -> %d size=%s", in.c_str(), r, SizeText(size).c_str()));
    return r;
}

int Simulator::ReceiveCancel(int handle) {
    // Only checks that the handle is open; the status queue is not changed.
    int r = m_handles.count(handle) ? kOk : kFailure;
    Append(Format("QXReceiveCancel h=%d -> %d", handle, r));
    return r;
}

int Simulator::Unused(const char* entryPoint) {
    // These entry points just leave a trace in the log and report success; their arguments are not
    // passed on to here.
    Append(Format("%s -> 0", entryPoint));
    return kOk;
}

}  // namespace qxsim
