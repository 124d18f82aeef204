// Export bodies whose subsystems are not built yet (the preferences dialog).
// Each answers the failure value of its export after recording the printer,
// as every printer-related export does.
#include "frame/export_frame.h"
#include "frame/module_state.h"
#include "registry/printer_setup.h"

namespace pnx {

namespace {
void RecordPrinter(const char* printerName, const char* driverName, const char* portName, const char* modelID,
                   const char* datFileName, const char* resDllName) {
    // Recorded as by every printer-related export; the answer is the same either way.
    (void)SetUpPrinterInfo(GetModuleState().m_printerInfo, printerName, driverName, portName, modelID, datFileName, resDllName);
}
}  // namespace

int StartPreference(const TraceScope&, const char* printerName, const char* driverName, const char* portName,
                    const char* modelID, const char*, const char*) {
    RecordPrinter(printerName, driverName, portName, modelID, nullptr, nullptr);
    return 1;
}

}  // namespace pnx
