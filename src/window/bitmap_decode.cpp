/*
 * Rewrites a run-length bitmap as a packed bitmap with plain rows. DecodeRunLengthDib first checks
 * that the fields of info agree with each other and with size, then lays out a zeroed buffer and
 * fills in header and colour table. Expand walks the run-length codes, keeping the read position
 * and the current pixel, and passes pixels to Rows, which alone writes row bytes. Row 0 is the
 * bottom one, so y grows upwards.
 */
#include "window/bitmap_decode.h"

#include <cstring>

namespace pnx {

namespace {

// Low byte first, as bitmap headers store numbers: 40 becomes 28 00 00 00 in hex. Going byte by
// byte, p needs no alignment.
void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The rows being made: pixels outside them are dropped.
class Rows {
public:
    Rows(uint8_t* rows, const BitmapInfo& info)
        : m_rows(rows), m_width(info.width), m_height(info.height), m_stride(info.stride), m_four(info.bitCount == 4) {}

    void Put(uint32_t x, uint32_t y, uint8_t index) {
        if (x >= m_width || y >= m_height) return;
        uint8_t* row = m_rows + static_cast<size_t>(y) * m_stride;
        if (!m_four) {
            row[x] = index;
        } else if (x % 2 == 0) {
            // Two pixels share a byte, the even x in the high half: x = 5 lands in the low half of
            // byte 2. The neighbour's half is kept.
            row[x / 2] = static_cast<uint8_t>((row[x / 2] & 0x0F) | (index << 4));
        } else {
            row[x / 2] = static_cast<uint8_t>((row[x / 2] & 0xF0) | (index & 0x0F));
        }
    }
    uint32_t Width() const { return m_width; }
    uint32_t Height() const { return m_height; }

private:
    uint8_t* m_rows;
    uint32_t m_width, m_height, m_stride;
    bool m_four;
};

void Expand(const uint8_t* data, size_t size, bool four, Rows& rows) {
    size_t at = 0;
    uint32_t x = 0, y = 0;
    while (at + 2 <= size && y < rows.Height()) {
        const uint32_t count = data[at];
        const uint8_t value = data[at + 1];
        at += 2;
        if (count > 0) {
            // A run: count pixels of one index, or of two alternating ones.
            // Pixels past the row's end are dropped, and so is the rest of the run.
            for (uint32_t i = 0; i < count && x < rows.Width(); ++i, ++x)
                rows.Put(x, y, four ? static_cast<uint8_t>(i % 2 == 0 ? value >> 4 : value & 0x0F) : value);
            continue;
        }
        if (value == 0) {  // end of the row
            x = 0;
            ++y;
        } else if (value == 1) {  // end of the picture
            return;
        } else if (value == 2) {  // move right and up
            if (at + 2 > size) return;
            // Neither sum is checked here: an x past the row draws nothing until the row ends, and
            // a y past the top ends the loop.
            x += data[at];
            y += data[at + 1];
            at += 2;
        } else {
            // Pixels as they are: value of them, padded to a 16-bit boundary.
            const size_t bytes = four ? (value + 1u) / 2 : value;
            // With four set, 5 pixels take 3 bytes and are padded to 4.
            const size_t padded = (bytes + 1) & ~static_cast<size_t>(1);
            if (padded > size - at) return;
            for (uint32_t i = 0; i < value && x < rows.Width(); ++i, ++x) {
                const uint8_t b = data[at + (four ? i / 2 : i)];
                rows.Put(x, y, four ? static_cast<uint8_t>(i % 2 == 0 ? b >> 4 : b & 0x0F) : b);
            }
            // Skips the whole block even when the row's end cut it short, so that the next code is
            // read from its true start.
            at += padded;
        }
    }
}

}  // namespace

bool DecodeRunLengthDib(const void* dib, size_t size, const BitmapInfo& info, std::vector<uint8_t>* out) {
    if (dib == nullptr || out == nullptr) return false;
    if (!((info.compression == kCompressionRle8 && info.bitCount == 8) ||
          (info.compression == kCompressionRle4 && info.bitCount == 4)))
        return false;
    // The sums are made in 64 bits so that they cannot wrap. The stride and imageSize tests keep
    // what Rows writes inside the buffer.
    if (info.width == 0 || info.height == 0 || info.width > kMaxBitmapSide || info.height > kMaxBitmapSide ||
        info.colorEntrySize != 4 || info.colorCount > (1u << info.bitCount) ||
        uint64_t{info.colorTableOffset} + uint64_t{info.colorCount} * 4 > info.bitsOffset ||
        uint64_t{info.bitsOffset} + info.dataSize > size ||
        uint64_t{info.stride} * 8 < uint64_t{info.width} * info.bitCount ||
        uint64_t{info.imageSize} != uint64_t{info.stride} * info.height)
        return false;
    const auto* p = static_cast<const uint8_t*>(dib);
    constexpr uint32_t kHeaderSize = 40;
    const size_t table = size_t{info.colorCount} * 4;
    // Replaces the old contents of out before the colour table is copied, so dib must not point
    // into out.
    out->assign(kHeaderSize + table + info.imageSize, 0);
    uint8_t* header = out->data();
    Put32(header, kHeaderSize);
    Put32(header + 4, info.width);
    Put32(header + 8, info.height);
    // One byte is enough for this 16-bit field and the next, as their high bytes are already zero.
    header[12] = 1;  // planes
    header[14] = static_cast<uint8_t>(info.bitCount);
    Put32(header + 16, kCompressionNone);
    Put32(header + 20, info.imageSize);
    Put32(header + 32, info.colorCount);
    if (table != 0) std::memcpy(header + kHeaderSize, p + info.colorTableOffset, table);
    Rows rows(header + kHeaderSize + table, info);
    Expand(p + info.bitsOffset, info.dataSize, info.bitCount == 4, rows);
    return true;
}

}  // namespace pnx
