#include "status/status_reply.h"

#include <cstring>

namespace pnx {

namespace {

const unsigned char kHeader[kStatusReplyHeaderSize] = {0x40, 0x42, 0x44, 0x43, 0x20, 0x53, 0x54, 0x0D, 0x0A};

// -1 when c is not a hexadecimal digit.
int HexValue(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// ASCII-only case folding: bytes above 0x7F are never letters here.
unsigned char AsciiUpper(unsigned char c) { return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 32) : c; }

// A view of the reply that answers "inside?" for every position it reads.
class Reply {
public:
    Reply(const unsigned char* bytes, std::size_t size) : m_bytes(bytes), m_size(size) {}

    // True when count bytes starting at pos lie inside the reply.
    bool Has(std::size_t pos, std::size_t count) const { return pos <= m_size && count <= m_size - pos; }
    unsigned char At(std::size_t pos) const { return m_bytes[pos]; }

    // The two hex digits at pos as one byte; the caller has checked Has(pos, 2).
    bool HexByte(std::size_t pos, uint8_t* value) const {
        int hi = HexValue(m_bytes[pos]);
        int lo = HexValue(m_bytes[pos + 1]);
        if (hi < 0 || lo < 0) return false;
        *value = static_cast<uint8_t>(hi * 16 + lo);
        return true;
    }

    // A three-character tag ("ST:") at pos, letters compared ignoring case.
    bool Tag(std::size_t pos, const char* tag) const {
        for (int i = 0; i < 3; ++i)
            if (AsciiUpper(m_bytes[pos + i]) != static_cast<unsigned char>(tag[i])) return false;
        return true;
    }

private:
    const unsigned char* m_bytes;
    std::size_t m_size;
};

// ST: and ER:, two digits and ";".
bool ReadByteField(const Reply& r, std::size_t& p, uint8_t* value) {
    if (!r.Has(p, 6)) return false;
    if (!r.HexByte(p + 3, value) || r.At(p + 5) != ';') return false;
    p += 6;
    return true;
}

// IQ: 1 to 4 items of two characters, each two hex digits or "NA".
bool ReadLevels(const Reply& r, std::size_t& p, StatusReplyData& d) {
    std::size_t q = p + 3;
    std::size_t items = 0;
    for (;;) {
        if (items == kMaxReplyLevels || !r.Has(q, 2)) return false;
        uint8_t value;
        if (AsciiUpper(r.At(q)) == 'N' && AsciiUpper(r.At(q + 1)) == 'A') {
            value = 0xFF;
        } else {
            if (!r.HexByte(q, &value)) return false;
            if (value > 100) value = 100;
        }
        d.levels[items++] = value;
        q += 2;
        if (!r.Has(q, 1)) return false;
        if (r.At(q) == ';') break;
    }
    d.levelCount = static_cast<uint8_t>(items);
    p = q + 1;
    return true;
}

// WR: 1 to 10 items of two hex digits, each optionally followed by ",".
bool ReadWarnings(const Reply& r, std::size_t& p, StatusReplyData& d) {
    std::size_t q = p + 3;
    std::size_t items = 0;
    for (;;) {
        if (items == kMaxReplyWarnings || !r.Has(q, 2)) return false;
        uint8_t value;
        if (!r.HexByte(q, &value)) return false;
        d.warnings[items++] = value;
        q += 2;
        if (!r.Has(q, 1)) return false;
        if (r.At(q) == ',') ++q;
        if (!r.Has(q, 1)) return false;
        if (r.At(q) == ';') break;
    }
    d.warningCount = static_cast<uint8_t>(items);
    p = q + 1;
    return true;
}

// RV: one hex digit and ";".
bool ReadRevision(const Reply& r, std::size_t& p, StatusReplyData& d) {
    if (!r.Has(p, 5)) return false;
    int v = HexValue(r.At(p + 3));
    if (v < 0 || r.At(p + 4) != ';') return false;
    d.revision = static_cast<uint8_t>(v);
    p += 5;
    return true;
}

// TC: four hex digits and ";", the first two the high byte.
bool ReadTc(const Reply& r, std::size_t& p, StatusReplyData& d) {
    if (!r.Has(p, 8)) return false;
    uint8_t hi, lo;
    if (!r.HexByte(p + 3, &hi) || !r.HexByte(p + 5, &lo) || r.At(p + 7) != ';') return false;
    d.tc = static_cast<uint16_t>(hi * 256 + lo);
    p += 8;
    return true;
}

}  // namespace

bool ParseStatusReply(const void* reply, std::size_t size, StatusReplyData& out) noexcept {
    out = StatusReplyData();
    if (!reply || size < kStatusReplyHeaderSize) return false;
    const unsigned char* bytes = static_cast<const unsigned char*>(reply);
    if (std::memcmp(bytes, kHeader, kStatusReplyHeaderSize) != 0) return false;

    const Reply r(bytes, size);
    StatusReplyData d;
    bool stSeen = false;
    std::size_t p = kStatusReplyHeaderSize;
    for (;;) {
        bool ok = true;
        if (!r.Has(p, 3)) {
            ++p;
        } else if (r.Tag(p, "ST:")) {
            ok = ReadByteField(r, p, &d.status);
            stSeen = true;
        } else if (r.Tag(p, "ER:")) {
            ok = ReadByteField(r, p, &d.error);
        } else if (r.Tag(p, "IQ:")) {
            ok = ReadLevels(r, p, d);
        } else if (r.Tag(p, "WR:")) {
            ok = ReadWarnings(r, p, d);
        } else if (r.Tag(p, "RV:")) {
            ok = ReadRevision(r, p, d);
        } else if (r.Tag(p, "TC:")) {
            ok = ReadTc(r, p, d);
        } else {
            ++p;  // a byte of no known field (PP:, CD:, IG:, TEC: and the like)
        }
        // A field that runs past the end, or a reply without its terminator.
        if (!ok || !r.Has(p, 1)) return false;
        if (r.At(p) == 0x0C || r.At(p) == 0xFF) break;
    }
    if (!stSeen) return false;
    out = d;
    return true;
}

uint16_t ClassifyLevels(const StatusReplyData& reply) noexcept {
    const uint8_t* l = reply.levels;
    auto empty = [](uint8_t v) { return v == 0 || v == 0xFF; };
    const bool firstEmpty = empty(l[0]);
    const bool otherEmpty = empty(l[1]) || empty(l[2]) || empty(l[3]);
    if (firstEmpty) return otherEmpty ? kLevelUndecided : kLevelFirstLowest;
    if (otherEmpty) return kLevelOtherLowest;
    uint8_t min = l[0];
    int ties = 0;
    for (int i = 1; i < 4; ++i) {
        if (l[i] < min) {
            min = l[i];
            ties = 0;
        } else if (l[i] == min) {
            ++ties;
        }
    }
    if (min < l[0]) return kLevelOtherLowest;
    return ties == 0 ? kLevelFirstLowest : kLevelUndecided;
}

uint16_t GetLevelFlags(const StatusReplyData& reply, int statusNo) noexcept {
    if (statusNo == 2) return kLevelUndecided;
    if (statusNo == 20) return kLevelWarning10 | kLevelWarning11To13;
    auto is11to13 = [](uint8_t w) { return w >= 0x11 && w <= 0x13; };
    uint16_t flags = 0;
    if (reply.warningCount > 0) {
        if (reply.warnings[0] == 0x10) {
            flags = kLevelWarning10;
            if (reply.warningCount > 1 && is11to13(reply.warnings[1])) flags |= kLevelWarning11To13;
        } else if (is11to13(reply.warnings[0])) {
            flags = kLevelWarning11To13;
        }
    }
    if (reply.error == 5) {
        const uint16_t c = ClassifyLevels(reply);
        if (c == kLevelUndecided) return kLevelUndecided;
        flags = static_cast<uint16_t>(flags | c);
    }
    return flags;
}

}  // namespace pnx
