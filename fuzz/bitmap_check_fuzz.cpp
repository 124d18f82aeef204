// Fuzz target of the bitmap checker: any bytes, as a file and as a resource.
// A bitmap that passes must keep what the painter relies on: header, colour
// table and rows inside the data. The painter's reads are repeated here, so
// that the sanitizer sees any of them leave the buffer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "window/bitmap_check.h"

namespace {

volatile uint8_t g_sink;

void TouchLikeThePainter(const uint8_t* dib, size_t available, const pnx::BitmapInfo& info) {
    if (uint64_t{info.bitsOffset} + info.imageSize > available) std::abort();
    if (info.colorTableOffset + uint64_t{info.colorCount} * info.colorEntrySize > info.bitsOffset) std::abort();
    if (info.width == 0 || info.height == 0 || info.width > pnx::kMaxBitmapSide || info.height > pnx::kMaxBitmapSide)
        std::abort();
    uint8_t x = 0;
    for (uint32_t i = 0; i < info.headerSize; ++i) x ^= dib[i];
    for (uint32_t i = 0; i < info.colorCount * info.colorEntrySize; ++i) x ^= dib[info.colorTableOffset + i];
    // First and last byte of every row.
    for (uint32_t row = 0; row < info.height; ++row) {
        x ^= dib[info.bitsOffset + row * info.stride];
        x ^= dib[info.bitsOffset + row * info.stride + info.stride - 1];
    }
    g_sink = x;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    pnx::BitmapInfo info;
    if (pnx::CheckBitmapFile(data, size, &info) == pnx::BitmapError::None)
        TouchLikeThePainter(data + pnx::kBitmapFileHeaderSize, size - pnx::kBitmapFileHeaderSize, info);
    if (pnx::CheckPackedDib(data, size, &info) == pnx::BitmapError::None) TouchLikeThePainter(data, size, info);
    return 0;
}
