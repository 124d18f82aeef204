// The status tables: which channels give which reply kind, the ordered
// status-number rows that turn a parsed reply into a status number, the
// status records that say what a number stands for, and the display rows of
// the record categories. Built-in tables plus the entries loaded from the
// status data file, which come first. Pure logic, no platform headers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "status/status_lines.h"
#include "status/status_reply.h"

namespace pnx {

// Row values with a special meaning in ST, ER and WR.
constexpr uint16_t kRowAny = 0xFFFE;     // matches anything
constexpr uint16_t kRowAbsent = 0xFFFF;  // ST/ER: the byte 0xFF (field absent); WR: no warnings

// One row of the status-number list: 16 bytes, little-endian.
struct StatusNoRow {
    uint16_t st;
    uint16_t er;
    uint16_t wr;
    uint16_t reserved1;  // 0
    uint32_t mask;       // 0, or kLevelUndecided bits that must equal ClassifyLevels
    uint16_t statusNo;
    uint16_t reserved2;  // 0
};
static_assert(sizeof(StatusNoRow) == 16, "status-number rows are 16-byte records");
static_assert(offsetof(StatusNoRow, mask) == 8 && offsetof(StatusNoRow, statusNo) == 12,
              "status-number row layout");

constexpr std::size_t kStatusTextSize = 1024;

// What a status number stands for.
struct StatusRecord {
    uint32_t replyKind;       // 1 or 2; 0 channels of no known kind
    int32_t statusNo;         // -1: the kind's fallback record
    uint32_t simpleStatusNo;  // reported to the host
    uint32_t notificationNo;  // selects the per-user notification switch
    uint32_t category;        // 1..12: selects the display row
    int32_t reserved1;        // -1
    uint32_t actionNo;        // n of "TSS%03d", "TSF%03d" and guide resource 11010 + n
    uint32_t reserved2;       // 0
    uint32_t soundNo;         // WAVE resource 16000..16010, 0: none
    uint32_t reserved3;       // 1600
    uint32_t reserved4;       // 0
    char firstText[kStatusTextSize];   // inline text, or a string resource number in its first 32 bits
    char secondText[kStatusTextSize];
    uint32_t inlineTexts;     // 1: texts inline; 0: string resource numbers

    // The string resource number held in the first 32 bits of a text field.
    uint32_t FirstTextId() const { return TextId(firstText); }
    uint32_t SecondTextId() const { return TextId(secondText); }
    static uint32_t TextId(const char* text) {
        const unsigned char* b = reinterpret_cast<const unsigned char*>(text);
        return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
               static_cast<uint32_t>(b[3]) << 24;
    }
};
static_assert(sizeof(StatusRecord) == 11 * 4 + 2 * kStatusTextSize + 4, "status record layout");
static_assert(offsetof(StatusRecord, firstText) == 44 && offsetof(StatusRecord, inlineTexts) == 2092,
              "status record layout");

// The picture of a category: key, first image, a value (1), second image
// (0 stands for 750), third image (0: none), blink (1: the second image
// alternates with image 765).
struct DisplayRow {
    int32_t category;
    int32_t firstImage;
    int32_t value;
    int32_t secondImage;
    int32_t thirdImage;
    int32_t blink;
};
static_assert(sizeof(DisplayRow) == 24, "display rows are six 32-bit values");

struct ChannelKind {
    uint32_t channel;
    uint32_t replyKind;
};

constexpr std::size_t kChannelKindCount = 5;
constexpr std::size_t kBuiltInRowCount = 18;
constexpr std::size_t kBuiltInRecordCount = 23;
constexpr std::size_t kDisplayRowCount = 13;  // 12 categories and the terminator (key 0)

// The channels in the order in which status channels are preferred.
extern const ChannelKind kChannelKinds[kChannelKindCount];
extern const StatusNoRow kBuiltInStatusNoRows[kBuiltInRowCount];
extern const StatusRecord kBuiltInStatusRecords[kBuiltInRecordCount];
extern const DisplayRow kDisplayRows[kDisplayRowCount];
// The template of an entry loaded from the status data file.
extern const StatusNoRow kTemplateStatusNoRow;
extern const StatusRecord kTemplateStatusRecord;

// The reply kind of a channel number; 0 for a channel not in the table.
uint32_t ReplyKindOfChannel(uint32_t channel) noexcept;
// The display row of a category; the terminator row (all 0) when none.
const DisplayRow& DisplayRowOfCategory(uint32_t category) noexcept;
// True when the row matches the reply. levelClass caches ClassifyLevels of the
// reply across rows: pass -1 first, it is computed when a row needs it.
bool StatusNoRowMatches(const StatusNoRow& row, const StatusReplyData& reply, int& levelClass) noexcept;

// The loaded entries followed by the built-in ones.
class StatusTables {
public:
    StatusTables() = default;

    // Reads the STATUS lines of the language section of datFile into the list
    // of parsed lines (replacing it). Nothing is read when the section cannot
    // be determined or the file cannot be opened. Implemented beside the file
    // and profile access, not here.
    void LoadStatusLines(const std::string& datFile);

    // The list of parsed lines, in file order.
    const std::vector<StatusLine>& Lines() const { return m_lines; }
    void SetLines(std::vector<StatusLine> lines) { m_lines = std::move(lines); }

    // Turns the parsed lines into loaded entries: all but the last line, whose
    // only role is to end the list. Returns the number of entries, -1 with
    // fewer than two lines, -2 or -3 when memory for records or rows cannot be
    // had; on failure no entries remain.
    int BuildLoadedEntries();

    std::size_t LoadedCount() const { return m_rows.size(); }
    std::size_t RowCount() const { return m_rows.size() + kBuiltInRowCount; }
    std::size_t RecordCount() const { return m_records.size() + kBuiltInRecordCount; }
    // Entry i: loaded entry i when i is below the loaded count, else a
    // built-in one; null when there is no such entry.
    const StatusNoRow* Row(std::size_t i) const;
    const StatusRecord* Record(std::size_t i) const;

    // Index of the first row that matches the reply, -1 when none does.
    int FindStatusNoRow(const StatusReplyData& reply) const;
    // Index of the record of kind and status number, or -1. The search stops
    // at the terminator (kind 0, status -1); asked for (0, -1) it answers the
    // terminator's index.
    int FindStatusRecord(uint32_t replyKind, int32_t statusNo) const;

private:
    std::vector<StatusLine> m_lines;
    std::vector<StatusRecord> m_records;  // loaded records
    std::vector<StatusNoRow> m_rows;      // loaded rows, same count
};

}  // namespace pnx
