#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "frame/log_switch.h"
#include "frame/trace_log.h"
#include "test_support.h"

#include <shlobj.h>

using pnx::TraceScope;

namespace {

// A failed folder lookup is only recorded with EXPECT, because the ASSERT macros cannot be used in
// a function that returns a value.
std::string CommonAppDataLog() {
    char dir[MAX_PATH] = {0};
    EXPECT_TRUE(SHGetSpecialFolderPathA(nullptr, dir, 0x23, FALSE));
    return std::string(dir) + "\\PNX3_SIDM.LOG";
}

// Splits a trace line into prefix check and the text after it.
struct Line {
    bool prefixOk;
    unsigned pid;
    std::string text;  // the indentation and the text
};
Line ParseLine(const std::string& line) {
    // At least four uppercase hex digits, a colon, exactly ten decimal digits, a colon and one
    // space; what follows is the text with its indentation. The line "1A2C:0000012345:   back"
    // gives pid 0x1A2C and the text "  back".
    static const std::regex re("^([0-9A-F]{4,}):([0-9]{10}): (.*)$");
    std::smatch m;
    if (!std::regex_match(line, m, re)) return {false, 0, line};
    return {true, static_cast<unsigned>(std::stoul(m[1].str(), nullptr, 16)), m[3].str()};
}

class TraceLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_path = CommonAppDataLog();
        // Lines left by an earlier run would upset the exact line counts.
        DeleteFileA(m_path.c_str());
    }
    void TearDown() override {
        // Tracing goes off before the file is deleted, so that nothing creates it again for the
        // next test.
        pnx::TraceEnable(0);
        DeleteFileA(m_path.c_str());
    }
    std::vector<std::string> Lines() { return pnxtest::SplitLines(pnxtest::ReadTextFile(m_path)); }
    std::string m_path;
};

// The machine's "log" switch, read through a redirected HKEY_LOCAL_MACHINE
// with the kernel's registry functions and, as NT 5 reads it, with the
// registry library's: both see the redirection, and agree.
TEST(LogSwitchTest, ReadFromTheKernelAndFromTheRegistryLibrary) {
    pnxtest::RegistryOverride machine(HKEY_LOCAL_MACHINE, "log_switch_test");
    ASSERT_TRUE(machine.ok());
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Kirva\\PNX3", 0, nullptr, 0,
                                             KEY_ALL_ACCESS, nullptr, &key, nullptr));
    const DWORD one = 1, zero = 0;
    const unsigned char wide[8] = {1, 0, 0, 0, 0, 0, 0, 0};
    struct Row {
        const char* what;
        DWORD type;
        const void* data;
        DWORD size;  // 0: no value
        DWORD expected;
    } rows[] = {
        {"absent", REG_DWORD, nullptr, 0, 0},
        {"1", REG_DWORD, &one, sizeof(one), 1},
        {"0", REG_DWORD, &zero, sizeof(zero), 0},
        {"eight bytes do not fit", REG_BINARY, wide, sizeof(wide), 0},
    };
    for (const Row& row : rows) {
        RegDeleteValueA(key, "log");
        if (row.size != 0) {
            ASSERT_EQ(ERROR_SUCCESS,
                      RegSetValueExA(key, "log", 0, row.type, static_cast<const BYTE*>(row.data), row.size));
        }
        for (bool registryLibrary : {false, true}) {
            pnx::SetLogSwitchFromRegistryLibrary(registryLibrary);
            EXPECT_EQ(row.expected, pnx::ReadLogSwitch()) << row.what << (registryLibrary ? ", NT 5" : "");
        }
    }
    pnx::SetLogSwitchFromRegistryLibrary(false);
    RegCloseKey(key);
}

TEST_F(TraceLogTest, OffWritesNothing) {
    pnx::TraceEnable(0);
    {
        TraceScope scope("PrGetStatus()");
        scope.Printf("value %d\n", 5);
        pnx::TraceAppend("x\n");
    }
    EXPECT_FALSE(pnxtest::FileExists(m_path));
    EXPECT_EQ("", pnx::TraceLogPath());
}

TEST_F(TraceLogTest, OnWritesToCommonAppDataWithPrefixesAndIndentation) {
    pnx::TraceEnable(1);
    EXPECT_EQ(m_path, pnx::TraceLogPath());
    {
        TraceScope outer("PrGetStatus()");
        outer.Printf("outer %s %d\n", "line", 1);
        {
            TraceScope inner("CStatusInfo::CreateStatusObject", 5);  // channel 5 counts as 0
            inner.Printf("inner\n");
        }
        outer.Printf("back\n");
    }
    std::string raw = pnxtest::ReadTextFile(m_path);
    // Text mode: every line ends with CR LF.
    EXPECT_EQ(std::string::npos, raw.find("\n\n"));
    EXPECT_NE(std::string::npos, raw.find("PrGetStatus()\r\n"));
    std::vector<std::string> texts;
    for (const std::string& l : Lines()) {
        Line parsed = ParseLine(l);
        ASSERT_TRUE(parsed.prefixOk) << l;
        EXPECT_EQ(GetCurrentProcessId(), parsed.pid);
        texts.push_back(parsed.text);
    }
    // A scope writes an empty line, the dashes and its name at the indentation of the scope around
    // it, and its own lines two spaces deeper. The inner scope's headers thus have two spaces and
    // its text four; after it closes, "back" is at two again.
    const std::vector<std::string> expected = {
        "",        "---",   "PrGetStatus()", "  outer line 1", "  ", "  ---", "  CStatusInfo::CreateStatusObject",
        "    inner", "  back",
    };
    EXPECT_EQ(expected, texts);
}

TEST_F(TraceLogTest, ScopeWithoutNameWritesTwoHeaderLines) {
    pnx::TraceEnable(1);
    { TraceScope scope(nullptr); }
    std::vector<std::string> lines = Lines();
    ASSERT_EQ(2u, lines.size());
    EXPECT_EQ("---", ParseLine(lines[1]).text);
}

TEST_F(TraceLogTest, LongLineIsWrittenWhole) {
    pnx::TraceEnable(1);
    std::string big(5000, 'x');
    {
        TraceScope scope("Long");
        scope.Printf("%s\n", big.c_str());
    }
    std::vector<std::string> lines = Lines();
    // Three header lines come first, so the long line is the fourth, at index 3.
    ASSERT_EQ(4u, lines.size());
    EXPECT_EQ("  " + big, ParseLine(lines[3]).text);
}

TEST_F(TraceLogTest, UnopenableFileDropsLinesSilently) {
    // A directory in the file's place: the open fails, the trace carries on.
    ASSERT_TRUE(CreateDirectoryA(m_path.c_str(), nullptr));
    pnx::TraceEnable(1);
    {
        TraceScope scope("PrGetStatus()");
        scope.Printf("dropped\n");
    }
    // RemoveDirectoryA needs an empty directory, so its success also shows that the trace put
    // nothing there. TearDown deletes only a file; a directory left here would block the log of
    // the tests that follow.
    EXPECT_TRUE(RemoveDirectoryA(m_path.c_str()));
}

// The file the trace creates, and one of the process's own user that is
// already there, take the lines; a second name linked to the log's file (a
// user's way to read it, or to point the log at another file) turns the
// trace off for the process. Wine shows every file as its user's and keeps
// no access list, so other owners and links are decided by the native rule.
TEST_F(TraceLogTest, WritesOnlyIntoAFileOfItsOwnWithOneName) {
    pnx::TraceEnable(1);
    { TraceScope scope("created"); }
    EXPECT_EQ("created", ParseLine(Lines().at(2)).text);

    pnxtest::TempDir dir;
    const std::string other = dir.file("other.txt");
    ASSERT_TRUE(pnxtest::WriteTextFile(other, "someone else's\r\n"));
    ASSERT_TRUE(DeleteFileA(m_path.c_str()));
    ASSERT_TRUE(pnxtest::WriteTextFile(m_path, "kept\r\n"));  // already there, ours
    pnx::TraceEnable(1);
    { TraceScope scope("appended"); }
    EXPECT_EQ("appended", ParseLine(Lines().at(3)).text);

    ASSERT_TRUE(DeleteFileA(m_path.c_str()));
    ASSERT_TRUE(CreateHardLinkA(m_path.c_str(), other.c_str(), nullptr));
    pnx::TraceEnable(1);
    {
        TraceScope scope("refused");
        scope.Printf("secret\n");
    }
    ASSERT_TRUE(DeleteFileA(m_path.c_str()));
    { TraceScope scope("still off"); }  // for the rest of the process
    EXPECT_FALSE(pnxtest::FileExists(m_path));
    EXPECT_EQ("someone else's\r\n", pnxtest::ReadTextFile(other));
}

TEST_F(TraceLogTest, ConcurrentThreadsLoseAndSplitNoLine) {
    pnx::TraceEnable(1);
    const int kThreads = 8;
    const int kLines = 150;
    // One scope stays open so that the path is held throughout; the threads
    // open and close their own scopes around every line as exports do.
    TraceScope holder("holder");
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is captured by copy, since the loop changes t while the threads run.
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i) {
                TraceScope scope("worker");
                // Each thread fills its lines with its own letter, thread 2 with 100 times "c", so
                // text mixed from two threads shows up as a wrong letter.
                scope.Printf("thread %02d line %04d %s\n", t, i, std::string(100, 'a' + t).c_str());
            }
        });
    }
    for (std::thread& th : threads) th.join();
    std::set<std::string> seen;
    int headerLines = 0;
    for (const std::string& l : Lines()) {
        Line parsed = ParseLine(l);
        ASSERT_TRUE(parsed.prefixOk) << "split or garbled line: " << l;
        std::string text = parsed.text;
        // Strips the indentation, so the check does not depend on how deep the scopes of different
        // threads are nested.
        text.erase(0, text.find_first_not_of(' ') == std::string::npos ? text.size() : text.find_first_not_of(' '));
        if (text.rfind("thread ", 0) == 0) {
            static const std::regex body("^thread (\\d\\d) line (\\d{4}) ([a-z])+$");
            std::smatch m;
            ASSERT_TRUE(std::regex_match(text, m, body)) << text;
            EXPECT_EQ(std::string(100, 'a' + std::stoi(m[1].str())), text.substr(text.size() - 100));
            EXPECT_TRUE(seen.insert(text.substr(0, 19)).second) << "duplicate " << text;
        } else {
            ++headerLines;
        }
    }
    EXPECT_EQ(static_cast<size_t>(kThreads * kLines), seen.size());
    // Three header lines for the holder and three for each of the 8 * 150 = 1200 worker scopes:
    // 3603.
    EXPECT_EQ(3 + kThreads * kLines * 3, headerLines);
}

TEST_F(TraceLogTest, PathIsReleasedWhenTheLastScopeCloses) {
    pnx::TraceEnable(1);
    { TraceScope scope("first"); }
    // With no scope open the next scope resolves the path again.
    ASSERT_TRUE(DeleteFileA(m_path.c_str()));
    { TraceScope scope("second"); }
    std::vector<std::string> lines = Lines();
    // The first scope's headers went with the deleted file, so only the three of the second
    // remain.
    ASSERT_EQ(3u, lines.size());
    EXPECT_EQ("second", ParseLine(lines[2]).text);
}

TEST(TraceAppendTest, WritesTextExactlyWithoutPrefix) {
    pnxtest::TempDir dir;
    std::string path = dir.file("CEDAR.LOG");
    pnx::SetTraceAppendPath(path.c_str());
    // A path alone must not cause writing: the first append comes while tracing is off and leaves
    // no file.
    pnx::TraceEnable(0);
    pnx::TraceAppend("off %d\n", 1);
    EXPECT_FALSE(pnxtest::FileExists(path));
    pnx::TraceEnable(1);
    pnx::TraceAppend("agent %s %d\n", "copied", 3);
    pnx::TraceAppend("no newline");
    pnx::TraceAppend("\r\nown line end\r\n\n");
    pnx::TraceEnable(0);
    // Takes the path away again before the temporary directory goes out of scope.
    pnx::SetTraceAppendPath(nullptr);
    // A line end the text brings along is not doubled.
    EXPECT_EQ("agent copied 3\r\nno newline\r\nown line end\r\n\r\n", pnxtest::ReadTextFile(path));
}

}  // namespace
