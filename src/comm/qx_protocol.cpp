#include "comm/qx_protocol.h"

#include <cstring>

namespace pnx {

bool ParseChannelList(const unsigned char* data, std::size_t size, int count, std::vector<QxChannelEntry>* out) {
    out->clear();
    // Dividing size instead of multiplying count cannot overflow: 20 bytes hold 2 entries, so a
    // count of 3 is refused.
    if (!data || count <= 0 || static_cast<std::size_t>(count) > size / kQxChannelEntryBytes) return false;
    out->reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const unsigned char* p = data + static_cast<std::size_t>(i) * kQxChannelEntryBytes;
        QxChannelEntry e;
        // Built byte by byte, so neither alignment nor the host's byte order matters: 03 00 01 10
        // gives 0x10010003.
        e.channel = static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
                    static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
        e.mode = static_cast<std::uint16_t>(p[4] | p[5] << 8);
        out->push_back(e);
    }
    return true;
}

int IsParallelStatusChannel(const char* portName, std::uint32_t channel) {
    if (!portName || channel != kQxParallelStatusChannel) return 0;
    return (std::strstr(portName, "LPT") || std::strstr(portName, "lpt")) ? 1 : 0;
}

std::string DeviceIDModel(const char* text, std::size_t length) {
    if (!text) return std::string();
    const void* zero = std::memchr(text, '\0', length);
    if (zero) length = static_cast<std::size_t>(static_cast<const char*>(zero) - text);
    const std::string id(text, length);
    const std::size_t tag = id.find("MDL:");
    if (tag == std::string::npos) return std::string();
    const std::size_t begin = tag + 4;
    const std::size_t end = id.find(';', begin);
    if (end == std::string::npos) return std::string();
    return id.substr(begin, end - begin);
}

bool EqualsIgnoreAsciiCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        // Folding by hand keeps the result independent of the locale; bytes outside A to Z are
        // compared as they are.
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

}  // namespace pnx
