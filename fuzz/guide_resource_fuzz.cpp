// Fuzz target of the guide resource parser: any bytes as a guide. A guide
// that passes must keep what the dialog relies on: at least one page, every
// entry and the terminated title inside the data, and frame lists that stay
// below 65536.
// sources: window/guide_resource.cpp
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "window/guide_resource.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    pnx::Guide guide;
    if (pnx::ParseGuideResource(data, size, &guide) != pnx::GuideError::None) {
        if (!guide.pages.empty() || !guide.title.empty()) std::abort();
        return 0;
    }
    const size_t end = 2 + guide.pages.size() * pnx::kGuidePageEntrySize;
    if (guide.pages.empty() || end + guide.title.size() + 1 > size) std::abort();
    if (data[end + guide.title.size()] != 0 || std::memchr(guide.title.data(), 0, guide.title.size())) std::abort();
    for (const pnx::GuidePage& page : guide.pages) {
        const std::vector<uint32_t> ids = pnx::GuideFrameIDs(page);
        if (ids.size() > page.frameCount) std::abort();
        for (uint32_t id : ids)
            if (id > 0xFFFF || id < page.firstFrameID) std::abort();
    }
    return 0;
}
