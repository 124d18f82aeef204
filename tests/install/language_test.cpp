// Choice of the language section of a status data file, its key reads, and
// the list parsing and selection underneath.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "install/install_paths.h"
#include "install/language.h"
#include "install/language_select.h"
#include "test_support.h"

namespace {

// ---------------------------------------------------------------------------
// Pure parsing and selection.

TEST(LanguageSelect, ParseLanguageNumber) {
    struct Row {
        const char* text;
        unsigned value;
    } rows[] = {
        {"09", 0x09}, {"11", 0x11}, {"0A", 0x0A}, {"a", 0x0A},   {" 1 1", 0x11},   {"0x11", 0x11},
        {"", 0},      {"zz", 0},    {"-3", 3},    {"12345", 0x2345}, {"FFFFF", 0xFFFF}, {"1g2", 0x12},
    };
    for (const Row& row : rows) EXPECT_EQ(pnx::ParseLanguageNumber(row.text), row.value) << row.text;
}

TEST(LanguageSelect, ParseLanguageList) {
    const char data[] = "English=09,01\0NoEquals\0Three=1,2,3\0OnlyPrimary=5\0 Blank = 7 , 8\0\0Tail=1,1";
    std::vector<pnx::LanguageEntry> entries = pnx::ParseLanguageList(data, sizeof(data) - 1);
    struct Row {
        const char* section;
        const char* primary;
        const char* sub;
    } expected[] = {
        {"English", "09", "01"}, {"NoEquals", "", ""}, {"Three", "1", "2"},
        {"OnlyPrimary", "5", ""}, {"Blank", " 7 ", " 8"}, {"Tail", "1", "1"},
    };
    ASSERT_EQ(entries.size(), sizeof(expected) / sizeof(expected[0]));
    for (size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].section, expected[i].section) << "entry " << i;
        EXPECT_EQ(entries[i].primary, expected[i].primary) << "entry " << i;
        EXPECT_EQ(entries[i].sub, expected[i].sub) << "entry " << i;
    }
    EXPECT_TRUE(pnx::ParseLanguageList(nullptr, 10).empty());
}

std::vector<pnx::LanguageEntry> Entries(const std::string& lines) {
    std::string data = lines;
    for (char& c : data)
        if (c == '|') c = '\0';
    return pnx::ParseLanguageList(data.data(), data.size());
}

TEST(LanguageSelect, SelectLanguage) {
    struct Row {
        unsigned langId;
        const char* list;  // lines separated by "|"
        const char* expected;
    } rows[] = {
        {0x0411, "English=9,1|Japanese=11,1", "Japanese"},
        {0x0C0A, "Japanese=11,1|Spanish=0A,1|Mexican=0A,2|English=9,1", "Spanish"},
        {0x0C0A, "Spanish=0A,1|Castilian=0A,3", "Castilian"},  // exact match beats the primary
        {0x0C0A, "English=9,1|Spanish=0A,1", "Spanish"},       // the primary beats English
        {0x0407, "Japanese=11,1|English=9,1", "English"},
        {0x0407, "Japanese=11,1|UK=9,2|US=9,1", "UK"},         // the first English entry
        {0x0407, "NoEquals|Japanese=11,1", "NoEquals"},        // only as the first entry
        {0x0407, "Japanese=11,1|NoEquals|German=7,1", "German"},
        {0x0000, "Japanese=11,1|NoEquals", "NoEquals"},        // 0,0 matches a neutral language
        {0x0411, "Japanese=411,1|English=9,1", "English"},     // 0x411 is no primary language
        {0x0409, "", ""},
    };
    for (const Row& row : rows)
        EXPECT_EQ(pnx::SelectLanguage(Entries(row.list), static_cast<std::uint16_t>(row.langId)), row.expected)
            << std::hex << row.langId << " " << row.list;
    EXPECT_EQ(pnx::SelectLanguageIndex({}, 0x0409), -1);
}

// ---------------------------------------------------------------------------
// The data file on disk.

LANGID g_testLangId = 0x0409;
LANGID TestLangId() { return g_testLangId; }

// A data file in a temporary directory, the user's language set through the seam.
class LanguageFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(dir_.path().empty());
        pnx::SetUserLangIdSource(TestLangId);
    }
    void TearDown() override { pnx::SetUserLangIdSource(nullptr); }

    // "[Language]" with the lines, then one section per "Name=ResDll" of
    // sections; modules lists the resource module files to create (empty).
    void Write(const std::string& languageLines, const std::vector<std::string>& sections,
               const std::vector<std::string>& modules, const std::string& extra = std::string()) {
        for (const std::string& m : created_) DeleteFileA(dir_.file(m).c_str());
        created_ = modules;
        std::string text = "[Language]\r\n" + languageLines;
        for (const std::string& s : sections) {
            size_t eq = s.find('=');
            text += "[" + s.substr(0, eq) + "]\r\nResDll=" + s.substr(eq + 1) + "\r\nKey=" + s.substr(0, eq) +
                    "\r\nNumber=42\r\n";
        }
        text += extra;
        ASSERT_TRUE(pnxtest::WriteTextFile(dat(), text));
        for (const std::string& m : modules) ASSERT_TRUE(pnxtest::WriteTextFile(dir_.file(m), ""));
    }
    std::string dat() const { return dir_.file("LQTEST.DAT"); }
    std::string Section(int* rc = nullptr) {
        char out[pnx::kPathBuf] = {0};
        DWORD size = sizeof(out);
        int r = pnx::GetLanguageSection(out, &size, dat().c_str());
        if (rc) *rc = r;
        return r < 0 ? "<" + std::to_string(r) + ">" : std::string(out);
    }

    pnxtest::TempDir dir_;
    std::vector<std::string> created_;
};

const char kUsJa[] = "English=09,01\r\nJapanese=11,01\r\n";

TEST_F(LanguageFileTest, ChoosesTheSectionOfAnExistingModule) {
    const std::string longName = std::string(300, 'r') + ".DLL";
    struct Row {
        const char* label;
        LANGID langId;
        std::string lines;
        std::vector<std::string> sections;
        std::vector<std::string> modules;
        std::string expected;
    } rows[] = {
        {"Japanese user", 0x0411, kUsJa, {"English=US.DLL", "Japanese=JA.DLL"}, {"US.DLL", "JA.DLL"}, "Japanese"},
        {"Spanish (0C0A) by primary", 0x0C0A, "Japanese=11,1\r\nSpanish=0A,1\r\nEnglish=9,1\r\n",
         {"Japanese=JA.DLL", "Spanish=ES.DLL", "English=US.DLL"}, {"JA.DLL", "ES.DLL", "US.DLL"}, "Spanish"},
        {"German user gets English", 0x0407, "Japanese=11,1\r\nEnglish=9,1\r\n",
         {"Japanese=JA.DLL", "English=US.DLL"}, {"JA.DLL", "US.DLL"}, "English"},
        {"user's module missing: US English", 0x0411, "German=07,01\r\nJapanese=11,01\r\nUK=09,02\r\nUS=09,01\r\n",
         {"German=DE.DLL", "Japanese=JA.DLL", "UK=UK.DLL", "US=US.DLL"}, {"DE.DLL", "UK.DLL", "US.DLL"}, "US"},
        {"US English missing too: first existing", 0x0411,
         "Japanese=11,01\r\nEnglish=09,01\r\nGerman=07,01\r\nFrench=0C,01\r\n",
         {"Japanese=JA.DLL", "English=US.DLL", "German=DE.DLL", "French=FR.DLL"}, {"DE.DLL", "FR.DLL"}, "German"},
        {"no module exists", 0x0411, kUsJa, {"English=US.DLL", "Japanese=JA.DLL"}, {}, ""},
        {"resource module name of 300 characters", 0x0411, kUsJa, {"English=US.DLL", "Japanese=" + longName},
         {"US.DLL"}, "English"},
        {"section without ResDll", 0x0411, kUsJa, {"English=US.DLL"}, {"US.DLL"}, "English"},
        {"line without =", 0x0407, "NoEquals\r\nJapanese=11,01\r\n", {"NoEquals=NE.DLL", "Japanese=JA.DLL"},
         {"NE.DLL", "JA.DLL"}, "NoEquals"},
    };
    for (const Row& row : rows) {
        g_testLangId = row.langId;
        Write(row.lines, row.sections, row.modules);
        int rc = -99;
        EXPECT_EQ(Section(&rc), row.expected) << row.label;
        EXPECT_EQ(rc, 0) << row.label;
    }
}

// Lists that do not fit the first read of 260 bytes are read whole; one
// beyond 64 KiB is not taken for a language list.
TEST_F(LanguageFileTest, LongLanguageSections) {
    g_testLangId = 0x0411;
    for (size_t target : {300u, 520u, 40000u, 70000u}) {
        std::string lines;
        for (int i = 0; lines.size() < target; ++i) {
            char line[64];
            std::snprintf(line, sizeof(line), "Filler%05d=7F,%02X\r\n", i, i & 0x3F);
            lines += line;
        }
        lines += "Japanese=11,01\r\n";
        Write(lines, {"Japanese=JA.DLL"}, {"JA.DLL"});
        EXPECT_EQ(Section(), target < 65536 ? "Japanese" : "<-1>") << target << " bytes";
    }
    // A list of exactly 258 bytes (each line with its NUL), the size at which
    // the first read looks cut off.
    const std::string last = "Japanese=11,01";
    std::string first = std::string(258 - 2 - last.size() - 5, 'x') + "=7F,1";
    Write(first + "\r\n" + last + "\r\n", {"Japanese=JA.DLL"}, {"JA.DLL"});
    EXPECT_EQ(Section(), "Japanese");
}

// The list read with a buffer that doubles takes whole exactly the lists that
// the reads in steps of 260 bytes take whole: lengths around the first read,
// around the largest read (65,520 bytes) and between.
TEST_F(LanguageFileTest, DoublingReadTakesWhatTheStepsTake) {
    g_testLangId = 0x0411;
    // The reference: 260 bytes, then 260 more each time the read was cut off,
    // up to 64 KiB.
    auto steps = [this]() -> int {
        for (DWORD size = 260; size <= 64 * 1024; size += 260) {
            std::vector<char> buffer(size, '\0');
            DWORD n = GetPrivateProfileSectionA("Language", buffer.data(), size, dat().c_str());
            if (n == size - 2) continue;
            return n == 0 ? -1 : 0;
        }
        return -1;
    };
    for (DWORD target : {100u, 257u, 258u, 259u, 518u, 2048u, 20480u, 40960u, 65517u, 65518u, 65519u, 65520u, 65600u}) {
        // Filler lines, one of them of a length that brings the section to
        // exactly target bytes as the read returns it, then the user's entry.
        std::string filler;
        for (int i = 0; filler.size() + 64 < target; ++i) {
            char line[32];
            std::snprintf(line, sizeof(line), "F%05d=7F,1\r\n", i);
            filler += line;
        }
        size_t pad = 0;
        DWORD n = 0;
        for (int attempt = 0; attempt < 4; ++attempt) {
            Write(filler + "Pad=7F,1," + std::string(pad, 'x') + "\r\nJapanese=11,01\r\n", {"Japanese=JA.DLL"},
                  {"JA.DLL"});
            std::vector<char> all(1 << 17, '\0');
            n = GetPrivateProfileSectionA("Language", all.data(), static_cast<DWORD>(all.size()), dat().c_str());
            if (n == target) break;
            pad = pad + target - n;
        }
        ASSERT_EQ(target, n);
        EXPECT_EQ(Section(), steps() == 0 ? "Japanese" : "<-1>") << target << " bytes";
    }
}

TEST_F(LanguageFileTest, Failures) {
    g_testLangId = 0x0411;
    char out[pnx::kPathBuf];
    DWORD size = sizeof(out);
    Write(kUsJa, {"English=US.DLL", "Japanese=JA.DLL"}, {"US.DLL", "JA.DLL"});
    EXPECT_EQ(pnx::GetLanguageSection(nullptr, &size, dat().c_str()), -1);
    EXPECT_EQ(pnx::GetLanguageSection(out, nullptr, dat().c_str()), -1);
    EXPECT_EQ(pnx::GetLanguageSection(out, &size, nullptr), -1);
    EXPECT_EQ(pnx::GetLanguageSection(out, &size, ""), -1);
    const std::string missing = dir_.file("NONE.DAT");
    EXPECT_EQ(pnx::GetLanguageSection(out, &size, missing.c_str()), -1);
    const std::string longPath = dir_.path() + std::string(300, 'd') + "\\LQTEST.DAT";
    EXPECT_EQ(pnx::GetLanguageSection(out, &size, longPath.c_str()), -1);

    Write("", {"English=US.DLL"}, {"US.DLL"});  // empty "Language" section
    EXPECT_EQ(Section(), "<-1>");
    ASSERT_TRUE(pnxtest::WriteTextFile(dat(), "[English]\r\nResDll=US.DLL\r\n"));  // none at all
    EXPECT_EQ(Section(), "<-1>");
    EXPECT_EQ(pnx::GetLanguageProfileString("ResDll", out, sizeof(out), dat().c_str()), -1);
    EXPECT_EQ(pnx::GetLanguageProfileInt("Number", 7, dat().c_str()), -1);
}

TEST_F(LanguageFileTest, BufferTooSmall) {
    g_testLangId = 0x0411;
    Write(kUsJa, {"English=US.DLL", "Japanese=JA.DLL"}, {"US.DLL", "JA.DLL"});
    char out[16];
    std::memset(out, 'Z', sizeof(out));
    DWORD size = 8;  // "Japanese" needs 9
    EXPECT_EQ(pnx::GetLanguageSection(out, &size, dat().c_str()), -4);
    EXPECT_EQ(size, 9u);
    EXPECT_EQ(std::string(out, sizeof(out)), std::string(sizeof(out), 'Z'));
    EXPECT_EQ(pnx::GetLanguageSection(out, &size, dat().c_str()), 0);
    EXPECT_STREQ(out, "Japanese");
    EXPECT_EQ(out[9], 'Z');
    // The empty name of "no module exists" needs its terminator too.
    Write(kUsJa, {"English=US.DLL", "Japanese=JA.DLL"}, {});
    size = 0;
    EXPECT_EQ(pnx::GetLanguageSection(out, &size, dat().c_str()), -4);
    EXPECT_EQ(size, 1u);
}

TEST_F(LanguageFileTest, ProfileReads) {
    g_testLangId = 0x0411;
    // Keys above the first section must not be found through an empty section name.
    const std::string top = "Key=top\r\nNumber=5\r\n";
    Write(kUsJa, {"English=US.DLL"}, {"US.DLL", "JA.DLL"},
          "[Japanese]\r\nResDll=JA.DLL\r\nKey=Japanese\r\nNumber=42\r\nEmpty=\r\nLong=" +
              std::string(300, 'v') + "\r\n");
    char out[pnx::kPathBuf];
    EXPECT_EQ(pnx::GetLanguageProfileString("Key", out, sizeof(out), dat().c_str()), 0);
    EXPECT_STREQ(out, "Japanese");
    EXPECT_EQ(pnx::GetLanguageProfileString("ResDll", out, sizeof(out), dat().c_str()), 0);
    EXPECT_STREQ(out, "JA.DLL");
    EXPECT_EQ(pnx::GetLanguageProfileString("Missing", out, sizeof(out), dat().c_str()), -1);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(pnx::GetLanguageProfileString("Empty", out, sizeof(out), dat().c_str()), -1);
    char small[5];
    EXPECT_EQ(pnx::GetLanguageProfileString("Long", small, sizeof(small), dat().c_str()), 0);
    EXPECT_STREQ(small, "vvvv");
    EXPECT_EQ(pnx::GetLanguageProfileString(nullptr, out, sizeof(out), dat().c_str()), -1);
    EXPECT_EQ(pnx::GetLanguageProfileString("Key", nullptr, 10, dat().c_str()), -1);
    EXPECT_EQ(pnx::GetLanguageProfileInt("Number", 7, dat().c_str()), 42);
    EXPECT_EQ(pnx::GetLanguageProfileInt("Missing", 7, dat().c_str()), 7);

    // No module exists: the section name is empty and reads find nothing.
    ASSERT_TRUE(pnxtest::WriteTextFile(dat(), top + "[Language]\r\nJapanese=11,01\r\n[Japanese]\r\nResDll=NO.DLL\r\n"
                                               "Key=Japanese\r\n"));
    EXPECT_EQ(Section(), "");
    EXPECT_EQ(pnx::GetLanguageProfileString("Key", out, sizeof(out), dat().c_str()), -1);
    EXPECT_EQ(pnx::GetLanguageProfileInt("Number", 7, dat().c_str()), 7);
}

TEST_F(LanguageFileTest, ResDllExists) {
    ASSERT_TRUE(pnxtest::WriteTextFile(dir_.file("US.DLL"), ""));
    const std::string longName = std::string(300, 'r') + ".DLL";
    struct Row {
        const char* resDll;
        std::string datFile;
        int expected;
    } rows[] = {
        {"US.DLL", dat(), 1},
        {"JA.DLL", dat(), 0},
        {"", dat(), 0},
        {"US.DLL", dir_.path(), 1},  // the directory part is all that counts
        {longName.c_str(), dat(), 0},
        {"US.DLL", dir_.path() + std::string(300, 'd') + "\\LQTEST.DAT", 0},
        {nullptr, dat(), 0},
    };
    for (size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); ++i)
        EXPECT_EQ(pnx::ResDllExists(rows[i].resDll, rows[i].datFile.c_str()), rows[i].expected) << "row " << i;
    EXPECT_EQ(pnx::ResDllExists("US.DLL", nullptr), 0);
}

// ---------------------------------------------------------------------------
// The real user language. CTest runs this program a second time as
// install_test_ja with LC_ALL=ja_JP.UTF-8 in its environment, from which Wine
// takes the user's language. (A child started from here would not do:
// the environment block of CreateProcess does not reach Wine's locale set-up.)

TEST(UserLocale, JapaneseEnvironment) {
    const char* lcAll = std::getenv("LC_ALL");
    if (lcAll == nullptr || std::string(lcAll) != "ja_JP.UTF-8")
        GTEST_SKIP() << "runs as install_test_ja, with LC_ALL=ja_JP.UTF-8";
    if (GetUserDefaultLangID() != 0x0411)
        GTEST_SKIP() << "LC_ALL=ja_JP.UTF-8 gave the user language 0x" << std::hex << GetUserDefaultLangID()
                     << ", not 0x411: the Japanese locale is not available to Wine here";

    pnxtest::TempDir dir;
    const std::string dat = dir.file("LQTEST.DAT");
    ASSERT_TRUE(pnxtest::WriteTextFile(dat, std::string("[Language]\r\n") + kUsJa +
                                                "[English]\r\nResDll=US.DLL\r\n[Japanese]\r\nResDll=JA.DLL\r\n"));
    ASSERT_TRUE(pnxtest::WriteTextFile(dir.file("US.DLL"), ""));
    ASSERT_TRUE(pnxtest::WriteTextFile(dir.file("JA.DLL"), ""));
    char section[pnx::kPathBuf] = {0};
    DWORD size = sizeof(section);
    EXPECT_EQ(pnx::GetLanguageSection(section, &size, dat.c_str()), 0);
    EXPECT_STREQ(section, "Japanese");
}

}  // namespace
