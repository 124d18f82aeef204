// The guide resource: the pages of a step-by-step guide as the resource
// module stores them (RT_RCDATA, little-endian):
//   page count   16 bits
//   page entries count x 8 bytes: text ID, frame count, first frame ID, flags
//   title        ANSI text ending with a zero byte
// The resource is outside input: the parser checks the page count and the
// title's terminator against the bytes that are really there before any page
// is used. Pure logic: builds without <windows.h>, natively too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pnx {

// Page flags.
constexpr uint16_t kGuideFinishPage = 0x0001;  // OK finishes the guide here
constexpr uint16_t kGuideNext = 0x0002;        // Next is available
constexpr uint16_t kGuideBack = 0x0004;        // Back is available
constexpr uint16_t kGuideClose = 0x0008;       // the close button is shown

constexpr size_t kGuidePageEntrySize = 8;

struct GuidePage {
    uint16_t textID = 0;
    uint16_t frameCount = 0;    // 0: no picture
    uint16_t firstFrameID = 0;  // the others follow with consecutive IDs
    uint16_t flags = 0;
};

enum class GuideError {
    None = 0,
    NoData,          // null pointer or fewer than the two bytes of the count
    NoPages,         // a page count of 0
    PagesTruncated,  // the page entries need more bytes than there are
    NoTitle,         // the title has no zero byte inside the resource
};

struct Guide {
    std::vector<GuidePage> pages;  // at least one when parsing succeeded
    std::string title;
};

// Reads a guide from size bytes at data. On success out holds every page and
// the title; on failure out is left empty.
GuideError ParseGuideResource(const void* data, size_t size, Guide* out);

// The picture IDs of a page: first frame ID and the IDs that follow it, frame
// count in all, but never past 65535 (a range that would wrap is cut there).
std::vector<uint32_t> GuideFrameIDs(const GuidePage& page);

const char* GuideErrorName(GuideError error);

}  // namespace pnx
