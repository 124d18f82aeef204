// Parameter files on disk: made, read and deleted only in the temporary
// directory (TMP points at a private folder), the Run value's previous file
// replaced, files that others name left alone, the model from the driver key.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "install/launch_files.h"
#include "test_support.h"

namespace {

const char kRunKey[] = "software\\Microsoft\\Windows\\CurrentVersion\\Run";
// The quotes are part of the name. It is written between quotes in parameter files and also serves
// as the value name under the Run key, so both uses must carry it unchanged.
const char kPrinter[] = "LaunchFiles \"Test\" Printer";

// The environment variables lead to tmp_, while other_ stays outside the temporary directory and
// holds files that the code under test must leave alone.
class LaunchFiles : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(SetEnvironmentVariableA("TMP", tmp_.path().c_str()));
        ASSERT_TRUE(SetEnvironmentVariableA("TEMP", tmp_.path().c_str()));
        // A fatal failure in SetUp skips the test body, so no test makes or deletes files unless
        // the lookup really lands in tmp_.
        std::string dir;
        ASSERT_TRUE(pnx::GetLaunchTempDir(&dir));
        ASSERT_EQ(dir, tmp_.path());
    }
    // The Run value is written to the current user's real key and would outlast the process. The
    // key is opened rather than created, so tests that never set the value pass through here
    // without effect.
    void TearDown() override {
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, kRunKey, 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
            RegDeleteValueA(key, kPrinter);
            RegCloseKey(key);
        }
        // Null removes the variable from this process. It happens before the fixture's members are
        // destroyed, so the variables no longer name tmp_ by then.
        SetEnvironmentVariableA("TMP", nullptr);
        SetEnvironmentVariableA("TEMP", nullptr);
    }
    static void SetRunValue(const std::string& text) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, kRunKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        // The size of a REG_SZ value counts the terminating NUL, hence the added 1.
        RegSetValueExA(key, kPrinter, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                       static_cast<DWORD>(text.size() + 1));
        RegCloseKey(key);
    }
    pnxtest::TempDir tmp_;
    pnxtest::TempDir other_;
};

TEST_F(LaunchFiles, LaunchFileHoldsTheFourLinesAndSlashFReadsAndDeletesIt) {
    pnx::CLaunchParams params;
    params.m_R = 1;
    ASSERT_TRUE(pnx::PrepareLaunchFile(params, kPrinter, "LPT1:", "MX-1"));
    ASSERT_TRUE(pnx::IsParamFileName(params.m_fileName)) << params.m_fileName;
    const std::string path = tmp_.file(params.m_fileName);
    // The inner quotes are written without escaping, each line ends in CRLF, and m_R = 1 yields
    // the bare /R line.
    EXPECT_EQ(pnxtest::ReadTextFile(path), "/P \"LaunchFiles \"Test\" Printer\"\r\n/O \"LPT1:\"\r\n/M \"MX-1\"\r\n/R\r\n");

    // /A keeps its file, /F (a bare name, looked up in the temporary directory) deletes it.
    pnx::CLaunchParams kept;
    // This must come before the /F read, which removes the file. The printer check also covers the
    // nested quotes: a parser that stopped at the second quote would return only "LaunchFiles "
    // with its trailing space.
    ASSERT_TRUE(kept.SetCommandLine("/A \"" + path + "\""));
    ASSERT_TRUE(pnx::ParseCommandLine(kept));
    EXPECT_EQ(kept.m_printer, kPrinter);
    EXPECT_EQ(kept.m_R, 1u);
    EXPECT_TRUE(pnxtest::FileExists(path));

    pnx::CLaunchParams read;
    // The command line gives neither port nor model, so the values checked below can only come
    // from the file.
    ASSERT_TRUE(read.SetCommandLine("/F \"" + params.m_fileName + "\" /D \"drv\""));
    ASSERT_TRUE(pnx::ParseCommandLine(read));
    EXPECT_EQ(read.m_port, "LPT1:");
    EXPECT_EQ(read.m_model, "MX-1");
    EXPECT_FALSE(pnxtest::FileExists(path));
}

TEST_F(LaunchFiles, OnlyOurFilesInTheTemporaryDirectoryAreDeleted) {
    // Each path breaks one condition: a fitting name in the wrong directory, a foreign name in the
    // right one, and a fitting name with a further extension. Each is tried directly and through
    // /F, where parsing still succeeds although the file stays.
    const std::string stranger[] = {other_.file("K_S1.tmp"), tmp_.file("thesis.doc"), tmp_.file("K_S1.tmp.doc")};
    for (const std::string& path : stranger) {
        ASSERT_TRUE(pnxtest::WriteTextFile(path, "keep"));
        EXPECT_FALSE(pnx::DeleteParamFile(path)) << path;
        pnx::CLaunchParams params;
        ASSERT_TRUE(params.SetCommandLine("/F \"" + path + "\""));
        ASSERT_TRUE(pnx::ParseCommandLine(params));
        EXPECT_TRUE(pnxtest::FileExists(path)) << path;
    }
    // The counterpart to the refusals above: a bare name is looked up in the temporary directory
    // and its file is deleted.
    ASSERT_TRUE(pnxtest::WriteTextFile(tmp_.file("K_S2A.tmp"), "/R\r\n"));
    EXPECT_TRUE(pnx::DeleteParamFile("K_S2A.tmp"));
    EXPECT_FALSE(pnxtest::FileExists(tmp_.file("K_S2A.tmp")));
}

TEST_F(LaunchFiles, OnlyAParameterFileOnDiskOfBoundedSizeIsRead) {
    // The directory bears a parameter file's name, so the name alone cannot decide whether it is
    // read.
    ASSERT_TRUE(CreateDirectoryA(tmp_.file("K_S3.tmp").c_str(), nullptr));
    // Newlines alone hold no switches, so these two files differ only in size: the limit itself is
    // accepted, one byte more is refused.
    ASSERT_TRUE(pnxtest::WriteTextFile(tmp_.file("K_S4.tmp"), std::string(pnx::kParamFileMaxBytes, '\n')));
    ASSERT_TRUE(pnxtest::WriteTextFile(tmp_.file("K_S5.tmp"), std::string(pnx::kParamFileMaxBytes + 1, '\n')));
    const struct {
        const char* name;
        bool read;
    } rows[] = {
        {"K_S3.tmp", false},   // a directory
        {"K_S4.tmp", true},    // the largest that is read
        {"K_S5.tmp", false},   // one byte more
        {"\\\\.\\NUL", false},  // a device
        {"K_S6.tmp", false},   // missing
    };
    for (const auto& row : rows) {
        pnx::CLaunchParams params;
        params.m_paramFileName = row.name;
        EXPECT_EQ(row.read, pnx::ReadParamFile(params)) << row.name;
    }
}

TEST_F(LaunchFiles, RunFileReplacesThePreviousOneAndLeavesOthersAlone) {
    pnx::CLaunchParams first;
    ASSERT_TRUE(pnx::PrepareRunFile(first, kPrinter, "USB001", "MX"));
    const std::string firstPath = tmp_.file(first.m_fileName);
    // The value must be set between the two PrepareRunFile calls, since the second finds the file
    // to replace through it. The space in the program path checks that the quoted program is
    // skipped as a whole.
    SetRunValue("\"C:\\Pro gram\\notifier.exe\" /A \"" + firstPath + "\"");

    pnx::CLaunchParams second;
    ASSERT_TRUE(pnx::PrepareRunFile(second, kPrinter, "USB001", "MX"));
    EXPECT_FALSE(pnxtest::FileExists(firstPath));
    const std::string secondPath = tmp_.file(second.m_fileName);
    EXPECT_TRUE(pnxtest::FileExists(secondPath));

    // Run values written by someone else: a user's document, an overlong or
    // unquoted text, a length that lies.
    const std::string document = other_.file("thesis.doc");
    ASSERT_TRUE(pnxtest::WriteTextFile(document, "keep"));
    // The first value is well formed but names a document. The second and third name secondPath,
    // which DeleteParamFile would accept, so it survives only if the malformed text is rejected.
    // The last has no closing quote after its 600 characters.
    const std::string values[] = {
        "\"C:\\n.exe\" /A \"" + document + "\"",
        "C:\\n.exe /A " + secondPath,
        "\"C:\\n.exe\" /A200\"" + secondPath + "\"",
        "\"C:\\n.exe\" /P200" + std::string(250, ' ') + "\"" + std::string(600, 'x'),
    };
    for (const std::string& value : values) {
        SetRunValue(value);
        pnx::CLaunchParams next;
        ASSERT_TRUE(pnx::PrepareRunFile(next, kPrinter, "USB001", "MX"));
        // Success shows that a new file was made despite the odd value, and removes it before the
        // next round.
        EXPECT_TRUE(pnx::DeleteParamFile(next.m_fileName));
    }
    EXPECT_TRUE(pnxtest::FileExists(document));
    EXPECT_TRUE(pnxtest::FileExists(secondPath));
}

TEST_F(LaunchFiles, ModelComesFromTheDriverKeyUnlessSet) {
    // Set up before the key is created, and asserted, so the test stops here if the override did
    // not take hold.
    pnxtest::RegistryOverride hklm{HKEY_LOCAL_MACHINE, "launch_files_test"};
    ASSERT_TRUE(hklm.ok());
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "software\\KIRVA\\PNX3\\Driver\\Drv A", 0, nullptr, 0, KEY_SET_VALUE,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // Five bytes are the four characters of "LQ-M" and the terminating NUL.
    RegSetValueExA(key, "ModelID", 0, REG_SZ, reinterpret_cast<const BYTE*>("LQ-M"), 5);
    RegCloseKey(key);

    pnx::CLaunchParams params;
    params.m_driver = "Drv A";
    EXPECT_TRUE(pnx::FillModelID(params));
    EXPECT_EQ(params.m_model, "LQ-M");
    // The registry still holds "LQ-M", so an unchanged "kept" shows that a model already set wins,
    // and that this counts as success.
    params.m_model = "kept";
    EXPECT_TRUE(pnx::FillModelID(params));
    EXPECT_EQ(params.m_model, "kept");
    pnx::CLaunchParams none;
    // No key was created for this driver and no model is set, so there is nothing to fill in.
    none.m_driver = "Drv B";
    EXPECT_FALSE(pnx::FillModelID(none));
    EXPECT_FALSE(pnx::FillFromPrinter(none));  // no printer name
}

}  // namespace
