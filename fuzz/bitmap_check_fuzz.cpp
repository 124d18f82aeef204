// sources: window/bitmap_check.cpp window/bitmap_decode.cpp
// Fuzz target of the bitmap checker and the run-length decoder: any bytes,
// as a file and as a resource. A bitmap that passes must keep what the
// painter relies on: header, colour table and pixel data inside the data.
// The painter's reads are repeated here, so that the sanitizer sees any of
// them leave the buffer; a run-length bitmap is decoded as the painter
// decodes it, and what comes out must pass as a plain bitmap of the same
// picture.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "window/bitmap_check.h"
#include "window/bitmap_decode.h"

namespace {

volatile uint8_t g_sink;

void TouchLikeThePainter(const uint8_t* dib, size_t available, const pnx::BitmapInfo& info) {
    if (uint64_t{info.bitsOffset} + info.dataSize > available) std::abort();
    if (info.compression == pnx::kCompressionNone && info.dataSize != info.imageSize) std::abort();
    if (info.colorTableOffset + uint64_t{info.colorCount} * info.colorEntrySize > info.bitsOffset) std::abort();
    if (info.width == 0 || info.height == 0 || info.width > pnx::kMaxBitmapSide || info.height > pnx::kMaxBitmapSide)
        std::abort();
    uint8_t x = 0;
    for (uint32_t i = 0; i < info.headerSize; ++i) x ^= dib[i];
    for (uint32_t i = 0; i < info.colorCount * info.colorEntrySize; ++i) x ^= dib[info.colorTableOffset + i];
    if (info.compression == pnx::kCompressionNone) {
        // First and last byte of every row.
        for (uint32_t row = 0; row < info.height; ++row) {
            x ^= dib[info.bitsOffset + row * info.stride];
            x ^= dib[info.bitsOffset + row * info.stride + info.stride - 1];
        }
    } else {
        std::vector<uint8_t> plain;
        if (!pnx::DecodeRunLengthDib(dib, available, info, &plain)) std::abort();
        pnx::BitmapInfo out;
        if (pnx::CheckPackedDib(plain.data(), plain.size(), &out) != pnx::BitmapError::None) std::abort();
        if (out.compression != pnx::kCompressionNone || out.width != info.width || out.height != info.height ||
            out.bitCount != info.bitCount || plain.size() != out.bitsOffset + out.imageSize)
            std::abort();
        for (uint8_t b : plain) x ^= b;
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
