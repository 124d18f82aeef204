// The process-wide state of the library: the printer the host last named, the
// monitoring session, the communication-error tolerance and count, and the
// module handles resources are loaded from.
#pragma once

#include <windows.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "frame/printer_info.h"

namespace pnx {

// The printer a monitoring session watches: its own copy, so that an export
// for another printer, which overwrites the module state's record, does not
// move the session's polls.
struct SessionPrinter {
    std::string PrinterName, DriverName, PortName, ModelID, DatFileName;
    bool SameAs(const SessionPrinter& other) const;
};

// The monitoring session opened by PrMonitoringStart.
class MonitorBuffer {
public:
    virtual ~MonitorBuffer() = default;
    SessionPrinter m_printer;
    DWORD m_dwStatusChannel = 0;
    DWORD m_dwDataChannel = 0;
    DWORD m_hStatusChannel = 0;
    DWORD m_hDataChannel = 0;
    DWORD m_dwPrinterData = 0;
    DWORD m_dwHostContext = 0;
};

class ModuleState {
public:
    ModuleState();
    virtual ~ModuleState() = default;
    ModuleState(const ModuleState&) = delete;
    ModuleState& operator=(const ModuleState&) = delete;

    // Computes the default local monitoring interval from the resource instance.
    virtual BOOL InitInstance();

    int m_nLastRealStatusNo = -1;
    PrinterInfo m_printerInfo;
    // The session; reached through Session() and SetSession(), which take
    // m_sessionLock, so that a session ended on one thread is not deleted
    // under a call on another (each call works with its own reference).
    std::shared_ptr<MonitorBuffer> m_pMonitorBuffer;
    std::shared_ptr<MonitorBuffer> Session() const;
    void SetSession(std::shared_ptr<MonitorBuffer> session);
    // Whether a start has taken the communication library's session hold,
    // which the end gives back: one hold per process, however often the
    // host starts. Guarded by m_sessionLock.
    bool m_bSessionHold = false;
    mutable std::mutex m_sessionLock;
    HINSTANCE m_hLibInstance = nullptr;
    HINSTANCE m_hResInstance = nullptr;

    // The communication-error tolerance and count are shared between the
    // host's thread and status-window poller threads; m_comErrLock guards both.
    void SetComErrTolerance(DWORD tolerance);
    DWORD ComErrTolerance() const;
    DWORD ComErrCount() const;
    void ResetComErrCount();
    // Counts one more communication error when fewer than the tolerance have
    // been hidden in a row; true when this one is hidden too.
    bool HideComError();

private:
    mutable std::mutex m_comErrLock;
    DWORD m_dwComErrTolerance = 0;
    DWORD m_dwComErrCount = 0;
};

// The one instance.
ModuleState& GetModuleState();

// Default of LocalMonitoringTimer, set at process attach.
extern int g_nDefaultLocalMonitoringInterval;

// Path of the status window's driver key below HKEY_LOCAL_MACHINE
// ("software\KIRVA\PNX3\Driver\" + driver name), empty until a window sets it.
// Guarded: read by poller threads while the host's thread may set it.
std::string CurrentDriverKeyPath();
void SetCurrentDriverKeyPath(const std::string& path);

// What must happen when the library is unloaded (FreeLibrary or process
// exit), for a subsystem above this one. The loader lock is held then: no
// library may be loaded or freed and no thread joined, and at process exit
// other threads are gone, possibly holding locks; so the handler only
// forgets what it holds. The communication binding installs it when it is
// first built; the DLL entry runs it.
using UnloadHandler = void (*)() noexcept;
void SetUnloadHandler(UnloadHandler handler) noexcept;
void RunUnloadHandler() noexcept;

}  // namespace pnx
