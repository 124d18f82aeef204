#include "companion/companion_steps.h"

#include <atomic>

#include "frame/trace_log.h"

namespace pnx {

namespace {

// The real steps. Those whose programs are not wired yet answer "not
// started" and say so in the trace.
class SystemCompanionSteps final : public CompanionSteps {
public:
    int RegisterNotifierRun(DWORD trayIconEnable, const char* printerName, const char*, const char*,
                            const char*) override {
        TraceScope scope("RegisterNotifierRun()");
        scope.Printf("not started: TrayIconEnable = %lu, PrinterName = %s\n", static_cast<unsigned long>(trayIconEnable),
                     printerName ? printerName : "");
        return 1;
    }
    int LaunchNotifier(DWORD trayIconEnable, const char* printerName, const char*, const char*, const char*) override {
        TraceScope scope("LaunchNotifier()");
        scope.Printf("not started: TrayIconEnable = %lu, PrinterName = %s\n", static_cast<unsigned long>(trayIconEnable),
                     printerName ? printerName : "");
        return 0;
    }
    bool AgentWindowExists() override { return false; }
    int SetSIDMAgent(int enable) override {
        TraceScope scope("SetSIDMAgent()");
        scope.Printf("not started: bEnable = %d\n", enable);
        return 1;
    }
    int RunSetupTool(const char*, HWND, int enable) override {
        TraceScope scope("CWaitDlg::SetSAgent");
        scope.Printf("not started: bEnable = %d\n", enable);
        return 0;
    }
    int SetSAgent(int enable) override { return RunSetupTool(nullptr, nullptr, enable); }
    int GetAllowMonitoring(int) override { return 0; }
    int IsNwlinkWithoutQxapi(int) override { return 0; }
    bool IsAdminUser() override { return true; }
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
