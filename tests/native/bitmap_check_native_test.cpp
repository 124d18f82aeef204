// The bitmap checker built with the machine's own compiler (and, where the
// compiler has them, the address and undefined-behaviour sanitizers): the
// table of broken and valid files, every truncation of valid files, and
// every byte value at the header's key positions. Each input lies in a heap
// buffer of exactly its size, so that a read past its end is caught.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "native_check.h"
#include "bitmap_cases.h"
#include "window/bitmap_check.h"
#include "window/bitmap_decode.h"

namespace {


// Runs the checker on a copy of `file` cut to `length` bytes, in a buffer of
// exactly that size.
pnx::BitmapError CheckExact(const bmptest::Bytes& file, size_t length, pnx::BitmapInfo* info) {
    std::unique_ptr<uint8_t[]> copy(new uint8_t[length ? length : 1]);
    if (length) std::memcpy(copy.get(), file.data(), length);
    return pnx::CheckBitmapFile(length ? copy.get() : nullptr, length, info);
}

// What a passed bitmap promises the painter.
void CheckPromise(const pnx::BitmapInfo& info, size_t length, const char* what, size_t detail) {
    const size_t available = length - pnx::kBitmapFileHeaderSize;
    CHECK(info.width >= 1 && info.width <= pnx::kMaxBitmapSide, "%s %zu: width %u", what, detail, info.width);
    CHECK(info.height >= 1 && info.height <= pnx::kMaxBitmapSide, "%s %zu: height %u", what, detail, info.height);
    CHECK(info.bitCount == 1 || info.bitCount == 4 || info.bitCount == 8 || info.bitCount == 24, "%s %zu: bits %u",
          what, detail, info.bitCount);
    CHECK(info.bitCount == 24 ? info.colorCount == 0 : info.colorCount <= (1u << info.bitCount), "%s %zu: colours %u",
          what, detail, info.colorCount);
    CHECK(info.colorTableOffset + uint64_t{info.colorCount} * info.colorEntrySize == info.bitsOffset,
          "%s %zu: table", what, detail);
    CHECK(uint64_t{info.bitsOffset} + info.dataSize <= available, "%s %zu: data past the end", what, detail);
    CHECK(info.compression != pnx::kCompressionNone || info.dataSize == info.imageSize, "%s %zu: data size", what,
          detail);
    CHECK(info.stride % 4 == 0 && uint64_t{info.stride} * 8 >= uint64_t{info.width} * info.bitCount,
          "%s %zu: stride %u", what, detail, info.stride);
    CHECK(info.imageSize == uint64_t{info.stride} * info.height, "%s %zu: image size", what, detail);
}

void TableOfBrokenFiles() {
    for (const bmptest::Case& c : bmptest::BrokenFiles()) {
        pnx::BitmapInfo info;
        pnx::BitmapError got = CheckExact(c.file, c.file.size(), &info);
        CHECK(got == c.expected, "%s: %s, expected %s", c.name, pnx::BitmapErrorName(got),
              pnx::BitmapErrorName(c.expected));
    }
}

void TableOfValidFiles() {
    for (const bmptest::ValidCase& c : bmptest::ValidFiles()) {
        pnx::BitmapInfo info;
        pnx::BitmapError got = CheckExact(c.file, c.file.size(), &info);
        CHECK(got == pnx::BitmapError::None, "%s: %s", c.name, pnx::BitmapErrorName(got));
        if (got != pnx::BitmapError::None) continue;
        CHECK(info.width == c.width && info.height == c.height && info.topDown == c.topDown, "%s: %ux%u %d", c.name,
              info.width, info.height, info.topDown);
        CHECK(info.colorCount == c.colorCount && info.colorEntrySize == c.entrySize && info.bitsOffset == c.bitsOffset,
              "%s: colours %u x %u, bits at %u", c.name, info.colorCount, info.colorEntrySize, info.bitsOffset);
        CheckPromise(info, c.file.size(), c.name, 0);
    }
}

// A valid file passes at its full length and at no shorter one.
void EveryTruncation() {
    const bmptest::Bytes files[] = {bmptest::MakeFile(75, 60, 8), bmptest::MakeFile(13, 7, 1),
                                    bmptest::MakeFile(40, 30, 4, 0, 12), bmptest::MakeFile(9, -5, 24),
                                    bmptest::MakeFile(6, 4, 8, 0, 124)};
    for (const bmptest::Bytes& file : files) {
        for (size_t length = 0; length < file.size(); ++length) {
            pnx::BitmapInfo info;
            pnx::BitmapError got = CheckExact(file, length, &info);
            CHECK(got != pnx::BitmapError::None, "cut at %zu of %zu passed", length, file.size());
        }
        pnx::BitmapInfo info;
        CHECK(CheckExact(file, file.size(), &info) == pnx::BitmapError::None, "full file of %zu", file.size());
    }
}

// Every value of every byte of the header and of the start of the colour
// table: passed or refused, a passed bitmap keeps its promise.
void EveryByteAtTheHeader() {
    const bmptest::Bytes files[] = {bmptest::MakeFile(75, 60, 8), bmptest::MakeFile(40, 30, 4, 0, 12),
                                    bmptest::MakeFile(9, 5, 24)};
    for (const bmptest::Bytes& base : files) {
        for (size_t at = 0; at < 14 + 40 + 8 && at < base.size(); ++at) {
            bmptest::Bytes file = base;
            for (int value = 0; value < 256; ++value) {
                file[at] = static_cast<uint8_t>(value);
                pnx::BitmapInfo info;
                if (CheckExact(file, file.size(), &info) == pnx::BitmapError::None)
                    CheckPromise(info, file.size(), "byte", at * 256 + value);
            }
        }
    }
}

// The resource form (no file header) at every length.
void PackedDibAtEveryLength() {
    const bmptest::Bytes file = bmptest::MakeFile(33, 17, 4);
    const size_t dibSize = file.size() - 14;
    for (size_t length = 0; length <= dibSize; ++length) {
        std::unique_ptr<uint8_t[]> copy(new uint8_t[length ? length : 1]);
        std::memcpy(copy.get(), file.data() + 14, length);
        pnx::BitmapInfo info;
        pnx::BitmapError got = pnx::CheckPackedDib(length ? copy.get() : nullptr, length, &info);
        CHECK((got == pnx::BitmapError::None) == (length == dibSize), "packed at %zu of %zu: %s", length, dibSize,
              pnx::BitmapErrorName(got));
    }
}

// Decodes the packed bitmap at data (exactly size bytes) and checks what
// every decoded bitmap must be: plain rows of the same picture, in a buffer
// of exactly the header, the table and the rows.
bool DecodeExact(const uint8_t* data, size_t size, const pnx::BitmapInfo& info, bmptest::Bytes* out,
                 pnx::BitmapInfo* plain, const char* what, size_t detail) {
    std::unique_ptr<uint8_t[]> copy(new uint8_t[size ? size : 1]);
    if (size) std::memcpy(copy.get(), data, size);
    const bool decoded = pnx::DecodeRunLengthDib(copy.get(), size, info, out);
    CHECK(decoded, "%s %zu: not decoded", what, detail);
    if (!decoded) return false;
    CHECK(out->size() == 40 + size_t{info.colorCount} * 4 + info.imageSize, "%s %zu: %zu bytes", what, detail,
          out->size());
    const pnx::BitmapError again = pnx::CheckPackedDib(out->data(), out->size(), plain);
    CHECK(again == pnx::BitmapError::None && plain->compression == pnx::kCompressionNone &&
              plain->width == info.width && plain->height == info.height && plain->bitCount == info.bitCount,
          "%s %zu: decoded bitmap %s", what, detail, pnx::BitmapErrorName(again));
    return again == pnx::BitmapError::None;
}

void TableOfRunLengthData() {
    for (const bmptest::RleCase& c : bmptest::RleCases()) {
        const bmptest::Bytes file = bmptest::MakeRleFile(c.width, c.height, c.bits, c.data);
        pnx::BitmapInfo info, plain;
        const pnx::BitmapError got = CheckExact(file, file.size(), &info);
        CHECK(got == pnx::BitmapError::None, "%s: %s", c.name, pnx::BitmapErrorName(got));
        if (got != pnx::BitmapError::None) continue;
        bmptest::Bytes out;
        if (!DecodeExact(file.data() + 14, file.size() - 14, info, &out, &plain, c.name, 0)) continue;
        CHECK(out.size() >= 40 + 4 * 4 && out[40 + 4 + 2] == bmptest::RleColour(1).r, "%s: colour table", c.name);
        for (uint32_t y = 0; y < c.rows.size(); ++y)
            for (uint32_t x = 0; x < c.rows[y].size(); ++x) {
                const uint8_t pixel = bmptest::PixelIndex(out, plain.bitsOffset, plain.stride, c.bits, x, y);
                CHECK(pixel == c.rows[y][x], "%s: pixel (%u, %u) is %u, expected %u", c.name, x, y, pixel,
                      c.rows[y][x]);
            }
    }
    // Not run-length data: nothing is decoded.
    const bmptest::Bytes plainFile = bmptest::MakeFile(8, 4, 8);
    pnx::BitmapInfo info;
    CHECK(CheckExact(plainFile, plainFile.size(), &info) == pnx::BitmapError::None, "plain file");
    bmptest::Bytes out;
    CHECK(!pnx::DecodeRunLengthDib(plainFile.data() + 14, plainFile.size() - 14, info, &out), "plain file decoded");
}

// The data of every case cut at every length, and every byte value at every
// position of the data: the decoder reads only its data (the buffer ends
// with it) and always makes the whole picture.
void RunLengthDataSweeps() {
    for (const bmptest::RleCase& c : bmptest::RleCases()) {
        for (size_t cut = 0; cut <= c.data.size(); ++cut) {
            const bmptest::Bytes data(c.data.begin(), c.data.begin() + static_cast<std::ptrdiff_t>(cut));
            const bmptest::Bytes file = bmptest::MakeRleFile(c.width, c.height, c.bits, data, 0);
            pnx::BitmapInfo info, plain;
            if (CheckExact(file, file.size(), &info) != pnx::BitmapError::None) continue;
            bmptest::Bytes out;
            DecodeExact(file.data() + 14, file.size() - 14, info, &out, &plain, c.name, cut);
        }
        for (size_t at = 0; at < c.data.size(); ++at) {
            bmptest::Bytes data = c.data;
            for (int value = 0; value < 256; ++value) {
                data[at] = static_cast<uint8_t>(value);
                const bmptest::Bytes file = bmptest::MakeRleFile(c.width, c.height, c.bits, data);
                pnx::BitmapInfo info, plain;
                if (CheckExact(file, file.size(), &info) != pnx::BitmapError::None) continue;
                bmptest::Bytes out;
                DecodeExact(file.data() + 14, file.size() - 14, info, &out, &plain, c.name, at * 256 + value);
            }
        }
    }
}

}  // namespace

int main() {
    TableOfBrokenFiles();
    TableOfValidFiles();
    EveryTruncation();
    EveryByteAtTheHeader();
    PackedDibAtEveryLength();
    TableOfRunLengthData();
    RunLengthDataSweeps();
    return nativetest::Finish("bitmap checker");
}
