// Record layout of the shared monitor table and the walks over it. The table
// lives in a named mapping that every process of the session may write, so
// nothing here trusts its bytes: every walk stops at the end of the mapped
// bytes or at the last record, and names are read only inside their field.
// Pure, no <windows.h>: window handles are the 32-bit values stored in it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pnx {

constexpr std::size_t kMonitorTableRecords = 500;
constexpr unsigned char kMonitorTableEnd = 0xFF;  // first byte of the record behind the last one
constexpr unsigned char kMonitorRecordFree = 0x00;

#pragma pack(push, 1)
// One printer of the small table: names of up to 260 characters.
struct MonitorRecordSmall {
    char name[260];                 // NUL-terminated; a 260-character name ends in reserved
    std::uint16_t reserved;         // 0
    std::uint32_t windowStatus;     // kinds 1 and 2 (the status window)
    std::uint32_t windowPrefs;      // kind 0 (the preferences dialog)
    std::uint32_t windowKind3;      // kind 3
};
// One printer of the large table: names of up to 520 characters.
struct MonitorRecordLarge {
    char name[520];
    std::uint16_t reserved;
    std::uint32_t windowStatus;
    std::uint32_t windowPrefs;
    std::uint32_t windowKind3;
};
#pragma pack(pop)

static_assert(sizeof(MonitorRecordSmall) == 274, "small record layout");
static_assert(offsetof(MonitorRecordSmall, reserved) == 260, "small record layout");
static_assert(offsetof(MonitorRecordSmall, windowStatus) == 262, "small record layout");
static_assert(offsetof(MonitorRecordSmall, windowPrefs) == 266, "small record layout");
static_assert(offsetof(MonitorRecordSmall, windowKind3) == 270, "small record layout");
static_assert(sizeof(MonitorRecordLarge) == 534, "large record layout");
static_assert(offsetof(MonitorRecordLarge, reserved) == 520, "large record layout");
static_assert(offsetof(MonitorRecordLarge, windowStatus) == 522, "large record layout");
static_assert(offsetof(MonitorRecordLarge, windowPrefs) == 526, "large record layout");
static_assert(offsetof(MonitorRecordLarge, windowKind3) == 530, "large record layout");

// Where the fields of one table's records lie.
struct MonitorTableLayout {
    const char* mappingName;
    std::size_t recordSize;
    std::size_t nameSize;        // the name field; its NUL may fall into the reserved field
    std::size_t reservedOffset;
    std::size_t windowOffset[3]; // window field of slot 0 (kinds 1, 2), 1 (kind 0), 2 (kind 3)
    std::size_t TableSize() const { return recordSize * kMonitorTableRecords; }
    // Longest key this table stores: the name field, with the NUL in the reserved field.
    std::size_t MaxNameLength() const { return nameSize; }
};

extern const MonitorTableLayout kMonitorTableSmall;  // "PnxV3MapFile_SIDM_02", 137000 bytes
extern const MonitorTableLayout kMonitorTableLarge;  // "PnxV3MapFile2_SIDM_02", 267000 bytes

// The table for a key name of that length: shorter than 261 characters the
// small one, otherwise the large one.
const MonitorTableLayout& MonitorTableForLength(std::size_t nameLength);

// A key longer than the large table's name field cannot be stored with its
// terminator; such keys are never registered and never found.
bool MonitorKeyFits(std::size_t nameLength) noexcept;

// The window field slot of a kind: 1 and 2 -> 0, 0 -> 1, 3 -> 2, others -1.
int MonitorWindowSlot(int kind) noexcept;

// How names are compared: ignoring case, byte by byte. A byte that leads a
// double-byte character is compared with the byte behind it exactly, so that
// a trail byte that happens to be an ASCII letter is never case-folded.
struct MonitorNameFolding {
    unsigned char upper[256];
    bool leadByte[256];
};
// ASCII letters folded, no double-byte characters.
const MonitorNameFolding& AsciiNameFolding();

// Views a mapped table of `size` readable bytes (which may be fewer than the
// layout's size when another process created the mapping smaller).
class MonitorTableView {
public:
    MonitorTableView(unsigned char* base, std::size_t size, const MonitorTableLayout& layout,
                     const MonitorNameFolding& folding = AsciiNameFolding());

    // Records that lie wholly inside the mapped bytes, at most 500.
    std::size_t RecordCapacity() const { return m_records; }

    // Index of the live record named key (length keyLength), or -1. The walk
    // stops at the end marker or at the last record.
    int Find(const char* key, std::size_t keyLength) const noexcept;

    // Takes the first free record, or the end marker's place (moving the end
    // marker one record further), writes key into it with all window fields 0
    // and returns its index. -1 when there is no room: no free record and no
    // end marker, or no record behind the end marker's place to take the
    // marker, or a key that does not fit the name field. Nothing is changed then.
    int Take(const char* key, std::size_t keyLength) noexcept;

    std::uint32_t Window(int record, int slot) const;
    void SetWindow(int record, int slot, std::uint32_t window);

    // Clears the slot's field; when the record's other window fields are 0 as
    // well, the record becomes free.
    void Release(int record, int slot);

    // True when the record's first byte is the end marker or the record is free.
    bool IsEnd(int record) const noexcept;
    bool IsFree(int record) const noexcept;

    // Writes the end marker at the start of the table (a new, empty table).
    void Initialise();

private:
    unsigned char* Record(int index) const { return m_base + static_cast<std::size_t>(index) * m_layout.recordSize; }
    bool NameEquals(const unsigned char* record, const char* key, std::size_t keyLength) const noexcept;

    unsigned char* m_base;
    std::size_t m_records;
    const MonitorTableLayout& m_layout;
    const MonitorNameFolding& m_folding;
};

}  // namespace pnx
