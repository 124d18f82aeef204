/*
 * Builds the surroundings of an API test and takes them down again. SetUp clears the user's
 * registry branch, creates an installation, gives the simulator one printer and loads the library
 * under test; TearDown unloads it before removing the installation and the branch. In between, a
 * test starts a session and uses the Target helpers to read or change what the registry holds for
 * the printer.
 */
#include "api_fixture.h"

#include "frame/reg_key.h"
#include "test_support.h"

namespace apitest {

const char* const kPrinter = "LQ-TEST Printer";
const char* const kDriver = "KIRVA LQ-TEST";
const char* const kPort = "LPT1:";
const char* const kModel = "LQ-TEST";

namespace {
const char kUserBase[] = "software\\KIRVA\\PNX3\\PNXData";
}

std::string Reply(const std::string& fields) { return "@BDC ST\r\n" + fields + "\x0C"; }

bool WaitUntil(const std::function<bool()>& condition, DWORD timeoutMs) {
    // Unsigned subtraction keeps the elapsed time right when the tick count wraps to 0.
    for (const DWORD start = GetTickCount(); GetTickCount() - start < timeoutMs; Sleep(20))
        if (condition()) return true;
    // One last test after the deadline, so a timeout of 0 still tests the condition once.
    return condition();
}

Block::Block(qxsim::Api& sim, const char* entry) : m_sim(sim), m_entry(entry), m_path(m_dir.file("stuck.flag")) {
    pnxtest::WriteTextFile(m_path, "stuck");
    m_sim.block(m_entry, m_path.c_str());
}

void Block::Release() {
    // Frees a call that is already waiting, since it polls only this file; unregistering the entry
    // point affects later calls alone.
    DeleteFileA(m_path.c_str());
    m_sim.block(m_entry, nullptr);
}

void ApiTest::SetUp() {
    pnxtest::DeleteRegTree(HKEY_CURRENT_USER, kUserBase);
    m_install.reset(new pnxfixture::TestInstallation());
    ASSERT_TRUE(m_install->ok()) << m_install->log();
    ASSERT_TRUE(m_sim.Load((pnxtest::BinDir() + "QXAPI.DLL").c_str()));
    m_sim.reset();
    m_sim.clearLog();
    ASSERT_EQ(0, m_sim.addPrinter(1, kPrinter));
    ASSERT_EQ(0, m_sim.addAlias(1, kPrinter, 0, kPort));
    QxSimChannel channels[] = {{kParallelChannel, 0x0004, 0}};
    ASSERT_EQ(0, m_sim.setChannels(1, kPrinter, channels, 1));
    ASSERT_EQ(0, m_sim.setDeviceID(1, kPrinter, "MFG:KIRVA;CMD:ESCPL2,BDC;MDL:LQ-TEST;CLS:PRINTER;"));
    ASSERT_TRUE(m_lib.Load(pnxtest::BinDir() + "pnx3sidm.dll", false));
}

// GoogleTest runs this even when an assertion ended SetUp early, hence the checks on the library
// and the installation.
void ApiTest::TearDown() {
    if (m_lib.module) {
        m_lib.PrMonitoringEnd();
        FreeLibrary(m_lib.module);
        m_lib.module = nullptr;
    }
    if (m_install) m_install->remove();
    m_install.reset();
    pnxtest::DeleteRegTree(HKEY_CURRENT_USER, kUserBase);
}

int ApiTest::Start(const char* datFile, const char* resDll) {
    return m_lib.PrMonitoringStart(7, kPrinter, kDriver, kPort, kModel, datFile, resDll);
}

// A failed assertion returns only from this helper; the calling test goes on.
void ApiTest::StartWithChannels(const char* datFile) {
    ASSERT_EQ(0, Start(datFile));
    unsigned status = 0, data = 0;
    ASSERT_EQ(0, m_lib.PrGetChannel(&status, &data));
    ASSERT_EQ(kParallelChannel, status);
}

// Matches each subkey by its Name value, not by the subkey's own name; an empty enumeration result
// ends the search.
std::string ApiTest::TargetKey() const {
    const std::string base = std::string(kUserBase) + "\\KPLTarget";
    pnx::RegKey key(HKEY_CURRENT_USER, base.c_str());
    for (DWORD i = 0;; ++i) {
        std::string name = key.EnumSubKey(i);
        if (name.empty()) return "";
        std::string sub = base + "\\" + name;
        if (pnx::RegKey(HKEY_CURRENT_USER, sub.c_str()).QueryString("Name", "", 260) == kPrinter) return sub;
    }
}

DWORD ApiTest::TargetDword(const char* name, DWORD defaultValue) const {
    return pnx::RegKey(HKEY_CURRENT_USER, TargetKey().c_str()).QueryDword(name, defaultValue);
}

std::vector<unsigned char> ApiTest::TargetBinary(const char* name) const {
    DWORD size = 0;
    std::unique_ptr<BYTE[]> data = pnx::RegKey(HKEY_CURRENT_USER, TargetKey().c_str()).QueryBinary(name, &size);
    if (!data) return {};
    return std::vector<unsigned char>(data.get(), data.get() + size);
}

void ApiTest::SetTargetDword(const char* name, DWORD value) const {
    pnx::RegKey key(HKEY_CURRENT_USER, TargetKey().c_str(), FALSE, KEY_ALL_ACCESS);
    ASSERT_TRUE(key.IsOpen());
    ASSERT_EQ(1, key.SetDword(name, value)) << name;
}

}  // namespace apitest
