// Where the binding finds the communication library: copies planted in the
// current directory and in a folder on PATH are never loaded, while the real
// library in its registered folder, a full path from the driver key and the
// program's own folder are; both ways the loader may be asked.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "comm/qx_api.h"
#include "comm/qx_library_load.h"
#include "comm_fixture.h"
#include "frame/library_load.h"
#include "frame/trace_log.h"

using namespace commtest;

namespace {

// Sits under HKEY_LOCAL_MACHINE. SetInstallDir either removes this whole key or fills its
// InstallDir value, so each case sets the registered folder afresh.
const char kQxApiInfoKey[] = "software\\KIRVA\\QXAPIInfo";

// An unset variable, an empty one and a value that does not fit all read as empty: when the buffer
// is too small the call returns the size it needs, which fails the n < sizeof(value) test.
std::string Env(const char* name) {
    char value[4096] = {0};
    const DWORD n = GetEnvironmentVariableA(name, value, sizeof(value));
    return n > 0 && n < sizeof(value) ? std::string(value, n) : std::string();
}

class QxLibraryPlaceTest : public CommTest {
protected:
    void SetUp() override {
        CommTest::SetUp();
        inst = dir.file("inst\\");
        cwd = dir.file("cwd\\");
        onPath = dir.file("onpath\\");
        // The order matters: CreateDirectoryA makes only the last level of a path, so cwd has to
        // exist before its sub folder.
        for (const std::string& d : {inst, cwd, cwd + "sub\\", onPath})
            ASSERT_TRUE(CreateDirectoryA(d.c_str(), nullptr));
        const std::string real = pnxtest::BinDir() + "QXAPI.DLL";
        const std::string plant = pnxtest::BinDir() + "QXPLANT.DLL";
        // Both names get the same real bytes in inst and the same planted bytes elsewhere, so only
        // the path a module was loaded from tells the copies apart.
        for (const char* name : {"QXAPI.DLL", "QXAPI2.DLL"}) {
            ASSERT_TRUE(CopyFileA(real.c_str(), (inst + name).c_str(), FALSE));
            ASSERT_TRUE(CopyFileA(plant.c_str(), (cwd + name).c_str(), FALSE));
            ASSERT_TRUE(CopyFileA(plant.c_str(), (cwd + "sub\\" + name).c_str(), FALSE));
            ASSERT_TRUE(CopyFileA(plant.c_str(), (onPath + name).c_str(), FALSE));
        }
        char here[MAX_PATH] = {0};
        ASSERT_GT(GetCurrentDirectoryA(MAX_PATH, here), 0u);
        // The directory and PATH are saved before the lines below change them, because TearDown
        // restores them from here.
        oldCwd = here;
        oldPath = Env("PATH");
        ASSERT_TRUE(SetCurrentDirectoryA(cwd.c_str()));
        ASSERT_TRUE(SetEnvironmentVariableA("PATH", (onPath + ";" + oldPath).c_str()));
        // The planted library sets this variable as it is loaded, so it has to start out absent.
        SetEnvironmentVariableA("QXPLANT_LOADED", nullptr);
    }
    // These settings belong to the process and would leak into later tests. The current directory
    // is left first, since Windows does not remove a folder that is a process's current directory.
    void TearDown() override {
        SetCurrentDirectoryA(oldCwd.c_str());
        SetEnvironmentVariableA("PATH", oldPath.c_str());
        pnx::SetLoaderHasSearchFlagsForTest(-1);
        CommTest::TearDown();
    }
    void SetInstallDir(const char* value) {
        if (!value) {
            pnxtest::DeleteRegTree(HKEY_LOCAL_MACHINE, kQxApiInfoKey);
            return;
        }
        HKEY key;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, kQxApiInfoKey, 0, nullptr, 0, KEY_ALL_ACCESS,
                                                 nullptr, &key, nullptr));
        // The length of a REG_SZ value includes its terminating null, hence the + 1.
        RegSetValueExA(key, "InstallDir", 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                       static_cast<DWORD>(strlen(value) + 1));
        RegCloseKey(key);
    }

    pnxtest::TempDir dir;
    std::string inst, cwd, onPath, oldCwd, oldPath;
};

// The copies that may be loaded. A planted one has no value here because no row may expect it.
enum class Copy { kInstQxApi, kInstQxApi2, kProgramFolder };

TEST_F(QxLibraryPlaceTest, PlantedCopiesAreNeverLoaded) {
    // These two strings must outlive the table below, whose rows keep pointers into them.
    const std::string instNoSlash = inst.substr(0, inst.size() - 1);
    const std::string fullPath = inst + "QXAPI2.DLL";
    struct Row {
        const char* label;
        const char* qxapi32;     // null: no value
        const char* installDir;  // null: no QXAPIInfo key
        // For example, "sub\\QXAPI2.DLL" with inst registered expects inst's QXAPI.DLL: the
        // planted file exists at that relative path, yet the name is passed over for the default
        // one.
        Copy loaded;
    } rows[] = {
        {"default name, registered folder", nullptr, inst.c_str(), Copy::kInstQxApi},
        {"default name, folder without backslash", nullptr, instNoSlash.c_str(), Copy::kInstQxApi},
        {"default name, no registered folder", nullptr, nullptr, Copy::kProgramFolder},
        {"bare QXAPI2.DLL, registered folder", "QXAPI2.DLL", inst.c_str(), Copy::kInstQxApi2},
        // Only the current directory and PATH hold a QXAPI2.DLL: the default.
        {"bare QXAPI2.DLL, no registered folder", "QXAPI2.DLL", nullptr, Copy::kProgramFolder},
        {"full path", fullPath.c_str(), nullptr, Copy::kInstQxApi2},
        {"relative to the current directory", ".\\QXAPI2.DLL", inst.c_str(), Copy::kInstQxApi},
        {"relative folder", "sub\\QXAPI2.DLL", inst.c_str(), Copy::kInstQxApi},
        {"drive-relative", "C:QXAPI2.DLL", nullptr, Copy::kProgramFolder},
        {"registered folder relative", nullptr, "cwd", Copy::kProgramFolder},
    };
    for (int searchFlags : {1, 0}) {
        pnx::SetLoaderHasSearchFlagsForTest(searchFlags);
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.label) + (searchFlags ? "" : " (altered search path)"));
            SetQxApi32(row.qxapi32);
            SetInstallDir(row.installDir);
            // The QXInitialize count below must cover this row alone.
            sim.clearLog();
            {
                // The client has its own scope so that its library can be gone before the next
                // row, which expects no handle for the copies in inst that it does not load.
                pnx::CQxApiClient client;
                ASSERT_TRUE(pnx::GetQxApiBase().IsLoaded());
                // Given a full path, GetModuleHandleA matches that very file, not a module of the
                // same name from another folder.
                EXPECT_EQ(row.loaded == Copy::kInstQxApi, GetModuleHandleA((inst + "QXAPI.DLL").c_str()) != nullptr);
                EXPECT_EQ(row.loaded == Copy::kInstQxApi2,
                          GetModuleHandleA((inst + "QXAPI2.DLL").c_str()) != nullptr);
                // The program folder's copy is recognised by its logged call; loading a copy from
                // inst must leave the log without one.
                EXPECT_EQ(row.loaded == Copy::kProgramFolder ? 1 : 0, Count(Log(), "QXInitialize"));
                EXPECT_EQ(1, client.IsEnabled());
            }
            // The variable outlives the library that set it and is not cleared between rows, so
            // one planted load fails this row and the ones after it.
            EXPECT_EQ("", Env("QXPLANT_LOADED"));
        }
    }
}

TEST_F(QxLibraryPlaceTest, FilesInTheOrderTheyAreTried) {
    SetInstallDir(inst.c_str());
    const std::string program = pnxtest::BinDir() + "QXAPI.DLL";
    const std::vector<std::string> both = pnx::QxLibraryFiles("QXAPI2.DLL");
    // The requested name comes first, then the default name in the registered folder, then the
    // default in the program's folder.
    EXPECT_EQ((std::vector<std::string>{inst + "QXAPI2.DLL", inst + "QXAPI.DLL", program}), both);
    // A planted file does exist at this relative path, so its absence from the list comes from the
    // form of the name.
    EXPECT_EQ((std::vector<std::string>{inst + "QXAPI.DLL", program}), pnx::QxLibraryFiles("sub\\QXAPI2.DLL"));
    // The same file under another spelling is tried once.
    EXPECT_EQ((std::vector<std::string>{inst + "qxapi.dll", pnxtest::BinDir() + "qxapi.dll"}),
              pnx::QxLibraryFiles("qxapi.dll"));
    // Only files that are there.
    EXPECT_EQ((std::vector<std::string>{inst + "QXAPI.DLL", program}), pnx::QxLibraryFiles(inst + "NONE.DLL"));
}

TEST_F(QxLibraryPlaceTest, TraceNamesTheRefusedAndTheLoadedFile) {
    SetInstallDir(inst.c_str());
    SetQxApi32(".\\QXAPI2.DLL");
    pnx::TraceEnable(1);
    const std::string path = pnx::TraceLogPath();
    ASSERT_FALSE(path.empty());
    // Lines left from an earlier run could satisfy the searches below.
    DeleteFileA(path.c_str());
    {
        pnx::CQxApiClient client;
        // Refusing the configured name does not disable the client, because the registered folder
        // still supplies the default library.
        EXPECT_EQ(1, client.IsEnabled());
    }
    pnx::TraceEnable(0);
    const std::string log = pnxtest::ReadTextFile(path);
    DeleteFileA(path.c_str());
    EXPECT_NE(std::string::npos, log.find("QXAPIFile : .\\QXAPI2.DLL\r\n")) << log;
    EXPECT_NE(std::string::npos,
              log.find("QXAPILoad : .\\QXAPI2.DLL : refused, neither a full path nor a file name\r\n"))
        << log;
    // The path reported is that of the file finally used, not the refused setting; the line end in
    // the pattern rules out a longer path.
    EXPECT_NE(std::string::npos, log.find("QXAPIPath : " + inst + "QXAPI.DLL\r\n")) << log;
    EXPECT_NE(std::string::npos, log.find("QXAPILoad : ")) << log;
}

}  // namespace
