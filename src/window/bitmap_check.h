// Validation of device-independent bitmaps before any byte of them is used.
// Pictures come from bitmap files that the data file names and from the
// resource module: both are outside input. A bitmap passes only when every
// field the painter relies on is sane and header, colour table and rows lie
// inside the bytes that are really there. Pure logic: builds without
// <windows.h>, natively too.
//
// Accepted: headers of 12 bytes (core), 40 bytes (info) and the 108- and
// 124-byte extensions of the info header (read as the info header; the
// colour table follows the header's own size); 1, 4, 8 or 24 bits per pixel;
// uncompressed rows, or run-length rows (RLE8 at 8 bits per pixel, RLE4 at 4,
// bottom-up, with an info header: bitmap_decode.h expands them); one plane;
// width and height from 1 to kMaxBitmapSide (a negative height is a top-down
// bitmap). Refused: 16 and 32 bits per pixel, bit-field masks and other
// compressions, a run-length bitmap of another bit count or top-down, any
// other header size, a colour table larger than the bit count allows (and
// any colour table at 24 bits per pixel).
#pragma once

#include <cstddef>
#include <cstdint>

namespace pnx {

// Largest width or height accepted, in pixels.
constexpr uint32_t kMaxBitmapSide = 4096;
// Largest bitmap file read into memory, in bytes.
constexpr uint32_t kMaxBitmapFileSize = 4u * 1024 * 1024;
// Size of the bitmap file header in front of the bitmap's own header.
constexpr uint32_t kBitmapFileHeaderSize = 14;
// The compressions accepted (the header's compression field).
constexpr uint32_t kCompressionNone = 0, kCompressionRle8 = 1, kCompressionRle4 = 2;

enum class BitmapError {
    None = 0,
    NoData,             // null pointer or no bytes
    BadSignature,       // file data without "BM"
    Truncated,          // fewer bytes than the header needs
    BadHeaderSize,      // not 12, 40, 108 or 124
    BadPlanes,          // planes != 1
    BadBitCount,        // not 1, 4, 8 or 24
    BadCompression,     // bit fields, JPEG, ..., or run-length rows of another bit count or top-down
    BadSize,            // width or height 0 or beyond kMaxBitmapSide
    ColorTableTooBig,   // more colours than the bit count allows
    ColorTableTruncated,
    BitsTruncated,      // the rows run past the end of the data
    FileTooBig,         // more than kMaxBitmapFileSize bytes of file data
};

// What a checked bitmap looks like, for the painter.
struct BitmapInfo {
    uint32_t width = 0;
    uint32_t height = 0;          // always positive
    bool topDown = false;         // the header's height was negative
    uint32_t bitCount = 0;
    uint32_t headerSize = 0;      // 12, 40, 108 or 124
    uint32_t colorCount = 0;      // entries in the colour table
    uint32_t colorEntrySize = 0;  // 3 for a core header, else 4
    uint32_t colorTableOffset = 0;  // from the start of the bitmap header
    uint32_t bitsOffset = 0;        // from the start of the bitmap header
    uint32_t stride = 0;            // bytes per row, rounded up to 4
    uint32_t imageSize = 0;         // stride * height: the rows, uncompressed
    uint32_t compression = kCompressionNone;
    uint32_t dataSize = 0;          // bytes of pixel data at bitsOffset: imageSize,
                                    // or the run-length data of a compressed bitmap
};

const char* BitmapErrorName(BitmapError error);

// A packed bitmap: header, colour table and rows one after the other, as a
// bitmap resource holds it. size is the number of bytes available at data.
BitmapError CheckPackedDib(const void* data, size_t size, BitmapInfo* info);

// The contents of a bitmap file: "BM", the 14-byte file header, then a packed
// bitmap. The offsets in info count from the bitmap header, which starts
// kBitmapFileHeaderSize bytes into the data. More than kMaxBitmapFileSize
// bytes are refused. The rows are taken to follow the colour table; the file
// header's offset field is not used.
//
// The run-length data of a compressed bitmap is the header's image size when
// that is set (it must lie inside the data), else every byte after the
// colour table.
BitmapError CheckBitmapFile(const void* data, size_t size, BitmapInfo* info);

}  // namespace pnx
