#include "companion/companion_steps.h"

#include <atomic>

#include "companion/admin_user.h"
#include "companion/agent.h"
#include "companion/notifier.h"
#include "frame/trace_log.h"

namespace pnx {

namespace {

// The real steps. Those whose programs are not wired yet answer "not
// started" and say so in the trace.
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
    int RunSetupTool(const char*, HWND, int enable) override {
        TraceScope scope("CWaitDlg::SetSAgent");
        scope.Printf("not started: bEnable = %d\n", enable);
        return 0;
    }
    int SetSAgent(int enable) override { return RunSetupTool(nullptr, nullptr, enable); }
    int GetAllowMonitoring(int) override { return 0; }
    int IsNwlinkWithoutQxapi(int) override { return 0; }
    bool IsAdminUser() override { return pnx::IsAdminUser() == 1; }
};

SystemCompanionSteps g_systemSteps;
std::atomic<CompanionSteps*> g_steps{&g_systemSteps};

}  // namespace

CompanionSteps& Companion() {
    return *g_steps.load();
}

CompanionSteps* SetCompanionSteps(CompanionSteps* steps) {
    return g_steps.exchange(steps ? steps : &g_systemSteps);
}

}  // namespace pnx
