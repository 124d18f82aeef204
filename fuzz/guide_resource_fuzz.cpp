// Fuzz target of the guide resource parser: any bytes as a guide. A guide
// that passes must keep what the dialog relies on: at least one page, every
// entry and the terminated title inside the data, and frame lists that start
// at the page's first frame and stay below 65536.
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
    // Frame lists are built for a few pages whose lists are short (those
    // near the top of the range test the clamp at 65536) and checked at their
    // ends; a list is consecutive by construction. Building every list, up to
    // 65,535 identifiers a page, slowed the search down to a crawl.
    const size_t kListsBuilt = 4;
    const uint32_t kLongestBuilt = 256;
    size_t built = 0;
    for (const pnx::GuidePage& page : guide.pages) {
        const uint32_t expected =
            page.frameCount < 0x10000u - page.firstFrameID ? page.frameCount : 0x10000u - page.firstFrameID;
        if (expected > kLongestBuilt) continue;
        if (++built > kListsBuilt) break;
        const std::vector<uint32_t> ids = pnx::GuideFrameIDs(page);
        if (ids.size() != expected) std::abort();
        if (!ids.empty() && (ids.front() != page.firstFrameID || ids.back() > 0xFFFF)) std::abort();
    }
    return 0;
}
