/*
 * Follows a STATUS line from the text of a model data file to the printer status built from a
 * reply. The first tests take the text rules alone: the key, the splitting of values, the reading
 * of numbers and the section scan. The LoadedEntries tests hand finished lines to StatusTables,
 * where BuildLoadedEntries turns them into records and rows placed ahead of the built-in ones. The
 * StatusDataFileTest tests write a whole file, open it through CStatusInfo and query it with
 * replies. The last STATUS line just closes the list, so n lines give at most n - 1 entries.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "frame/module_state.h"
#include "guarded_buffer.h"
#include "status/status_info.h"
#include "status/status_lines.h"
#include "test_support.h"

using pnx::CPrinterStatus;
using pnx::CStatusInfo;
using pnx::StatusLine;
using pnx::StatusTables;
using statustest::GuardedBuffer;
using statustest::MakeReply;

namespace {

// Blanks and tabs inside the key are skipped and case is ignored; then the first eight characters
// must be STATUS and two digits. "STATU S0=1" fails because one digit is left before the "=",
// while "STATUS12X=1" passes because the ninth character does not count.
TEST(StatusLines, KeyRule) {
    const std::vector<std::pair<const char*, bool>> cases = {
        {"STATUS00=1", true},        {"status05 =1", true},     {" S T A\tT U S 0 7 = 1", true},
        {"Status99=", true},         {"STATUS001=1", true},     {"STATUS12X=1", true},
        {"STATUS5=1", false},        {"STATUS=1", false},       {"STATUSAB=1", false},
        {"XSTATUS00=1", false},      {"STATU S0=1", false},     {";STATUS00=1", false},
        {"STATUS0=00", false},       {"", false},               {"STATUS", false},
    };
    for (const auto& c : cases) EXPECT_EQ(c.second, pnx::IsStatusKey(c.first)) << c.first;
    StatusLine line;
    // The line needs its "=" as well as a good key, and a STATUS00 standing after the "=" is a
    // value, not a key.
    EXPECT_FALSE(pnx::ParseStatusLine("STATUS00", line));  // no "="
    EXPECT_FALSE(pnx::ParseStatusLine("RESDLL=STATUS00", line));
    EXPECT_FALSE(pnx::ParseStatusLine(nullptr, line));
}

// Blanks before a value are dropped but those after it stay, so " 0 " becomes "0 ". Quotes are
// removed wherever they stand and keep commas from splitting: a"b"c gives abc, and "a""b" gives
// ab, as a doubled quote is no escape. Missing values come back empty, and text past the seventh
// value is ignored.
TEST(StatusLines, ValueSplitting) {
    struct Case {
        const char* text;
        std::vector<std::string> values;
    };
    const std::vector<Case> cases = {
        {"0, 0 ,-2,\"a,b\",  c ,1,1", {"0", "0 ", "-2", "a,b", "c ", "1", "1"}},
        {"a\"b\"c,\"\",x", {"abc", "", "x", "", "", "", ""}},
        {"\t\t1,\t  2", {"1", "2", "", "", "", "", ""}},
        {"1,\"unclosed, text,1,1", {"1", "unclosed, text,1,1", "", "", "", "", ""}},
        {"1,2,3,4,5,6,7,8,9", {"1", "2", "3", "4", "5", "6", "7"}},
        {"", {"", "", "", "", "", "", ""}},
        {",,,", {"", "", "", "", "", "", ""}},
        {"\"a\"\"b\",c", {"ab", "c", "", "", "", "", ""}},
    };
    for (const Case& c : cases) {
        std::string v[7];
        pnx::SplitStatusValues(c.text, v, 7);
        EXPECT_EQ(c.values, std::vector<std::string>(v, v + 7)) << c.text;
    }
    // A value is kept to 519 characters; the next value is unaffected.
    std::string v[3];
    // The 600 x are cut to 519, yet the splitter still goes on to the comma behind them, or "next"
    // would be lost. The unclosed quote takes ",z" along with the 700 y before its own cut.
    pnx::SplitStatusValues((std::string(600, 'x') + ",next,\"" + std::string(700, 'y') + ",z").c_str(), v, 3);
    EXPECT_EQ(std::string(519, 'x'), v[0]);
    EXPECT_EQ("next", v[1]);
    EXPECT_EQ(std::string(519, 'y'), v[2]);
}

// Reading stops at the first character that does not fit, so 12abc is 12, while 0x10 and --1 are
// 0. A number beyond 32 bits ends at the nearest limit instead of wrapping around.
TEST(StatusLines, DecimalValues) {
    const std::vector<std::pair<const char*, int32_t>> cases = {
        {"", 0},   {"12", 12},     {"-2", -2},  {"+5", 5},      {" 7", 7},          {"12abc", 12},
        {"abc", 0}, {"--1", 0},    {"0x10", 0}, {"-", 0},       {"99999999999", INT_MAX},
        {"-99999999999", INT_MIN}, {"2147483647", INT_MAX}, {"-2147483648", INT_MIN},
    };
    for (const auto& c : cases) EXPECT_EQ(c.second, pnx::ParseDecimal(c.first)) << c.first;
}

TEST(StatusLines, ParsedLine) {
    StatusLine line;
    ASSERT_TRUE(pnx::ParseStatusLine("STATUS00=0,0,-2,Ready,The printer is ready.,1,1", line));
    EXPECT_EQ(0, line.st);
    EXPECT_EQ(0, line.er);
    EXPECT_EQ(-2, line.wr);
    EXPECT_EQ("Ready", line.firstText);
    EXPECT_EQ("The printer is ready.", line.secondText);
    EXPECT_EQ(1, line.group);
    EXPECT_EQ(1, line.flag);
    // The same object is filled a second time, so the values of the first line must be cleared:
    // "Ready" and flag 1 may not show through.
    ASSERT_TRUE(pnx::ParseStatusLine("STATUS01=1", line));  // missing values are empty
    EXPECT_EQ(1, line.st);
    EXPECT_EQ(0, line.er);
    EXPECT_EQ(0, line.wr);
    EXPECT_EQ("", line.firstText);
    EXPECT_EQ(0, line.flag);
}

// The scanner keeps its place between calls, so lines must be fed in file order. A header counts
// when "[" is its first character and the whole name up to "]" matches, in either case. The line
// that enters the section is itself still reported as outside.
TEST(StatusLines, SectionScan) {
    pnx::StatusSectionScanner scan("English");
    using S = pnx::StatusSectionScanner;
    EXPECT_EQ(S::kOutside, scan.Feed("STATUS00=1"));
    EXPECT_EQ(S::kOutside, scan.Feed("[Englishman]"));
    EXPECT_EQ(S::kOutside, scan.Feed("[Engl"));
    EXPECT_EQ(S::kOutside, scan.Feed(" [English]"));
    EXPECT_EQ(S::kOutside, scan.Feed("STATUS00=2"));
    EXPECT_EQ(S::kOutside, scan.Feed("[ENGLISH] comment"));  // entered
    EXPECT_EQ(S::kInside, scan.Feed("STATUS00=3"));
    EXPECT_EQ(S::kInside, scan.Feed(""));
    // The next header ends the scan for good: a STATUS line fed after it is still answered with
    // kDone.
    EXPECT_EQ(S::kDone, scan.Feed("[Japanese]"));
    EXPECT_EQ(S::kDone, scan.Feed("STATUS00=4"));
}

// The defaults mean empty texts with group and flag 0, which the tables turn into category 9.
StatusLine Line(int st, int er, int wr, const char* t1 = "", const char* t2 = "", int group = 0, int flag = 0) {
    StatusLine l;
    l.st = st;
    l.er = er;
    l.wr = wr;
    l.firstText = t1;
    l.secondText = t2;
    l.group = group;
    l.flag = flag;
    return l;
}

TEST(LoadedEntries, BuildFromLines) {
    StatusTables t;
    // No lines and a single line both give -1, because a single line is already the end of the
    // list.
    EXPECT_EQ(-1, t.BuildLoadedEntries());
    t.SetLines({Line(0, 0, -2)});
    EXPECT_EQ(-1, t.BuildLoadedEntries());
    EXPECT_EQ(0u, t.LoadedCount());

    // Numbers from the built-in rows, else from 100 up; categories from group
    // and flag; simple and notification numbers from ST; the last line ends
    // the list.
    struct Expect {
        int statusNo;
        uint32_t category, simple;
    };
    // ST, ER and WR are first looked up in the built-in rows: 0,0,-2 finds 14 and 1,-2,-2 finds
    // 17. The lines "A", "B" and "D" find nothing and take 100, 101 and 102 in turn.
    t.SetLines({
        Line(0, 0, -2, "Ready", "The printer is ready.", 1, 1),
        Line(1, -2, -2, "Self test", "", 1, 0),
        Line(0, 16, -2, "A", "", 2, 7),
        Line(0, 17, -2, "B", "", 2, 0),
        Line(0, -1, -1, "C", "", 3, 1),
        Line(0, 0, 0, "D", "", 0, 0),           // WR 0 is not "any": a new number
        Line(65536, 0, -2, "E", "", 1, 1),      // low 16 bits: as row 1
        Line(-2, -2, -2, "F", "", 1, 0),        // the catch-all row, but not last
        Line(-2, -2, -2, "End", "", 0, 0),
    });
    // In these rows group 1 gives category 4 with a nonzero flag and 10 without, group 2 gives 11
    // or 12. The simple number is 12 for ST 0 and 1 otherwise, judged on the full value: ST 65536
    // shares status number 14 with ST 0 but gets simple number 1.
    const std::vector<Expect> expect = {
        {14, 4, 12}, {17, 10, 1}, {100, 11, 12}, {101, 12, 12}, {21, 1, 12}, {102, 9, 12}, {14, 4, 1}, {21, 10, 1},
    };
    ASSERT_EQ(8, t.BuildLoadedEntries());
    ASSERT_EQ(8u, t.LoadedCount());
    // A record and the row at the same index describe one entry, so both must carry the same
    // status number.
    for (size_t i = 0; i < expect.size(); ++i) {
        SCOPED_TRACE(i);
        const pnx::StatusRecord& r = *t.Record(i);
        const pnx::StatusNoRow& row = *t.Row(i);
        EXPECT_EQ(expect[i].statusNo, r.statusNo);
        EXPECT_EQ(expect[i].statusNo, row.statusNo);
        EXPECT_EQ(expect[i].category, r.category);
        EXPECT_EQ(expect[i].simple, r.simpleStatusNo);
        EXPECT_EQ(expect[i].simple, r.notificationNo);
        EXPECT_EQ(1u, r.replyKind);
        EXPECT_EQ(1u, r.inlineTexts);
        EXPECT_EQ(0u, r.actionNo);
        EXPECT_EQ(0u, row.mask);
        EXPECT_EQ(0, row.reserved1);
    }
    EXPECT_STREQ("Ready", t.Record(0)->firstText);
    EXPECT_STREQ("The printer is ready.", t.Record(0)->secondText);
    // Rows hold the low 16 bits of a value, so -2 is stored as 0xFFFE and -1 as 0xFFFF.
    EXPECT_EQ(0xFFFE, t.Row(1)->er);
    EXPECT_EQ(0xFFFF, t.Row(4)->wr);
    // Built-in entries follow the loaded ones.
    EXPECT_EQ(0, std::memcmp(t.Record(8), &pnx::kBuiltInStatusRecords[0], sizeof(pnx::StatusRecord)));
    EXPECT_EQ(t.Row(8), &pnx::kBuiltInStatusNoRows[0]);
    // There are 23 built-in records, at indexes 8 to 30 here; the index after them gives null.
    EXPECT_EQ(nullptr, t.Record(8 + 23));
    // Number -1 with kind 0 is found in the last built-in record, moved up by the eight loaded
    // ones.
    EXPECT_EQ(8 + 22, t.FindStatusRecord(0, -1));

    // Building again starts over.
    t.SetLines({Line(0, 20, -2), Line(0, 21, -2), Line(0, 0, 0)});
    // The eight entries built before are gone and new numbers start at 100 again.
    ASSERT_EQ(2, t.BuildLoadedEntries());
    EXPECT_EQ(100, t.Record(0)->statusNo);
    EXPECT_EQ(101, t.Record(1)->statusNo);
}

TEST(LoadedEntries, StatusNumbersStopAtSixteenBits) {
    // Numbers 100..65535 can be given out; lines that would need more are not
    // loaded, so no row carries a number cut to 16 bits.
    const size_t fresh = 0xFFFF - 100 + 1;
    // One of the fresh + 2 lines is the end of the list, which leaves 65437 entries for 65436 free
    // numbers, so one has to be dropped. ER 0x40 with WR 0 fits no built-in row, and equal lines
    // do not share a number, so each entry uses up a new one.
    std::vector<StatusLine> lines(fresh + 2, Line(0, 0x40, 0));
    StatusTables t;
    t.SetLines(std::move(lines));
    ASSERT_EQ(static_cast<int>(fresh), t.BuildLoadedEntries());
    EXPECT_EQ(0xFFFF, t.Record(fresh - 1)->statusNo);
    EXPECT_EQ(0xFFFF, t.Row(fresh - 1)->statusNo);
}

// ---------------------------------------------------------------------------
// Data files written into a temporary directory.

class StatusDataFileTest : public ::testing::Test {
protected:
    // Creates the file that the ResDll line in Write names, next to the data file. Its one byte is
    // no loadable module.
    void SetUp() override { pnxtest::WriteTextFile(m_dir.file("LQRES.DLL"), "x"); }
    // The file with a "Language" section naming "English" and the lines given
    // for the English section, joined with CR LF.
    std::string Write(const std::vector<std::string>& englishLines, const std::string& after = std::string()) {
        // Each call overwrites the same MODEL.DAT, so build the CStatusInfo for one content before
        // writing the next. The text in "after" follows the English lines directly and needs its
        // own header to lie outside that section.
        std::string text = "; test model\r\n[Language]\r\nEnglish=09,01\r\n\r\n[English]\r\nResDll=LQRES.DLL\r\n";
        for (const std::string& l : englishLines) text += l + "\r\n";
        text += after;
        const std::string path = m_dir.file("MODEL.DAT");
        EXPECT_TRUE(pnxtest::WriteTextFile(path, text));
        return path;
    }
    // The reply and its buffer are gone when this returns, so the tests read the status object
    // without the bytes it was made from.
    std::unique_ptr<CPrinterStatus> Query(CStatusInfo& info, const char* fields) {
        const std::string reply = MakeReply(fields);
        GuardedBuffer buffer(reply);
        return info.CreateStatusObject(4, buffer.data(), static_cast<uint32_t>(buffer.size()), 0);
    }
    static std::string FirstText(const CPrinterStatus& s) {
        char text[1100];
        s.GetFirstText(nullptr, text, sizeof(text));
        return text;
    }
    static std::string SecondText(const CPrinterStatus& s) {
        char text[1100];
        s.GetSecondText(nullptr, text, sizeof(text));
        return text;
    }
    pnxtest::TempDir m_dir;
};

TEST_F(StatusDataFileTest, LoadedEntriesComeBeforeBuiltInOnes) {
    // Entries keep the order of the file, not of the digits in the key: "status 05" stands before
    // STATUS03 and becomes entry 3, and STATUS03 ends the list because it comes last.
    const std::string dat = Write(
        {
            "STATUS00=0,0,-2,Ready,The printer is ready.,1,1",
            "STATUS01=1,-2,-2,Self test,\"Testing, please wait\",2,0",
            "Other=1",
            "STATUS02 = 0, 16, -2, Cover,\"Close it, then press Online.\",3,1",
            "status 05 =0,17,-2,  Tear-off,x,0,0",
            "STATUS5=0,18,-2,Not a status line,,1,1",
            "STATUS03=-2,-2,-2,End of list,,0,0",
        },
        "[Other]\r\nSTATUS04=0,19,-2,Other section,,1,1\r\nSTATUS06=0,20,-2,Other section,,1,1\r\n");
    CStatusInfo info(dat);
    ASSERT_EQ(4u, info.Tables().LoadedCount());

    struct Case {
        const char* fields;
        int statusNo, recordIndex;
        const char* first;
        const char* second;
        int simple;
        uint32_t category;
    };
    // Replies carry hex digits while the data file is decimal: ER:10 is the 16 of STATUS02, and
    // ER:12 and ER:13 are the 18 and 19 of the two lines that must not load. ST:01 comes without
    // ER, which the -2 in STATUS01 accepts.
    const std::vector<Case> cases = {
        {"ST:00;ER:00;", 14, 0, "Ready", "The printer is ready.", 12, 4},
        {"ST:01;", 17, 1, "Self test", "Testing, please wait", 1, 12},
        {"ST:00;ER:10;", 100, 2, "Cover", "Close it, then press Online.", 12, 1},
        {"ST:00;ER:11;", 101, 3, "Tear-off", "x", 12, 9},
        {"ST:00;ER:12;", 21, 4 + 16, nullptr, nullptr, 11, 2},  // STATUS5 is not read
        {"ST:00;ER:13;", 21, 4 + 16, nullptr, nullptr, 11, 2},  // nor the other section
        {"ST:04;", 1, 4 + 13, nullptr, nullptr, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fields);
        std::unique_ptr<CPrinterStatus> s = Query(info, c.fields);
        ASSERT_TRUE(s);
        EXPECT_EQ(c.statusNo, s->StatusNo());
        // A loaded entry has an index below 4, and a built-in one is moved up by 4: built-in
        // record 16 is found at 20.
        EXPECT_EQ(c.recordIndex, info.SearchStatusInfo(1, c.statusNo));
        EXPECT_EQ(c.simple, s->SimpleStatusNo());
        EXPECT_EQ(c.simple, s->NotificationNo());
        EXPECT_EQ(c.category, s->m_record.category);
        int category = 0;
        s->GetDisplayRow(&category, nullptr, nullptr, nullptr, nullptr, nullptr);
        EXPECT_EQ(static_cast<int>(c.category), category);
        // A null text marks a row answered by a built-in entry, whose record does not hold its
        // texts inline.
        if (c.first) {
            EXPECT_EQ(1u, s->m_record.inlineTexts);
            EXPECT_EQ(c.first, FirstText(*s));
            EXPECT_EQ(c.second, SecondText(*s));
        } else {
            EXPECT_EQ(0u, s->m_record.inlineTexts);
        }
    }
    EXPECT_EQ(4 + 22, info.SearchStatusInfo(0, -1));
}

TEST_F(StatusDataFileTest, DefaultConstructorReadsTheModuleStateDataFile) {
    const std::string dat = Write({"STATUS00=0,16,-2,Cover,,2,1", "STATUS01=0,0,0,End,,0,0"});
    std::string& current = pnx::GetModuleState().m_printerInfo.DatFileName;
    const std::string saved = current;
    // The path lives in state shared by the whole process. It is put back right after construction
    // and before the first ASSERT, which could otherwise leave the test with the temporary path
    // still set.
    current = dat;
    CStatusInfo info;
    current = saved;
    ASSERT_EQ(1u, info.Tables().LoadedCount());
    EXPECT_EQ(100, info.Tables().Record(0)->statusNo);
    EXPECT_EQ("", info.DatFileName());  // the action lookup's file is set separately
}

TEST_F(StatusDataFileTest, NothingLoadedWithoutUsableFileOrLines) {
    // No file, no language section, one STATUS line only, lines only outside.
    EXPECT_EQ(0u, CStatusInfo(std::string()).Tables().LoadedCount());
    EXPECT_EQ(0u, CStatusInfo(m_dir.file("MISSING.DAT")).Tables().LoadedCount());
    const std::string noLanguage = m_dir.file("NOLANG.DAT");
    // Both lines would be good, but with no [Language] section nothing names "English" as the
    // section to read.
    pnxtest::WriteTextFile(noLanguage, "[English]\r\nSTATUS00=0,16,-2,a,,1,1\r\nSTATUS01=0,17,-2,b,,1,1\r\n");
    EXPECT_EQ(0u, CStatusInfo(noLanguage).Tables().LoadedCount());
    // This lone line is taken as the end of the list.
    EXPECT_EQ(0u, CStatusInfo(Write({"STATUS00=0,16,-2,a,,1,1"})).Tables().LoadedCount());
    EXPECT_EQ(0u, CStatusInfo(Write({}, "[Other]\r\nSTATUS00=0,16,-2,a,,1,1\r\nSTATUS01=0,17,-2,b,,1,1\r\n"))
                      .Tables()
                      .LoadedCount());
    // The built-in tables still work.
    CStatusInfo info(noLanguage);
    std::unique_ptr<CPrinterStatus> s = Query(info, "ST:00;ER:00;");
    ASSERT_TRUE(s);
    EXPECT_EQ(14, s->StatusNo());
}

TEST_F(StatusDataFileTest, LongLineIsCutAndItsRestNeverReadAsLines) {
    // 5,000 characters: beyond the first 519 the line holds text that looks
    // like STATUS lines and section headers at every 519-character step.
    std::string head = "STATUS00=0,32,-2,";
    // The head is 17 characters long, so 502 letters A fill it up to exactly 519, the length kept
    // of a line.
    head += std::string(519 - head.size(), 'A');
    std::string fake = "STATUS09=0,34,-2,Fake,Fake,1,1";
    fake.resize(519 - 7, ' ');
    // The padding to 512 and these 7 characters make each copy 519 long. A reader that took the
    // line in 519-character pieces would find a STATUS line at the start of each further piece.
    fake += "[Other]";
    std::string line = head;
    while (line.size() < 5000) line += fake;
    line.resize(5000);
    const std::string dat = Write({line, "STATUS01=0,33,-2,Next,\"Second, line\",1,1", "STATUS02=0,0,0,End,,0,0"});
    CStatusInfo info(dat);
    // Three real lines less the end of the list; pieces read as lines would raise the count.
    ASSERT_EQ(2u, info.Tables().LoadedCount());
    const pnx::StatusRecord& first = *info.Tables().Record(0);
    EXPECT_EQ(std::string(519 - 17, 'A'), first.firstText);
    EXPECT_EQ(0x20, info.Tables().Row(0)->er);
    EXPECT_EQ(0x21, info.Tables().Row(1)->er);
    EXPECT_STREQ("Second, line", info.Tables().Record(1)->secondText);
    std::unique_ptr<CPrinterStatus> s = Query(info, "ST:00;ER:22;");
    ASSERT_TRUE(s);
    EXPECT_EQ(21, s->StatusNo());  // no "Fake" entry
}

TEST_F(StatusDataFileTest, UnclosedQuoteTakesTheRestOfItsLineOnly) {
    // The quote must not be closed by the one in STATUS01, or that line would vanish into the
    // first text.
    const std::string dat = Write({
        "STATUS00=0,32,-2,\"Unclosed, text,1,1",
        "STATUS01=0,33,-2,Next,\"ok\",2,1",
        "STATUS02=0,0,0,End,,0,0",
    });
    CStatusInfo info(dat);
    ASSERT_EQ(2u, info.Tables().LoadedCount());
    const pnx::StatusRecord& a = *info.Tables().Record(0);
    EXPECT_STREQ("Unclosed, text,1,1", a.firstText);
    EXPECT_STREQ("", a.secondText);
    EXPECT_EQ(9u, a.category);  // group and flag missing: 0
    const pnx::StatusRecord& b = *info.Tables().Record(1);
    EXPECT_STREQ("Next", b.firstText);
    EXPECT_STREQ("ok", b.secondText);
    EXPECT_EQ(11u, b.category);
}

TEST_F(StatusDataFileTest, OddFileContentsAreHarmless) {
    // LF-only line ends, a missing final line end, binary bytes and NULs.
    std::string text = "[Language]\nEnglish=09,01\n[English]\nResDll=LQRES.DLL\n";
    text += "STATUS00=0,32,-2,Te\x01xt,\xFF\xFE,1,1\n";
    // The explicit length of 31 keeps the NUL and the text after it in the string; without it the
    // literal would end at "Cut".
    text += std::string("STATUS01=0,33,-2,Cut\0here,,1,1\n", 31);
    text += "STATUS02=0,34,-2,,,1,1\r\r\n";
    text += "STATUS03=0,0,0,End,,0,0";
    const std::string dat = m_dir.file("ODD.DAT");
    pnxtest::WriteTextFile(dat, text);
    CStatusInfo info(dat);
    // Shows that the last line is read without a line end: if STATUS03 were lost, STATUS02 would
    // become the end of the list and two entries would remain.
    ASSERT_EQ(3u, info.Tables().LoadedCount());
    EXPECT_STREQ("Te\x01xt", info.Tables().Record(0)->firstText);
    EXPECT_STREQ("\xFF\xFE", info.Tables().Record(0)->secondText);
    EXPECT_STREQ("Cut", info.Tables().Record(1)->firstText);
    EXPECT_EQ(0x22, info.Tables().Row(2)->er);
}

TEST(StatusTestModel, LqTestDataFile) {
    const std::string dat = pnxtest::BinDir() + "LQTEST.DAT";
    ASSERT_TRUE(pnxtest::FileExists(dat));
    if (!pnxtest::FileExists(pnxtest::BinDir() + "LQTESTUS.DLL")) GTEST_SKIP() << "language modules not built";
    CStatusInfo info(dat);
    ASSERT_EQ(2u, info.Tables().LoadedCount());
    const std::string reply = MakeReply("ST:00;ER:10;");
    std::unique_ptr<CPrinterStatus> s = info.CreateStatusObject(4, reply.data(), static_cast<uint32_t>(reply.size()), 0);
    ASSERT_TRUE(s);
    EXPECT_EQ(100, s->StatusNo());
    // Category 11 is what group 2 with a nonzero flag gives in BuildFromLines.
    EXPECT_EQ(11u, s->m_record.category);
    char text[600];
    s->GetSecondText(nullptr, text, sizeof(text));
    EXPECT_NE(nullptr, std::strstr(text, "Cover open, front")) << "the title is the second text";
    s->GetFirstText(nullptr, text, sizeof(text));
    EXPECT_NE(nullptr, std::strstr(text, "Close the front cover")) << "the message is the first text";
    EXPECT_EQ(101, info.Tables().Record(1)->statusNo);
    EXPECT_EQ(9u, info.Tables().Record(1)->category);
}

}  // namespace
