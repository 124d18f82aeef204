#include "companion/companion_steps.h"

#include <atomic>

#include "companion/admin_user.h"
#include "companion/agent.h"
#include "companion/notifier.h"
#include "companion/setup_tool.h"
#include "companion/wait_dlg.h"

namespace pnx {

namespace {

// The real steps.
class SystemCompanionSteps final : public CompanionSteps {
public:
    int RegisterNotifierRun(DWORD trayIconEnable, const char* printerName, const char* driverName,
                            const char* portName, const char* modelID) override {
        return pnx::RegisterNotifierRun(trayIconEnable, printerName, driverName, portName, modelID);
    }
    int LaunchNotifier(DWORD trayIconEnable, const char* printerName, const char* driverName, const char* portName,
                       const char* modelID) override {
        return pnx::LaunchNotifier(trayIconEnable, printerName, driverName, portName, modelID);
    }
    bool AgentWindowExists() override { return pnx::AgentWindowExists(); }
    int SetSIDMAgent(int enable) override { return pnx::SetSIDMAgent(enable); }
    int RunSetupTool(const char* resourceModulePath, HWND owner, int enable) override {
        CWaitDlg wait(resourceModulePath, owner);
        return wait.Run(enable);
    }
    int SetSAgent(int enable) override { return pnx::SetSAgent(nullptr, enable); }
    int GetAllowMonitoring(int generation) override { return pnx::GetAllowMonitoring(generation); }
    int IsNwlinkWithoutQxapi(int generation) override { return pnx::IsNwlinkWithoutQxapi(generation); }
    bool IsAdminUser() override { return pnx::IsAdminUser() == 1; }
    bool IsElevated() override { return pnx::IsProcessElevated(); }
};

SystemCompanionSteps g_systemSteps;
// Never null, because SetCompanionSteps replaces null with the system object before storing it.
std::atomic<CompanionSteps*> g_steps{&g_systemSteps};

}  // namespace

CompanionSteps& Companion() {
    // The atomic covers the pointer, not the object behind it: a reference taken before a switch
    // still leads to the old steps, which must therefore stay alive.
    return *g_steps.load();
}

// Takes no ownership and deletes nothing; passing the returned pointer back restores the earlier
// steps.
CompanionSteps* SetCompanionSteps(CompanionSteps* steps) {
    return g_steps.exchange(steps ? steps : &g_systemSteps);
}

}  // namespace pnx
