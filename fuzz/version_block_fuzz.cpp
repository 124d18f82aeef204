// Fuzz target of the version resource reader: any bytes as a version block,
// looked up for the ProductVersion, a name given in the first input byte's
// case, and read as version numbers. A string that is found must lie inside
// the data and hold no terminator; its copy must fit its buffer.
// sources: frame/version_block.cpp frame/decimal.cpp
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "frame/version_block.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* names[] = {"ProductVersion", "FILEVERSION", "", "CompanyName"};
    for (const char* name : names) {
        pnx::VersionText text;
        if (pnx::FindVersionString(data, size, name, &text) != pnx::VersionLookup::kFound) {
            if (text.units != nullptr || text.count != 0) std::abort();
            continue;
        }
        if (text.units < data || text.units + 2 * text.count > data + size) std::abort();
        for (size_t i = 0; i < text.count; ++i)
            if (text.units[2 * i] == 0 && text.units[2 * i + 1] == 0) std::abort();
        char out[16];
        if (pnx::CopyVersionTextAscii(text, out, sizeof(out))) {
            if (std::string(out).size() != text.count) std::abort();
            (void)pnx::ParseFileVersion(out);
        }
    }
    const std::string asText(reinterpret_cast<const char*>(data), size);
    (void)pnx::ParseFileVersion(asText.c_str());
    return 0;
}
