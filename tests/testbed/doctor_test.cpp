// pnxhost doctor against the test installation and broken variants of it:
// run as a child process, as a developer runs it, and judged by its lines and
// its exit code.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "install_fixture.h"
#include "test_support.h"

namespace {

// The result of one doctor run. exitCode stays -1 when the output file can't be made, the program
// doesn't start or it runs out of time, so it can't be mistaken for the 0 or 1 that the tests
// expect.
struct DoctorRun {
    int exitCode = -1;
    std::string output;
    std::vector<std::string> lines;

    // Index of the first line that begins with prefix, -1 when none does.
    int Find(const std::string& prefix) const {
        // A line shorter than prefix compares unequal, so it needs no length check. The first
        // match wins, which matters to callers that compare positions.
        for (size_t i = 0; i < lines.size(); ++i)
            if (lines[i].compare(0, prefix.size(), prefix) == 0) return static_cast<int>(i);
        return -1;
    }
    bool Has(const std::string& prefix) const { return Find(prefix) >= 0; }
    // Searches the raw output, so unlike Find it also matches in the middle of a line.
    bool Contains(const std::string& text) const { return output.find(text) != std::string::npos; }
};

// A scenario of the simulated library: the test printer by name and port,
// a status and a data channel, and the device identification of a model.
std::string Scenario(const std::string& model, const std::string& extra = "") {
    // model becomes the MDL field of the device identification: "LQ-OTHER" gives "MDL:LQ-OTHER;",
    // which a case uses to provoke a mismatch. extra is appended as further lines and brings its
    // own line end, as "init -3\n" does.
    return "printer 1 \"LQ-TEST Printer\"\nalias 0 \"LPT1:\"\n"
           "channel 0x10010003 0x0004\nchannel 0x10000003 0x0003\n"
           "deviceid \"MFG:KIRVA;CMD:ESCPL2,BDC;MDL:" +
           model + ";CLS:PRINTER;\"\n" + extra;
}

// Runs pnxhost doctor (from programDir, the build's bin directory unless
// given), its output going to outFile.
DoctorRun RunDoctor(const std::string& args, const std::string& scenarioFile, const std::string& outFile,
                    const std::string& programDir = pnxtest::BinDir(), const std::string& currentDir = "") {
    DoctorRun run;
    SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
    HANDLE out = CreateFileA(outFile.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE) return run;
    SetEnvironmentVariableA("QXSIM_SCENARIO", scenarioFile.c_str());
    STARTUPINFOA si = {};
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = out;
    si.hStdError = out;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    std::string command = "\"" + programDir + "pnxhost.exe\" doctor " + args;
    PROCESS_INFORMATION pi = {};
    const BOOL started =
        CreateProcessA(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr,
                       currentDir.empty() ? nullptr : currentDir.c_str(), &si, &pi);
    SetEnvironmentVariableA("QXSIM_SCENARIO", nullptr);
    CloseHandle(out);
    if (!started) return run;
    if (WaitForSingleObject(pi.hProcess, 60000) == WAIT_OBJECT_0) {
        DWORD code = 0;
        GetExitCodeProcess(pi.hProcess, &code);
        run.exitCode = static_cast<int>(code);
    } else {
        TerminateProcess(pi.hProcess, 99);
    }
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    run.output = pnxtest::ReadTextFile(outFile);
    run.lines = pnxtest::SplitLines(run.output);
    return run;
}

// The file keeps its name, and an existing one in dir is overwritten.
bool CopyFromBin(const std::string& name, const pnxtest::TempDir& dir) {
    return CopyFileA((pnxtest::BinDir() + name).c_str(), dir.file(name).c_str(), FALSE) != FALSE;
}

// An installation directory of its own: the data file (as given, or the test
// model's), the printer library and the language modules named.
std::string MakeInstallDir(const pnxtest::TempDir& dir, const std::vector<std::string>& modules,
                           const std::string& dataFile = "") {
    // EXPECT rather than ASSERT, because gtest's fatal checks can only be used in functions that
    // return void. A failed copy is recorded and the rest is still prepared.
    EXPECT_TRUE(dataFile.empty() ? CopyFromBin("LQTEST.DAT", dir)
                                 : pnxtest::WriteTextFile(dir.file("LQTEST.DAT"), dataFile));
    EXPECT_TRUE(CopyFromBin("pnx3sidm.dll", dir));
    for (const std::string& m : modules) EXPECT_TRUE(CopyFromBin(m, dir)) << m;
    std::string path = dir.path();
    // TempDir's path ends with a backslash, while installDir is given without one.
    path.pop_back();
    return path;
}

// How the installation differs from the test installation.
enum class Variant {
    kTestInstallation,
    kNoLanguageModule,
    kModuleNotLoadable,
    kNoSendLibrary,
    kQxApiValueMissingFile,  // "QXAPI32" names a file that is not there
    kHostWithoutLibrary,     // the host runs where no communication library is found
    kLibraryInCurrentDirectory,  // and the library lies in its current directory only
    kLibraryInInstallDir,        // and the library lies in QXAPIInfo's InstallDir
    kQxApiValueRelative,         // "QXAPI32" names ".\QXAPI.DLL"
    kUserLanguageMissing,    // only the Japanese module: an English user gets it
    kHostDirEmpty,           // --host-dir names a folder without the library
    kHostDirWithLibrary,     // --host-dir names a folder with it
};

// The communication library's "InstallDir" (HKLM software\KIRVA\QXAPIInfo)
// for one case; empty: no key. Removed again at the end.
class QxApiInfo {
public:
    explicit QxApiInfo(const std::string& installDir) : m_set(!installDir.empty()) {
        if (!m_set) return;
        HKEY key = nullptr;
        if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
            ERROR_SUCCESS)
            return;
        RegSetValueExA(key, "InstallDir", 0, REG_SZ, reinterpret_cast<const BYTE*>(installDir.c_str()),
                       static_cast<DWORD>(installDir.size() + 1));
        RegCloseKey(key);
    }
    ~QxApiInfo() {
        if (m_set) pnxtest::DeleteRegTree(HKEY_LOCAL_MACHINE, kKey);
    }
    QxApiInfo(const QxApiInfo&) = delete;
    QxApiInfo& operator=(const QxApiInfo&) = delete;

private:
    static constexpr const char* kKey = "software\\KIRVA\\QXAPIInfo";
    bool m_set;
};

struct DoctorCase {
    const char* name;
    Variant variant;
    const char* args;  // "{dir}" stands for the case's own folder
    std::string scenario;
    int exitCode;
    std::vector<std::string> lines;  // prefixes of lines that must be there
    const char* text;                // further text the output must hold ("{dir}" as in args), or null
};

// The inner quotes keep the printer name, which has a space, together as one argument of the
// child.
const char kPrinterArg[] = "--printer \"LQ-TEST Printer\"";

const DoctorCase kCases[] = {
    {"test installation, by printer", Variant::kTestInstallation, kPrinterArg, Scenario("LQ-TEST"), 0,
     {"ok  spooler printer \"LQ-TEST Printer\": driver \"KIRVA LQ-TEST\", port \"LPT1:\"",
      "ok  driver key HKLM\\software\\KIRVA\\PNX3\\Driver\\KIRVA LQ-TEST", "ok  data file ",
      "ok  language section [English]", "ok  STATUS lines of [English]: 3 read, 2 statuses loaded",
      "ok  language module ", "ok  communication library ", "ok  QXInitialize answers 0",
      "ok  channels of printer \"LQ-TEST Printer\": 0x10010003 mode 0004, 0x10000003 mode 0003",
      "ok  PrGetChannel would choose status channel 0x10010003, data channel 0x10010003",
      "ok  the status window would poll channel 0x10010003",
      "ok  device identification \"MFG:KIRVA;CMD:ESCPL2,BDC;MDL:LQ-TEST;CLS:PRINTER;\": its MDL is the model",
      "nothing blocks the monitoring of \"LQ-TEST Printer\""},
     nullptr},
    {"test installation, by driver, model and port", Variant::kTestInstallation,
     "--driver \"KIRVA LQ-TEST\" --model LQ-TEST --port LPT1:", Scenario("LQ-TEST"), 0,
     {"ok  driver key ", "ok  channels of port \"LPT1:\"", "ok  device identification ",
      "nothing blocks the monitoring of \"KIRVA LQ-TEST\" / \"LQ-TEST\""},
     nullptr},
    {"a printer the spooler does not know", Variant::kTestInstallation,
     "--printer \"LQ-NONE Printer\" --driver \"KIRVA LQ-TEST\" --model LQ-TEST", Scenario("LQ-TEST"), 1,
     {"FAIL spooler printer \"LQ-NONE Printer\": the spooler does not open it"}, "\"LQ-TEST Printer\""},
    {"no language module beside the data file", Variant::kNoLanguageModule, kPrinterArg,
     Scenario("LQ-TEST"), 1,
     {"ok  data file ", "FAIL language section: no language listed in [Language] has its ResDll beside the data file",
      "ok  communication library ", "1 problem(s) block the monitoring"},
     "{dir}\\LQTESTUS.DLL\", \"{dir}\\LQTESTJP.DLL\"): PrStartView"},
    {"the user's language module missing, another one there", Variant::kUserLanguageMissing, kPrinterArg,
     Scenario("LQ-TEST"), 0,
     {"ok  language section [Japanese]", "warn language module \"", "ok  language module \"",
      "nothing blocks the monitoring of \"LQ-TEST Printer\""},
     "warn language module \"{dir}\\LQTESTUS.DLL\" of [English]: missing: the user's language falls back to "
     "[Japanese], whose windows are shown instead"},
    {"a language module that is no module", Variant::kModuleNotLoadable, kPrinterArg, Scenario("LQ-TEST"),
     1, {"FAIL language module \""}, "LQTESTUS.DLL\": does not load as a data file (error "},
    {"a communication library without QXSend", Variant::kNoSendLibrary, kPrinterArg, Scenario("LQ-TEST"),
     1, {"ok  QXAPI32 \"", "FAIL communication library \""},
     "QXNOSEND.DLL\": lacks the entry point(s) QXSend: PrMonitoringStart answers 1"},
    {"a printer of another model", Variant::kTestInstallation, kPrinterArg, Scenario("LQ-OTHER"), 1,
     {"ok  PrGetChannel would choose", "FAIL device identification \""},
     "its MDL \"LQ-OTHER\" is not the model \"LQ-TEST\""},
    {"QXInitialize refuses", Variant::kTestInstallation, kPrinterArg, Scenario("LQ-TEST", "init -3\n"), 1,
     {"ok  communication library ", "FAIL QXInitialize: answers -3: PrMonitoringStart answers 1"}, nullptr},
    {"QXAPI32 names a missing file", Variant::kQxApiValueMissingFile, kPrinterArg, Scenario("LQ-TEST"), 0,
     {"ok  QXAPI32 \"C:\\nowhere\\QXAPI.DLL\"",
      "warn communication library \"C:\\nowhere\\QXAPI.DLL\" (QXAPI32): does not load (error 126); the library "
      "falls back to QXAPI.DLL",
      "ok  communication library \"", "ok  device identification "},
     nullptr},
    {"no communication library where the host runs", Variant::kHostWithoutLibrary, kPrinterArg,
     Scenario("LQ-TEST"), 1,
     {"ok  language module ", "ok  communication library looked for in (no QXAPIInfo InstallDir), \"",
      "FAIL communication library QXAPI.DLL: not found in "},
     "PrMonitoringStart answers 1 \xE2\x80\x94 install it in the communication library's folder"},
    // A copy in the current directory is not the library's: the doctor does
    // not take it, as the library does not.
    {"the library only in the current directory", Variant::kLibraryInCurrentDirectory, kPrinterArg,
     Scenario("LQ-TEST"), 1, {"FAIL communication library QXAPI.DLL: not found in "}, nullptr},
    {"the library in its registered folder", Variant::kLibraryInInstallDir, kPrinterArg, Scenario("LQ-TEST"), 0,
     {"ok  communication library looked for in \"", "ok  communication library \"", "ok  QXInitialize answers 0"},
     "\\comm\\QXAPI.DLL\": loads, all twelve entry points"},
    {"QXAPI32 with a relative folder", Variant::kQxApiValueRelative, kPrinterArg, Scenario("LQ-TEST"), 0,
     {"warn communication library \".\\QXAPI.DLL\" (QXAPI32): refused: neither a full path nor a bare file name; "
      "the library falls back to QXAPI.DLL",
      "ok  communication library \"", "ok  device identification "},
     nullptr},
    {"--host-dir: a host folder without the communication library", Variant::kHostDirEmpty,
     "--printer \"LQ-TEST Printer\" --host-dir \"{dir}\"", Scenario("LQ-TEST"), 1,
     {"ok  language module ", "ok  communication library looked for in ",
      "FAIL communication library QXAPI.DLL: not found in "},
     ", \"{dir}\": PrMonitoringStart answers 1"},
    {"--host-dir: a host folder with the communication library", Variant::kHostDirWithLibrary,
     "--printer \"LQ-TEST Printer\" --host-dir \"{dir}\"", Scenario("LQ-TEST"), 0,
     {"ok  communication library \"", "ok  QXInitialize answers 0", "nothing blocks"},
     "ok  communication library \"{dir}\\QXAPI.DLL\": loads"},
};

std::string WithDir(const char* text, const pnxtest::TempDir& dir) {
    std::string s = text;
    std::string path = dir.path();
    path.pop_back();
    for (size_t at = s.find("{dir}"); at != std::string::npos; at = s.find("{dir}", at + path.size()))
        s.replace(at, 5, path);
    return s;
}

// The count at the start of the summary's "N problem(s)" and in its
// "; N warning(s) above" (0 when it names none).
int SummaryCount(const std::string& summary, const char* what) {
    if (std::string(what) == "problem") return summary.compare(0, 8, "nothing ") == 0 ? 0 : atoi(summary.c_str());
    const size_t at = summary.find("; ");
    return at == std::string::npos ? 0 : atoi(summary.c_str() + at + 2);
}

TEST(DoctorTest, Cases) {
    for (const DoctorCase& c : kCases) {
        SCOPED_TRACE(c.name);
        pnxtest::TempDir dir;
        pnxfixture::InstallOptions options;
        switch (c.variant) {
        case Variant::kTestInstallation: break;
        case Variant::kNoLanguageModule: options.installDir = MakeInstallDir(dir, {}); break;
        case Variant::kModuleNotLoadable:
            options.installDir = MakeInstallDir(dir, {});
            ASSERT_TRUE(pnxtest::WriteTextFile(dir.file("LQTESTUS.DLL"), "not a module\n"));
            break;
        case Variant::kNoSendLibrary: options.qxapi = pnxtest::BinDir() + "QXNOSEND.DLL"; break;
        case Variant::kQxApiValueMissingFile: options.qxapi = "C:\\nowhere\\QXAPI.DLL"; break;
        case Variant::kHostWithoutLibrary: ASSERT_TRUE(CopyFromBin("pnxhost.exe", dir)); break;
        case Variant::kLibraryInCurrentDirectory:
        case Variant::kLibraryInInstallDir:
            ASSERT_TRUE(CopyFromBin("pnxhost.exe", dir));
            ASSERT_TRUE(CreateDirectoryA(dir.file("comm").c_str(), nullptr));
            ASSERT_TRUE(CopyFileA((pnxtest::BinDir() + "QXAPI.DLL").c_str(), dir.file("comm\\QXAPI.DLL").c_str(),
                                  FALSE));
            break;
        case Variant::kQxApiValueRelative: options.qxapi = ".\\QXAPI.DLL"; break;
        case Variant::kUserLanguageMissing: options.installDir = MakeInstallDir(dir, {"LQTESTJP.DLL"}); break;
        case Variant::kHostDirEmpty: break;
        case Variant::kHostDirWithLibrary: ASSERT_TRUE(CopyFromBin("QXAPI.DLL", dir)); break;
        }
        const bool hostElsewhere = c.variant == Variant::kHostWithoutLibrary ||
                                   c.variant == Variant::kLibraryInCurrentDirectory ||
                                   c.variant == Variant::kLibraryInInstallDir;
        QxApiInfo info(c.variant == Variant::kLibraryInInstallDir ? dir.file("comm") : std::string());
        pnxfixture::TestInstallation install(options);
        ASSERT_TRUE(install.ok()) << install.log();
        ASSERT_TRUE(pnxtest::WriteTextFile(dir.file("doctor.scn"), c.scenario));
        const DoctorRun run =
            RunDoctor(WithDir(c.args, dir), dir.file("doctor.scn"), dir.file("doctor.out"),
                      hostElsewhere ? dir.path() : pnxtest::BinDir(),
                      c.variant == Variant::kLibraryInCurrentDirectory ? dir.file("comm") : std::string());
        EXPECT_EQ(c.exitCode, run.exitCode) << run.output;
        int last = -1;
        for (const std::string& line : c.lines) {
            const int at = run.Find(line);
            EXPECT_GE(at, 0) << "no line \"" << line << "\" in\n" << run.output;
            // In the order the library needs them.
            if (at < 0) continue;
            EXPECT_GT(at, last) << "\"" << line << "\" out of order in\n" << run.output;
            last = at;
        }
        if (c.text) {
            EXPECT_TRUE(run.Contains(WithDir(c.text, dir))) << WithDir(c.text, dir) << " not in\n" << run.output;
        }
        // The summary, the last line, counts the lines above it.
        int failures = 0, warnings = 0;
        for (const std::string& line : run.lines) {
            if (line.compare(0, 5, "FAIL ") == 0) ++failures;
            if (line.compare(0, 5, "warn ") == 0) ++warnings;
        }
        ASSERT_FALSE(run.lines.empty());
        EXPECT_EQ(failures, SummaryCount(run.lines.back(), "problem")) << run.lines.back();
        EXPECT_EQ(warnings, SummaryCount(run.lines.back(), "warning")) << run.lines.back();
        // Only the expected failures, and each with what to do.
        for (const std::string& line : run.lines) {
            if (line.compare(0, 5, "FAIL ") != 0 && line.compare(0, 5, "warn ") != 0) continue;
            EXPECT_NE(line.find(" \xE2\x80\x94 "), std::string::npos) << "no advice: " << line;
            if (c.exitCode == 0) {
                EXPECT_NE(line.compare(0, 5, "FAIL "), 0) << line;
            }
        }
    }
}

// Bad STATUS lines are named by their line numbers and reasons; the good
// ones still load and nothing of it blocks monitoring.
TEST(DoctorTest, StatusLinesRejectedWithLineNumbers) {
    // The test alters a copy of the real data file, so the sections around the added lines are
    // those the other cases use.
    const std::string original = pnxtest::ReadTextFile(pnxtest::BinDir() + "LQTEST.DAT");
    std::vector<std::string> lines = pnxtest::SplitLines(original);
    size_t resDll = 0;
    while (resDll < lines.size() && lines[resDll] != "ResDll=LQTESTUS.DLL") ++resDll;
    // Also catches an unreadable data file: it gives no lines, and 0 is not less than 0.
    ASSERT_LT(resDll, lines.size());
    const std::vector<std::string> bad = {
        "STATUS1=0,18,-2,Short key,Short,2,1",   // rejected: one digit
        "STATUS03 0,19,-2,No equals,None,2,1",   // rejected: no "="
        "STATUS04=0,x1,-2,Bad number,Bad,2,1",   // loaded: ER reads as 0
        "STATUS05=0,20,-2,Too few",              // loaded: 4 of 7 values
    };
    // Right after ResDll the new lines belong to the English section, the one the doctor reports
    // on. They keep their order, so their line numbers follow one another.
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(resDll) + 1, bad.begin(), bad.end());
    std::string text;
    // SplitLines removed the line ends, so they are put back here.
    for (const std::string& l : lines) text += l + "\r\n";

    pnxtest::TempDir dir;
    pnxfixture::InstallOptions options;
    // Both language modules are copied, so that only the STATUS lines differ from a complete
    // installation.
    options.installDir = MakeInstallDir(dir, {"LQTESTUS.DLL", "LQTESTJA.DLL"}, text);
    pnxfixture::TestInstallation install(options);
    ASSERT_TRUE(install.ok()) << install.log();
    ASSERT_TRUE(pnxtest::WriteTextFile(dir.file("doctor.scn"), Scenario("LQ-TEST")));
    const DoctorRun run = RunDoctor(kPrinterArg, dir.file("doctor.scn"), dir.file("doctor.out"));
    EXPECT_EQ(0, run.exitCode) << run.output;
    const std::string n = std::to_string(resDll + 2);  // 1-based number of the first inserted line
    const std::string n1 = std::to_string(resDll + 3), n2 = std::to_string(resDll + 4), n3 = std::to_string(resDll + 5);
    EXPECT_TRUE(run.Has("warn STATUS line " + n + " rejected: the key \"STATUS1\" is not STATUS and two digits"))
        << run.output;
    EXPECT_TRUE(run.Has("warn STATUS line " + n1 + " rejected: no \"=\" after the key")) << run.output;
    EXPECT_TRUE(run.Has("warn STATUS line " + n2 + " loaded with changes: ER \"x1\" is not a decimal number: read as 0"))
        << run.output;
    EXPECT_TRUE(run.Has("warn STATUS line " + n3 + " loaded with changes: 4 of 7 values")) << run.output;
    // The unchanged file gives 3 read and 2 loaded. The two lines loaded with changes add to both
    // numbers and the two rejected ones to neither, hence 5 and 4.
    EXPECT_TRUE(run.Has("ok  STATUS lines of [English]: 5 read, 4 statuses loaded")) << run.output;
}

}  // namespace
