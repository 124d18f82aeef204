/*
 * Turns a parsed reply into a status number, and a status number into the record that describes
 * it. BuildLoadedEntries makes one row and one record from each parsed line it takes; Row and
 * Record then present these and the built-in tables as a single numbered list, loaded entries
 * first. FindStatusNoRow takes the first row that matches a reply, and the number in that row,
 * together with a reply kind, is the key for FindStatusRecord. The category of the record found
 * selects a row through DisplayRowOfCategory. Both searches stop at the first match, so table
 * order is part of the logic.
 */
#include "status/status_tables.h"

#include <cstring>
#include <new>

namespace pnx {

namespace {

constexpr uint16_t kAny = kRowAny;
constexpr uint16_t kAbsent = kRowAbsent;

// The mask is 0, so rows made here are decided by ST, ER and WR alone and never cause
// ClassifyLevels to run.
constexpr StatusNoRow Row(uint16_t st, uint16_t er, uint16_t wr, uint16_t statusNo) {
    return StatusNoRow{st, er, wr, 0, 0, statusNo, 0};
}

// A built-in record: both texts are string resource numbers of the language
// resource module, stored little-endian in the first 32 bits of the field.
constexpr StatusRecord BuiltIn(uint32_t kind, int32_t statusNo, uint32_t simple, uint32_t notification,
                               uint32_t category, uint32_t sound, uint32_t firstText, uint32_t secondText) {
    StatusRecord r{};
    r.replyKind = kind;
    r.statusNo = statusNo;
    r.simpleStatusNo = simple;
    r.notificationNo = notification;
    r.category = category;
    r.reserved1 = -1;
    r.actionNo = 0;
    r.reserved2 = 0;
    r.soundNo = sound;
    r.reserved3 = 1600;
    r.reserved4 = 0;
    // Must mirror StatusRecord::TextId: 3506 is 0x0DB2 and is stored as B2 0D 00 00. The rest of
    // each field stays zero from the initialisation above.
    for (int i = 0; i < 4; ++i) {
        r.firstText[i] = static_cast<char>((firstText >> (8 * i)) & 0xFF);
        r.secondText[i] = static_cast<char>((secondText >> (8 * i)) & 0xFF);
    }
    r.inlineTexts = 0;
    return r;
}

// Reply kind 1 is never overwritten in BuildLoadedEntries, so loaded records are found only when
// kind 1 is asked for.
constexpr StatusRecord Template() {
    StatusRecord r{};
    r.replyKind = 1;
    r.statusNo = STATUS_FIRST_LOADED;
    r.simpleStatusNo = 0;
    r.notificationNo = 0;
    r.category = 4;
    r.reserved1 = -1;
    r.actionNo = 0;
    r.reserved2 = 0;
    r.soundNo = 0;
    r.reserved3 = 1600;
    r.reserved4 = 0;
    r.inlineTexts = 1;
    return r;
}

}  // namespace

// A constexpr object would be local to this file; the extern declarations in the header give this
// and the following tables external linkage.
constexpr ChannelKind kChannelKinds[kChannelKindCount] = {
    {0x00000004, 1}, {0x10000005, 1}, {0x10010003, 1}, {0x10000003, 1}, {0x02000001, 2},
};

// Specific rows must stay ahead of the catch-all, because the first match wins. ST 00 with ER 08
// has no row of its own and falls through to the last one, giving 21.
constexpr StatusNoRow kBuiltInStatusNoRows[kBuiltInRowCount] = {
    Row(0x00, kAbsent, kAbsent, 21),  // ST:00; alone
    Row(0x00, 0x00, kAny, 14),
    Row(0x00, 0x01, kAny, 18),
    Row(0x00, 0x02, kAny, 33),
    Row(0x00, 0x03, kAny, 7),
    Row(0x00, 0x04, kAny, 6),
    Row(0x00, 0x05, kAny, 37),
    Row(0x00, 0x06, kAny, 5),
    Row(0x00, 0x07, kAny, 36),
    Row(0x00, 0x09, kAny, 34),
    Row(0x00, 0x0B, kAny, 38),
    Row(0x00, 0x0E, kAny, 35),
    Row(0x01, kAny, kAny, 17),
    Row(0x02, kAny, kAny, 11),
    Row(0x03, kAny, kAny, 11),
    Row(0x04, kAny, kAny, 1),
    Row(0x05, kAny, kAny, 32),
    Row(kAny, kAny, kAny, 21),  // everything else
};

//                                                      kind status simple notif cat  sound  text1 text2
constexpr StatusRecord kBuiltInStatusRecords[kBuiltInRecordCount] = {
    BuiltIn(1, 14, 12, 12, 4, 16010, 3506, 3006),
    BuiltIn(1, 18, 999, 12, 1, 0, 3507, 3007),
    BuiltIn(1, 33, 6, 12, 6, 16004, 3508, 3008),
    BuiltIn(1, 7, 999, 12, 5, 0, 3509, 3009),
    BuiltIn(1, 6, 5, 12, 7, 16003, 3510, 3010),
    BuiltIn(1, 37, 999, 12, 4, 0, 3511, 3011),
    BuiltIn(1, 5, 3, 12, 3, 16001, 3512, 3012),
    BuiltIn(1, 36, 999, 12, 1, 0, 3513, 3013),
    BuiltIn(1, 34, 3, 12, 3, 16001, 3540, 3036),
    BuiltIn(1, 38, 999, 12, 4, 0, 3542, 3038),
    BuiltIn(1, 35, 5, 12, 8, 16003, 3541, 3037),
    BuiltIn(1, 17, 999, 12, 1, 0, 3501, 3001),
    BuiltIn(1, 11, 999, 999, 1, 0, 3502, 3002),
    BuiltIn(1, 1, 1, 1, 1, 0, 3504, 3004),
    BuiltIn(1, 32, 2, 12, 4, 16000, 3505, 3005),
    BuiltIn(1, 16, 12, 12, 4, 16010, 3525, 3025),
    BuiltIn(1, 21, 11, 11, 2, 16009, 3528, 2002),
    BuiltIn(1, 22, 14, 14, 2, 16009, 3528, 2002),
    BuiltIn(2, 22, 11, 11, 2, 16009, 3528, 2002),
    BuiltIn(2, -1, 11, 11, 2, 16009, 3530, 2102),   // fallback of kind 2
    BuiltIn(1, -1, 12, 12, 4, 16010, 3529, 2101),   // fallback of kind 1
    BuiltIn(0, 1000, 1, 1, 1, 0, 3527, 2001),       // searching
    BuiltIn(0, -1, 11, 11, 2, 16009, 3528, 2002),   // terminator and fallback of kind 0
};

constexpr DisplayRow kDisplayRows[kDisplayRowCount] = {
    {1, 511, 1, 759, 0, 0},   {2, 512, 1, 750, 0, 1},   {3, 512, 1, 760, 0, 1},   {4, 512, 1, 758, 0, 1},
    {5, 512, 1, 758, 777, 1}, {6, 512, 1, 762, 771, 1}, {7, 512, 1, 752, 771, 1}, {8, 512, 1, 751, 771, 1},
    {9, 511, 1, 759, 0, 1},   {10, 512, 1, 759, 0, 1},  {11, 510, 1, 759, 0, 1},  {12, 510, 1, 758, 0, 1},
    {0, 0, 0, 0, 0, 0},
};

constexpr StatusNoRow kTemplateStatusNoRow = Row(kAny, kAny, kAny, STATUS_FIRST_LOADED);
constexpr StatusRecord kTemplateStatusRecord = Template();

// The 0 for an unlisted channel is itself a usable kind: the built-in records include two of kind
// 0.
uint32_t ReplyKindOfChannel(uint32_t channel) noexcept {
    for (const ChannelKind& k : kChannelKinds)
        if (k.channel == channel) return k.replyKind;
    return 0;
}

const DisplayRow& DisplayRowOfCategory(uint32_t category) noexcept {
    // The loop has no bound of its own: it relies on the closing row with key 0. Category 13, or
    // 0, ends there and yields the all-zero row.
    std::size_t i = 0;
    while (kDisplayRows[i].category != 0 && static_cast<uint32_t>(kDisplayRows[i].category) != category) ++i;
    return kDisplayRows[i];
}

bool StatusNoRowMatches(const StatusNoRow& row, const StatusReplyData& reply, int& levelClass) noexcept {
    // Only the low byte is compared, so kRowAbsent (0xFFFF) becomes 0xFF, the value
    // StatusReplyData holds for an ST or ER that did not occur.
    auto low = [](uint16_t v) { return static_cast<uint8_t>(v & 0xFF); };
    if (row.st != kRowAny && low(row.st) != reply.status) return false;
    if (row.er != kRowAny && low(row.er) != reply.error) return false;
    // Only the first warning counts. The count is tested before the value because an empty list
    // holds zeros, which would otherwise match a row with WR 0.
    const bool wrOk = row.wr == kRowAny || (row.wr == kRowAbsent && reply.warningCount == 0) ||
                      (reply.warningCount > 0 && low(row.wr) == reply.warnings[0]);
    if (!wrOk) return false;
    // The two level bits are compared for equality, not overlap: a mask of 0x0010 needs the first
    // level to be the lowest, while 0x1010 matches only an undecided result.
    const uint32_t bits = row.mask & kLevelUndecided;
    if (row.mask == 0 || bits == 0) return true;
    if (levelClass < 0) levelClass = ClassifyLevels(reply);
    return bits == static_cast<uint32_t>(levelClass);
}

// With 3 loaded rows, index 3 is the first built-in row, 20 the last, and 21 gives null. A pointer
// to a loaded row is valid only until BuildLoadedEntries runs again.
const StatusNoRow* StatusTables::Row(std::size_t i) const {
    if (i < m_rows.size()) return &m_rows[i];
    i -= m_rows.size();
    return i < kBuiltInRowCount ? &kBuiltInStatusNoRows[i] : nullptr;
}

// Loaded row i and loaded record i belong together; built-in rows and records do not share indexes
// and are linked by status number only.
const StatusRecord* StatusTables::Record(std::size_t i) const {
    if (i < m_records.size()) return &m_records[i];
    i -= m_records.size();
    return i < kBuiltInRecordCount ? &kBuiltInStatusRecords[i] : nullptr;
}

// The last built-in row accepts any reply, so -1 could come back only if that row were changed or
// removed.
int StatusTables::FindStatusNoRow(const StatusReplyData& reply) const {
    int levelClass = -1;
    for (std::size_t i = 0; i < RowCount(); ++i)
        if (StatusNoRowMatches(*Row(i), reply, levelClass)) return static_cast<int>(i);
    return -1;
}

int StatusTables::FindStatusRecord(uint32_t replyKind, int32_t statusNo) const {
    for (std::size_t i = 0;; ++i) {
        const StatusRecord* r = Record(i);
        if (!r) return -1;
        // Loaded records are of kind 1 and cannot be mistaken for the terminator. A loaded record
        // that reuses a built-in number is met first and hides the built-in record of kind 1.
        if (r->replyKind == 0 && r->statusNo == -1)  // the terminator
            return (replyKind == 0 && statusNo == -1) ? static_cast<int>(i) : -1;
        if (r->replyKind == replyKind && r->statusNo == statusNo) return static_cast<int>(i);
    }
}

namespace {

// Category of a loaded entry from its group and flag.
uint32_t LoadedCategory(int32_t group, int32_t flag) {
    // Any nonzero flag counts as set, and any group other than 1 or 2 takes the default branch. A
    // line with group 0 and flag 0 therefore gets category 9.
    const bool set = flag != 0;
    switch (group) {
        case 1: return set ? 4 : 10;
        case 2: return set ? 11 : 12;
        default: return set ? 1 : 9;
    }
}

// Taking the array by reference keeps sizeof at the full field size. At most 1023 bytes are copied
// into the zeroed field, so the text always ends with a null character.
void CopyInlineText(char (&field)[kStatusTextSize], const std::string& text) {
    std::memset(field, 0, sizeof(field));
    const std::size_t n = text.size() < sizeof(field) - 1 ? text.size() : sizeof(field) - 1;
    std::memcpy(field, text.data(), n);
}

}  // namespace

// The old entries go first and the new ones are built in local vectors, swapped in only at the
// end, so every failure return leaves both lists empty.
int StatusTables::BuildLoadedEntries() {
    m_records.clear();
    m_rows.clear();
    const std::size_t n = m_lines.size();
    if (n < 2) return -1;
    std::vector<StatusRecord> records;
    std::vector<StatusNoRow> rows;
    try {
        records.resize(n - 1);
    } catch (const std::bad_alloc&) {
        return -2;
    }
    try {
        rows.resize(n - 1);
    } catch (const std::bad_alloc&) {
        return -3;
    }
    // Wider than the 16-bit row field, so that it can pass 0xFFFF and be caught below instead of
    // wrapping to 0.
    uint32_t nextFree = STATUS_FIRST_LOADED;
    std::size_t loaded = 0;
    // The last line ends the list: data files close it with a catch-all line
    // (-2,-2,-2) that must not be placed before the built-in rows.
    for (std::size_t i = 0; i + 1 < n; ++i) {
        const StatusLine& line = m_lines[i];
        StatusNoRow row = kTemplateStatusNoRow;
        // The narrowing turns the file's negative values into the special row values: -2 becomes
        // 0xFFFE (kRowAny) and -1 becomes 0xFFFF (kRowAbsent).
        row.st = static_cast<uint16_t>(line.st);
        row.er = static_cast<uint16_t>(line.er);
        row.wr = static_cast<uint16_t>(line.wr);

        // A built-in status when a built-in row has exactly these values.
        int32_t statusNo = -1;
        // Values are compared literally, wildcards included: 0, 1, -2 equals the built-in row for
        // 18 and takes that number, while 0, 1, 5 gets a new one.
        for (const StatusNoRow& b : kBuiltInStatusNoRows) {
            if (b.st == row.st && b.er == row.er && b.wr == row.wr) {
                statusNo = b.statusNo;
                break;
            }
        }
        if (statusNo < 0) {
            // Status numbers are 16 bits in a row; no more can be given out.
            if (nextFree > 0xFFFF) break;
            statusNo = static_cast<int32_t>(nextFree++);
        }
        row.statusNo = static_cast<uint16_t>(statusNo);

        StatusRecord& record = records[loaded];
        record = kTemplateStatusRecord;
        record.statusNo = statusNo;
        // ST 0 gives 12 in both fields; any other value, the wildcard -2 included, gives 1.
        record.simpleStatusNo = record.notificationNo = line.st != 0 ? 1 : 12;
        CopyInlineText(record.firstText, line.firstText);
        CopyInlineText(record.secondText, line.secondText);
        record.category = LoadedCategory(line.group, line.flag);
        record.inlineTexts = 1;
        rows[loaded] = row;
        ++loaded;
    }
    // Drops the unused tail when the numbers ran out early, keeping both lists the same length.
    records.resize(loaded);
    rows.resize(loaded);
    m_records.swap(records);
    m_rows.swap(rows);
    return static_cast<int>(loaded);
}

}  // namespace pnx
