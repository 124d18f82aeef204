/*
 * Finds, adds and frees fixed-size printer records inside raw bytes that several processes map at
 * once. MonitorTableForLength picks a layout by key length, and MonitorTableView works through its
 * offsets, so one class serves both tables. A record's first byte carries its state: free, end
 * marker, or the first character of a live name. Find and Take turn a key into an index, which
 * Window, SetWindow and Release use unchecked. A new table needs Initialise before the first Take,
 * and no lock is taken here.
 */
#include "install/monitor_table_records.h"

#include <cstring>

namespace pnx {

const MonitorTableLayout kMonitorTableSmall = {
    "PnxV3MapFile_SIDM_02",
    sizeof(MonitorRecordSmall),
    sizeof(MonitorRecordSmall::name),
    offsetof(MonitorRecordSmall, reserved),
    {offsetof(MonitorRecordSmall, windowStatus), offsetof(MonitorRecordSmall, windowPrefs),
     offsetof(MonitorRecordSmall, windowKind3)}};

const MonitorTableLayout kMonitorTableLarge = {
    "PnxV3MapFile2_SIDM_02",
    sizeof(MonitorRecordLarge),
    sizeof(MonitorRecordLarge::name),
    offsetof(MonitorRecordLarge, reserved),
    {offsetof(MonitorRecordLarge, windowStatus), offsetof(MonitorRecordLarge, windowPrefs),
     offsetof(MonitorRecordLarge, windowKind3)}};

static_assert(sizeof(MonitorRecordSmall) * kMonitorTableRecords == 137000, "small table size");
static_assert(sizeof(MonitorRecordLarge) * kMonitorTableRecords == 267000, "large table size");

// A 260-character name still fits the small table, with its NUL in the reserved field. A length of
// 600 also gives the large table, so MonitorKeyFits has to rule that out.
const MonitorTableLayout& MonitorTableForLength(std::size_t nameLength) {
    return nameLength < 261 ? kMonitorTableSmall : kMonitorTableLarge;
}

bool MonitorKeyFits(std::size_t nameLength) noexcept {
    return nameLength >= 1 && nameLength <= kMonitorTableLarge.MaxNameLength();
}

int MonitorWindowSlot(int kind) noexcept {
    switch (kind) {
    case 1:
    case 2:
        return 0;
    case 0:
        return 1;
    case 3:
        return 2;
    default:
        return -1;
    }
}

namespace {

MonitorNameFolding MakeAsciiFolding() {
    MonitorNameFolding f{};
    for (int c = 0; c < 256; ++c) {
        f.upper[c] = static_cast<unsigned char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
        f.leadByte[c] = false;
    }
    return f;
}

// Built from single bytes because the packed window fields are unaligned, the first at offset 262.
// Bytes 34 12 00 00 read as 0x1234, the order Windows uses in memory.
std::uint32_t ReadU32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

void WriteU32(unsigned char* p, std::uint32_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}

}  // namespace

const MonitorNameFolding& AsciiNameFolding() {
    static const MonitorNameFolding folding = MakeAsciiFolding();
    return folding;
}

MonitorTableView::MonitorTableView(unsigned char* base, std::size_t size, const MonitorTableLayout& layout,
                                   const MonitorNameFolding& folding)
    : m_base(base), m_records(0), m_layout(layout), m_folding(folding) {
    // The division drops a partial record: 4096 bytes hold 14 small records, not 15. A view
    // rounded up to whole pages can exceed 500, hence the cap. A null base leaves 0 records, so
    // Find and Take return -1.
    if (base != nullptr) {
        m_records = size / layout.recordSize;
        if (m_records > kMonitorTableRecords) m_records = kMonitorTableRecords;
    }
}

bool MonitorTableView::NameEquals(const unsigned char* record, const char* key, std::size_t keyLength) const noexcept {
    // keyLength <= nameSize, so record[keyLength] lies in the name or the
    // reserved field: a stored name without its terminator there never matches.
    const unsigned char* k = reinterpret_cast<const unsigned char*>(key);
    std::size_t i = 0;
    while (i < keyLength) {
        // The key decides where a pair starts. With 0x83 marked as a lead byte, 83 61 and 83 41
        // stay different, though folding would make 61 equal 41. A lead byte that ends the key is
        // compared alone.
        if (m_folding.leadByte[k[i]] && i + 1 < keyLength) {
            if (record[i] != k[i] || record[i + 1] != k[i + 1]) return false;
            i += 2;
        } else {
            if (m_folding.upper[record[i]] != m_folding.upper[k[i]]) return false;
            ++i;
        }
    }
    // Without this test the key "HP" would also match a record named "HP2".
    return record[keyLength] == 0;
}

bool MonitorTableView::IsEnd(int record) const noexcept {
    return Record(record)[0] == kMonitorTableEnd;
}

bool MonitorTableView::IsFree(int record) const noexcept {
    return Record(record)[0] == kMonitorRecordFree;
}

int MonitorTableView::Find(const char* key, std::size_t keyLength) const noexcept {
    if (key == nullptr || keyLength == 0 || keyLength > m_layout.MaxNameLength()) return -1;
    for (std::size_t i = 0; i < m_records; ++i) {
        const unsigned char* rec = Record(static_cast<int>(i));
        if (rec[0] == kMonitorTableEnd) break;
        // Released records leave holes, since later ones are not moved up, so a free record does
        // not end the walk.
        if (rec[0] == kMonitorRecordFree) continue;
        if (NameEquals(rec, key, keyLength)) return static_cast<int>(i);
    }
    return -1;
}

// Does not check whether the name is stored already; the caller must try Find first to avoid a
// duplicate.
int MonitorTableView::Take(const char* key, std::size_t keyLength) noexcept {
    if (key == nullptr || keyLength == 0 || keyLength > m_layout.MaxNameLength()) return -1;
    // A key must not itself look like a free record or the end marker.
    if (static_cast<unsigned char>(key[0]) == kMonitorTableEnd) return -1;
    int slot = -1;
    for (std::size_t i = 0; i < m_records; ++i) {
        unsigned char* rec = Record(static_cast<int>(i));
        if (rec[0] == kMonitorRecordFree) {
            slot = static_cast<int>(i);
            break;
        }
        if (rec[0] == kMonitorTableEnd) {
            // The marker moves one record further; that record must exist.
            if (i + 1 >= m_records) return -1;
            // With 500 records the marker can reach index 499 and no further, leaving 499 for
            // names. The old marker byte stays until the name's first byte overwrites it below.
            Record(static_cast<int>(i + 1))[0] = kMonitorTableEnd;
            slot = static_cast<int>(i);
            break;
        }
    }
    if (slot < 0) return -1;
    unsigned char* rec = Record(slot);
    // Window fields and the reserved field first, the name last, so that the
    // record reads as free until it is complete.
    std::memset(rec + m_layout.reservedOffset, 0, m_layout.recordSize - m_layout.reservedOffset);
    std::memset(rec + 1, 0, m_layout.nameSize - 1);
    std::memcpy(rec + 1, key + 1, keyLength - 1);
    rec[keyLength] = 0;  // for a name that fills its field this is the reserved field's first byte
    rec[0] = static_cast<unsigned char>(key[0]);
    return slot;
}

std::uint32_t MonitorTableView::Window(int record, int slot) const {
    if (slot < 0 || slot > 2) return 0;
    return ReadU32(Record(record) + m_layout.windowOffset[slot]);
}

void MonitorTableView::SetWindow(int record, int slot, std::uint32_t window) {
    if (slot < 0 || slot > 2) return;
    WriteU32(Record(record) + m_layout.windowOffset[slot], window);
}

// Freeing changes only the first byte; the old name stays behind it until Take clears it.
// Releasing slot 0 while slot 1 still holds a window keeps the record.
void MonitorTableView::Release(int record, int slot) {
    if (slot < 0 || slot > 2) return;
    bool othersEmpty = true;
    for (int s = 0; s < 3; ++s)
        if (s != slot && Window(record, s) != 0) othersEmpty = false;
    if (othersEmpty) Record(record)[0] = kMonitorRecordFree;
    SetWindow(record, slot, 0);
}

// One byte is enough: walks stop at record 0, and Take clears each record it claims.
void MonitorTableView::Initialise() {
    if (m_records > 0) m_base[0] = kMonitorTableEnd;
}

}  // namespace pnx
