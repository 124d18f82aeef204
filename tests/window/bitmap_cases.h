// Bitmap files for the tests of the bitmap checker and the picture control:
// a builder of valid files and the table of broken ones. Pure: used by the
// Windows tests and by the native test alike.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "window/bitmap_check.h"

namespace bmptest {

using Bytes = std::vector<uint8_t>;

// Offsets of the info header's fields in a bitmap file.
constexpr size_t kHeader = 14, kWidth = 18, kHeight = 22, kPlanes = 26, kBits = 28, kCompression = 30,
                 kColorsUsed = 46;

// Stores the low byte first, as bitmap headers need, and drops everything above 16 bits: 65000 is
// 0xFDE8 and goes in as E8, FD. The vector must already reach past at + 1, since operator[] does
// not grow it.
inline void Put16(Bytes& b, size_t at, uint32_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}
// Low byte first as well. A negative number comes in cast to unsigned and keeps its two's
// complement bits: -75 is 0xFFFFFFB5 and is stored as B5 FF FF FF.
inline void Put32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Rows are padded to whole 32-bit words, so the bit count is rounded up to 32 before it becomes
// bytes. Width 75 at 8 bits: (600 + 31) / 32 = 18 in whole words plus a part, that is 19 words, 76
// bytes; at 24 bits it gives 57 words, 228 bytes.
inline uint32_t Stride(uint32_t width, uint32_t bits) { return (width * bits + 31) / 32 * 4; }

// A valid bitmap file: info header (or a larger one: 108, 124), a colour
// table of 2^bits entries (or colorsUsed), rows of a byte pattern. A core
// header (headerSize 12) has 16-bit width and height and 3-byte colours.
inline Bytes MakeFile(int32_t width, int32_t height, uint32_t bits, uint32_t colorsUsed = 0,
                      uint32_t headerSize = 40) {
    const bool core = headerSize == 12;
    // A negative height marks a top-down picture, so -20 still needs 20 rows of data. INT32_MIN
    // has no positive counterpart and must not be passed here; BrokenFiles patches that height
    // into a finished file instead.
    const uint32_t rows = static_cast<uint32_t>(height < 0 ? -height : height);
    // Above 8 bits the pixels hold colours themselves and there is no table. Otherwise a
    // colorsUsed of 0 stands for the full table: 256 entries at 8 bits, 16 at 4, 2 at 1.
    const uint32_t colors = bits > 8 ? 0 : (colorsUsed ? colorsUsed : 1u << bits);
    const uint32_t table = colors * (core ? 3 : 4);
    const uint32_t image = Stride(static_cast<uint32_t>(width), bits) * rows;
    // Counted from the start of the file. With a 40-byte header and 256 colours it is 14 + 40 +
    // 1024 = 1078.
    const uint32_t offset = kHeader + headerSize + table;
    // The zero fill matters: fields not written below keep 0, which for the compression field
    // means uncompressed rows, and the extra part of a 108- or 124-byte header stays blank.
    Bytes b(offset + image, 0);
    b[0] = 'B';
    b[1] = 'M';
    Put32(b, 2, static_cast<uint32_t>(b.size()));
    Put32(b, 10, offset);
    Put32(b, kHeader, headerSize);
    // The two layouts overlap, so the branches can't share their writes: a 32-bit width at 18
    // would run over the core height at 20, and the core planes field at 22 lies where the larger
    // headers keep the height.
    if (core) {
        Put16(b, 18, static_cast<uint32_t>(width));
        Put16(b, 20, static_cast<uint32_t>(height));
        Put16(b, 22, 1);
        Put16(b, 24, bits);
    } else {
        Put32(b, kWidth, static_cast<uint32_t>(width));
        Put32(b, kHeight, static_cast<uint32_t>(height));
        Put16(b, kPlanes, 1);
        Put16(b, kBits, bits);
        // Written as given, so a 0 stays 0 in the header even though the full table follows it.
        Put32(b, kColorsUsed, colorsUsed);
    }
    // 37 is odd, so the low byte takes 256 different values before it repeats, and a shifted table
    // shows up as different colours.
    for (uint32_t i = 0; i < table; ++i) b[kHeader + headerSize + i] = static_cast<uint8_t>(i * 37);
    // 251 is prime and does not divide the usual strides, so neighbouring rows differ: with a
    // stride of 76, rows 0 and 1 start with 0 and 76, and row 4 with 304 % 251 = 53. The padding
    // at the row ends gets pattern bytes too.
    for (uint32_t i = 0; i < image; ++i) b[offset + i] = static_cast<uint8_t>(i % 251);
    return b;
}

// The colour of index i in the colour tables of the run-length files: red,
// green and blue bytes, each index its own.
struct Rgb {
    uint8_t r, g, b;
};
// Sums wrap to a byte: index 3 gives 190, 110, 41, while index 5 has red 290 - 256 = 34. Red and
// green come round again after 128 indexes; blue, with its odd step of 7, keeps all 256 apart.
inline Rgb RleColour(uint32_t i) {
    return {static_cast<uint8_t>(40 + i * 50), static_cast<uint8_t>(200 - i * 30), static_cast<uint8_t>(20 + i * 7)};
}

// A run-length file (RLE8 at 8 bits per pixel, RLE4 at 4): info header, a
// colour table of 2^bits RleColour entries, then the data as given. The
// header's image size is the data's size unless sizeImage is given.
inline Bytes MakeRleFile(int32_t width, int32_t height, uint32_t bits, const Bytes& data,
                         int64_t sizeImage = -1) {
    const uint32_t colors = 1u << bits;
    const uint32_t offset = kHeader + 40 + colors * 4;
    // Holds just the headers and the table, 1078 bytes at 8 bits or 118 at 4; the data is appended
    // at the end, which puts it exactly at offset.
    Bytes b(offset, 0);
    b[0] = 'B';
    b[1] = 'M';
    Put32(b, 10, offset);
    Put32(b, kHeader, 40);
    Put32(b, kWidth, static_cast<uint32_t>(width));
    // The sign is kept, which lets BrokenFiles build a top-down run-length file with height -4.
    Put32(b, kHeight, static_cast<uint32_t>(height));
    Put16(b, kPlanes, 1);
    Put16(b, kBits, bits);
    // The compression field must agree with the depth: 1 is RLE8 and 2 is RLE4.
    Put32(b, kCompression, bits == 8 ? 1 : 2);
    // Only a negative sizeImage means "use the data's size". An explicit 0 is written as 0, and a
    // 5 over 4 bytes of data claims one byte too many; the tables below use both.
    Put32(b, kHeader + 20, static_cast<uint32_t>(sizeImage < 0 ? data.size() : sizeImage));
    for (uint32_t i = 0; i < colors; ++i) {
        const Rgb c = RleColour(i);
        // The file stores blue, green, red and a reserved byte, the reverse of Rgb's order. The
        // reserved byte stays 0 from the fill.
        b[kHeader + 40 + i * 4] = c.b;
        b[kHeader + 40 + i * 4 + 1] = c.g;
        b[kHeader + 40 + i * 4 + 2] = c.r;
    }
    b.insert(b.end(), data.begin(), data.end());
    // Has to follow the insert, or the recorded file size would leave out the data.
    Put32(b, 2, static_cast<uint32_t>(b.size()));
    return b;
}

// Run-length data and the pixels it gives: rows bottom-up (as stored), one
// index per pixel.
struct RleCase {
    const char* name;
    int32_t width, height;
    uint32_t bits;
    Bytes data;
    std::vector<std::vector<uint8_t>> rows;
};
// Data is read in byte pairs: a count above 0 repeats the next byte; after a 0, the byte 0 ends
// the row, 1 ends the picture, 2 takes a move right and up, and 3 or more copies that many pixels,
// padded to an even number of bytes. Pixels never written are expected as 0.
inline std::vector<RleCase> RleCases() {
    using R = std::vector<uint8_t>;
    // In the delta case, 1 1 draws one pixel at x 0, then 0 2 2 1 moves from x 1 to x 3 and one
    // row up, where 1 4 draws the 4. Mind the brackets in the expected rows: R(6, 9) is six nines,
    // R{6, 9} would be two pixels.
    return {
        {"runs and ends of rows", 6, 3, 8, {3, 1, 3, 2, 0, 0, 6, 3, 0, 1},
         {R{1, 1, 1, 2, 2, 2}, R{3, 3, 3, 3, 3, 3}, R(6, 0)}},
        {"absolute pixels padded to a word", 6, 2, 8, {0, 3, 5, 6, 7, 0, 1, 9, 0, 1},
         {R{5, 6, 7, 9, 0, 0}, R(6, 0)}},
        {"delta moves right and up", 6, 3, 8, {1, 1, 0, 2, 2, 1, 1, 4, 0, 1}, {R{1, 0, 0, 0, 0, 0}, R{0, 0, 0, 4, 0, 0}, R(6, 0)}},
        {"run past the end of the row is cut", 6, 2, 8, {10, 9, 0, 0, 2, 1, 0, 1}, {R(6, 9), R{1, 1, 0, 0, 0, 0}}},
        {"absolute pixels past the end of the row", 3, 2, 8, {0, 4, 1, 2, 3, 4, 0, 0, 1, 5}, {R{1, 2, 3}, R{5, 0, 0}}},
        {"data without an end", 6, 2, 8, {2, 5}, {R{5, 5, 0, 0, 0, 0}, R(6, 0)}},
        {"delta past the top ends the picture", 4, 2, 8, {1, 3, 0, 2, 0, 5, 1, 7}, {R{3, 0, 0, 0}, R(4, 0)}},
        {"delta cut off", 4, 1, 8, {1, 3, 0, 2, 1}, {R{3, 0, 0, 0}}},
        {"absolute pixels cut off", 4, 1, 8, {0, 4, 1, 2}, {R(4, 0)}},
        {"more rows than the picture", 2, 1, 8, {2, 1, 0, 0, 2, 2, 0, 0, 2, 3}, {R{1, 1}}},
        {"four bits: alternating runs", 5, 2, 4, {5, 0x12, 0, 0, 3, 0x34, 0, 1}, {R{1, 2, 1, 2, 1}, R{3, 4, 3, 0, 0}}},
        {"four bits: absolute pixels padded to a word", 5, 1, 4, {0, 5, 0x12, 0x34, 0x50, 0, 0, 1},
         {R{1, 2, 3, 4, 5}}},
        {"four bits: three absolute pixels", 5, 1, 4, {0, 3, 0xAB, 0xC0, 2, 0xDD, 0, 1}, {R{10, 11, 12, 13, 13}}},
    };
}

// Pixel x of row y (bottom-up) of an uncompressed packed bitmap of 4 or 8
// bits per pixel with a 40-byte header.
inline uint8_t PixelIndex(const Bytes& dib, uint32_t bitsOffset, uint32_t stride, uint32_t bits, uint32_t x,
                          uint32_t y) {
    // bitsOffset counts from the start of dib. At 4 bits two pixels share a byte, so x 3 is found
    // in byte 1 of its row. The cast widens y before the multiplication.
    const uint8_t b = dib[bitsOffset + static_cast<size_t>(y) * stride + (bits == 4 ? x / 2 : x)];
    // The left pixel of a pair sits in the high half: for a byte 0x12, even x gives 1 and odd x
    // gives 2.
    return bits == 8 ? b : static_cast<uint8_t>(x % 2 == 0 ? b >> 4 : b & 0x0F);
}

// Takes the file by value and returns the patched copy, so one base file serves many cases and
// calls can be nested to change two fields.
inline Bytes With32(Bytes b, size_t at, uint32_t v) {
    Put32(b, at, v);
    return b;
}
inline Bytes With16(Bytes b, size_t at, uint32_t v) {
    Put16(b, at, v);
    return b;
}
// Leaves the header as it was, so a shortened file still claims its old size and rows. The length
// should not exceed the file's, as resize would then add zeros.
inline Bytes Cut(Bytes b, size_t length) {
    b.resize(length);
    return b;
}

struct Case {
    const char* name;
    Bytes file;
    pnx::BitmapError expected;
};

// Files that must be refused, with the reason.
inline std::vector<Case> BrokenFiles() {
    using E = pnx::BitmapError;
    // The base of most cases: 1078 bytes of headers and table plus 60 rows of 76 bytes, 5638 in
    // all.
    const Bytes v8 = MakeFile(75, 60, 8);
    const Bytes v24 = MakeFile(75, 60, 24);
    Bytes notBM = v8;
    notBM[0] = 'X';
    // Most cases spoil one thing in an otherwise valid file, so the expected error has a single
    // cause. Some also fix the order of the checks: the file over the cap is filled with 'B' and
    // so lacks the BM signature, yet must be refused as FileTooBig. Height 600 is within the size
    // limits but needs 45600 bytes of rows where 4560 exist, hence BitsTruncated and not BadSize.
    return {
        {"empty", Bytes(), E::NoData},
        {"signature only", Cut(v8, 2), E::Truncated},
        {"no BM signature", notBM, E::BadSignature},
        {"file header only", Cut(v8, 14), E::Truncated},
        {"header size field cut", Cut(v8, 16), E::Truncated},
        {"info header cut", Cut(v8, 14 + 20), E::Truncated},
        {"core header cut", Cut(MakeFile(40, 30, 4, 0, 12), 14 + 11), E::Truncated},
        {"header size 0", With32(v8, kHeader, 0), E::BadHeaderSize},
        {"header size 64", With32(v8, kHeader, 64), E::BadHeaderSize},
        {"header size huge", With32(v8, kHeader, 0xFFFFFFF0u), E::BadHeaderSize},
        {"zero planes", With16(v8, kPlanes, 0), E::BadPlanes},
        {"two planes", With16(v8, kPlanes, 2), E::BadPlanes},
        {"0 bpp", With16(v8, kBits, 0), E::BadBitCount},
        {"2 bpp", With16(v8, kBits, 2), E::BadBitCount},
        {"16 bpp", MakeFile(75, 60, 16), E::BadBitCount},
        {"32 bpp", MakeFile(75, 60, 32), E::BadBitCount},
        {"RLE8 at 4 bpp", With32(MakeFile(75, 60, 4), kCompression, 1), E::BadCompression},
        {"RLE4 at 8 bpp", With32(v8, kCompression, 2), E::BadCompression},
        {"RLE8 top-down", MakeRleFile(8, -4, 8, {8, 1, 0, 1}), E::BadCompression},
        {"RLE8 image size beyond the data", MakeRleFile(8, 4, 8, {8, 1, 0, 1}, 5), E::BitsTruncated},
        {"RLE8 colour table beyond the data", Cut(MakeRleFile(8, 4, 8, {8, 1, 0, 1}), 14 + 40 + 1000),
         E::ColorTableTruncated},
        {"bit fields", With32(v24, kCompression, 3), E::BadCompression},
        {"JPEG", With32(v24, kCompression, 4), E::BadCompression},
        {"width 0", With32(v8, kWidth, 0), E::BadSize},
        {"negative width", With32(v8, kWidth, static_cast<uint32_t>(-75)), E::BadSize},
        {"width 65000", With32(v8, kWidth, 65000), E::BadSize},
        {"height 0", With32(v8, kHeight, 0), E::BadSize},
        {"height 4097", With32(v8, kHeight, 4097), E::BadSize},
        {"height -65000", With32(v8, kHeight, static_cast<uint32_t>(-65000)), E::BadSize},
        {"height INT32_MIN", With32(v8, kHeight, 0x80000000u), E::BadSize},
        {"height INT32_MAX", With32(v8, kHeight, 0x7FFFFFFFu), E::BadSize},
        {"core width 0", With16(MakeFile(40, 30, 4, 0, 12), 18, 0), E::BadSize},
        {"core width 65000", With16(MakeFile(40, 30, 4, 0, 12), 18, 65000), E::BadSize},
        {"8 bpp, 257 colours", With32(v8, kColorsUsed, 257), E::ColorTableTooBig},
        {"1 bpp, 3 colours", With32(MakeFile(8, 8, 1), kColorsUsed, 3), E::ColorTableTooBig},
        {"24 bpp with a colour table", With32(v24, kColorsUsed, 1), E::ColorTableTooBig},
        {"colours 0xFFFFFFFF", With32(v8, kColorsUsed, 0xFFFFFFFFu), E::ColorTableTooBig},
        {"colour table beyond the data", Cut(v8, 14 + 40 + 100), E::ColorTableTruncated},
        {"core colour table beyond the data", Cut(MakeFile(40, 30, 8, 0, 12), 14 + 12 + 3 * 255),
         E::ColorTableTruncated},
        {"last byte of the rows missing", Cut(v8, v8.size() - 1), E::BitsTruncated},
        {"no rows at all", Cut(v24, 14 + 40), E::BitsTruncated},
        {"height 600 over 60 rows", With32(v8, kHeight, 600), E::BitsTruncated},
        {"height -600 over 60 rows", With32(v8, kHeight, static_cast<uint32_t>(-600)), E::BitsTruncated},
        {"4096 x 4096 over 60 rows", With32(With32(v24, kWidth, 4096), kHeight, 4096), E::BitsTruncated},
        {"more than the file cap", Bytes(pnx::kMaxBitmapFileSize + 1, 'B'), E::FileTooBig},
    };
}

// Files that must pass, with what the painter is told.
struct ValidCase {
    const char* name;
    Bytes file;
    uint32_t width, height;
    bool topDown;
    uint32_t colorCount, entrySize, bitsOffset;
};

// The expected bitsOffset counts from the info header, without the 14-byte file header: 40 + 1024
// here against 1078 in the file. Height is expected positive, with the direction in topDown: -20
// becomes 20 and true.
inline std::vector<ValidCase> ValidFiles() {
    Bytes trailing = MakeFile(75, 60, 8);
    // The size recorded in the file header stays at 5638 while the file grows to 5648, so extra
    // bytes after the rows must be accepted.
    trailing.resize(trailing.size() + 10, 0);
    return {
        {"1 bpp", MakeFile(9, 3, 1), 9, 3, false, 2, 4, 40 + 8},
        {"4 bpp", MakeFile(75, 60, 4), 75, 60, false, 16, 4, 40 + 64},
        {"8 bpp", MakeFile(75, 60, 8), 75, 60, false, 256, 4, 40 + 1024},
        {"8 bpp, 16 colours used", MakeFile(75, 60, 8, 16), 75, 60, false, 16, 4, 40 + 64},
        {"24 bpp", MakeFile(75, 60, 24), 75, 60, false, 0, 4, 40},
        {"top-down", MakeFile(50, -20, 24), 50, 20, true, 0, 4, 40},
        {"core header", MakeFile(40, 30, 4, 0, 12), 40, 30, false, 16, 3, 12 + 48},
        {"108-byte header", MakeFile(20, 10, 8, 0, 108), 20, 10, false, 256, 4, 108 + 1024},
        {"124-byte header", MakeFile(20, 10, 4, 0, 124), 20, 10, false, 16, 4, 124 + 64},
        {"widest", MakeFile(4096, 1, 1), 4096, 1, false, 2, 4, 40 + 8},
        {"trailing bytes", trailing, 75, 60, false, 256, 4, 40 + 1024},
        {"RLE8", MakeRleFile(75, 60, 8, {75, 1, 0, 0, 0, 1}), 75, 60, false, 256, 4, 40 + 1024},
        {"RLE4", MakeRleFile(75, 60, 4, {75, 0x12, 0, 1}), 75, 60, false, 16, 4, 40 + 64},
        {"RLE8 without its image size", MakeRleFile(8, 4, 8, {8, 1, 0, 1}, 0), 8, 4, false, 256, 4, 40 + 1024},
    };
}

}  // namespace bmptest
