#include "window/bitmap_check.h"

#include <cstring>

namespace pnx {

namespace {

// Reads byte by byte, so neither alignment nor the byte order of the machine matters. The caller
// must have checked that the bytes exist.
uint16_t ReadU16(const unsigned char* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t ReadU32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

constexpr uint32_t kCoreHeaderSize = 12;
constexpr uint32_t kInfoHeaderSize = 40;
constexpr uint32_t kV4HeaderSize = 108;
constexpr uint32_t kV5HeaderSize = 124;

}  // namespace

// The names are string literals, so callers must not free them. With no default case, a compiler
// can warn about an unhandled enumerator; the final return covers values outside the enumeration.
const char* BitmapErrorName(BitmapError error) {
    switch (error) {
    case BitmapError::None: return "none";
    case BitmapError::NoData: return "no data";
    case BitmapError::BadSignature: return "bad signature";
    case BitmapError::Truncated: return "truncated header";
    case BitmapError::BadHeaderSize: return "bad header size";
    case BitmapError::BadPlanes: return "bad planes";
    case BitmapError::BadBitCount: return "bad bit count";
    case BitmapError::BadCompression: return "bad compression";
    case BitmapError::BadSize: return "bad size";
    case BitmapError::ColorTableTooBig: return "colour table too big";
    case BitmapError::ColorTableTruncated: return "colour table truncated";
    case BitmapError::BitsTruncated: return "bits truncated";
    case BitmapError::FileTooBig: return "file too big";
    }
    return "unknown";
}

BitmapError CheckPackedDib(const void* data, size_t size, BitmapInfo* info) {
    if (data == nullptr || size == 0) return BitmapError::NoData;
    const auto* p = static_cast<const unsigned char*>(data);
    if (size < 4) return BitmapError::Truncated;
    const uint32_t headerSize = ReadU32(p);
    if (headerSize != kCoreHeaderSize && headerSize != kInfoHeaderSize && headerSize != kV4HeaderSize &&
        headerSize != kV5HeaderSize)
        return BitmapError::BadHeaderSize;
    if (size < headerSize) return BitmapError::Truncated;

    BitmapInfo out;
    out.headerSize = headerSize;
    uint32_t planes, colorsUsed = 0, sizeImage = 0;
    // Width and height as signed 64-bit values, so that no negation overflows.
    int64_t width, height;
    if (headerSize == kCoreHeaderSize) {
        width = ReadU16(p + 4);
        height = ReadU16(p + 6);
        planes = ReadU16(p + 8);
        out.bitCount = ReadU16(p + 10);
        out.colorEntrySize = 3;
    } else {
        width = static_cast<int32_t>(ReadU32(p + 4));
        height = static_cast<int32_t>(ReadU32(p + 8));
        planes = ReadU16(p + 12);
        out.bitCount = ReadU16(p + 14);
        out.compression = ReadU32(p + 16);
        sizeImage = ReadU32(p + 20);
        colorsUsed = ReadU32(p + 32);
        out.colorEntrySize = 4;
    }
    if (planes != 1) return BitmapError::BadPlanes;
    if (out.bitCount != 1 && out.bitCount != 4 && out.bitCount != 8 && out.bitCount != 24)
        return BitmapError::BadBitCount;
    if (out.compression != kCompressionNone && out.compression != kCompressionRle8 &&
        out.compression != kCompressionRle4)
        return BitmapError::BadCompression;
    if ((out.compression == kCompressionRle8 && out.bitCount != 8) ||
        (out.compression == kCompressionRle4 && out.bitCount != 4))
        return BitmapError::BadCompression;
    if (height < 0) {
        // Run-length rows are always stored bottom-up.
        if (out.compression != kCompressionNone) return BitmapError::BadCompression;
        out.topDown = true;
        height = -height;
    }
    if (width <= 0 || height <= 0 || width > kMaxBitmapSide || height > kMaxBitmapSide) return BitmapError::BadSize;
    out.width = static_cast<uint32_t>(width);
    out.height = static_cast<uint32_t>(height);

    // Colour table: 2^bits entries, or the used-colours count when it is set;
    // none at 24 bits per pixel.
    const uint32_t allowed = out.bitCount == 24 ? 0u : (1u << out.bitCount);
    if (colorsUsed > allowed) return BitmapError::ColorTableTooBig;
    out.colorCount = colorsUsed != 0 ? colorsUsed : allowed;
    out.colorTableOffset = headerSize;
    // At most 124 + 256 * 4 bytes: no overflow.
    const uint64_t bitsOffset = uint64_t{headerSize} + uint64_t{out.colorCount} * out.colorEntrySize;
    if (bitsOffset > size) return BitmapError::ColorTableTruncated;
    out.bitsOffset = static_cast<uint32_t>(bitsOffset);

    // Rows: width * bits rounded up to whole 32-bit words. At most
    // 4096 * 24 bits per row and 4096 rows: below 2^26 bytes.
    const uint64_t rowBits = uint64_t{out.width} * out.bitCount;
    const uint64_t stride = ((rowBits + 31) / 32) * 4;
    const uint64_t imageSize = stride * out.height;
    out.stride = static_cast<uint32_t>(stride);
    out.imageSize = static_cast<uint32_t>(imageSize);
    if (out.compression == kCompressionNone) {
        if (imageSize > size - bitsOffset) return BitmapError::BitsTruncated;
        out.dataSize = out.imageSize;
    } else {
        const uint64_t available = size - bitsOffset;
        if (sizeImage > available) return BitmapError::BitsTruncated;
        // The data of a resource or file is far below 4 GB (kMaxBitmapFileSize
        // for files); a larger rest is not taken.
        const uint64_t data = sizeImage != 0 ? sizeImage : available;
        if (data > 0xFFFFFFFFu) return BitmapError::BitsTruncated;
        out.dataSize = static_cast<uint32_t>(data);
    }

    if (info != nullptr) *info = out;
    return BitmapError::None;
}

BitmapError CheckBitmapFile(const void* data, size_t size, BitmapInfo* info) {
    if (data == nullptr || size == 0) return BitmapError::NoData;
    if (size > kMaxBitmapFileSize) return BitmapError::FileTooBig;
    const auto* p = static_cast<const unsigned char*>(data);
    if (size < 2 || p[0] != 'B' || p[1] != 'M') return BitmapError::BadSignature;
    // Equality fails too, since it would leave no byte for the DIB header.
    if (size <= kBitmapFileHeaderSize) return BitmapError::Truncated;
    return CheckPackedDib(p + kBitmapFileHeaderSize, size - kBitmapFileHeaderSize, info);
}

}  // namespace pnx
