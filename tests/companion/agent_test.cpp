// The SIDM agent with the stand-in agent for real, in the machine's agent
// folder below the common application data (hence the lock): installed when
// missing, replaced when the source is newer, stopped with "/R", the folder
// made with its own permissions and removed after a stop; the results -1 when
// nothing is to be done; a copy that is not the source's or could not be made
// is never started; the comparison of versions and file times.
#include <gtest/gtest.h>
#include <windows.h>

#include <aclapi.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <sddl.h>

#include "companion/agent.h"
#include "companion/agent_folder.h"
#include "companion/process_start.h"
#include "frame/os_version.h"
#include "frame/trace_log.h"
#include "frame/version_resource.h"
#include "standin_runs.h"
#include "test_support.h"

namespace {

const char kKirvaFolder[] = "C:\\ProgramData\\KIRVA";
const char kAgentFolder[] = "C:\\ProgramData\\KIRVA\\PNX3 SIDMAgent";
const char kTarget[] = "C:\\ProgramData\\KIRVA\\PNX3 SIDMAgent\\K_SDA102.EXE";

std::string Variant(const char* name) { return pnxtest::BinDir() + "agent\\" + name + "\\K_SDA102.EXE"; }

std::string FileVersion(const std::string& path) {
    char version[64] = "";
    return pnx::GetFileVersionString(path.c_str(), version, sizeof(version)) ? version : "(none)";
}

bool SetWriteTime(const std::string& path, ULONGLONG time) {
    HANDLE file = CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    FILETIME ft{static_cast<DWORD>(time), static_cast<DWORD>(time >> 32)};
    const bool ok = SetFileTime(file, nullptr, nullptr, &ft) != FALSE;
    CloseHandle(file);
    return ok;
}

// A starter that, instead of starting, tries what a user would do to swap
// the copy at that moment: open it for writing, move it away.
bool g_copySwappable = true;
pnx::StartOutcome TrySwapAtStart(const pnx::ProgramStart&, HANDLE*, DWORD*) {
    HANDLE writer = CreateFileA(kTarget, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
    const bool writable = writer != INVALID_HANDLE_VALUE;
    if (writable) CloseHandle(writer);
    const std::string moved = std::string(kTarget) + ".old";
    const bool movable = MoveFileA(kTarget, moved.c_str()) != FALSE;
    if (movable) MoveFileA(moved.c_str(), kTarget);
    g_copySwappable = writable || movable;
    return pnx::StartOutcome::kStarted;
}

// A file system that keeps security descriptors, which Wine's does not: the
// descriptors that the library makes folders with or sets are kept here, and
// tests plant their own. A folder without one reads as Wine answers (owned
// by the user, who has full control).
class KeptDescriptors : public pnx::FolderSecurityAccess {
public:
    bool Read(const char* path, DWORD* attributes, std::vector<unsigned char>* descriptor) override {
        const DWORD attrs = GetFileAttributesA(path);
        if (attrs == INVALID_FILE_ATTRIBUTES) return false;
        const auto kept = kept_.find(Key(path));
        if (kept == kept_.end()) return system_->Read(path, attributes, descriptor);
        *attributes = attrs;
        *descriptor = kept->second;
        return true;
    }
    bool Write(const char* path, PSECURITY_DESCRIPTOR descriptor) override {
        ++writes;
        if (GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES) return false;
        Keep(path, descriptor);
        return true;
    }
    bool Create(const char* path, PSECURITY_DESCRIPTOR descriptor) override {
        if (!CreateDirectoryA(path, nullptr)) return false;
        Keep(path, descriptor);
        return true;
    }
    // A folder made by someone else, with the given owner and list.
    bool Plant(const char* path, const char* sddl) {
        CreateDirectoryA(path, nullptr);
        PSECURITY_DESCRIPTOR sd = nullptr;
        if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl, SDDL_REVISION_1, &sd, nullptr)) return false;
        Keep(path, sd);
        LocalFree(sd);
        return true;
    }
    std::string Sddl(const char* path) {
        const auto kept = kept_.find(Key(path));
        if (kept == kept_.end()) return "(none)";
        char* text = nullptr;
        if (!ConvertSecurityDescriptorToStringSecurityDescriptorA(
                kept->second.data(), SDDL_REVISION_1, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &text,
                nullptr))
            return "(unreadable)";
        std::string result = text;
        LocalFree(text);
        return result;
    }
    void Forget() { kept_.clear(); }
    void Install() { system_ = pnx::SetFolderSecurityAccess(this); }
    void Uninstall() { pnx::SetFolderSecurityAccess(system_); }
    int writes = 0;

private:
    static std::string Key(const char* path) {
        std::string key = path;
        std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return key;
    }
    void Keep(const char* path, PSECURITY_DESCRIPTOR sd) {
        const unsigned char* bytes = static_cast<const unsigned char*>(sd);
        kept_[Key(path)].assign(bytes, bytes + GetSecurityDescriptorLength(sd));
    }
    std::map<std::string, std::vector<unsigned char>> kept_;
    pnx::FolderSecurityAccess* system_ = nullptr;
};

bool NotElevated() { return false; }

BOOL Windows98(OSVERSIONINFOA* info) {
    info->dwPlatformId = VER_PLATFORM_WIN32_WINDOWS;
    info->dwMajorVersion = 4;
    info->dwMinorVersion = 10;
    return TRUE;
}

class Agent : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(hklm_.ok());
        ASSERT_TRUE(SetEnvironmentVariableA("PNX_STANDIN_LOG", log_.c_str()));
        ASSERT_FALSE(pnx::AgentWindowExists()) << "an agent runs already";
        Clean();
        descriptors_.Install();
        ASSERT_TRUE(CreateDirectoryA(folder_.c_str(), nullptr));
        ASSERT_TRUE(SetSource(source_));
    }
    void TearDown() override {
        standintest::EndAll(log_);
        Clean();
        descriptors_.Uninstall();
        pnx::SetElevationQuery(nullptr);
        SetEnvironmentVariableA("PNX_STANDIN_LOG", nullptr);
    }
    void Clean() {
        descriptors_.Forget();
        DeleteFileA(kTarget);
        DeleteFileA((std::string(kAgentFolder) + "\\version.dll").c_str());
        RemoveDirectoryA(kTarget);
        RemoveDirectoryA(kAgentFolder);
        RemoveDirectoryA("C:\\ProgramData\\KIRVA");
    }
    static bool SetSource(const std::string& path) {
        HKEY key = nullptr;
        if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, "software\\KIRVA\\PNX3\\SIDMCommon", 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &key, nullptr) != ERROR_SUCCESS)
            return false;
        const bool ok = RegSetValueExA(key, "KS_AGENT2", 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                                       static_cast<DWORD>(path.size() + 1)) == ERROR_SUCCESS;
        RegCloseKey(key);
        return ok;
    }
    bool UseSource(const char* variant) { return CopyFileA(Variant(variant).c_str(), source_.c_str(), FALSE) != FALSE; }
    std::size_t Count(const char* prefix) const { return standintest::Lines(log_, "K_SDA102", prefix).size(); }
    bool WaitForCount(const char* prefix, std::size_t count) const {
        return standintest::WaitForLines(log_, "K_SDA102", prefix, count).size() >= count;
    }

    KeptDescriptors descriptors_;
    pnxtest::RegistryOverride hklm_{HKEY_LOCAL_MACHINE, "agent_test"};
    pnxtest::TempDir install_;
    pnxtest::TempDir other_;
    std::string log_ = other_.file("standins.log");
    std::string folder_ = install_.file("Install Dir");  // a blank in the source's path
    std::string source_ = folder_ + "\\K_SDA102.EXE";
};

TEST_F(Agent, InstalledStartedReplacedWhenNewerAndStoppedWithR) {
    ASSERT_TRUE(UseSource("1_2_3"));
    EXPECT_EQ(1, pnx::SetSIDMAgent(1));
    ASSERT_TRUE(WaitForCount("running", 1));
    EXPECT_TRUE(pnx::AgentWindowExists());
    EXPECT_TRUE(pnx::SameFileContents(source_.c_str(), kTarget));
    const auto starts = standintest::Lines(log_, "K_SDA102", "cmd=");
    ASSERT_EQ(1u, starts.size());
    EXPECT_EQ(std::string("cmd=\"") + kTarget + "\"", starts[0].rest);

    // The same copy again while it runs: nothing more is started.
    EXPECT_EQ(1, pnx::UpdateSIDMAgent(source_.c_str(), 1));
    EXPECT_EQ(1u, Count("cmd="));

    // A newer source (1.10.0 after 1.2.3): the running copy is stopped with
    // /R, replaced and started. The old copy no longer holds the source's
    // bytes, so the /R is run from the source.
    ASSERT_TRUE(UseSource("1_10_0"));
    EXPECT_EQ(1, pnx::UpdateSIDMAgent(source_.c_str(), 1));
    ASSERT_TRUE(WaitForCount("running", 2));
    EXPECT_EQ(1u, Count("closed"));
    const auto stops = standintest::Lines(log_, "K_SDA102", "cmd=");
    ASSERT_EQ(3u, stops.size());
    EXPECT_EQ("cmd=\"" + source_ + "\" /R", stops[1].rest);
    EXPECT_EQ(1u, Count("stop posted"));
    EXPECT_EQ("1.10.0", FileVersion(kTarget));
    EXPECT_TRUE(pnxtest::FileExists(kAgentFolder));  // not removed in the middle of an update

    // Off: stopped and the copy deleted. The folder stays: removed, its name
    // would go to whoever makes it first.
    EXPECT_EQ(1, pnx::SetSIDMAgent(0));
    EXPECT_EQ(2u, Count("closed"));
    EXPECT_FALSE(pnx::AgentWindowExists());
    EXPECT_FALSE(pnxtest::FileExists(kTarget));
    EXPECT_TRUE(pnxtest::FileExists(kAgentFolder));
    EXPECT_EQ(2u, Count("stop posted"));
    const auto last = standintest::Lines(log_, "K_SDA102", "cmd=");
    ASSERT_EQ(4u, last.size());
    EXPECT_EQ(std::string("cmd=\"") + kTarget + "\" /R", last[3].rest);  // the copy: it holds the source's bytes
    // Nothing installed: nothing to stop.
    EXPECT_EQ(0, pnx::UpdateSIDMAgent(source_.c_str(), 0));
}

// Administrators and the system full control, users read and run and never
// write, nothing inherited from the parent.
void ExpectAgentPermissions(PSECURITY_DESCRIPTOR sd, const char* what) {
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ASSERT_TRUE(GetSecurityDescriptorControl(sd, &control, &revision)) << what;
    EXPECT_NE(0, control & SE_DACL_PROTECTED) << what;
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    ASSERT_TRUE(GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted)) << what;
    ASSERT_TRUE(present && dacl != nullptr) << what;
    const struct {
        WELL_KNOWN_SID_TYPE sid;
        bool write;
    } expected[] = {{WinBuiltinAdministratorsSid, true}, {WinLocalSystemSid, true}, {WinBuiltinUsersSid, false}};
    for (const auto& e : expected) {
        BYTE sid[SECURITY_MAX_SID_SIZE];
        DWORD size = sizeof(sid);
        ASSERT_TRUE(CreateWellKnownSid(e.sid, nullptr, sid, &size));
        int aces = 0;
        for (WORD i = 0; i < dacl->AceCount; ++i) {
            ACCESS_ALLOWED_ACE* ace = nullptr;
            ASSERT_TRUE(GetAce(dacl, i, reinterpret_cast<void**>(&ace)));
            if (ace->Header.AceType != ACCESS_ALLOWED_ACE_TYPE || !EqualSid(&ace->SidStart, sid)) continue;
            ++aces;
            const DWORD writes = FILE_WRITE_DATA | FILE_APPEND_DATA | DELETE | WRITE_DAC | WRITE_OWNER;
            EXPECT_EQ(e.write ? writes : 0u, ace->Mask & writes) << what << " " << e.sid;
            EXPECT_NE(0u, ace->Mask & FILE_EXECUTE) << what << " " << e.sid;
            EXPECT_NE(0, ace->Header.AceFlags & (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE)) << what;
        }
        EXPECT_EQ(1, aces) << what << " " << e.sid;
    }
    EXPECT_EQ(3, dacl->AceCount) << what;
}

TEST_F(Agent, BothFoldersAreMadeWithTheirOwnPermissions) {
    std::vector<unsigned char> descriptor = pnx::AgentFolderSecurityDescriptor();
    ASSERT_FALSE(descriptor.empty());
    ExpectAgentPermissions(descriptor.data(), "descriptor");

    ASSERT_TRUE(UseSource("1_2_3"));
    EXPECT_EQ(1, pnx::SetSIDMAgent(1));
    ASSERT_TRUE(WaitForCount("running", 1));
    EXPECT_EQ("O:BAD:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;0x1200a9;;;BU)", descriptors_.Sddl(kKirvaFolder));
    EXPECT_EQ(descriptors_.Sddl(kKirvaFolder), descriptors_.Sddl(kAgentFolder));
    EXPECT_EQ(0, descriptors_.writes);  // made right, nothing to repair
    EXPECT_EQ(1, pnx::SetSIDMAgent(0));
}

// What a standard user can do before an administrator presses OK: make the
// folders first, put a program of theirs (and a library beside it) under the
// agent's name, and open a window titled like the agent's.
class PlantedAgent : public Agent {
protected:
    static constexpr const char* kUserOwned = "O:S-1-5-21-0-0-0-1000D:(A;OICI;FA;;;S-1-5-21-0-0-0-1000)(A;OICI;FA;;;SY)";
    void Plant() {
        ASSERT_TRUE(descriptors_.Plant(kKirvaFolder, kUserOwned));
        ASSERT_TRUE(descriptors_.Plant(kAgentFolder, kUserOwned));
        ASSERT_TRUE(CopyFileA((pnxtest::BinDir() + "K_PX1IC2.EXE").c_str(), kTarget, FALSE));
        ASSERT_TRUE(CopyFileA((pnxtest::BinDir() + "K_PX1IC2.EXE").c_str(),
                              (std::string(kAgentFolder) + "\\version.dll").c_str(), FALSE));
        OpenFakeWindow();
    }
    void OpenFakeWindow() {
        WNDCLASSA wc{};
        wc.lpfnWndProc = DefWindowProcA;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = "FakeAgentWindow";
        RegisterClassA(&wc);
        fake_ = CreateWindowA(wc.lpszClassName, pnx::kAgentWindowTitle, WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                              wc.hInstance, nullptr);
        ASSERT_NE(nullptr, fake_);
    }
    void TearDown() override {
        if (fake_) DestroyWindow(fake_);
        Agent::TearDown();
    }
    // Runs f and says how long it took, in milliseconds.
    template <typename F>
    static DWORD Timed(F f) {
        const DWORD start = GetTickCount();
        f();
        return GetTickCount() - start;
    }
    std::size_t PlantedRuns() const { return standintest::Lines(log_, "K_PX1IC2", "cmd=").size(); }
    HWND fake_ = nullptr;
};

TEST_F(PlantedAgent, NothingRunsWhileTheFoldersAreNotTrusted) {
    ASSERT_TRUE(UseSource("1_2_3"));
    Plant();
    // The fake window is no agent of the copy.
    EXPECT_FALSE(pnx::AgentWindowExists());
    pnx::SetElevationQuery(&NotElevated);
    DWORD took = Timed([] { EXPECT_EQ(pnx::kAgentRefused, pnx::SetSIDMAgent(1)); });
    EXPECT_LT(took, 5000u);
    took = Timed([] { EXPECT_EQ(pnx::kAgentRefused, pnx::SetSIDMAgent(0)); });
    EXPECT_LT(took, 5000u);  // the stop waits for no window of another program
    EXPECT_EQ(0u, PlantedRuns());
    EXPECT_EQ(0u, Count("cmd="));
    // Left as they were: an unelevated process changes nothing there.
    EXPECT_TRUE(pnxtest::FileExists(kTarget));
    EXPECT_EQ(0, descriptors_.writes);
    EXPECT_EQ(kUserOwned, descriptors_.Sddl(kAgentFolder));
}

TEST_F(PlantedAgent, AnElevatedProcessTakesTheFoldersBackAndRunsOnlyTheSourcesCopy) {
    ASSERT_TRUE(UseSource("1_2_3"));
    Plant();
    EXPECT_EQ(1, pnx::SetSIDMAgent(1));
    ASSERT_TRUE(WaitForCount("running", 1));
    EXPECT_EQ(0u, PlantedRuns());
    EXPECT_EQ(2, descriptors_.writes);
    EXPECT_EQ("O:BAD:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;0x1200a9;;;BU)", descriptors_.Sddl(kKirvaFolder));
    EXPECT_EQ(descriptors_.Sddl(kKirvaFolder), descriptors_.Sddl(kAgentFolder));
    EXPECT_FALSE(pnxtest::FileExists(std::string(kAgentFolder) + "\\version.dll"));  // planted beside it: removed
    EXPECT_TRUE(pnx::SameFileContents(source_.c_str(), kTarget));
    EXPECT_TRUE(pnx::AgentWindowExists());

    // The real agent stops with /R; the fake window, which never goes, makes
    // nothing wait.
    const DWORD took = Timed([] { EXPECT_EQ(1, pnx::SetSIDMAgent(0)); });
    EXPECT_LT(took, 5000u);
    EXPECT_EQ(1u, Count("closed"));
    EXPECT_FALSE(pnxtest::FileExists(kTarget));
    EXPECT_TRUE(IsWindow(fake_));
}

TEST_F(PlantedAgent, AFakeWindowAloneIsNeverAskedToStop) {
    // Trusted folders and the source's copy installed, but no agent runs:
    // only a window with its title.
    ASSERT_TRUE(UseSource("1_2_3"));
    std::string folder;
    ASSERT_TRUE(pnx::GetAgentFolder(true, &folder));
    ASSERT_TRUE(CopyFileA(source_.c_str(), kTarget, FALSE));
    OpenFakeWindow();
    EXPECT_FALSE(pnx::AgentWindowExists());
    const DWORD took = Timed([this] { EXPECT_EQ(1, pnx::StopSidmAgent(source_.c_str(), kTarget)); });
    EXPECT_LT(took, 5000u);
    EXPECT_EQ(0u, Count("cmd="));  // no "/R" for a window of another program
    EXPECT_FALSE(pnxtest::FileExists(kTarget));
}

// Wine keeps no descriptor on its files: every folder reads as the user's
// own, and setting another does not stay. With the system's own access the
// library therefore refuses the folders, also elevated, and runs nothing.
TEST_F(Agent, WithoutKeptDescriptorsTheFoldersAreRefused) {
    descriptors_.Uninstall();
    ASSERT_TRUE(UseSource("1_2_3"));
    EXPECT_EQ(pnx::kAgentRefused, pnx::SetSIDMAgent(1));
    EXPECT_FALSE(pnxtest::FileExists(kTarget));
    EXPECT_EQ(0u, Count("cmd="));
    std::vector<unsigned char> read;
    DWORD attributes = 0;
    // What the refusal rests on, read the way the library reads it.
    pnx::FolderSecurityAccess* system = pnx::SetFolderSecurityAccess(nullptr);
    ASSERT_TRUE(system->Read(kKirvaFolder, &attributes, &read));
    pnx::FolderSecurity folder;
    ASSERT_TRUE(pnx::DescribeFolder(attributes, read.data(), &folder));
    EXPECT_TRUE(folder.isDirectory);
    EXPECT_NE(pnx::FolderVerdict::kTrusted, pnx::JudgeFolder(folder));
}

// The window of the thread that stops the agent (the preferences dialog)
// keeps answering while the stop waits, takes no input meanwhile, and a quit
// that arrived during the wait is handed on.
int g_appMessages = 0;
bool g_enabledDuringWait = true;
LRESULT CALLBACK OwnerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_APP) {
        ++g_appMessages;
        g_enabledDuringWait = IsWindowEnabled(window) != FALSE;
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

TEST_F(Agent, TheStopWaitKeepsTheCallersWindowAnswering) {
    ASSERT_TRUE(UseSource("1_2_3"));
    EXPECT_EQ(1, pnx::SetSIDMAgent(1));
    ASSERT_TRUE(WaitForCount("running", 1));

    WNDCLASSA wc{};
    wc.lpfnWndProc = OwnerProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "AgentTestOwner";
    RegisterClassA(&wc);
    HWND owner = CreateWindowA(wc.lpszClassName, "owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 100, nullptr,
                               nullptr, wc.hInstance, nullptr);
    ASSERT_NE(nullptr, owner);
    SetActiveWindow(owner);
    const bool active = GetActiveWindow() == owner;
    g_appMessages = 0;
    PostMessageA(owner, WM_APP, 0, 0);
    PostQuitMessage(7);

    EXPECT_EQ(1, pnx::SetSIDMAgent(0));
    EXPECT_FALSE(pnx::AgentWindowExists());
    EXPECT_EQ(1, g_appMessages);
    if (active) {
        EXPECT_FALSE(g_enabledDuringWait);
    } else {
        std::printf("note: the owner did not become active; its disabled state was not checked\n");
    }
    EXPECT_TRUE(IsWindowEnabled(owner));
    MSG msg;
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(7u, msg.wParam);
    DestroyWindow(owner);
}

TEST_F(Agent, NothingIsDoneWithoutAUsableSourceOrCopy) {
    // A missing source, the bare default name, and an installed copy newer
    // than the source.
    EXPECT_EQ(-1, pnx::UpdateSIDMAgent(folder_.c_str() /* a directory */, 1));
    EXPECT_EQ(-1, pnx::UpdateSIDMAgent((folder_ + "\\missing\\K_SDA102.EXE").c_str(), 1));
    EXPECT_EQ(-1, pnx::UpdateSIDMAgent("K_SDA102.EXE", 1));
    int result = 0;
    std::string target = "stale";
    EXPECT_FALSE(pnx::ChkDate("K_SDA102.EXE", false, &result, &target));
    EXPECT_EQ(3, result);
    EXPECT_TRUE(target.empty());

    ASSERT_TRUE(UseSource("1_2_3"));
    std::string folder;
    ASSERT_TRUE(pnx::GetAgentFolder(true, &folder));
    EXPECT_EQ(kAgentFolder, folder);
    ASSERT_TRUE(CopyFileA(Variant("1_10_0").c_str(), kTarget, FALSE));
    EXPECT_EQ(-1, pnx::UpdateSIDMAgent(source_.c_str(), 1));
    EXPECT_EQ("1.10.0", FileVersion(kTarget));

    // Windows 9x: nothing at all.
    pnx::SetVersionQuery(&Windows98);
    EXPECT_EQ(-1, pnx::UpdateSIDMAgent(source_.c_str(), 1));
    EXPECT_EQ(-1, pnx::UpdateSIDMAgent(source_.c_str(), 0));
    pnx::SetVersionQuery(nullptr);
    EXPECT_TRUE(pnxtest::FileExists(kTarget));
    EXPECT_EQ(0u, Count("cmd="));
}

TEST_F(Agent, OnlyACopyOfTheSourceIsStarted) {
    // Same version text unreadable and the same time: the times call them
    // equal, yet the installed bytes are another program's. It is replaced
    // by the source before anything starts.
    ASSERT_TRUE(UseSource("no_translation"));
    std::string folder;
    ASSERT_TRUE(pnx::GetAgentFolder(true, &folder));
    ASSERT_TRUE(CopyFileA(Variant("1_2_3").c_str(), kTarget, FALSE));
    const ULONGLONG time = 133000000000000000ull;
    ASSERT_TRUE(SetWriteTime(source_, time));
    ASSERT_TRUE(SetWriteTime(kTarget, time));
    ASSERT_EQ(pnx::PNX3_COMP_SAME, pnx::CompareTimeStamp(source_.c_str(), kTarget));
    ASSERT_FALSE(pnx::SameFileContents(source_.c_str(), kTarget));
    EXPECT_EQ(1, pnx::UpdateSIDMAgent(source_.c_str(), 1));
    ASSERT_TRUE(WaitForCount("running", 1));
    EXPECT_TRUE(pnx::SameFileContents(source_.c_str(), kTarget));
    EXPECT_EQ(1, pnx::SetSIDMAgent(0));
    EXPECT_FALSE(pnxtest::FileExists(kTarget));

    // A copy that cannot be made (a directory stands where it goes): no start.
    ASSERT_TRUE(pnx::GetAgentFolder(true, &folder));
    ASSERT_TRUE(CreateDirectoryA(kTarget, nullptr));
    EXPECT_EQ(-1, pnx::UpdateSIDMAgent(source_.c_str(), 1));
    EXPECT_EQ(2u, Count("cmd="));  // the first start and its /R
}

TEST_F(Agent, TheCopyCannotBeSwappedBetweenItsCheckAndItsStart) {
    ASSERT_TRUE(UseSource("1_2_3"));
    const pnx::ProgramStarter previous = pnx::SetProgramStarter(&TrySwapAtStart);
    g_copySwappable = true;
    EXPECT_EQ(1, pnx::UpdateSIDMAgent(source_.c_str(), 1));  // copied, then "started"
    pnx::SetProgramStarter(previous);
    EXPECT_FALSE(g_copySwappable);

    // The same copy, held open for writing by someone else: it could change
    // after any check, so it is not started.
    HANDLE writer = CreateFileA(kTarget, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, writer);
    ASSERT_EQ(pnx::PNX3_COMP_SAME, pnx::CompareTimeStamp(source_.c_str(), kTarget));
    EXPECT_EQ(-1, pnx::UpdateSIDMAgent(source_.c_str(), 1));
    CloseHandle(writer);
    EXPECT_EQ(0u, Count("cmd="));
}

TEST_F(Agent, AHardLinkInPlaceOfTheCopyIsReplacedNotWrittenThrough) {
    // Someone links the copy's name to a file of theirs (or of the system)
    // that differs from the source but compares as the same.
    ASSERT_TRUE(UseSource("no_translation"));
    std::string folder;
    ASSERT_TRUE(pnx::GetAgentFolder(true, &folder));
    const std::string victim = other_.file("victim.exe");
    ASSERT_TRUE(CopyFileA(Variant("1_2_3").c_str(), victim.c_str(), FALSE));
    ASSERT_TRUE(CreateHardLinkA(kTarget, victim.c_str(), nullptr));
    const ULONGLONG time = 133000000000000000ull;
    ASSERT_TRUE(SetWriteTime(source_, time));
    ASSERT_TRUE(SetWriteTime(victim, time));
    ASSERT_EQ(pnx::PNX3_COMP_SAME, pnx::CompareTimeStamp(source_.c_str(), kTarget));

    EXPECT_EQ(1, pnx::UpdateSIDMAgent(source_.c_str(), 1));
    ASSERT_TRUE(WaitForCount("running", 1));
    EXPECT_TRUE(pnx::SameFileContents(Variant("1_2_3").c_str(), victim.c_str()));
    EXPECT_TRUE(pnx::SameFileContents(source_.c_str(), kTarget));
    EXPECT_EQ(1, pnx::SetSIDMAgent(0));
}

TEST_F(Agent, CompareTimeStampByVersionThenTime) {
    const std::string v123 = install_.file("a.exe");
    const std::string v1100 = install_.file("b.exe");
    const std::string plain = install_.file("c.exe");
    ASSERT_TRUE(CopyFileA(Variant("1_2_3").c_str(), v123.c_str(), FALSE));
    ASSERT_TRUE(CopyFileA(Variant("1_10_0").c_str(), v1100.c_str(), FALSE));
    ASSERT_TRUE(CopyFileA(Variant("no_translation").c_str(), plain.c_str(), FALSE));
    const ULONGLONG early = 133000000000000000ull, late = early + 10000000;
    ASSERT_TRUE(SetWriteTime(v123, late));
    ASSERT_TRUE(SetWriteTime(v1100, early));
    ASSERT_TRUE(SetWriteTime(plain, early));
    const std::string missing = install_.file("missing.exe");
    const struct {
        const std::string& file1;
        const std::string& file2;
        int expected;
    } cases[] = {
        {v123, v1100, pnx::PNX3_COMP_FILE2_IS_NEW},  // versions decide over the later time
        {v1100, v123, pnx::PNX3_COMP_FILE1_IS_NEW},
        {v123, v123, pnx::PNX3_COMP_SAME},
        {plain, v123, pnx::PNX3_COMP_FILE2_IS_NEW},  // no translation: the times decide
        {plain, v1100, pnx::PNX3_COMP_SAME},
        {missing, v123, pnx::PNX3_COMP_FILE1_NOTFOUND},
        {v123, install_.path(), pnx::PNX3_COMP_FILE2_NOTFOUND},  // a directory is no file
        {missing, missing, pnx::PNX3_COMP_BOTH_NOTFOUND},
    };
    int row = 0;
    for (const auto& c : cases) {
        EXPECT_EQ(c.expected, pnx::CompareTimeStamp(c.file1.c_str(), c.file2.c_str())) << "row " << row;
        ++row;
    }
}

// The comparison's steps in the second log, as the support reads them.
TEST_F(Agent, CompareTimeStampWritesItsStepsToTheSecondLog) {
    const std::string v123 = install_.file("a.exe");
    const std::string v1100 = install_.file("b.exe");
    const std::string plain = install_.file("c.exe");
    ASSERT_TRUE(CopyFileA(Variant("1_2_3").c_str(), v123.c_str(), FALSE));
    ASSERT_TRUE(CopyFileA(Variant("1_10_0").c_str(), v1100.c_str(), FALSE));
    ASSERT_TRUE(CopyFileA(Variant("no_translation").c_str(), plain.c_str(), FALSE));
    ASSERT_TRUE(SetWriteTime(plain, 133000000000000000ull));
    ASSERT_TRUE(SetWriteTime(v123, 133000000000000000ull));
    const std::string log = other_.file("second.log");
    pnx::SetTraceAppendPath(log.c_str());
    pnx::TraceEnable(1);
    const std::string missing = install_.file("missing.exe");
    (void)pnx::CompareTimeStamp(v123.c_str(), v1100.c_str());
    (void)pnx::CompareTimeStamp(plain.c_str(), v123.c_str());
    (void)pnx::CompareTimeStamp(missing.c_str(), v123.c_str());
    (void)pnx::CompareTimeStamp(v123.c_str(), missing.c_str());
    (void)pnx::CompareTimeStamp(missing.c_str(), missing.c_str());
    pnx::TraceEnable(0);
    pnx::SetTraceAppendPath(nullptr);
    // The second log ends every "\n" with CR LF, so these CR LF lines come
    // out with a CR before it.
    EXPECT_EQ("CompareTimeStamp [4a] - " + v123 + " is \"1.2.3\".\r\n"
              "CompareTimeStamp [4b] - " + v1100 + " is \"1.10.0\".\r\n"
              "CompareTimeStamp : PNX3_COMP_FILE2_IS_NEW (2).\r\n"
              "CompareTimeStamp : PNX3_COMP_SAME (3) PNX3GetVersion is faild [0:1].\r\n"
              "CompareTimeStamp : PNX3_COMP_SAME (3).\r\n"
              "CompareTimeStamp [2] - Not exist " + missing + ".\r\n"
              "CompareTimeStamp [1] - Not exist " + missing + ".\r\n"
              "CompareTimeStamp [3] - Not exist " + missing + ", " + missing + ".\r\n",
              pnxtest::ReadTextFile(log));
}

TEST(AgentPaths, JoinPath) {
    const struct {
        const char* dir;
        const char* name;
        bool ok;
        const char* joined;
    } cases[] = {
        {"C:\\a", "b.exe", true, "C:\\a\\b.exe"},
        {"C:\\a\\", "b.exe", true, "C:\\a\\b.exe"},
        {"C:\\a", "\\b.exe", true, "C:\\a\\b.exe"},
        {"", "b.exe", false, ""},
        {"C:\\a", "", false, ""},
        {nullptr, "b", false, ""},
    };
    for (const auto& c : cases) {
        std::string out = "stale";
        EXPECT_EQ(c.ok, pnx::JoinPath(c.dir, c.name, &out)) << (c.dir ? c.dir : "null") << " " << c.name;
        EXPECT_EQ(c.joined, out);
    }
}

}  // namespace
