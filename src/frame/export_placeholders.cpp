// Export bodies whose subsystems are not built yet. Each answers the failure
// value of its export; the printer-related ones record the printer first, as
// every printer-related export does.
#include "frame/export_frame.h"
#include "frame/module_state.h"

namespace pnx {

namespace {
// Stores the printer in the shared module state, so a later call replaces what an earlier one
// recorded. Callers pass null for the names their export does not take or does not use.
void RecordPrinter(const char* printerName, const char* driverName, const char* portName, const char* modelID,
                   const char* datFileName, const char* resDllName) {
    GetModuleState().m_printerInfo.Set(printerName, driverName, portName, modelID, datFileName, resDllName);
}
}  // namespace

int MonitoringStart(const TraceScope&, unsigned int, const char* printerName, const char* driverName,
                    const char* portName, const char* modelID, const char* datFileName, const char* resDllName) {
    RecordPrinter(printerName, driverName, portName, modelID, datFileName, resDllName);
    // The printer is recorded before this return, so it stays in the module state although the
    // caller is told of failure.
    return 1;
}
int MonitoringEnd(const TraceScope&) { return 1; }
// Neither channel variable is written: the caller's values stay as they were, and only the return
// value carries information.
int GetChannel(const TraceScope&, unsigned int*, unsigned int*) { return 1; }
int GetDeviceID(const TraceScope&, char*, int*) { return 1; }
// Failure is 0 here, not 1 as in the neighbouring bodies; the output pointers are never
// dereferenced.
int GetStatus(const TraceScope&, int, int*, int*, int*, int*, int*) { return 0; }
// The failure value is negative here, and the network flag is left unwritten.
int GetTimerValue(const TraceScope&, unsigned int, int*) { return -1; }
int TransferPrinterData(const TraceScope&, unsigned int, unsigned int*, unsigned int*) { return 1; }
int ReleasePrinterData(const TraceScope&, unsigned int*) { return 0; }
int SetRegDefaultValueExport(const TraceScope&, const char* printerName, const char* driverName,
                             const char* portName, const char* modelID, const char* datFileName) {
    // This export receives a data file but no resource library, hence the single null.
    RecordPrinter(printerName, driverName, portName, modelID, datFileName, nullptr);
    return 1;
}
int ReleaseRegistry(const TraceScope&, const char* printerName, const char* driverName, const char* portName,
                    const char* modelID) {
    RecordPrinter(printerName, driverName, portName, modelID, nullptr, nullptr);
    return 1;
}
// The view type, data file and resource path are unnamed because they are ignored; only the four
// printer names reach the module state.
int StartView(const TraceScope&, int, const char* printerName, const char* driverName, const char* portName,
              const char* modelID, const char*, const char*) {
    RecordPrinter(printerName, driverName, portName, modelID, nullptr, nullptr);
    return 1;
}
int StartPreference(const TraceScope&, const char* printerName, const char* driverName, const char* portName,
                    const char* modelID, const char*, const char*) {
    RecordPrinter(printerName, driverName, portName, modelID, nullptr, nullptr);
    return 1;
}

}  // namespace pnx
