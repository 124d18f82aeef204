// Data of the bidirectional communication library as this library reads it:
// result codes, channel entries, the size limit of the size-then-data calls
// and the parallel-port test. Pure C++, no platform headers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <new>
#include <vector>

namespace pnx {

// Result codes with a meaning to the callers.
enum : int {
    kQxFailure = -1,
    kQxBufferTooSmall = -4,  // buffer missing or too small; the size needed is returned
    kQxToleratedFailure = -5,  // tolerated a configured number of times on a parallel port
    kQxTransient = -17,       // refused for now; retry later
};

// Name kinds of the per-printer calls.
enum : int {
    kQxNamePort = 0,
    kQxNamePrinter = 1,
};

// Mode bit of a channel that answers status requests.
constexpr std::uint32_t kQxModeStatus = 0x0004;
// The status channel of a printer on a parallel port.
constexpr std::uint32_t kQxParallelStatusChannel = 0x10010003;

// Largest size this library accepts from a size query of the communication
// library: 64 KiB. A device identification cannot be longer (its length field
// has 16 bits), status replies are a few hundred bytes, and 64 KiB of channel
// entries are 8192 channels. A size above it, zero or negative is refused
// before anything is allocated.
constexpr int kQxMaxDataSize = 64 * 1024;

constexpr bool IsAcceptableQxSize(int size) noexcept { return size > 0 && size <= kQxMaxDataSize; }

// One entry of a channel list: 8 bytes on the wire, little-endian: channel
// number (32 bits), mode bits (16 bits), 2 reserved bytes.
struct QxChannelEntry {
    std::uint32_t channel = 0;
    std::uint16_t mode = 0;
};
constexpr std::size_t kQxChannelEntryBytes = 8;

// Decodes count entries from size bytes. False (and out emptied) when count is
// not above 0 or the entries do not fit into the bytes received.
bool ParseChannelList(const unsigned char* data, std::size_t size, int count, std::vector<QxChannelEntry>* out);

// 1 when the port name contains "LPT" or "lpt" (no other letter case) and the
// channel is the parallel status channel; else 0. A null port name gives 0.
int IsParallelStatusChannel(const char* portName, std::uint32_t channel);

// The model of an IEEE 1284 device identification: the text after the first
// "MDL:" (exact case) up to the next ";". Empty without "MDL:", without a
// ";" after it, or for an empty model. The text ends at its first zero byte
// or after length bytes, whichever comes first.
std::string DeviceIDModel(const char* text, std::size_t length);

// ASCII comparison ignoring letter case.
bool EqualsIgnoreAsciiCase(const std::string& a, const std::string& b);

// The outcome of one size-then-data read (device identification or status).
struct QxSizedRead {
    int first = 0;             // result of the size query (no buffer)
    int size = 0;              // size the library asked for
    bool sizeRejected = false; // that size was not acceptable: no data call was made
    bool allocFailed = false;  // no buffer could be allocated: no data call was made
    bool dataRead = false;     // the data call was made and second holds its result
    int second = 0;            // result of the data call
    // When dataRead: the bytes received (size, or fewer when the library said
    // so on the data call) followed by one zero byte that is not counted.
    std::vector<char> data;
    std::size_t length() const { return data.empty() ? 0 : data.size() - 1; }
};

// The size-then-data read with read(buffer, size) -> result as the library's
// entry point: the size query without a buffer, then, when it asks for one
// (-4, or for a status read any positive result) of an acceptable size, the
// data call with a buffer of that size. status: the status read's rules.
template <typename Read>
QxSizedRead ReadSizeThenData(bool status, Read read) {
    QxSizedRead rd;
    int size = 0;
    rd.first = read(nullptr, &size);
    rd.size = size;
    const bool wantsRead = rd.first == -4 || (status && rd.first > 0);
    if (!wantsRead) return rd;
    if (!IsAcceptableQxSize(size)) {
        rd.sizeRejected = true;
        return rd;
    }
    try {
        rd.data.assign(static_cast<std::size_t>(size) + 1, '\0');
    } catch (const std::bad_alloc&) {
        rd.allocFailed = true;
        return rd;
    }
    int inOut = size;
    rd.second = read(rd.data.data(), &inOut);
    rd.dataRead = true;
    // A smaller size on the data call means fewer bytes; a larger one is not
    // believed: the buffer holds at most the size it was given.
    std::size_t length = static_cast<std::size_t>(size);
    if (inOut >= 0 && inOut < size) length = static_cast<std::size_t>(inOut);
    rd.data.resize(length + 1);
    rd.data[length] = '\0';
    return rd;
}

}  // namespace pnx
