/*
 * Turns the bytes of a guide resource into pages and a title, and expands a page's picture range
 * into single IDs. ParseGuideResource checks in the order of the layout, count, entries, then
 * title, so each read rests on a check already made. It holds no state between calls.
 */
#include "window/guide_resource.h"

#include <cstring>

namespace pnx {

namespace {

uint16_t Word(const unsigned char* p) {
    // Built byte by byte, so neither alignment nor the machine's byte order matters: 0x34, 0x12
    // gives 0x1234.
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

}  // namespace

GuideError ParseGuideResource(const void* data, size_t size, Guide* out) {
    if (out) *out = Guide();
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    if (bytes == nullptr || size < 2) return GuideError::NoData;
    const size_t count = Word(bytes);
    if (count == 0) return GuideError::NoPages;
    // Three pages end at 2 + 3 * 8 = 26. The 16-bit count keeps the largest result at 524282, so
    // nothing overflows.
    const size_t entriesEnd = 2 + count * kGuidePageEntrySize;
    if (entriesEnd > size) return GuideError::PagesTruncated;
    const unsigned char* title = bytes + entriesEnd;
    // If the entries fill the resource exactly, the search length is 0 and the result is NoTitle.
    const void* terminator = std::memchr(title, 0, size - entriesEnd);
    if (terminator == nullptr) return GuideError::NoTitle;
    if (out == nullptr) return GuideError::None;

    // Filled locally and moved out last, so an exception leaves out empty.
    Guide guide;
    guide.pages.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        const unsigned char* entry = bytes + 2 + i * kGuidePageEntrySize;
        GuidePage page;
        page.textID = Word(entry);
        page.frameCount = Word(entry + 2);
        page.firstFrameID = Word(entry + 4);
        page.flags = Word(entry + 6);
        guide.pages.push_back(page);
    }
    guide.title.assign(reinterpret_cast<const char*>(title),
                       static_cast<const unsigned char*>(terminator) - title);
    *out = std::move(guide);
    return GuideError::None;
}

std::vector<uint32_t> GuideFrameIDs(const GuidePage& page) {
    std::vector<uint32_t> ids;
    const uint32_t first = page.firstFrameID;
    // 32 bits keep the sum from wrapping: first 65534 with 4 frames gives 65538, cut to 65536,
    // leaving IDs 65534 and 65535.
    uint32_t last = first + page.frameCount;  // one past the last
    if (last > 0x10000) last = 0x10000;
    ids.reserve(last - first);
    for (uint32_t id = first; id < last; ++id) ids.push_back(id);
    return ids;
}

const char* GuideErrorName(GuideError error) {
    switch (error) {
    case GuideError::None: return "none";
    case GuideError::NoData: return "no data";
    case GuideError::NoPages: return "no pages";
    case GuideError::PagesTruncated: return "page entries beyond the resource";
    case GuideError::NoTitle: return "title without its terminator";
    }
    return "unknown";
}

}  // namespace pnx
