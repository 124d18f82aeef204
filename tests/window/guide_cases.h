// Guide resources for the parser's tests, shared by the Win32 and the native
// test programs: valid guides and broken ones, each with what the parser must
// answer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "window/guide_resource.h"

namespace guidetest {

using Bytes = std::vector<uint8_t>;

inline void PutWord(Bytes& b, uint16_t v) {
    b.push_back(static_cast<uint8_t>(v & 0xFF));
    b.push_back(static_cast<uint8_t>(v >> 8));
}

// A guide with that count in front of these pages and that title; a title
// without terminator when terminate is false.
inline Bytes Make(uint16_t count, const std::vector<pnx::GuidePage>& pages, const std::string& title,
                  bool terminate = true) {
    Bytes b;
    PutWord(b, count);
    for (const pnx::GuidePage& p : pages) {
        PutWord(b, p.textID);
        PutWord(b, p.frameCount);
        PutWord(b, p.firstFrameID);
        PutWord(b, p.flags);
    }
    b.insert(b.end(), title.begin(), title.end());
    if (terminate) b.push_back(0);
    return b;
}
inline Bytes Make(const std::vector<pnx::GuidePage>& pages, const std::string& title) {
    return Make(static_cast<uint16_t>(pages.size()), pages, title);
}

inline const std::vector<pnx::GuidePage>& ThreePages() {
    static const std::vector<pnx::GuidePage> pages = {
        {4001, 3, 520, pnx::kGuideNext | pnx::kGuideClose},
        {4003, 0, 0, pnx::kGuideNext | pnx::kGuideBack},
        {4002, 1, 521, pnx::kGuideFinishPage | pnx::kGuideBack},
    };
    return pages;
}

struct Case {
    const char* name;
    Bytes data;
    pnx::GuideError expected;
    size_t pages;       // when accepted
    std::string title;  // when accepted
};

inline std::vector<Case> Cases() {
    using pnx::GuideError;
    const pnx::GuidePage one = {4001, 1, 520, pnx::kGuideFinishPage};
    Bytes trailing = Make({one}, "Title");
    trailing.insert(trailing.end(), {'x', 'y', 0, 'z'});
    return {
        {"three pages", Make(ThreePages(), "LQ-TEST guide"), GuideError::None, 3, "LQ-TEST guide"},
        {"one page", Make({one}, "One"), GuideError::None, 1, "One"},
        {"empty title", Make({one}, ""), GuideError::None, 1, ""},
        {"bytes after the title", trailing, GuideError::None, 1, "Title"},
        {"high bytes in the title", Make({one}, "\xC9tape \xFF"), GuideError::None, 1, "\xC9tape \xFF"},
        {"nothing", Bytes(), GuideError::NoData, 0, ""},
        {"one byte", Bytes{1}, GuideError::NoData, 0, ""},
        {"zero pages", Make(0, {}, "Title"), GuideError::NoPages, 0, ""},
        {"count larger than the resource", Make(3, {one}, "Title"), GuideError::PagesTruncated, 0, ""},
        {"count 65535", Make(0xFFFF, {one}, "Title"), GuideError::PagesTruncated, 0, ""},
        {"entries without title", Make(1, {one}, "", false), GuideError::NoTitle, 0, ""},
        {"title without terminator", Make(1, {one}, "Title", false), GuideError::NoTitle, 0, ""},
        // The title's bytes cover a second entry that the count claims.
        {"count one too large", Make(2, {one}, "Title", true), GuideError::PagesTruncated, 0, ""},
    };
}

}  // namespace guidetest
