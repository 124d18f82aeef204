// The record walks of the shared monitor table on plain memory: layout to the
// byte, appending and reuse, name comparison, and tables that another process
// may have filled with anything.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "install/monitor_table_records.h"

namespace {

using pnx::MonitorTableLayout;
using pnx::MonitorTableView;

// A table on plain memory, so the walks run without a mapping. A size of 0 stands for the layout's
// full size; a test passes another one to cut the table short. The bytes start as zero, which
// reads as free records without an end marker until Initialise has run. The layout is kept by
// reference and must outlive the table.
struct Table {
    explicit Table(const MonitorTableLayout& l, std::size_t size = 0) : layout(l), bytes(size ? size : l.TableSize(), 0) {}
    // The view points into bytes, so the vector must keep its buffer while a view is in use. Views
    // made one after another see the same records.
    MonitorTableView View() { return MonitorTableView(bytes.data(), bytes.size(), layout); }
    const MonitorTableLayout& layout;
    std::vector<unsigned char> bytes;
};

Table NewTable(const MonitorTableLayout& layout) {
    Table t(layout);
    t.View().Initialise();
    return t;
}

// Puts the value together byte by byte, so the check does not depend on the host's byte order. The
// cast keeps a top byte of 0x80 or more from being shifted into the sign bit of an int.
std::uint32_t ReadLE(const unsigned char* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

TEST(MonitorTableRecords, TableChoiceAndSlots) {
    EXPECT_STREQ("PnxV3MapFile_SIDM_02", pnx::MonitorTableForLength(0).mappingName);
    EXPECT_STREQ("PnxV3MapFile_SIDM_02", pnx::MonitorTableForLength(260).mappingName);
    EXPECT_STREQ("PnxV3MapFile2_SIDM_02", pnx::MonitorTableForLength(261).mappingName);
    // Both tables have 500 records: 500 * 274 = 137000 and 500 * 534 = 267000.
    EXPECT_EQ(137000u, pnx::kMonitorTableSmall.TableSize());
    EXPECT_EQ(267000u, pnx::kMonitorTableLarge.TableSize());
    EXPECT_TRUE(pnx::MonitorKeyFits(520));
    EXPECT_FALSE(pnx::MonitorKeyFits(521));
    EXPECT_FALSE(pnx::MonitorKeyFits(0));
    // Pairs of window kind and slot. Kinds 1 and 2 share slot 0, and -1 marks a kind that has no
    // field in a record.
    const int slots[][2] = {{0, 1}, {1, 0}, {2, 0}, {3, 2}, {4, -1}, {-1, -1}};
    for (const auto& s : slots) EXPECT_EQ(s[1], pnx::MonitorWindowSlot(s[0])) << "kind " << s[0];
}

// Where a registration puts each byte, in both tables.
TEST(MonitorTableRecords, FieldsLieAtTheirOffsets) {
    struct Case {
        const MonitorTableLayout* layout;
        int slot;
        // Slot n lies 4 * n bytes behind slot 0: slot 2 of the small table is at 262 + 8 = 270 and
        // ends at 274, the record size.
        std::size_t offset;
    } cases[] = {
        {&pnx::kMonitorTableSmall, 0, 262}, {&pnx::kMonitorTableSmall, 1, 266}, {&pnx::kMonitorTableSmall, 2, 270},
        {&pnx::kMonitorTableLarge, 0, 522}, {&pnx::kMonitorTableLarge, 1, 526}, {&pnx::kMonitorTableLarge, 2, 530},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.layout->mappingName) + " slot " + std::to_string(c.slot));
        Table t = NewTable(*c.layout);
        MonitorTableView v = t.View();
        ASSERT_EQ(0, v.Take("LQ", 2));
        // The checks look at record 1 rather than 0, so that a wrong record size shows up too.
        ASSERT_EQ(1, v.Take("Second", 6));
        v.SetWindow(1, c.slot, 0x11223344u);
        const unsigned char* rec1 = t.bytes.data() + c.layout->recordSize;
        EXPECT_EQ(0x11223344u, ReadLE(rec1 + c.offset));
        EXPECT_EQ(0, std::memcmp(t.bytes.data(), "LQ\0", 3));
        EXPECT_EQ(0, std::memcmp(rec1, "Second\0", 7));
        EXPECT_EQ(0xFF, t.bytes[2 * c.layout->recordSize]) << "end marker behind the second record";
        // Nothing else of record 1 is set.
        for (std::size_t i = 7; i < c.layout->recordSize; ++i) {
            // The name and its terminator take bytes 0 to 6; from byte 7 on, just the four window
            // bytes may differ from zero.
            if (i < c.offset || i >= c.offset + 4) {
                ASSERT_EQ(0, rec1[i]) << "byte " << i;
            }
        }
    }
}

TEST(MonitorTableRecords, AppendsUntil499NamesThenRefuses) {
    Table t = NewTable(pnx::kMonitorTableSmall);
    MonitorTableView v = t.View();
    // The end marker needs a record of its own: name 498 goes into record 498 and moves the marker
    // to record 499, the last of the 500.
    for (int i = 0; i < 499; ++i) {
        std::string name = "P" + std::to_string(i);
        ASSERT_EQ(i, v.Take(name.c_str(), name.size()));
    }
    std::vector<unsigned char> before = t.bytes;
    EXPECT_EQ(-1, v.Take("One more", 8));
    EXPECT_EQ(before, t.bytes) << "a refused name changes nothing";
    EXPECT_TRUE(v.IsEnd(499));
    EXPECT_EQ(498, v.Find("p498", 4));

    // A freed record is taken again before the end marker moves.
    v.SetWindow(17, 0, 5);
    // Slot 0 holds the sole window of this record, so releasing it gives up the name as well.
    v.Release(17, 0);
    EXPECT_TRUE(v.IsFree(17));
    EXPECT_EQ(-1, v.Find("P17", 3));
    EXPECT_EQ(17, v.Take("One more", 8));
    EXPECT_EQ(17, v.Find("ONE MORE", 8));
}

TEST(MonitorTableRecords, RecordStaysLiveWhileAnyWindowRemains) {
    Table t = NewTable(pnx::kMonitorTableSmall);
    MonitorTableView v = t.View();
    ASSERT_EQ(0, v.Take("LQ", 2));
    v.SetWindow(0, 0, 0x100);
    v.SetWindow(0, 1, 0x200);
    // Release clears one window field; the record becomes free once no window field is set.
    v.Release(0, 0);
    EXPECT_FALSE(v.IsFree(0));
    EXPECT_EQ(0u, v.Window(0, 0));
    EXPECT_EQ(0x200u, v.Window(0, 1));
    v.Release(0, 1);
    EXPECT_TRUE(v.IsFree(0));
    EXPECT_EQ(0, v.Take("Other", 5)) << "the next new name reuses the freed record";
    EXPECT_EQ(0u, v.Window(0, 1)) << "a reused record starts with no windows";
}

TEST(MonitorTableRecords, NamesCompareIgnoringCaseOnly) {
    Table t = NewTable(pnx::kMonitorTableSmall);
    MonitorTableView v = t.View();
    ASSERT_EQ(0, v.Take("Lq%s Printer%d", 14));
    ASSERT_EQ(1, v.Take("LQ", 2));
    EXPECT_EQ(0, std::memcmp(t.bytes.data(), "Lq%s Printer%d", 15)) << "stored verbatim";
    struct Case {
        const char* key;
        int record;
    } cases[] = {{"LQ%S PRINTER%D", 0}, {"lq%s printer%d", 0}, {"lq", 1}, {"L", -1}, {"LQ%s Printer", -1},
                 {"LQX", -1}, {"Lq%s Printer%d ", -1}};
    // A key has to match up to the name's terminator: "lq" finds record 1 although record 0 begins
    // with the same two letters, and "L" finds neither.
    for (const Case& c : cases) EXPECT_EQ(c.record, v.Find(c.key, std::strlen(c.key))) << c.key;
}

// A trail byte of a double-byte character is not a letter, even when it has
// a letter's value.
TEST(MonitorTableRecords, TrailBytesAreComparedExactly) {
    pnx::MonitorNameFolding folding = pnx::AsciiNameFolding();
    // With 0x83 as a lead byte, the 0x41 behind it is half of a character, so 0x61 in its place
    // makes another name. The x after the pair is a letter again and matches X.
    folding.leadByte[0x83] = true;
    Table t(pnx::kMonitorTableSmall);
    // The view is built by hand because View() passes no folding.
    MonitorTableView v(t.bytes.data(), t.bytes.size(), pnx::kMonitorTableSmall, folding);
    v.Initialise();
    ASSERT_EQ(0, v.Take("\x83\x41x", 3));
    EXPECT_EQ(-1, v.Find("\x83\x61x", 3));
    EXPECT_EQ(0, v.Find("\x83\x41X", 3));
}

TEST(MonitorTableRecords, NamesThatFillTheirField) {
    for (const MonitorTableLayout* layout : {&pnx::kMonitorTableSmall, &pnx::kMonitorTableLarge}) {
        SCOPED_TRACE(layout->mappingName);
        Table t = NewTable(*layout);
        MonitorTableView v = t.View();
        // In the small table 260 characters fill bytes 0 to 259, and the terminator goes to byte
        // 260, the first of the two bytes between name and windows.
        std::string full(layout->nameSize, 'n');
        ASSERT_EQ(0, v.Take(full.c_str(), full.size()));
        EXPECT_EQ(0, t.bytes[layout->nameSize]) << "terminator in the reserved field";
        EXPECT_EQ(0, v.Find(full.c_str(), full.size()));
        std::string longer = full + "n";
        EXPECT_EQ(-1, v.Take(longer.c_str(), longer.size()));
        EXPECT_EQ(-1, v.Find(longer.c_str(), longer.size()));
    }
}

TEST(MonitorTableRecords, KeysThatWouldCorruptTheTableAreRefused) {
    Table t = NewTable(pnx::kMonitorTableSmall);
    MonitorTableView v = t.View();
    EXPECT_EQ(-1, v.Take("", 0)) << "an empty name reads as a free record";
    EXPECT_EQ(-1, v.Take("\xFFname", 5)) << "a first byte 0xFF reads as the end marker";
    EXPECT_EQ(-1, v.Take(nullptr, 3));
    // The marker is still in record 0: the refused calls added nothing.
    EXPECT_TRUE(v.IsEnd(0));
}

// Bytes another process left: no terminators, no end marker, a mapping
// smaller than the layout.
TEST(MonitorTableRecords, HostileTablesAreWalkedWithinBounds) {
    {
        // Every byte 'A': names without terminator and no end marker.
        Table t(pnx::kMonitorTableSmall);
        std::fill(t.bytes.begin(), t.bytes.end(), 'A');
        MonitorTableView v = t.View();
        // The key equals the whole name field; what keeps it from matching is the missing
        // terminator at byte 260.
        std::string key(260, 'A');
        EXPECT_EQ(-1, v.Find(key.c_str(), key.size()));
        EXPECT_EQ(-1, v.Find("A", 1));
        EXPECT_EQ(-1, v.Take("LQ", 2)) << "no free record and no end marker";
    }
    {
        // No end marker, but free records: they are used, and the walk ends at record 500.
        Table t(pnx::kMonitorTableSmall);
        std::fill(t.bytes.begin(), t.bytes.end(), 'B');
        // Record 499 is the last one, and a first byte of 0 makes it free. Reusing a free record
        // moves no end marker, so Take succeeds although there is none.
        t.bytes[499 * 274] = 0;
        MonitorTableView v = t.View();
        EXPECT_EQ(499, v.Take("LQ", 2));
        EXPECT_EQ(499, v.Find("lq", 2));
    }
    {
        // A mapping of 1000 bytes holds three whole records; the fourth is cut off.
        Table t(pnx::kMonitorTableSmall, 1000);
        MonitorTableView v = t.View();
        v.Initialise();
        // 3 * 274 = 822 bytes fit, 4 * 274 = 1096 do not. Name "c" would go into record 2 and push
        // the marker to record 3.
        EXPECT_EQ(3u, v.RecordCapacity());
        EXPECT_EQ(0, v.Take("a", 1));
        EXPECT_EQ(1, v.Take("b", 1));
        EXPECT_EQ(-1, v.Take("c", 1)) << "the end marker would move beyond the mapping";
        EXPECT_EQ(1, v.Find("B", 1));
    }
    {
        // Smaller than one record: nothing to walk.
        Table t(pnx::kMonitorTableLarge, 100);
        MonitorTableView v = t.View();
        v.Initialise();
        EXPECT_EQ(0u, v.RecordCapacity());
        EXPECT_EQ(-1, v.Take("a", 1));
        EXPECT_EQ(-1, v.Find("a", 1));
        // With no whole record there is no place for an end marker, and Initialise leaves the
        // bytes alone.
        EXPECT_EQ(0, t.bytes[0]);
    }
    {
        // A record whose reserved field holds garbage after a 260-character name.
        Table t = NewTable(pnx::kMonitorTableSmall);
        std::string full(260, 'z');
        MonitorTableView v = t.View();
        ASSERT_EQ(0, v.Take(full.c_str(), full.size()));
        // Overwrites the terminator. The 260 name characters still agree, but the name no longer
        // ends where the key does.
        t.bytes[260] = 'z';
        EXPECT_EQ(-1, v.Find(full.c_str(), full.size()));
    }
}

}  // namespace
