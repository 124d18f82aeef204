/*
 * Checks how the bytes of a printer's reply become a StatusReplyData, and how level flags are
 * worked out from such data. A good reply is a nine-byte header, fields of a tag, ":" and a value
 * closed by ";", and a terminator, 0x0C or 0xFF. Tables hold fixed good and bad replies; the
 * sweeps then change, cut or invent bytes and check that the result stays within the format.
 * ClassifyLevels and GetLevelFlags are tested apart from the parser, on data filled in by hand.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "guarded_buffer.h"
#include "status/status_reply.h"

using pnx::ParseStatusReply;
using pnx::StatusReplyData;
using statustest::GuardedBuffer;
using statustest::MakeReply;
using statustest::ReplyHeader;

namespace {

// The size passed is exactly that of the reply, with no closing NUL counted, so the parser has to
// stop by length.
bool Parse(const std::string& bytes, StatusReplyData& out) {
    GuardedBuffer buffer(bytes);
    return ParseStatusReply(buffer.data(), buffer.size(), out);
}

// Compares just the counted items; what the array holds behind the count is not part of the
// result.
std::vector<int> Levels(const StatusReplyData& d) { return std::vector<int>(d.levels, d.levels + d.levelCount); }
std::vector<int> Warnings(const StatusReplyData& d) {
    return std::vector<int>(d.warnings, d.warnings + d.warningCount);
}

// 0xFF and 0xFFFF stand for a field that was not sent, so a reply with TC:ffFF reads the same as
// one without TC.
void ExpectDefaults(const StatusReplyData& d) {
    EXPECT_EQ(0xFF, d.status);
    EXPECT_EQ(0xFF, d.error);
    EXPECT_EQ(0, d.levelCount);
    EXPECT_EQ(0, d.warningCount);
    EXPECT_EQ(0, d.revision);
    EXPECT_EQ(0xFFFF, d.tc);
    EXPECT_EQ(0, d.levelFlags);
}

struct GoodCase {
    const char* name;
    std::string reply;
    int status, error;
    std::vector<int> levels, warnings;
    int revision, tc;
};

TEST(ParseStatusReply, ValidReplies) {
    // Two hex digits make one level or warning, and tags and digits take either case. A level
    // above 100 is cut to 100, so IQ:63646566 gives 99, 100, 100, 100, while NA is kept apart as
    // 0xFF. Commas between warnings may be left out. Bytes that begin no known field are stepped
    // over, so the fields between them still count.
    const std::vector<GoodCase> cases = {
        {"example", MakeReply("ST:00;ER:00;IQ:3CNA;WR:10,11;"), 0, 0, {0x3C, 0xFF}, {0x10, 0x11}, 0, 0xFFFF},
        {"lower-case tag, 0xFF end", MakeReply("st:03;", '\xFF'), 3, 0xFF, {}, {}, 0, 0xFFFF},
        {"mixed-case tags", MakeReply("sT:01;Er:0b;iQ:nAnaNA;wR:aB;rV:f;tC:ffFF;"), 1, 0x0B, {0xFF, 0xFF, 0xFF},
         {0xAB}, 15, 0xFFFF},
        {"IQ:FF caps at 100", MakeReply("ST:00;IQ:FF;"), 0, 0xFF, {100}, {}, 0, 0xFFFF},
        {"IQ 100 and 101", MakeReply("ST:00;IQ:63646566;"), 0, 0xFF, {99, 100, 100, 100}, {}, 0, 0xFFFF},
        {"IQ:na counts one item", MakeReply("ST:00;IQ:na;"), 0, 0xFF, {0xFF}, {}, 0, 0xFFFF},
        {"WR:10,; ends after one", MakeReply("ST:00;WR:10,;"), 0, 0xFF, {}, {0x10}, 0, 0xFFFF},
        {"WR without commas", MakeReply("ST:00;WR:1011;"), 0, 0xFF, {}, {0x10, 0x11}, 0, 0xFFFF},
        {"WR with ten items", MakeReply("ST:00;WR:01,02,03,04,05,06,07,08,09,0A;"), 0, 0xFF, {},
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 0, 0xFFFF},
        {"RV and TC", MakeReply("ST:02;RV:A;TC:12aB;"), 2, 0xFF, {}, {}, 10, 0x12AB},
        {"fields in any order", MakeReply("TC:0102;RV:3;IQ:01020304;WR:20;ER:0E;ST:05;"), 5, 0x0E, {1, 2, 3, 4},
         {0x20}, 3, 0x0102},
        {"unknown fields of real printers skipped",
         MakeReply("PP:01;CD:SOME TEXT 12;ST:00;IG:XYZ;ER:00;TEC:1234;IQ:64646464;"), 0, 0, {100, 100, 100, 100},
         {}, 0, 0xFFFF},
        {"a later ST wins", MakeReply("ST:01;ST:04;"), 4, 0xFF, {}, {}, 0, 0xFFFF},
        {"bytes after the terminator are not read", MakeReply("ST:00;") + "ST:01;garbage", 0, 0xFF, {}, {}, 0,
         0xFFFF},
        {"0x0C right after the header is skipped", ReplyHeader() + "\x0C" + "ST:01;\x0C", 1, 0xFF, {}, {}, 0,
         0xFFFF},
    };
    for (const GoodCase& c : cases) {
        SCOPED_TRACE(c.name);
        StatusReplyData d;
        ASSERT_TRUE(Parse(c.reply, d));
        EXPECT_EQ(c.status, d.status);
        EXPECT_EQ(c.error, d.error);
        EXPECT_EQ(c.levels, Levels(d));
        EXPECT_EQ(c.warnings, Warnings(d));
        EXPECT_EQ(c.revision, d.revision);
        EXPECT_EQ(c.tc, d.tc);
        // Parsing leaves the flags at 0: they depend on the status number, which GetLevelFlags
        // takes as an argument.
        EXPECT_EQ(0, d.levelFlags);
    }
}

TEST(ParseStatusReply, InvalidRepliesFailAndLeaveDefaults) {
    // A reply is good as a whole or not at all. It needs an ST field and a terminator, and one
    // malformed known field spoils it even after a good ST. A fifth level or an eleventh warning
    // fails the reply instead of being dropped.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"empty", std::string()},
        {"header only", ReplyHeader()},
        {"short header", std::string("@BDC ST\r")},
        {"header alone with terminator", ReplyHeader() + "\x0C"},
        {"no ST field", MakeReply("ER:00;WR:10;")},
        {"unrecognised tags only", MakeReply("XX:00;YY:01;")},
        {"no terminator", ReplyHeader() + "ST:00;"},
        {"no terminator after skipped bytes", ReplyHeader() + "ST:00;abc"},
        {"terminator inside ST", MakeReply("ST:0\x0C;")},
        {"ST bad digit", MakeReply("ST:0G;")},
        {"ST without ;", MakeReply("ST:00,")},
        {"ER bad digit", MakeReply("ST:00;ER:x0;")},
        {"ST runs past the end", ReplyHeader() + "ST:00"},
        {"IQ five items", MakeReply("ST:00;IQ:0102030405;")},
        {"IQ one digit", MakeReply("ST:00;IQ:3;")},
        {"IQ empty", MakeReply("ST:00;IQ:;")},
        {"IQ half NA", MakeReply("ST:00;IQ:N1;")},
        {"IQ runs past the end", ReplyHeader() + "ST:00;IQ:3C"},
        {"WR eleven items", MakeReply("ST:00;WR:01,02,03,04,05,06,07,08,09,0A,0B;")},
        {"WR empty", MakeReply("ST:00;WR:;")},
        {"WR two commas", MakeReply("ST:00;WR:10,,11;")},
        {"WR runs past the end after ,", ReplyHeader() + "ST:00;WR:10,"},
        {"WR terminator instead of ;", MakeReply("ST:00;WR:10")},
        {"RV two digits", MakeReply("ST:00;RV:10;")},
        {"RV bad digit", MakeReply("ST:00;RV:G;")},
        {"TC three digits", MakeReply("ST:00;TC:123;")},
        {"TC runs past the end", ReplyHeader() + "ST:00;TC:12"},
        {"field after ST fails the whole reply", MakeReply("ST:04;ER:zz;")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        StatusReplyData d;
        d.status = 0x12;  // overwritten with the defaults
        EXPECT_FALSE(Parse(c.second, d));
        // Matters most for the last row: ST:04 is well formed and comes before the bad ER, yet
        // status must be back at 0xFF.
        ExpectDefaults(d);
    }
    StatusReplyData d;
    // A null pointer fails even when the size claims 20 bytes.
    EXPECT_FALSE(ParseStatusReply(nullptr, 20, d));
}

// Unlike the tags, header bytes must match exactly, so a letter in the other case fails too. Of
// the 256 values at each position one passes.
TEST(ParseStatusReply, HeaderMustMatchInEveryByte) {
    const std::string good = MakeReply("ST:00;");
    for (size_t i = 0; i < 9; ++i) {
        for (int b = 0; b < 256; ++b) {
            std::string r = good;
            r[i] = static_cast<char>(b);
            StatusReplyData d;
            EXPECT_EQ(b == static_cast<unsigned char>(good[i]), Parse(r, d)) << "byte " << i << " value " << b;
        }
    }
}

// Every byte value at chosen positions of a valid reply: the result is the
// one the format gives for that byte, and nothing is read beyond the end.
TEST(ParseStatusReply, EveryByteValueAtFieldPositions) {
    const std::string fields = "ST:00;ER:00;IQ:3CNA;WR:10,11;";
    const std::string good = MakeReply(fields);
    // The header length. Positions below are base plus an offset into fields, so a change to that
    // string moves them: the ST digits are at 3 and 4, its ";" at 5, the N at 17 and the first
    // warning's "," at 25.
    const size_t base = 9;
    auto hex = [](int b) {
        return (b >= '0' && b <= '9') || (b >= 'a' && b <= 'f') || (b >= 'A' && b <= 'F');
    };
    for (int b = 0; b < 256; ++b) {
        SCOPED_TRACE(b);
        StatusReplyData d;
        // Starts from the good reply each time, so each check sees a single changed byte.
        auto with = [&](size_t pos) {
            std::string r = good;
            r[pos] = static_cast<char>(b);
            return r;
        };
        // First digit of ST.
        bool ok = Parse(with(base + 3), d);
        EXPECT_EQ(hex(b), ok);
        if (ok) {
            // The changed byte is the high digit and the low one stays 0, so "A" must give 10 * 16
            // = 160.
            EXPECT_EQ(std::stoi(std::string(1, static_cast<char>(b)), nullptr, 16) * 16, d.status);
        }
        // The ";" of ST.
        EXPECT_EQ(b == ';', Parse(with(base + 5), d));
        // The "S" of ST: the reply has no ST field unless the tag survives.
        EXPECT_EQ(b == 'S' || b == 's', Parse(with(base), d));
        // The "T" of "ER": unknown tag bytes are skipped, the reply stays good
        // (0x0C and 0xFF end it early, still after the ST field).
        ok = Parse(with(base + 6), d);
        EXPECT_TRUE(ok);
        if (ok) {
            // Once the tag is broken its "00" is not read, and error keeps the 0xFF of a missing
            // field.
            EXPECT_EQ((b == 'E' || b == 'e') ? 0 : 0xFF, d.error);
        }
        // The "N" of the NA item: n or N, a hex digit completing "?A", or a
        // ";" that ends the field after one level.
        ok = Parse(with(base + 17), d);
        // A digit completes the item: 5 makes 5A, a level of 90. With ";" the field closes after
        // 3C, and the "A;" left over is stepped over like other unknown bytes.
        EXPECT_EQ(b == 'N' || b == 'n' || hex(b) || b == ';', ok);
        if (b == ';') {
            EXPECT_EQ(1, d.levelCount);
        }
        if (ok && (b == 'N' || b == 'n')) {
            EXPECT_EQ(0xFF, d.levels[1]);
        }
        // The "," between warnings: a "," or nothing, else the next item is off.
        ok = Parse(with(base + 25), d);
        // Success is required for the comma alone; the other values just have to run through the
        // parser here.
        if (b == ',') {
            EXPECT_TRUE(ok);
            EXPECT_EQ(2, d.warningCount);
        }
        // The terminator.
        ok = Parse(with(good.size() - 1), d);
        EXPECT_EQ(b == 0x0C || b == 0xFF, ok);
    }
}

TEST(ParseStatusReply, EveryByteValueEverywhereStaysInside) {
    const std::string good = MakeReply("PP:01;ST:00;ER:05;IQ:3CNA6401;WR:10,11,12;RV:1;TC:ABCD;");
    // Starts behind the header, where a changed byte would end the parse before any field is
    // reached.
    for (size_t pos = 9; pos < good.size(); ++pos) {
        for (int b = 0; b < 256; ++b) {
            std::string r = good;
            r[pos] = static_cast<char>(b);
            StatusReplyData d;
            const bool ok = Parse(r, d);
            if (!ok) continue;
            // The format sets these limits: four levels, ten warnings and one hex digit of
            // revision. A level is at most 100 unless it is the 0xFF of NA.
            EXPECT_LE(d.levelCount, 4);
            EXPECT_LE(d.warningCount, 10);
            EXPECT_LE(d.revision, 15);
            for (int i = 0; i < d.levelCount; ++i) EXPECT_TRUE(d.levels[i] <= 100 || d.levels[i] == 0xFF);
        }
    }
}

TEST(ParseStatusReply, CutAtEveryLengthFailsUntilTheTerminator) {
    const std::string good = MakeReply("ST:00;ER:00;IQ:3CNA;WR:10,11;RV:2;TC:0001;");
    // The longest cut has all its fields whole and lacks just the terminator, so complete fields
    // alone are not enough.
    for (size_t n = 0; n < good.size(); ++n) {
        StatusReplyData d;
        EXPECT_FALSE(Parse(good.substr(0, n), d)) << "length " << n;
    }
    StatusReplyData d;
    EXPECT_TRUE(Parse(good, d));
    EXPECT_EQ(1, d.tc);
}

TEST(ParseStatusReply, OversizedAndGarbledReplies) {
    // A long stretch of unknown bytes before the fields.
    std::string filler(200000, 'x');
    StatusReplyData d;
    // The letter x begins no tag, so the parser has to step over all 200,000 bytes to reach ST;
    // length alone is no reason to refuse.
    ASSERT_TRUE(Parse(MakeReply(filler + "ST:01;ER:00;"), d));
    EXPECT_EQ(1, d.status);

    // Random bytes behind a good header: never a read outside the reply.
    std::mt19937 rng(12345);
    // Purely random bytes seldom form a tag, so even rounds draw from this set of tag letters,
    // digits and both terminators, and odd rounds use any byte value. The fixed seed makes a
    // failing round come back on the next run. The sizeof less 1 leaves out the closing NUL.
    const char alphabet[] = "STERIQWRVC:;,0123456789abcdefABCDEFNnAa\x0C\xFFxyz";
    for (int round = 0; round < 3000; ++round) {
        const size_t n = rng() % 64;
        std::string r = ReplyHeader();
        for (size_t i = 0; i < n; ++i)
            r += (round % 2) ? static_cast<char>(rng() & 0xFF) : alphabet[rng() % (sizeof(alphabet) - 1)];
        const bool ok = Parse(r, d);
        if (ok) {
            // Looks from index 9 on, since a terminator counts only behind the header.
            EXPECT_NE(std::string::npos, r.find_first_of("\x0C\xFF", 9));
        }
    }
}

struct LevelCase {
    uint8_t levels[4];
    uint16_t expected;
};

// 0x0010 speaks for the first level and 0x1000 for the other three. Empty means 0 or 0xFF and is
// decided first: 50, 0, 50, 50 gives 0x1000. With none empty the lowest level decides, and a tie
// with the first sets both, so 50, 60, 50, 50 gives 0x1010 but 50, 60, 50, 40 gives 0x1000.
TEST(ClassifyLevels, Table) {
    const LevelCase cases[] = {
        {{0, 0, 0, 0}, 0x1010},          // no IQ field
        {{0xFF, 0, 0, 0}, 0x1010},       // first NA, others empty
        {{0, 50, 50, 50}, 0x0010},       // first empty, others not
        {{0xFF, 1, 2, 3}, 0x0010},
        {{50, 0, 50, 50}, 0x1000},       // another empty
        {{50, 60, 70, 0xFF}, 0x1000},
        {{50, 60, 70, 80}, 0x0010},      // first strictly lowest
        {{50, 50, 70, 80}, 0x1010},      // tie at the minimum
        {{50, 60, 50, 50}, 0x1010},
        {{60, 50, 70, 80}, 0x1000},      // another lower
        {{50, 60, 50, 40}, 0x1000},      // a tie, then a lower one
        {{100, 100, 100, 100}, 0x1010},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        StatusReplyData d;
        // The level count is not set, so the result has to follow from the four values alone.
        for (int k = 0; k < 4; ++k) d.levels[k] = cases[i].levels[k];
        EXPECT_EQ(cases[i].expected, pnx::ClassifyLevels(d)) << "row " << i;
    }
}

struct FlagCase {
    int statusNo;
    uint8_t error;
    std::vector<uint8_t> warnings;
    uint8_t levels[4];
    uint16_t expected;
};

TEST(GetLevelFlags, Table) {
    // Status 2 and 20 give fixed flags whatever else is set. For 14 the warnings count in order:
    // 0x10 first gives 0x0001, and 0x11 or 0x13, first or right after it, gives 0x0100. An 0x10
    // behind 0x13 adds nothing, and 0x14 in front hides the 0x11 after it.
    const std::vector<FlagCase> cases = {
        {2, 0, {}, {0, 0, 0, 0}, 0x1010},
        {20, 5, {0x10}, {50, 60, 70, 80}, 0x0101},
        {14, 0, {}, {0, 0, 0, 0}, 0x0000},
        {14, 0, {0x10}, {0, 0, 0, 0}, 0x0001},
        {14, 0, {0x10, 0x11}, {0, 0, 0, 0}, 0x0101},
        {14, 0, {0x10, 0x13}, {0, 0, 0, 0}, 0x0101},
        {14, 0, {0x10, 0x14}, {0, 0, 0, 0}, 0x0001},
        {14, 0, {0x11}, {0, 0, 0, 0}, 0x0100},
        {14, 0, {0x13, 0x10}, {0, 0, 0, 0}, 0x0100},
        {14, 0, {0x14, 0x11}, {0, 0, 0, 0}, 0x0000},
        {37, 5, {0x10}, {50, 60, 70, 80}, 0x0011},   // error 5: levels 0x10
        {37, 5, {0x11}, {60, 50, 70, 80}, 0x1100},   // error 5: levels 0x1000
        {37, 5, {0x10, 0x11}, {0, 0, 0, 0}, 0x1010}, // error 5, undecided levels win
        {37, 4, {}, {60, 50, 70, 80}, 0x0000},       // levels count only with error 5
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const FlagCase& c = cases[i];
        StatusReplyData d;
        d.error = c.error;
        d.warningCount = static_cast<uint8_t>(c.warnings.size());
        for (size_t k = 0; k < c.warnings.size(); ++k) d.warnings[k] = c.warnings[k];
        for (int k = 0; k < 4; ++k) d.levels[k] = c.levels[k];
        // With status 37 and error 5 the level flags join the warning flags: 0x0010 and 0x0001
        // make 0x0011. When the levels decide nothing and give 0x1010, that value stands without
        // the warning bits.
        EXPECT_EQ(c.expected, pnx::GetLevelFlags(d, c.statusNo)) << "row " << i;
    }
}

}  // namespace
