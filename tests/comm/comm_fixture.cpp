/*
 * Builds the surroundings of a communication test: a redirected HKEY_LOCAL_MACHINE holding the
 * driver key, and the simulated QXAPI.DLL with one printer, its port alias and two channels. SetUp
 * redirects the registry before it creates the key, and resets the simulator before it adds the
 * printer. A test can then change the library path or the channel list through the helpers.
 * TearDown first checks that the test released the binding, then unloads the simulator and drops
 * the redirected registry last. Hostile looks up the scripting exports of a second library and
 * frees that library in its destructor.
 */
#include "comm_fixture.h"

#include "comm/qx_api.h"
#include "frame/module_state.h"
#include "frame/trace_log.h"

namespace commtest {

const char kDriver[] = "PNX Comm Test Driver";
const char kPrinter[] = "Comm Test Printer";
const char kPort[] = "LPT1:";

std::string DriverKey() { return std::string("software\\KIRVA\\PNX3\\Driver\\") + kDriver; }

// Matches do not overlap, because the search resumes behind each one. The text must not be empty:
// the position would then stay where it is and the loop would not end.
int Count(const std::string& log, const std::string& text) {
    int n = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + text.size())) ++n;
    return n;
}

void CommTest::SetUp() {
    pnx::TraceEnable(0);
    machine.reset(new pnxtest::RegistryOverride(HKEY_LOCAL_MACHINE, "comm"));
    ASSERT_TRUE(machine->ok());
    HKEY key;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_LOCAL_MACHINE, DriverKey().c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                             nullptr, &key, nullptr));
    RegCloseKey(key);
    pnx::GetModuleState().m_printerInfo.DriverName = kDriver;
    SetEnvironmentVariableA("QXSIM_SCENARIO", nullptr);
    ASSERT_TRUE(sim.Load((pnxtest::BinDir() + "QXAPI.DLL").c_str()));
    sim.reset();
    sim.clearLog();
    sim.addPrinter(1, kPrinter);
    sim.addAlias(1, kPrinter, 0, kPort);
    SetChannels({{4, 0x0001}, {0x10010003, 0x0004}});
    sim.setDeviceID(1, kPrinter, "MFG:KIRVA;MDL:AB-123;CMD:ESC;");
}

void CommTest::TearDown() {
    // Every test gives back what it took: the binding is idle again.
    EXPECT_EQ(0u, pnx::GetQxApiBase().RefCount());
    EXPECT_FALSE(pnx::GetQxApiBase().IsLoaded());
    pnx::TraceEnable(0);
    sim.Unload();
    machine.reset();
}

void CommTest::SetQxApi32(const char* value) {
    HKEY key;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_LOCAL_MACHINE, DriverKey().c_str(), 0, KEY_ALL_ACCESS, &key));
    // The size includes the terminator, as REG_SZ data requires. Null removes the value, so a test
    // can return to a driver key without it.
    if (value)
        RegSetValueExA(key, "QXAPI32", 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                       static_cast<DWORD>(strlen(value) + 1));
    else
        RegDeleteValueA(key, "QXAPI32");
    RegCloseKey(key);
}

void CommTest::SetChannels(const std::vector<pnx::QxChannelEntry>& entries, const char* name) {
    std::vector<QxSimChannel> list;
    for (const pnx::QxChannelEntry& e : entries) list.push_back(QxSimChannel{e.channel, e.mode, 0});
    ASSERT_EQ(0, sim.setChannels(1, name, list.data(), static_cast<int>(list.size())));
}

bool Hostile::Load() {
    module = LoadLibraryA((pnxtest::BinDir() + "QXHOSTILE.DLL").c_str());
    if (!module) return false;
    script = reinterpret_cast<decltype(script)>(GetProcAddress(module, "QxHostileScript"));
    dataCalls = reinterpret_cast<decltype(dataCalls)>(GetProcAddress(module, "QxHostileDataCalls"));
    largestBuffer = reinterpret_cast<decltype(largestBuffer)>(GetProcAddress(module, "QxHostileLargestBuffer"));
    gateChannels = reinterpret_cast<decltype(gateChannels)>(GetProcAddress(module, "QxHostileGateChannels"));
    waitingAtGate = reinterpret_cast<decltype(waitingAtGate)>(GetProcAddress(module, "QxHostileWaitingAtGate"));
    // One export that was not found makes the load fail, so a caller that checks the result can
    // call all five pointers.
    return script && dataCalls && largestBuffer && gateChannels && waitingAtGate;
}

Hostile::~Hostile() {
    if (module) FreeLibrary(module);
}

}  // namespace commtest
