#include "frame/module_state.h"

#include "frame/monitor_interval.h"

namespace pnx {

int g_nDefaultLocalMonitoringInterval = kDefaultLocalMonitoringInterval;

namespace {

std::mutex& DriverKeyPathLock() {
    static std::mutex lock;
    return lock;
}
std::string& DriverKeyPathStorage() {
    static std::string path;
    return path;
}

// Constant-initialised, so it is usable at any time of the process's life.
std::atomic<UnloadHandler> g_unloadHandler{nullptr};

}  // namespace

// Built while the library is loaded: it touches neither the registry nor any
// library (the trace reads its switch on first use), and takes no lock (the
// driver key path starts empty).
ModuleState::ModuleState() = default;

BOOL ModuleState::InitInstance() {
    g_nDefaultLocalMonitoringInterval = ComputeDefaultLocalMonitoringInterval(m_hResInstance);
    return TRUE;
}

void ModuleState::SetComErrTolerance(DWORD tolerance) {
    std::lock_guard<std::mutex> guard(m_comErrLock);
    m_dwComErrTolerance = tolerance;
}

DWORD ModuleState::ComErrTolerance() const {
    std::lock_guard<std::mutex> guard(m_comErrLock);
    return m_dwComErrTolerance;
}

DWORD ModuleState::ComErrCount() const {
    std::lock_guard<std::mutex> guard(m_comErrLock);
    return m_dwComErrCount;
}

void ModuleState::ResetComErrCount() {
    std::lock_guard<std::mutex> guard(m_comErrLock);
    m_dwComErrCount = 0;
}

bool ModuleState::HideComError() {
    std::lock_guard<std::mutex> guard(m_comErrLock);
    if (m_dwComErrCount < m_dwComErrTolerance) {
        ++m_dwComErrCount;
        return true;
    }
    return false;
}

ModuleState& GetModuleState() {
    // Built on first use, which is the library's entry at process attach.
    static ModuleState state;
    return state;
}

std::string CurrentDriverKeyPath() {
    std::lock_guard<std::mutex> guard(DriverKeyPathLock());
    return DriverKeyPathStorage();
}

void SetCurrentDriverKeyPath(const std::string& path) {
    std::lock_guard<std::mutex> guard(DriverKeyPathLock());
    DriverKeyPathStorage() = path;
}

bool SessionPrinter::SameAs(const SessionPrinter& other) const {
    // Names of printers, ports and drivers compare as Windows compares them.
    return lstrcmpiA(PrinterName.c_str(), other.PrinterName.c_str()) == 0 &&
           lstrcmpiA(PortName.c_str(), other.PortName.c_str()) == 0 &&
           lstrcmpiA(DriverName.c_str(), other.DriverName.c_str()) == 0 &&
           lstrcmpiA(ModelID.c_str(), other.ModelID.c_str()) == 0;
}

std::shared_ptr<MonitorBuffer> ModuleState::Session() const {
    std::lock_guard<std::mutex> guard(m_sessionLock);
    return m_pMonitorBuffer;
}

void ModuleState::SetSession(std::shared_ptr<MonitorBuffer> session) {
    std::shared_ptr<MonitorBuffer> old;
    {
        std::lock_guard<std::mutex> guard(m_sessionLock);
        old = std::move(m_pMonitorBuffer);
        m_pMonitorBuffer = std::move(session);
    }
}

void SetUnloadHandler(UnloadHandler handler) noexcept {
    g_unloadHandler.store(handler);
}

void RunUnloadHandler() noexcept {
    if (UnloadHandler handler = g_unloadHandler.load()) handler();
}

}  // namespace pnx
