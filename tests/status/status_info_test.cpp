/*
 * Checks how a printer's status reply becomes a status object, and how that object yields texts,
 * display values and a suggested action. A test builds a reply string, Create hands it to
 * CStatusInfo together with a channel and a forced number, and the record chosen is compared with
 * literal values. The table tests look at the built-in rows and records directly. The fixture
 * tests add a data file, registry keys and a resource module, because texts and actions depend on
 * them. Module state, driver key path, current directory and tracing belong to the whole process,
 * so a test that changes one of them puts it back or switches it off.
 */
#include <gtest/gtest.h>

#include <functional>

#include <cstring>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "frame/module_state.h"
#include "frame/trace_log.h"
#include "guarded_buffer.h"
#include "install/data_file_cache.h"
#include "install/language.h"
#include "status/status_info.h"
#include "test_support.h"

using pnx::CPrinterStatus;
using pnx::CStatusInfo;
using pnx::StatusAction;
using pnx::StatusRecord;
using statustest::GuardedBuffer;
using statustest::MakeReply;

namespace {

const uint32_t kParallel = 4;              // reply kind 1
const uint32_t kKind2Channel = 0x02000001;  // reply kind 2

// Passes the reply through a GuardedBuffer, so a parser that reads past the given size faults. The
// buffer is released on return while the status object lives on, so the object must not keep a
// pointer into the reply. A null reply means no reply at all. An empty string is a different case:
// a non-null pointer with size 0, where reading even one byte faults.
std::unique_ptr<CPrinterStatus> Create(CStatusInfo& info, uint32_t channel, const std::string* reply, int forced) {
    if (!reply) return info.CreateStatusObject(channel, nullptr, 0, forced);
    GuardedBuffer buffer(*reply);
    return info.CreateStatusObject(channel, buffer.data(), static_cast<uint32_t>(buffer.size()), forced);
}

// A record as the table gives it: kind, status, simple, notification,
// category, sound, first and second text resource numbers.
struct RecordValues {
    // The member order matters, since the case tables fill this struct by position. A new member
    // in the middle would shift the values of every row.
    uint32_t kind;
    int32_t status;
    uint32_t simple, notification, category, sound, text1, text2;
};

// Compares member by member, so a failure names the field that differs. The checks on fixed fields
// hold for built-in records only; the template record, for example, has inlineTexts 1 and would
// fail here.
void ExpectRecord(const RecordValues& v, const StatusRecord& r) {
    EXPECT_EQ(v.kind, r.replyKind);
    EXPECT_EQ(v.status, r.statusNo);
    EXPECT_EQ(v.simple, r.simpleStatusNo);
    EXPECT_EQ(v.notification, r.notificationNo);
    EXPECT_EQ(v.category, r.category);
    EXPECT_EQ(v.sound, r.soundNo);
    EXPECT_EQ(v.text1, r.FirstTextId());
    EXPECT_EQ(v.text2, r.SecondTextId());
    // Fields that are the same in every built-in record.
    EXPECT_EQ(-1, r.reserved1);
    EXPECT_EQ(0u, r.actionNo);
    EXPECT_EQ(0u, r.reserved2);
    EXPECT_EQ(1600u, r.reserved3);
    EXPECT_EQ(0u, r.reserved4);
    EXPECT_EQ(0u, r.inlineTexts);
    // Texts are resource numbers: nothing behind the first 32 bits.
    for (size_t i = 4; i < pnx::kStatusTextSize; ++i) {
        // ASSERT leaves the function at the first nonzero byte, which avoids up to a thousand
        // similar messages for one bad record.
        ASSERT_EQ(0, r.firstText[i]);
        ASSERT_EQ(0, r.secondText[i]);
    }
}

// Needs a record whose category is 1 to 12, because other categories give a row of zeros.
void ExpectDisplayRowOf(const CPrinterStatus& s) {
    // No display row contains -7, so an output that was not written cannot pass for a real value.
    int row[6] = {-7, -7, -7, -7, -7, -7};
    EXPECT_EQ(1, s.GetDisplayRow(&row[0], &row[1], &row[2], &row[3], &row[4], &row[5]));
    EXPECT_EQ(static_cast<int>(s.m_record.category), row[0]);
    EXPECT_EQ(1, row[2]);
}

// The fields stand without header and terminator, which MakeReply adds. recordIndex is the
// position in the record table, not the status-number row that matched: ER:0B matches row 10,
// which gives number 38, and that number is found in record 9.
struct ReplyCase {
    const char* fields;
    RecordValues record;
    int recordIndex;
};

// Every built-in status-number row, reached by a reply on a kind-1 channel,
// and the record its number selects.
TEST(StatusInfo, EveryBuiltInRowThroughCreateStatusObject) {
    // Lookup takes two steps: the parsed ST, ER and WR values select a row with a status number,
    // then reply kind and number select the record. ST:02 and ST:03 with ER:00 both end in number
    // 11 and so share record 12. The last case puts ER before ST, so the order of the fields in a
    // reply must not matter.
    const std::vector<ReplyCase> cases = {
        {"ST:00;", {1, 21, 11, 11, 2, 16009, 3528, 2002}, 16},                 // row 0
        {"ST:00;ER:00;", {1, 14, 12, 12, 4, 16010, 3506, 3006}, 0},            // row 1
        {"ST:00;ER:01;", {1, 18, 999, 12, 1, 0, 3507, 3007}, 1},
        {"ST:00;ER:02;", {1, 33, 6, 12, 6, 16004, 3508, 3008}, 2},
        {"ST:00;ER:03;", {1, 7, 999, 12, 5, 0, 3509, 3009}, 3},
        {"ST:00;ER:04;", {1, 6, 5, 12, 7, 16003, 3510, 3010}, 4},
        {"ST:00;ER:05;", {1, 37, 999, 12, 4, 0, 3511, 3011}, 5},
        {"ST:00;ER:06;", {1, 5, 3, 12, 3, 16001, 3512, 3012}, 6},
        {"ST:00;ER:07;", {1, 36, 999, 12, 1, 0, 3513, 3013}, 7},
        {"ST:00;ER:09;", {1, 34, 3, 12, 3, 16001, 3540, 3036}, 8},
        {"ST:00;ER:0B;", {1, 38, 999, 12, 4, 0, 3542, 3038}, 9},
        {"ST:00;ER:0E;", {1, 35, 5, 12, 8, 16003, 3541, 3037}, 10},
        {"ST:01;", {1, 17, 999, 12, 1, 0, 3501, 3001}, 11},                    // row 12
        {"ST:02;", {1, 11, 999, 999, 1, 0, 3502, 3002}, 12},
        {"ST:03;ER:00;", {1, 11, 999, 999, 1, 0, 3502, 3002}, 12},
        {"ST:04;", {1, 1, 1, 1, 1, 0, 3504, 3004}, 13},
        {"ST:05;", {1, 32, 2, 12, 4, 16000, 3505, 3005}, 14},
        {"ST:07;", {1, 21, 11, 11, 2, 16009, 3528, 2002}, 16},                 // row 17
        // Rows that do not fit fall through to the catch-all row.
        {"ST:00;ER:08;", {1, 21, 11, 11, 2, 16009, 3528, 2002}, 16},
        {"ST:00;WR:10;", {1, 21, 11, 11, 2, 16009, 3528, 2002}, 16},
        {"ER:00;ST:00;WR:10,11;IQ:3C;", {1, 14, 12, 12, 4, 16010, 3506, 3006}, 0},
    };
    // One object serves all cases, so a result must not depend on the reply handled before it.
    CStatusInfo info{std::string()};
    // With no lines loaded from a data file, the records compared below can only be the built-in
    // ones.
    ASSERT_EQ(0u, info.Tables().LoadedCount());
    for (const ReplyCase& c : cases) {
        SCOPED_TRACE(c.fields);
        const std::string reply = MakeReply(c.fields);
        std::unique_ptr<CPrinterStatus> s = Create(info, kParallel, &reply, 0);
        ASSERT_TRUE(s);
        EXPECT_TRUE(s->HasReply());
        EXPECT_EQ(c.record.status, s->StatusNo());
        ExpectRecord(c.record, s->m_record);
        // The status object holds its own copy of the record. Comparing all bytes also covers
        // fields and text bytes that ExpectRecord does not name.
        EXPECT_EQ(0, std::memcmp(&s->m_record, info.Tables().Record(c.recordIndex), sizeof(StatusRecord)));
        // Ties the two steps together: searching again by kind 1 and the number must lead to the
        // same record.
        EXPECT_EQ(c.recordIndex, info.SearchStatusInfo(1, c.record.status));
        ExpectDisplayRowOf(*s);
        EXPECT_EQ(StatusAction::kNone, s->GetAction(nullptr));  // no data file set
    }
}

TEST(StatusInfo, OtherKindOneChannelsParseToo) {
    CStatusInfo info{std::string()};
    const std::string reply = MakeReply("ST:04;");
    // These channels map to reply kind 1 just as channel 4 does, so ST:04 has to give number 1 on
    // each of them.
    for (uint32_t channel : {0x10000005u, 0x10010003u, 0x10000003u}) {
        std::unique_ptr<CPrinterStatus> s = Create(info, channel, &reply, 0);
        ASSERT_TRUE(s);
        EXPECT_EQ(1, s->StatusNo());
        EXPECT_TRUE(s->HasReply());
    }
}

// A forced value of 0 means that nothing is forced. hasReply tells whether a reply was parsed, not
// whether one was passed in: kind 2 cases with reply bytes still expect false.
struct ForcedCase {
    const char* name;
    uint32_t channel;
    const char* fields;  // null: no reply
    int forced;
    RecordValues record;
    bool hasReply;
};

// A nonzero forced number replaces the number from the reply, but the parsed reply stays
// available. If the kind has no record for the number, the record with number -1 of that kind is
// used. For example, 21 exists for kind 1 but not for kind 2, so forcing it there gives -1 with
// texts 3530 and 2102. Channels not in the channel table count as kind 0.
TEST(StatusInfo, ForcedNumbersAndFallbackRecords) {
    const std::vector<ForcedCase> cases = {
        {"searching", 0, nullptr, 1000, {0, 1000, 1, 1, 1, 0, 3527, 2001}, false},
        {"kind 2 reply is not parsed", kKind2Channel, "ST:00;ER:00;", 0, {2, -1, 11, 11, 2, 16009, 3530, 2102},
         false},
        {"kind 2 garbage reply", kKind2Channel, "\x01\x02garbage", 0, {2, -1, 11, 11, 2, 16009, 3530, 2102}, false},
        {"kind 2 forced 22", kKind2Channel, nullptr, 22, {2, 22, 11, 11, 2, 16009, 3528, 2002}, false},
        {"kind 2 has no 21", kKind2Channel, nullptr, 21, {2, -1, 11, 11, 2, 16009, 3530, 2102}, false},
        {"forced over a parsed reply", kParallel, "ST:00;ER:00;", 22, {1, 22, 14, 14, 2, 16009, 3528, 2002}, true},
        {"forced busy", kParallel, nullptr, 16, {1, 16, 12, 12, 4, 16010, 3525, 3025}, false},
        {"kind 1 without reply", kParallel, nullptr, 0, {1, -1, 12, 12, 4, 16010, 3529, 2101}, false},
        {"kind 1 unknown number", kParallel, nullptr, 99, {1, -1, 12, 12, 4, 16010, 3529, 2101}, false},
        {"unknown channel", 0x12345678, nullptr, 0, {0, -1, 11, 11, 2, 16009, 3528, 2002}, false},
        {"unknown channel with reply", 0, "ST:04;", 0, {0, -1, 11, 11, 2, 16009, 3528, 2002}, false},
        {"kind 0 forced 14", 0, nullptr, 14, {0, -1, 11, 11, 2, 16009, 3528, 2002}, false},
    };
    CStatusInfo info{std::string()};
    for (const ForcedCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The string has to outlive the call below, which receives its address. For a case without
        // fields it stays empty and a null pointer is passed instead.
        std::string reply = c.fields ? MakeReply(c.fields) : std::string();
        std::unique_ptr<CPrinterStatus> s = Create(info, c.channel, c.fields ? &reply : nullptr, c.forced);
        ASSERT_TRUE(s);
        ExpectRecord(c.record, s->m_record);
        EXPECT_EQ(c.hasReply, s->HasReply());
        if (!c.hasReply) {
            // Without a parsed reply the reply data is all zero.
            const pnx::StatusReplyData& d = s->m_reply;
            EXPECT_EQ(0, d.status);
            EXPECT_EQ(0, d.error);
            EXPECT_EQ(0, d.tc);
            EXPECT_EQ(0, s->GetPrintingState());
        }
    }
}

TEST(StatusInfo, BadRepliesOnKindOneChannelGiveNoObject) {
    CStatusInfo info{std::string()};
    // In order: no bytes, no ST field, no terminator, a wrong header, and five IQ levels. Four
    // levels are accepted, as LevelFlagsAndPrintingState shows.
    const std::vector<std::string> bad = {
        std::string(), MakeReply("ER:00;"), "@BDC ST\r\nST:00;", "@BDC SX\r\nST:00;\x0C",
        MakeReply("ST:00;IQ:0102030405;"),
    };
    for (const std::string& r : bad) EXPECT_FALSE(Create(info, kParallel, &r, 0)) << r;
    // Even a forced number does not save a reply that does not parse.
    EXPECT_FALSE(Create(info, kParallel, &bad[1], 1000));
    // A reply cut at any length and an oversized one.
    const std::string good = MakeReply("ST:00;ER:0B;IQ:3C;WR:10;");
    // The longest cut lacks nothing but the terminator, so even a reply with all its fields is
    // refused without it. Every cut ends directly at the inaccessible page, which makes a read
    // past the end visible at each length.
    for (size_t n = 0; n < good.size(); ++n) {
        const std::string cut = good.substr(0, n);
        EXPECT_FALSE(Create(info, kParallel, &cut, 0)) << n;
    }
    // The filler holds no field separator, so the parser has to find ST:04 behind 100000 unknown
    // characters. Size alone is no reason to refuse a reply.
    const std::string big = MakeReply(std::string(100000, '#') + "ST:04;");
    std::unique_ptr<CPrinterStatus> s = Create(info, kParallel, &big, 0);
    ASSERT_TRUE(s);
    EXPECT_EQ(1, s->StatusNo());
}

TEST(StatusInfo, LevelFlagsAndPrintingState) {
    CStatusInfo info{std::string()};
    std::string reply = MakeReply("ST:00;ER:05;IQ:3C464650;WR:10,12;");
    std::unique_ptr<CPrinterStatus> s = Create(info, kParallel, &reply, 0);
    ASSERT_TRUE(s);
    // ER:05 gives 37 here just as it does alone in the first test, so the levels and warnings sent
    // along do not change the number.
    EXPECT_EQ(37, s->StatusNo());
    EXPECT_EQ(0x0111, s->m_reply.levelFlags);
    // Each pair of hex digits in IQ is one level: 3C, 46, 46 and 50 make four.
    EXPECT_EQ(4, s->m_reply.levelCount);
    EXPECT_EQ(1, s->GetPrintingState());

    reply = MakeReply("ST:03;");
    s = Create(info, kParallel, &reply, 0);
    ASSERT_TRUE(s);
    // The printing state is 1 for the ST:00 reply above and 2 for ST:03. It is 0 when no reply was
    // parsed, which the forced cases check.
    EXPECT_EQ(2, s->GetPrintingState());
    EXPECT_EQ(11, s->StatusNo());
}

// The search key is the pair of kind and number, not the number alone: 22 is record 17 for kind 1
// and record 18 for kind 2. A pair that is not in the table gives -1, and the search itself does
// not fall back to the record numbered -1; that happens when the status object is created.
TEST(StatusTables, SearchStatusInfo) {
    CStatusInfo info{std::string()};
    EXPECT_EQ(-1, info.SearchStatusInfo(1, 99));
    EXPECT_EQ(20, info.SearchStatusInfo(1, -1));
    EXPECT_EQ(19, info.SearchStatusInfo(2, -1));
    EXPECT_EQ(22, info.SearchStatusInfo(0, -1));  // the terminator
    EXPECT_EQ(21, info.SearchStatusInfo(0, 1000));
    EXPECT_EQ(-1, info.SearchStatusInfo(0, 21));
    EXPECT_EQ(-1, info.SearchStatusInfo(2, 14));
    EXPECT_EQ(17, info.SearchStatusInfo(1, 22));
    EXPECT_EQ(18, info.SearchStatusInfo(2, 22));
    EXPECT_EQ(-1, info.SearchStatusInfo(3, -1));
    // Valid record indexes are 0 to 22 and valid row indexes 0 to 17. The first index beyond each
    // table must give null rather than a pointer past the end.
    EXPECT_EQ(nullptr, info.Tables().Record(23));
    EXPECT_EQ(nullptr, info.Tables().Row(18));
}

TEST(StatusTables, ChannelKindsAndDisplayRows) {
    const uint32_t channels[] = {4, 0x10000005, 0x10010003, 0x10000003, 0x02000001};
    // The order of the entries is checked too, not just their presence.
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(channels[i], pnx::kChannelKinds[i].channel) << i;
    EXPECT_EQ(1u, pnx::ReplyKindOfChannel(0x10000003));
    EXPECT_EQ(2u, pnx::ReplyKindOfChannel(0x02000001));
    EXPECT_EQ(0u, pnx::ReplyKindOfChannel(0));
    // This value lies between two listed channels, 0x10000003 and 0x10000005, and still gives 0.
    // Channels are matched exactly, not by range.
    EXPECT_EQ(0u, pnx::ReplyKindOfChannel(0x10000004));

    // The columns are category, first image, value, second image, third image and blink, the same
    // order in which the fields are copied into got below.
    const int rows[12][6] = {
        {1, 511, 1, 759, 0, 0},   {2, 512, 1, 750, 0, 1},   {3, 512, 1, 760, 0, 1},   {4, 512, 1, 758, 0, 1},
        {5, 512, 1, 758, 777, 1}, {6, 512, 1, 762, 771, 1}, {7, 512, 1, 752, 771, 1}, {8, 512, 1, 751, 771, 1},
        {9, 511, 1, 759, 0, 1},   {10, 512, 1, 759, 0, 1},  {11, 510, 1, 759, 0, 1},  {12, 510, 1, 758, 0, 1},
    };
    for (const auto& r : rows) {
        const pnx::DisplayRow& d = pnx::DisplayRowOfCategory(static_cast<uint32_t>(r[0]));
        // Copying into an int array keeps the comparison independent of how DisplayRow is laid out
        // in memory.
        const int got[6] = {d.category, d.firstImage, d.value, d.secondImage, d.thirdImage, d.blink};
        EXPECT_EQ(0, std::memcmp(r, got, sizeof(got))) << "category " << r[0];
    }
    // Categories outside 1 to 12 give a row of zeros, so a caller can use the result without
    // testing for null.
    EXPECT_EQ(0, pnx::DisplayRowOfCategory(13).category);
    EXPECT_EQ(0, pnx::DisplayRowOfCategory(0).firstImage);
}

TEST(StatusTables, BuiltInRowsAsProgramData) {
    // 16-byte little-endian records: row 0 is ST 0, ER absent, WR none, 21.
    const unsigned char* b = reinterpret_cast<const unsigned char*>(&pnx::kBuiltInStatusNoRows[0]);
    // Bytes 0 to 5 are three 16-bit values, ST, ER and WR, where 0xFFFF means that the field is
    // absent. The status number is a 32-bit value at offset 12, here 21. Any change to the
    // struct's size or packing shows up here.
    const unsigned char row0[16] = {0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 21, 0, 0, 0};
    EXPECT_EQ(0, std::memcmp(row0, b, 16));
    const unsigned char* last = reinterpret_cast<const unsigned char*>(&pnx::kBuiltInStatusNoRows[17]);
    // 0xFFFE in a column matches whatever the reply holds. This row therefore has to stay last:
    // placed earlier, it would hide the rows after it. ST:00 with ER:08 fits no other row and gets
    // its 21 from here.
    const unsigned char row17[16] = {0xFE, 0xFF, 0xFE, 0xFF, 0xFE, 0xFF, 0, 0, 0, 0, 0, 0, 21, 0, 0, 0};
    EXPECT_EQ(0, std::memcmp(row17, last, 16));
    // The template entry of the data file's lines.
    EXPECT_EQ(0xFFFE, pnx::kTemplateStatusNoRow.st);
    EXPECT_EQ(100, pnx::kTemplateStatusNoRow.statusNo);
    const StatusRecord& t = pnx::kTemplateStatusRecord;
    EXPECT_EQ(1u, t.replyKind);
    EXPECT_EQ(100, t.statusNo);
    EXPECT_EQ(4u, t.category);
    EXPECT_EQ(1600u, t.reserved3);
    // Records from the data file carry their texts directly, while built-in records have 0 here
    // and hold resource numbers.
    EXPECT_EQ(1u, t.inlineTexts);
    EXPECT_EQ(0, t.firstText[0]);
}

// ---------------------------------------------------------------------------
// Texts, actions and the trace: these need files, registry keys and the
// language resource module of the test model.

class StatusInfoEnvTest : public ::testing::Test {
protected:
    // Saves the process-wide resource instance and driver key path before a test changes them. A
    // failed load leaves m_resModule null, so tests that need the module assert it first.
    void SetUp() override {
        m_resModule = LoadLibraryA((pnxtest::BinDir() + "LQTESTUS.DLL").c_str());
        m_savedRes = pnx::GetModuleState().m_hResInstance;
        m_savedKey = pnx::CurrentDriverKeyPath();
    }
    void TearDown() override {
        // The saved instance goes back before FreeLibrary, so that the module state does not keep
        // a handle to an unloaded module.
        pnx::GetModuleState().m_hResInstance = m_savedRes;
        pnx::SetCurrentDriverKeyPath(m_savedKey);
        if (m_resModule) FreeLibrary(m_resModule);
    }
    // A status data file with one language section and the action keys.
    std::string WriteDatFile(const std::string& languageLines, bool withLanguage = true) {
        // The file named by ResDll has to exist, or the language section counts as unusable. A
        // single character will do, as the tests need its presence and not its contents.
        pnxtest::WriteTextFile(m_dir.file("LQRES.DLL"), "x");
        std::string text;
        if (withLanguage) text += "[Language]\r\nEnglish=09,01\r\n";
        // The English section is written even without the language list, so that case shows that a
        // section is not used unless the list leads to it. The caller's lines must end in CR LF
        // themselves.
        text += "[English]\r\nResDll=LQRES.DLL\r\n" + languageLines;
        const std::string path = m_dir.file("ACTION.DAT");
        pnxtest::WriteTextFile(path, text);
        return path;
    }
    std::unique_ptr<CPrinterStatus> Ready(CStatusInfo& info) {
        // ST:04 gives number 1, whose texts are 3504 and 3004. Its action number is 0, which is
        // why the action tests use the keys TSS000 and TSF000.
        const std::string reply = MakeReply("ST:04;");
        return Create(info, kParallel, &reply, 0);
    }

    pnxtest::TempDir m_dir;
    HMODULE m_resModule = nullptr;
    HINSTANCE m_savedRes = nullptr;
    std::string m_savedKey;
};

TEST_F(StatusInfoEnvTest, TextsFromTheResourceModuleAndInline) {
    ASSERT_TRUE(m_resModule);
    CStatusInfo info{std::string()};
    std::unique_ptr<CPrinterStatus> s = Ready(info);
    ASSERT_TRUE(s);
    char expected[512] = {0};
    ASSERT_GT(LoadStringA(m_resModule, 3004, expected, sizeof(expected)), 0);
    char text[512];
    // The return value is the length without the terminating zero, like that of LoadStringA.
    EXPECT_EQ(static_cast<int>(strlen(expected)), s->GetSecondText(m_resModule, text, sizeof(text)));
    EXPECT_STREQ(expected, text);
    ASSERT_GT(s->GetFirstText(m_resModule, text, sizeof(text)), 0);

    // Inline texts are cut to the buffer and terminated; the byte behind is untouched.
    s->m_record.inlineTexts = 1;
    std::memset(s->m_record.firstText, 0, sizeof(s->m_record.firstText));
    // Copies the ten letters without a terminator; the zeros set just before end the text.
    std::memcpy(s->m_record.firstText, "Cover open", 10);
    char small[8];
    std::memset(small, '#', sizeof(small));
    // A size of 5 leaves room for four characters and the zero: "Cover open" becomes "Cove", and
    // small[5] keeps its '#'.
    EXPECT_EQ(4, s->GetFirstText(nullptr, small, 5));
    EXPECT_STREQ("Cove", small);
    EXPECT_EQ('#', small[5]);
    EXPECT_EQ(0, s->GetFirstText(nullptr, small, 0));
    // With size 0 nothing may be written, not even a terminator, so the 'C' from the previous call
    // is still there.
    EXPECT_EQ('C', small[0]);
    EXPECT_EQ(0, s->GetSecondText(nullptr, nullptr, 10));
    // A text that fills its whole field is still cut at the field.
    std::memset(s->m_record.secondText, 'A', sizeof(s->m_record.secondText));
    std::vector<char> big(3000, '#');
    // The field is full and has no zero of its own, so the copy must stop at the field size of
    // 1024 although the buffer has room for 3000.
    EXPECT_EQ(1024, s->GetSecondText(nullptr, big.data(), static_cast<int>(big.size())));
    EXPECT_EQ('\0', big[1024]);
}

TEST_F(StatusInfoEnvTest, SetDatFileNameAndHtmlAssociation) {
    pnxtest::RegistryOverride classes(HKEY_CLASSES_ROOT, "StatusHtm");
    ASSERT_TRUE(classes.ok());
    CStatusInfo info{std::string()};
    EXPECT_EQ(1, info.SetDatFileName("C:\\x.dat"));
    EXPECT_FALSE(info.HtmlAssociated());
    EXPECT_EQ("C:\\x.dat", info.DatFileName());
    HKEY key;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyA(HKEY_CLASSES_ROOT, ".htm", &key));
    RegCloseKey(key);
    // The association is looked up when a file name is set. The key created above is therefore
    // noticed at this call and not before.
    EXPECT_EQ(1, info.SetDatFileName("C:\\y.dat"));
    EXPECT_TRUE(info.HtmlAssociated());
    EXPECT_EQ(1, info.SetDatFileName(nullptr));
    EXPECT_EQ("", info.DatFileName());
    EXPECT_TRUE(info.HtmlAssociated());  // left as it was
}

struct ActionCase {
    const char* name;
    std::string lines;     // of the language section
    bool withLanguage;     // a "Language" section exists
    bool html;             // ".HTM" is associated
    const char* installDir;  // "" none, "*" the temp dir, "*\\" with a final backslash
    bool guideModule;      // the resource instance has guide 11010
    bool createGuideFile;  // GUIDE.HTM exists in the temp dir
    int kind;
};

// The order of the decision is: TSS000 being 0 or missing means no action; otherwise the TSF000
// page is used if HTML is associated and the file exists; otherwise the guide resource; otherwise
// nothing. A missing language list differs from a missing TSS000, as it still leads to the guide.
TEST_F(StatusInfoEnvTest, ActionLookup) {
    ASSERT_TRUE(m_resModule);
    // Without this resource in the test module the guide cases would fail for a reason that has
    // nothing to do with the lookup.
    ASSERT_TRUE(FindResourceA(m_resModule, MAKEINTRESOURCEA(11010), MAKEINTRESOURCEA(10)));
    const std::vector<ActionCase> cases = {
        {"TSS000 0", "TSS000=0\r\nTSF000=GUIDE.HTM\r\n", true, true, "*", true, true, StatusAction::kNone},
        {"TSS000 missing", "TSF000=GUIDE.HTM\r\n", true, true, "*", true, true, StatusAction::kNone},
        {"help page", "TSS000=1\r\nTSF000=GUIDE.HTM\r\n", true, true, "*", true, true, StatusAction::kFile},
        {"help page, dir with backslash", "TSS000=1\r\nTSF000=GUIDE.HTM\r\n", true, true, "*\\", true, true,
         StatusAction::kFile},
        {"no HTML association: guide", "TSS000=1\r\nTSF000=GUIDE.HTM\r\n", true, false, "*", true, true,
         StatusAction::kGuide},
        {"page file missing: guide", "TSS000=1\r\nTSF000=GUIDE.HTM\r\n", true, true, "*", true, false,
         StatusAction::kGuide},
        {"no TSF000: guide", "TSS000=1\r\n", true, true, "*", true, true, StatusAction::kGuide},
        {"no language section: guide", "TSF000=GUIDE.HTM\r\n", false, false, "*", true, true,
         StatusAction::kGuide},
        {"no guide resource: none", "TSS000=1\r\n", true, true, "*", false, true, StatusAction::kNone},
    };
    for (const ActionCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Both overrides are made anew for each case, so an .HTM key from an earlier case cannot
        // decide a later one that expects no association.
        pnxtest::RegistryOverride machine(HKEY_LOCAL_MACHINE, "StatusActionHklm");
        pnxtest::RegistryOverride classes(HKEY_CLASSES_ROOT, "StatusActionHkcr");
        ASSERT_TRUE(machine.ok() && classes.ok());
        HKEY key;
        if (c.html) {
            ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyA(HKEY_CLASSES_ROOT, ".HTM", &key));
            RegCloseKey(key);
        }
        const std::string driverKey = "software\\KIRVA\\PNX3\\Driver\\KIRVA LQ-TEST";
        std::string dir = m_dir.path();  // with its final backslash
        // "*" drops the final backslash and "*\\" keeps it. Both expect the same file path below,
        // so joining directory and name has to add a separator only where it is missing.
        if (std::string(c.installDir) == "*") dir.pop_back();
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyA(HKEY_LOCAL_MACHINE, driverKey.c_str(), &key));
        // The size of a REG_SZ value includes the terminating zero, hence the + 1.
        RegSetValueExA(key, "InstallPath", 0, REG_SZ, reinterpret_cast<const BYTE*>(dir.c_str()),
                       static_cast<DWORD>(dir.size() + 1));
        RegCloseKey(key);
        pnx::SetCurrentDriverKeyPath(driverKey);
        // All cases share one temporary directory, so a page left by an earlier case would spoil
        // the case that needs it missing.
        DeleteFileA(m_dir.file("GUIDE.HTM").c_str());
        if (c.createGuideFile) pnxtest::WriteTextFile(m_dir.file("GUIDE.HTM"), "<html></html>");
        // The test program itself stands in as a module without guide 11010.
        pnx::GetModuleState().m_hResInstance = c.guideModule ? m_resModule : GetModuleHandleA(nullptr);

        const std::string dat = WriteDatFile(c.lines, c.withLanguage);
        CStatusInfo info{std::string()};
        info.SetDatFileName(dat.c_str());
        std::unique_ptr<CPrinterStatus> s = Ready(info);
        ASSERT_TRUE(s);
        StatusAction action;
        EXPECT_EQ(c.kind, s->GetAction(&action));
        EXPECT_EQ(c.kind, action.kind);
        if (c.kind == StatusAction::kFile) {
            EXPECT_EQ(m_dir.file("GUIDE.HTM"), action.filePath);
        }
        if (c.kind == StatusAction::kGuide) {
            // The guide must come from the module set in the module state, so looking it up there
            // again gives the same handle.
            EXPECT_EQ(FindResourceA(m_resModule, MAKEINTRESOURCEA(11010), MAKEINTRESOURCEA(10)), action.hResource);
        }
        if (c.kind == StatusAction::kNone) {
            EXPECT_EQ("", action.filePath);
        }
    }
}

TEST_F(StatusInfoEnvTest, ActionFileRelativeToCurrentDirectoryWithoutInstallPath) {
    pnxtest::RegistryOverride machine(HKEY_LOCAL_MACHINE, "StatusActionHklm2");
    pnxtest::RegistryOverride classes(HKEY_CLASSES_ROOT, "StatusActionHkcr2");
    HKEY key;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyA(HKEY_CLASSES_ROOT, ".HTM", &key));
    RegCloseKey(key);
    // This key has no install path, so the page name is resolved as ".\GUIDE.HTM". That is why the
    // current directory is moved to the temporary one below.
    pnx::SetCurrentDriverKeyPath("software\\KIRVA\\PNX3\\Driver\\None");
    pnxtest::WriteTextFile(m_dir.file("GUIDE.HTM"), "<html></html>");
    char saved[MAX_PATH] = {0};
    GetCurrentDirectoryA(MAX_PATH, saved);
    ASSERT_TRUE(SetCurrentDirectoryA(m_dir.path().c_str()));
    CStatusInfo info{std::string()};
    // The path is a temporary string that ends with this statement, so info needs its own copy for
    // the lookup that follows.
    info.SetDatFileName(WriteDatFile("TSS000=1\r\nTSF000=GUIDE.HTM\r\n").c_str());
    const StatusAction action = info.LookupAction(0);
    // Restored before the checks, since Windows cannot remove a directory that is still the
    // current one of a process.
    SetCurrentDirectoryA(saved);
    EXPECT_EQ(StatusAction::kFile, action.kind);
    EXPECT_EQ(".\\GUIDE.HTM", action.filePath);
}

// The trace lines of a status query, without their prefixes.
std::vector<std::string> TraceTexts(const std::string& path) {
    std::vector<std::string> out;
    // Strips a prefix of at least four hex digits, a colon, ten digits, a colon and any spaces,
    // such as "01A4:0000012345: ". These parts change from run to run and could not be compared.
    static const std::regex prefix("^[0-9A-F]{4,}:[0-9]{10}: *");
    for (const std::string& line : pnxtest::SplitLines(pnxtest::ReadTextFile(path)))
        out.push_back(std::regex_replace(line, prefix, ""));
    return out;
}

// Tables, the chosen language section and profile values are kept while the
// data file is unchanged; each change below gives what a first read gives.
TEST_F(StatusInfoEnvTest, KeptDataFileFollowsEveryChange) {
    // The End line counts as a line too, so this text gives 2 lines and the next one gives 3.
    const std::string one = "STATUS00=0,16,-2,Cover open,,2,1\r\nSTATUS01=-2,-2,-2,End,,0,0\r\n";
    const std::string two = "STATUS00=0,16,-2,Cover open,,2,1\r\nSTATUS01=0,17,-2,Tear-off,,3,0\r\n"
                            "STATUS02=-2,-2,-2,End,,0,0\r\n";
    const std::string path = WriteDatFile(one + "TSS000=1\r\nTSF000=A.HTM\r\n");
    // The steps build on each other, because each one starts from the files the previous one left.
    // The two "more lines" and "same size" texts have equal length, so a change of size is not
    // enough to notice the second. The last step deletes the module and leaves the data file
    // alone, so the module's presence has to be checked as well.
    struct Step {
        const char* what;
        std::function<void()> change;
        bool reused;
        size_t lines;
        int tss;
        const char* tsf;  // null: no value
    } steps[] = {
        {"first read", [] {}, false, 2, 1, "A.HTM"},
        {"unchanged", [] {}, true, 2, 1, "A.HTM"},
        {"more lines", [&] { WriteDatFile(two + "TSS000=1\r\nTSF000=A.HTM\r\n"); }, false, 3, 1, "A.HTM"},
        {"same size, other values", [&] { WriteDatFile(two + "TSS000=0\r\nTSF000=B.HTM\r\n"); }, false, 3, 0,
         "B.HTM"},
        {"no language list", [&] { WriteDatFile(two + "TSS000=0\r\n", false); }, false, 0, -1, nullptr},
        {"still none", [] {}, false, 0, -1, nullptr},
        {"language list back", [&] { WriteDatFile(two + "TSS000=1\r\n"); }, false, 3, 1, nullptr},
        {"resource module gone", [&] { DeleteFileA(m_dir.file("LQRES.DLL").c_str()); }, false, 0, 7, nullptr},
    };
    for (const Step& step : steps) {
        step.change();
        // The first pass may use what is kept in memory, the second drops it and reads again.
        // Equal expectations for both prove that kept data never differs from a new read. The
        // second pass also loads the tables anew, and those are what the next step may reuse.
        for (int fresh = 0; fresh < 2; ++fresh) {
            if (fresh) {
                pnx::ForgetStatusTables();
                pnx::ForgetDataFiles();
            }
            CStatusInfo info{path};
            EXPECT_EQ(fresh ? false : step.reused, info.ReusedTables()) << step.what << " fresh " << fresh;
            EXPECT_EQ(step.lines, info.Tables().Lines().size()) << step.what << " fresh " << fresh;
            // The default 7 comes back when the section's module is gone, but -1 when there is no
            // language list. A caller can thus tell the two apart.
            EXPECT_EQ(step.tss, pnx::GetLanguageProfileInt("TSS000", 7, path.c_str())) << step.what << " fresh " << fresh;
            // Filled beforehand to show that a missing value empties the buffer instead of leaving
            // the old text in it.
            char tsf[16] = "unchanged";
            const int rc = pnx::GetLanguageProfileString("TSF000", tsf, sizeof(tsf), path.c_str());
            EXPECT_EQ(step.tsf ? 0 : -1, rc) << step.what << " fresh " << fresh;
            EXPECT_STREQ(step.tsf ? step.tsf : "", tsf) << step.what << " fresh " << fresh;
        }
    }
}

TEST_F(StatusInfoEnvTest, TraceLinesOfAStatusQuery) {
    pnx::TraceEnable(1);
    const std::string log = pnx::TraceLogPath();
    ASSERT_FALSE(log.empty());
    // Removes lines of earlier queries, which could otherwise satisfy the expectations below.
    DeleteFileA(log.c_str());
    {
        CStatusInfo info{std::string()};
        const std::string reply = MakeReply("ST:00;ER:0B;WR:12,10;");
        ASSERT_TRUE(Create(info, kParallel, &reply, 0));
    }
    pnx::TraceEnable(0);
    const std::vector<std::string> texts = TraceTexts(log);
    DeleteFileA(log.c_str());
    // The size is 9 for the header, 21 for the fields and 1 for the terminator, 31 in all. The
    // reply's own line break ends the received line after the header. The first table index, 10,
    // is the status-number row and the second, 9, is the record. Of the two warnings just the
    // first is printed, with the count.
    const std::vector<std::string> expected = {
        "CStatusInfo::CreateStatusObject",
        "Channel : 00000004",
        "Received status : @BDC ST\r",
        "Size : 31",
        "CStatusInfo::GetStatusNo",
        "Printer status : ST:0x00, ER:0x0B, WR[0]:0x12 (Num:2)",
        "Table index : 10",
        "StatusNo : 38",
        "CStatusInfo::SearchStatusInfo",
        "Table index : 9",
    };
    // Looks for the expected lines in this order and skips others in between, so additional trace
    // output does not break the test. If a line is missing, at stays on it, and the message below
    // names it.
    size_t at = 0;
    for (const std::string& t : texts)
        if (at < expected.size() && t == expected[at]) ++at;
    EXPECT_EQ(expected.size(), at) << "missing: " << (at < expected.size() ? expected[at] : "");
}

}  // namespace
