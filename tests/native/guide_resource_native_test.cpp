// The guide resource parser built with the machine's own compiler (and its
// sanitizers where it has them): the table of valid and broken guides, every
// truncation of a valid guide, every byte value of the count, and the frame
// ranges at the top of the ID space. Each input lies in a heap buffer of
// exactly its size, so that a read past its end is caught.
#include <cstdio>
#include <cstring>
#include <memory>

#include "native_check.h"
#include "guide_cases.h"
#include "window/guide_resource.h"

namespace {


pnx::GuideError ParseExact(const guidetest::Bytes& data, size_t length, pnx::Guide* out) {
    std::unique_ptr<uint8_t[]> copy(new uint8_t[length ? length : 1]);
    if (length) std::memcpy(copy.get(), data.data(), length);
    return pnx::ParseGuideResource(length ? copy.get() : nullptr, length, out);
}

void Table() {
    for (const guidetest::Case& c : guidetest::Cases()) {
        pnx::Guide guide;
        guide.title = "stale";
        const pnx::GuideError got = ParseExact(c.data, c.data.size(), &guide);
        CHECK(got == c.expected, "%s: %s, expected %s", c.name, pnx::GuideErrorName(got),
              pnx::GuideErrorName(c.expected));
        CHECK(guide.pages.size() == c.pages, "%s: %zu pages", c.name, guide.pages.size());
        CHECK(guide.title == c.title, "%s: title \"%s\"", c.name, guide.title.c_str());
    }
}

// A valid guide cut at every length is refused, never read past its end.
void Truncations() {
    const guidetest::Bytes full = guidetest::Make(guidetest::ThreePages(), "LQ-TEST guide");
    for (size_t length = 0; length < full.size(); ++length) {
        pnx::Guide guide;
        const pnx::GuideError got = ParseExact(full, length, &guide);
        CHECK(got != pnx::GuideError::None, "cut at %zu accepted", length);
        CHECK(guide.pages.empty() && guide.title.empty(), "cut at %zu left data", length);
    }
    pnx::Guide guide;
    CHECK(ParseExact(full, full.size(), &guide) == pnx::GuideError::None, "the full guide");
    CHECK(guide.pages.size() == 3 && guide.pages[2].firstFrameID == 521 && guide.pages[1].flags == 6,
          "the full guide's pages");
}

// Every low byte of the count in front of the same bytes: accepted exactly
// when the entries and a terminated title fit.
void CountSweep() {
    const guidetest::Bytes base = guidetest::Make(guidetest::ThreePages(), "LQ-TEST guide");
    for (unsigned value = 0; value < 256; ++value) {
        guidetest::Bytes data = base;
        data[0] = static_cast<uint8_t>(value);
        pnx::Guide guide;
        const pnx::GuideError got = ParseExact(data, data.size(), &guide);
        const size_t end = 2 + value * pnx::kGuidePageEntrySize;
        const bool fits = value > 0 && end < data.size() && std::memchr(data.data() + end, 0, data.size() - end);
        CHECK((got == pnx::GuideError::None) == fits, "count %u: %s", value, pnx::GuideErrorName(got));
        if (got == pnx::GuideError::None) CHECK(guide.pages.size() == value, "count %u: pages", value);
    }
}

void FrameRanges() {
    struct Row {
        uint16_t count, first;
        size_t size;
        uint32_t front, back;
    } rows[] = {
        {0, 520, 0, 0, 0},
        {1, 520, 1, 520, 520},
        {3, 520, 3, 520, 522},
        {1, 0xFFFF, 1, 0xFFFF, 0xFFFF},
        {2, 0xFFFF, 1, 0xFFFF, 0xFFFF},       // would wrap to 0
        {0xFFFF, 0xFFF0, 16, 0xFFF0, 0xFFFF},  // cut at the top
        {0xFFFF, 1, 0xFFFF, 1, 0xFFFF},
    };
    for (const Row& r : rows) {
        pnx::GuidePage page;
        page.frameCount = r.count;
        page.firstFrameID = r.first;
        const std::vector<uint32_t> ids = pnx::GuideFrameIDs(page);
        CHECK(ids.size() == r.size, "%u from %u: %zu ids", r.count, r.first, ids.size());
        if (!ids.empty() && ids.size() == r.size)
            CHECK(ids.front() == r.front && ids.back() == r.back, "%u from %u: %u to %u", r.count, r.first,
                  ids.front(), ids.back());
    }
}

}  // namespace

int main() {
    Table();
    Truncations();
    CountSweep();
    FrameRanges();
    return nativetest::Finish("guide resource");
}
