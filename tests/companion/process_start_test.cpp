// The start helper of the companion programs: the line it builds, the lines
// it refuses, and what really runs for a path with a blank in it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "companion/process_start.h"
#include "test_support.h"

namespace {

// `maxChars` is the longest line allowed, counted without a terminator. A null `line` means the
// row's text is not compared, only its length against the limit.
struct LineCase {
    const char* program;
    const char* arguments;
    size_t maxChars;
    bool ok;
    const char* line;
};

TEST(ProcessStart, BuildsQuotedBoundedLines) {
    // With the path `C:\n.exe` the quoted program takes 10 characters, the blank 1 and these 247
    // make 258, which fits in 259. `C:\long\n.exe` is five characters longer, so the same
    // arguments give 263 and are refused.
    const std::string longArg(247, 'x');
    const LineCase cases[] = {
        {"C:\\a b\\n.exe", "/R", 259, true, "\"C:\\a b\\n.exe\" /R"},
        {"C:\\a b\\n.exe", "", 259, true, "\"C:\\a b\\n.exe\""},
        {"C:\\a b\\n.exe", nullptr, 259, true, "\"C:\\a b\\n.exe\""},
        {"n.exe", "/Agt=Off", 17, true, "\"n.exe\" /Agt=Off"},
        {"n.exe", "/Agt=Off", 16, true, "\"n.exe\" /Agt=Off"},
        {"n.exe", "/Agt=Off", 15, false, ""},  // never a cut " /Agt=O"
        {"", "/R", 259, false, ""},
        {nullptr, "/R", 259, false, ""},
        {"C:\\x\" /evil\\n.exe", "", 259, false, ""},
        {"C:\\n.exe", longArg.c_str(), 259, true, nullptr},
        {"C:\\long\\n.exe", longArg.c_str(), 259, false, ""},
    };
    int row = 0;
    for (const LineCase& c : cases) {
        // The string starts out non-empty so that the refused rows, which expect an empty line,
        // also show that a refusal clears the output instead of leaving the old text in it.
        std::string line = "canary";
        EXPECT_EQ(c.ok, pnx::BuildCommandLine(c.program, c.arguments, c.maxChars, &line)) << "row " << row;
        if (c.line) {
            EXPECT_EQ(c.line, line) << "row " << row;
        }
        if (c.ok) {
            EXPECT_LE(line.size(), c.maxChars) << "row " << row;
        }
        ++row;
    }
}

pnx::ProgramStart g_seen;
pnx::StartOutcome g_answer = pnx::StartOutcome::kStarted;
int g_calls = 0;
// Takes the place of the real start: it keeps a copy of the request and runs nothing. The process
// handle is left untouched, so callers see a process id but have no process to wait for.
pnx::StartOutcome Record(const pnx::ProgramStart& start, HANDLE*, DWORD* processId) {
    g_seen = start;
    ++g_calls;
    *processId = 4242;
    return g_answer;
}

// Swaps the program starter for `Record` during one test and puts the previous one back
// afterwards. Without that, the tests below that start real programs would only be recorded.
class StarterSeam : public ::testing::Test {
protected:
    // The recorder's globals outlive each test, so the call count and the answer are set again
    // here. A test that needs another answer changes `g_answer` after this.
    void SetUp() override {
        g_calls = 0;
        g_answer = pnx::StartOutcome::kStarted;
        m_previous = pnx::SetProgramStarter(&Record);
    }
    void TearDown() override { pnx::SetProgramStarter(m_previous); }
    pnx::ProgramStarter m_previous = nullptr;
};

TEST_F(StarterSeam, PlainAndElevatedStartsReachTheStarter) {
    pnx::StartedProgram plain = pnx::StartProgram("C:\\Pro gram\\stub.exe", "/R", pnx::kCommandLineMax);
    EXPECT_EQ(pnx::StartOutcome::kStarted, plain.outcome);
    EXPECT_EQ(4242u, plain.processId);
    EXPECT_FALSE(g_seen.elevated);
    EXPECT_EQ("\"C:\\Pro gram\\stub.exe\" /R", g_seen.commandLine);

    // The starter's answer has to come back unchanged through the elevated start, so it is set to
    // something other than the default.
    g_answer = pnx::StartOutcome::kCancelled;
    pnx::StartedProgram elevated =
        pnx::StartProgramElevated(nullptr, "C:\\Q\\tool.exe", "/Act=Ch /Agt=On", pnx::kCommandLineMax);
    EXPECT_EQ(pnx::StartOutcome::kCancelled, elevated.outcome);
    EXPECT_TRUE(g_seen.elevated);
    EXPECT_EQ("C:\\Q\\tool.exe", g_seen.program);
    EXPECT_EQ("/Act=Ch /Agt=On", g_seen.arguments);
}

// A companion's current directory is its own folder; a program named
// without a full path gets none (it inherits the host's).
TEST_F(StarterSeam, TheProgramsFolderIsItsCurrentDirectory) {
    // The root row keeps its backslash, because `C:` alone means the current directory of that
    // drive and not its root. A relative name such as `sub\stub.exe` has a folder part but still
    // gets no directory.
    const struct {
        const char* program;
        const char* directory;
    } rows[] = {
        {"C:\\Pro gram\\stub.exe", "C:\\Pro gram"},
        {"C:\\stub.exe", "C:\\"},
        {"\\\\server\\share\\stub.exe", "\\\\server\\share"},
        {"stub.exe", ""},
        {"sub\\stub.exe", ""},
    };
    for (const auto& row : rows) {
        for (bool elevated : {false, true}) {
            // Cleared before each start so that the directory seen below cannot be left over from
            // the row or the elevation before it.
            g_seen = pnx::ProgramStart();
            if (elevated)
                (void)pnx::StartProgramElevated(nullptr, row.program, "", pnx::kCommandLineMax);
            else
                (void)pnx::StartProgram(row.program, "", pnx::kCommandLineMax);
            EXPECT_EQ(row.directory, g_seen.directory) << row.program << (elevated ? " elevated" : "");
        }
    }
}

TEST_F(StarterSeam, ALineThatDoesNotFitNeverRuns) {
    // The quoted path takes 10 characters, the blank 1 and these 300 make 311. The elevated start
    // is held to the same limit, though it hands over program and arguments separately, and
    // neither reaches the starter.
    const std::string arguments(300, 'a');
    EXPECT_EQ(pnx::StartOutcome::kLineTooLong,
              pnx::StartProgram("C:\\n.exe", arguments.c_str(), pnx::kCommandLineMax).outcome);
    EXPECT_EQ(pnx::StartOutcome::kLineTooLong,
              pnx::StartProgramElevated(nullptr, "C:\\n.exe", arguments.c_str(), pnx::kCommandLineMax).outcome);
    EXPECT_EQ(0, g_calls);
}

// A folder with a blank and a planted program on its first word: the quoted
// line runs the program that was named, not the planted one.
TEST(ProcessStart, ABlankInThePathRunsTheNamedProgram) {
    pnxtest::TempDir dir;
    const std::string folder = dir.file("Pro gram");
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
    const std::string stub = folder + "\\stub.exe";
    const std::string source = pnxtest::BinDir() + "LQRUNNER.EXE";
    ASSERT_TRUE(CopyFileA(source.c_str(), stub.c_str(), FALSE));
    // For an unquoted line Windows tries the text up to the first blank as a program, which here
    // would be this `Pro.exe`.
    ASSERT_TRUE(CopyFileA(source.c_str(), dir.file("Pro.exe").c_str(), FALSE));

    // The last argument asks for the process handle, which the image query and the wait below
    // need.
    pnx::StartedProgram started = pnx::StartProgram(stub.c_str(), "/R", pnx::kCommandLineMax, true);
    ASSERT_EQ(pnx::StartOutcome::kStarted, started.outcome);
    ASSERT_TRUE(started.process);
    EXPECT_NE(0u, started.processId);
    char image[MAX_PATH] = "";
    DWORD size = sizeof(image);
    using QueryImage = BOOL(WINAPI*)(HANDLE, DWORD, LPSTR, PDWORD);
    auto query = reinterpret_cast<QueryImage>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "QueryFullProcessImageNameA")));
    ASSERT_NE(nullptr, query);
    ASSERT_TRUE(query(started.process.get(), 0, image, &size));
    // Windows paths ignore case, so the comparison does too. Had the line been cut at the blank,
    // the image would be `Pro.exe` and not the stub.
    EXPECT_EQ(0, lstrcmpiA(stub.c_str(), image)) << image;
    // The stub must have ended before the clean-up, as Windows does not delete the file of a
    // running program.
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(started.process.get(), 30000));

    EXPECT_EQ(pnx::StartOutcome::kStartFailed,
              pnx::StartProgram(dir.file("missing.exe").c_str(), "", pnx::kCommandLineMax).outcome);
    DeleteFileA(stub.c_str());
    DeleteFileA(dir.file("Pro.exe").c_str());
    RemoveDirectoryA(folder.c_str());
}

// The stand-in, started from a host whose current directory is elsewhere,
// finds its own folder as its current directory, started plainly and
// through "runas".
TEST(ProcessStart, CompanionRunsInItsOwnFolder) {
    pnxtest::TempDir dir;
    const std::string folder = dir.file("Tray Folder");
    // A second folder serves as the host's current directory, so a companion that merely inherited
    // it would log this path and not its own.
    const std::string host = dir.file("host");
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA(host.c_str(), nullptr));
    const std::string program = folder + "\\K_PX1IC2.EXE";
    ASSERT_TRUE(CopyFileA((pnxtest::BinDir() + "K_PX1IC2.EXE").c_str(), program.c_str(), FALSE));
    const std::string log = dir.file("standins.log");
    ASSERT_TRUE(SetEnvironmentVariableA("PNX_STANDIN_LOG", log.c_str()));
    char here[MAX_PATH] = "";
    ASSERT_GT(GetCurrentDirectoryA(MAX_PATH, here), 0u);
    // The current directory belongs to the whole process, which is why the old one was read first
    // and is set again after the loop.
    ASSERT_TRUE(SetCurrentDirectoryA(host.c_str()));
    for (bool elevated : {false, true}) {
        pnx::StartedProgram started =
            elevated ? pnx::StartProgramElevated(nullptr, program.c_str(), "", pnx::kCommandLineMax, true)
                     : pnx::StartProgram(program.c_str(), "", pnx::kCommandLineMax, true);
        ASSERT_EQ(pnx::StartOutcome::kStarted, started.outcome);
        ASSERT_TRUE(started.process);
        // Waiting for each program lets it finish its log line before the next start and before
        // the log is read.
        EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(started.process.get(), 30000));
    }
    SetCurrentDirectoryA(here);
    SetEnvironmentVariableA("PNX_STANDIN_LOG", nullptr);
    std::vector<std::string> dirs;
    for (const std::string& line : pnxtest::SplitLines(pnxtest::ReadTextFile(log))) {
        const std::size_t at = line.find(" cwd=");
        // The folder is taken from after the five characters of ` cwd=` to the end of the line, so
        // the blank in `Tray Folder` stays part of it.
        if (line.compare(0, 9, "K_PX1IC2 ") == 0 && at != std::string::npos) dirs.push_back(line.substr(at + 5));
    }
    // Two equal entries are expected, the plain start and then the elevated one. A missing or an
    // extra line fails as well.
    EXPECT_EQ((std::vector<std::string>{folder, folder}), dirs);
}

}  // namespace
