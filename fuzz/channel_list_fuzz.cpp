// Fuzz target of the channel list of the communication library: the first
// four input bytes are the count it answers (little-endian), the rest the
// bytes it wrote. A list that passes holds exactly that many decoded entries.
// The rest also serves as a port name and as names compared ignoring case.
// sources: comm/qx_protocol.cpp
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "comm/qx_protocol.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    const int count = static_cast<int>(in.Le(4));
    const uint8_t* bytes = in.Rest();
    const size_t length = in.RestSize();

    std::vector<pnx::QxChannelEntry> list(3);  // a list from an earlier call is replaced
    const bool ok = pnx::ParseChannelList(bytes, length, count, &list);
    const bool fits = count > 0 && static_cast<uint64_t>(count) * pnx::kQxChannelEntryBytes <= length;
    FUZZ_CHECK(ok == fits);
    if (!ok) {
        FUZZ_CHECK(list.empty());
    } else {
        FUZZ_CHECK(list.size() == static_cast<size_t>(count));
        for (size_t i = 0; i < list.size(); ++i) {
            uint32_t channel;
            uint16_t mode;
            std::memcpy(&channel, bytes + i * pnx::kQxChannelEntryBytes, 4);  // the host is little-endian
            std::memcpy(&mode, bytes + i * pnx::kQxChannelEntryBytes + 4, 2);
            FUZZ_CHECK(list[i].channel == channel && list[i].mode == mode);
        }
    }

    const std::string text(reinterpret_cast<const char*>(bytes), length);
    const int parallel = pnx::IsParallelStatusChannel(text.c_str(), pnx::kQxParallelStatusChannel);
    FUZZ_CHECK(parallel == 0 || parallel == 1);
    FUZZ_CHECK(pnx::IsParallelStatusChannel(text.c_str(), 0) == 0);
    const std::string half = text.substr(0, length / 2);
    const std::string other = text.substr(length / 2);
    FUZZ_CHECK(pnx::EqualsIgnoreAsciiCase(half, other) == pnx::EqualsIgnoreAsciiCase(other, half));
    FUZZ_CHECK(pnx::EqualsIgnoreAsciiCase(text, text));
    return 0;
}
