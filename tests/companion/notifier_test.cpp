// The tray notifier's Run entry and start, with the stand-in notifier for
// real: the Run value before and after, its parameter files (one per
// printer), the command lines the notifier received and what it read, the
// command-line form when no file can be made, lines that do not fit, and Run
// values written by another program. HKLM and HKCU are private keys of this
// process, TMP a private folder.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "companion/notifier.h"
#include "standin_runs.h"
#include "test_support.h"

namespace {

const char kRunKey[] = "software\\Microsoft\\Windows\\CurrentVersion\\Run";
const char kDriver[] = "KIRVA NT-1";
const char kPrinter[] = "Notifier \"Q\" Printer";  // a double quote survives the command line
const char kPort[] = "LPT1:";
const char kModel[] = "MX-1";

bool SetString(HKEY root, const std::string& path, const char* name, const std::string& value) {
    HKEY key = nullptr;
    if (RegCreateKeyExA(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return false;
    const bool ok = RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                   static_cast<DWORD>(value.size() + 1)) == ERROR_SUCCESS;
    RegCloseKey(key);
    return ok;
}

// The Run value of the printer; *exists tells a missing one apart.
std::string RunValue(const char* printer, bool* exists = nullptr) {
    char buf[2048] = "";
    DWORD size = sizeof(buf) - 1;
    HKEY key = nullptr;
    bool found = RegOpenKeyExA(HKEY_CURRENT_USER, kRunKey, 0, KEY_READ, &key) == ERROR_SUCCESS;
    if (found) {
        found = RegQueryValueExA(key, printer, nullptr, nullptr, reinterpret_cast<BYTE*>(buf), &size) == ERROR_SUCCESS;
        RegCloseKey(key);
    }
    if (exists) *exists = found;
    return found ? std::string(buf) : std::string();
}

std::vector<std::string> ParamFiles(const std::string& dir) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFileA((dir + "K_S*.tmp").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return names;
    do names.push_back(data.cFileName);
    while (FindNextFileA(find, &data));
    FindClose(find);
    return names;
}

// A folder below base whose path is exactly length characters.
std::string LongFolder(const std::string& base, std::size_t length) {
    std::string path = base.substr(0, base.size() - 1);
    while (path.size() < length) {
        const std::size_t room = length - path.size() - 1;
        path += "\\" + std::string(room > 100 ? 100 : room, 'd');
        if (!CreateDirectoryA(path.c_str(), nullptr)) return std::string();
    }
    return path;
}

class Notifier : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(hklm_.ok());
        ASSERT_TRUE(hkcu_.ok());
        ASSERT_TRUE(SetEnvironmentVariableA("TMP", tmp_.path().c_str()));
        ASSERT_TRUE(SetEnvironmentVariableA("TEMP", tmp_.path().c_str()));
        ASSERT_TRUE(SetEnvironmentVariableA("PNX_STANDIN_LOG", log_.c_str()));
        const std::string folder = install_.file("Install Dir");
        ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
        notifier_ = folder + "\\K_PX1IC2.EXE";
        ASSERT_TRUE(CopyFileA((pnxtest::BinDir() + "K_PX1IC2.EXE").c_str(), notifier_.c_str(), FALSE));
        UseNotifier(notifier_);
    }
    void TearDown() override {
        standintest::EndAll(log_);
        SetEnvironmentVariableA("PNX_STANDIN_LOG", nullptr);
        SetEnvironmentVariableA("TMP", nullptr);
        SetEnvironmentVariableA("TEMP", nullptr);
    }
    void UseNotifier(const std::string& path) {
        ASSERT_TRUE(SetString(HKEY_LOCAL_MACHINE, std::string("software\\KIRVA\\PNX3\\Driver\\") + kDriver, "K_SICN",
                              path));
    }
    // Starts the notifier and waits for what it read.
    std::string LaunchAndRead(DWORD trayIconEnable, std::string* commandLine) {
        const std::size_t before = standintest::Lines(log_, "K_PX1IC2", "read ").size();
        EXPECT_EQ(1, pnx::LaunchNotifier(trayIconEnable, kPrinter, kDriver, kPort, kModel));
        const auto reads = standintest::WaitForLines(log_, "K_PX1IC2", "read ", before + 1);
        const auto starts = standintest::Lines(log_, "K_PX1IC2", "cmd=");
        if (reads.size() <= before || starts.size() <= before) return "(no read)";
        *commandLine = starts[before].rest.substr(4);
        return reads[before].rest;
    }

    pnxtest::RegistryOverride hklm_{HKEY_LOCAL_MACHINE, "notifier_test_hklm"};
    pnxtest::RegistryOverride hkcu_{HKEY_CURRENT_USER, "notifier_test_hkcu"};
    pnxtest::TempDir tmp_;
    pnxtest::TempDir install_;
    pnxtest::TempDir other_;
    std::string log_ = other_.file("standins.log");
    std::string notifier_;
};

TEST_F(Notifier, RunEntryKeepsOneParameterFileAndGoesWithIt) {
    ASSERT_EQ(1, pnx::RegisterNotifierRun(1, kPrinter, kDriver, kPort, kModel));
    std::vector<std::string> files = ParamFiles(tmp_.path());
    ASSERT_EQ(1u, files.size());
    EXPECT_EQ("\"" + notifier_ + "\" /A \"" + tmp_.file(files[0]) + "\"", RunValue(kPrinter));
    EXPECT_EQ("/P \"Notifier \"Q\" Printer\"\r\n/O \"LPT1:\"\r\n/M \"MX-1\"\r\n",
              pnxtest::ReadTextFile(tmp_.file(files[0])));

    // As at logon: the entry's line runs the notifier, which reads the /A
    // file and keeps it.
    EXPECT_EQ(0, pnxtest::RunProcess(RunValue(kPrinter), 30000));
    const auto reads = standintest::Lines(log_, "K_PX1IC2", "read ");
    ASSERT_EQ(1u, reads.size());
    EXPECT_EQ("read P=\"Notifier \"Q\" Printer\" O=\"LPT1:\" M=\"MX-1\" R=0 file=\"" + tmp_.file(files[0]) + "\"",
              reads[0].rest);
    EXPECT_TRUE(pnxtest::FileExists(tmp_.file(files[0])));

    // The second confirmation replaces the first entry's file.
    ASSERT_EQ(1, pnx::RegisterNotifierRun(1, kPrinter, kDriver, kPort, kModel));
    const std::vector<std::string> second = ParamFiles(tmp_.path());
    ASSERT_EQ(1u, second.size());
    EXPECT_NE(files[0], second[0]);
    EXPECT_EQ("\"" + notifier_ + "\" /A \"" + tmp_.file(second[0]) + "\"", RunValue(kPrinter));

    // Off: the value and its file go; a printer without entry is fine too.
    ASSERT_EQ(1, pnx::RegisterNotifierRun(0, kPrinter, kDriver, kPort, kModel));
    bool exists = true;
    RunValue(kPrinter, &exists);
    EXPECT_FALSE(exists);
    EXPECT_TRUE(ParamFiles(tmp_.path()).empty());
    EXPECT_EQ(1, pnx::RegisterNotifierRun(2, "No Such Printer", kDriver, kPort, kModel));
}

TEST_F(Notifier, ImmediateStartHandsOverAFileThatTheNotifierDeletes) {
    std::string line;
    const std::string read1 = LaunchAndRead(1, &line);
    EXPECT_EQ(0u, read1.find("read P=\"Notifier \"Q\" Printer\" O=\"LPT1:\" M=\"MX-1\" R=0 file=\"K_S")) << read1;
    const std::string prefix = "\"" + notifier_ + "\" /F \"K_S";
    EXPECT_EQ(prefix, line.substr(0, prefix.size())) << line;
    EXPECT_EQ(".tmp\"", line.substr(line.size() - 5)) << line;

    // Tray icon off: R reaches a running notifier through the file.
    const std::string read = LaunchAndRead(0, &line);
    EXPECT_NE(std::string::npos, read.find("R=1 file=\"K_S")) << read;
    EXPECT_TRUE(ParamFiles(tmp_.path()).empty());  // the notifier deleted both files
}

TEST_F(Notifier, WithoutATemporaryFileTheNamesGoOnTheCommandLine) {
    // A temporary directory that does not exist: no file can be made.
    const std::string missing = tmp_.file("missing\\");
    ASSERT_TRUE(SetEnvironmentVariableA("TMP", missing.c_str()));
    ASSERT_TRUE(SetEnvironmentVariableA("TEMP", missing.c_str()));
    const std::string names = "/P20 \"Notifier \"Q\" Printer\" /O5 \"LPT1:\" /M \"MX-1\"";

    ASSERT_EQ(1, pnx::RegisterNotifierRun(1, kPrinter, kDriver, kPort, kModel));
    EXPECT_EQ("\"" + notifier_ + "\" " + names, RunValue(kPrinter));

    std::string line;
    EXPECT_EQ("read P=\"Notifier \"Q\" Printer\" O=\"LPT1:\" M=\"MX-1\" R=1 file=\"\"", LaunchAndRead(0, &line));
    EXPECT_EQ("\"" + notifier_ + "\" " + names + " /R", line);
    EXPECT_EQ("read P=\"Notifier \"Q\" Printer\" O=\"LPT1:\" M=\"MX-1\" R=0 file=\"\"", LaunchAndRead(1, &line));
    EXPECT_EQ("\"" + notifier_ + "\" " + names, line);

    // The model travels without a length: one with a quote is refused.
    EXPECT_EQ(0, pnx::LaunchNotifier(1, kPrinter, kDriver, kPort, "M\"X"));
    EXPECT_EQ(0, pnx::RegisterNotifierRun(1, kPrinter, kDriver, kPort, "M\"X"));
}

TEST_F(Notifier, ALineThatDoesNotFitChangesNothingAndLeavesNoFile) {
    // A notifier path of 259 characters and a temporary directory of 246:
    // the /A line needs 525 of the Run value's 519.
    const std::string deep = LongFolder(install_.path(), 246);
    ASSERT_EQ(246u, deep.size());
    const std::string longNotifier = deep + "\\K_PX1IC2.EXE";
    ASSERT_TRUE(CopyFileA(notifier_.c_str(), longNotifier.c_str(), FALSE));
    UseNotifier(longNotifier);
    const std::string longTmp = LongFolder(tmp_.path(), 245) + "\\";
    ASSERT_EQ(246u, longTmp.size());
    ASSERT_TRUE(SetEnvironmentVariableA("TMP", longTmp.c_str()));
    ASSERT_TRUE(SetEnvironmentVariableA("TEMP", longTmp.c_str()));

    const std::string before = "\"C:\\old\\K_PX1IC2.EXE\" /A \"" + longTmp + "K_S1.tmp\"";
    ASSERT_TRUE(SetString(HKEY_CURRENT_USER, kRunKey, kPrinter, before));
    ASSERT_TRUE(pnxtest::WriteTextFile(longTmp + "K_S1.tmp", "/P \"old\"\r\n"));

    EXPECT_EQ(0, pnx::RegisterNotifierRun(1, kPrinter, kDriver, kPort, kModel));
    EXPECT_EQ(before, RunValue(kPrinter));
    EXPECT_EQ(std::vector<std::string>{"K_S1.tmp"}, ParamFiles(longTmp));

    // The immediate start fits (a bare file name) and runs.
    std::string line;
    EXPECT_NE(std::string::npos, LaunchAndRead(1, &line).find("R=0 file=\"K_S")) << line;

    // Without a file the names do not fit either.
    ASSERT_TRUE(SetEnvironmentVariableA("TMP", tmp_.file("missing\\").c_str()));
    const std::string longName(250, 'p');
    EXPECT_EQ(0, pnx::RegisterNotifierRun(1, longName.c_str(), kDriver, longName.c_str(), kModel));
    bool exists = true;
    RunValue(longName.c_str(), &exists);
    EXPECT_FALSE(exists);
    EXPECT_EQ(0, pnx::LaunchNotifier(1, longName.c_str(), kDriver, longName.c_str(), kModel));
}

TEST_F(Notifier, ANotifierThatCannotStartLeavesNoFile) {
    const std::string broken = install_.file("K_PX1IC2.EXE");
    ASSERT_TRUE(pnxtest::WriteTextFile(broken, "not a program"));
    UseNotifier(broken);
    EXPECT_EQ(0, pnx::LaunchNotifier(1, kPrinter, kDriver, kPort, kModel));
    EXPECT_EQ(0, pnx::LaunchNotifier(0, kPrinter, kDriver, kPort, kModel));
    EXPECT_TRUE(ParamFiles(tmp_.path()).empty());
}

// Files that hosts ended inside a start left in the temporary folder: the
// next start deletes those of ours older than five minutes that no Run value
// names, and leaves fresh ones, named ones and files of other names alone.
TEST_F(Notifier, NextStartDeletesOurOldFilesThatNoRunValueNames) {
    const struct {
        const char* name;
        int minutesOld;
        bool namedByRun;
        bool deleted;
    } rows[] = {
        {"K_S1A2B.tmp", 10, false, true},  {"K_S1A2C.tmp", 60 * 24, false, true},
        {"K_S1A2D.tmp", 10, true, false},  {"K_S1A2E.tmp", 1, false, false},
        {"K_SNOTHEX.tmp", 10, false, false}, {"other.tmp", 10, false, false},
    };
    for (const auto& row : rows) {
        const std::string path = tmp_.file(row.name);
        ASSERT_TRUE(pnxtest::WriteTextFile(path, "/P \"x\"\r\n"));
        FILETIME now;
        GetSystemTimeAsFileTime(&now);
        ULARGE_INTEGER t;
        t.LowPart = now.dwLowDateTime;
        t.HighPart = now.dwHighDateTime;
        t.QuadPart -= static_cast<ULONGLONG>(row.minutesOld) * 60 * 10000000ULL;
        FILETIME then = {t.LowPart, t.HighPart};
        HANDLE f = CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, f);
        ASSERT_TRUE(SetFileTime(f, nullptr, nullptr, &then));
        CloseHandle(f);
        if (row.namedByRun) {
            ASSERT_TRUE(SetString(HKEY_CURRENT_USER, kRunKey, "Another Printer", "\"C:\\n.exe\" /A \"" + path + "\""));
        }
    }
    std::string line;
    LaunchAndRead(1, &line);
    for (const auto& row : rows)
        EXPECT_EQ(!row.deleted, pnxtest::FileExists(tmp_.file(row.name))) << row.name;
}

// Run values that another program of the user wrote under the printer's
// name: whatever they name, only our own files in the temporary directory
// are ever deleted, and the entry is replaced or removed.
TEST_F(Notifier, RunValuesOfOthersDeleteNothingOfTheirs) {
    const std::string document = other_.file("thesis.doc");
    const std::string foreignParam = other_.file("K_S1.tmp");
    const std::string unquotedOurs = tmp_.file("K_S2.tmp");
    const std::string exact519 = "\"C:\\n.exe\" /A \"" + document + "\"" +
                                 std::string(519 - 16 - document.size(), ' ');
    const std::string values[] = {
        "\"C:\\n.exe\" /A \"" + document + "\"",
        "\"C:\\n.exe\" /F \"" + foreignParam + "\"",
        "\"C:\\n.exe\" /A " + unquotedOurs,                                            // unquoted: no value
        "\"C:\\n.exe\" /A200\"" + unquotedOurs + "\"",                                 // a length that lies
        "\"C:\\n.exe\" /P200" + std::string(250, ' ') + "\"" + std::string(200, 'x'),  // past its text
        "\"C:\\n.exe\" /A \"" + unquotedOurs + "\"" + std::string(600, ' '),           // over 520 bytes
        exact519,
        "\"C:\\n.exe /A \"" + unquotedOurs,
    };
    for (int on = 0; on <= 1; ++on) {
        int row = 0;
        for (const std::string& value : values) {
            ASSERT_TRUE(pnxtest::WriteTextFile(document, "keep"));
            ASSERT_TRUE(pnxtest::WriteTextFile(foreignParam, "/P \"x\"\r\n"));
            ASSERT_TRUE(pnxtest::WriteTextFile(unquotedOurs, "/P \"x\"\r\n"));
            ASSERT_TRUE(SetString(HKEY_CURRENT_USER, kRunKey, kPrinter, value));
            EXPECT_EQ(1, pnx::RegisterNotifierRun(on, kPrinter, kDriver, kPort, kModel)) << "row " << row;
            EXPECT_TRUE(pnxtest::FileExists(document)) << "row " << row;
            EXPECT_TRUE(pnxtest::FileExists(foreignParam)) << "row " << row;
            EXPECT_TRUE(pnxtest::FileExists(unquotedOurs)) << "row " << row;
            bool exists = false;
            const std::string now = RunValue(kPrinter, &exists);
            EXPECT_EQ(on == 1, exists) << "row " << row;
            if (on == 1) {
                const std::string ours = "\"" + notifier_ + "\" /A \"" + tmp_.path() + "K_S";
                EXPECT_EQ(ours, now.substr(0, ours.size())) << "row " << row;
                // Our entry again: off removes it with its file.
                EXPECT_EQ(1, pnx::RegisterNotifierRun(0, kPrinter, kDriver, kPort, kModel));
            }
            ++row;
        }
        ASSERT_TRUE(DeleteFileA(unquotedOurs.c_str()));
        EXPECT_TRUE(ParamFiles(tmp_.path()).empty());
    }
}

}  // namespace
