#include "frame/printer_info.h"

namespace pnx {

PrinterInfo::~PrinterInfo() {
    if (m_hMapping) {
        CloseHandle(m_hMapping);
        m_hMapping = nullptr;
    }
}

namespace {
bool IsEmpty(const char* s) { return s == nullptr || *s == '\0'; }
}  // namespace

int PrinterInfo::Set(const char* printerName, const char* driverName, const char* portName, const char* modelID,
                     const char* datFileName, const char* resDllName) {
    m_nState = -1;
    if (IsEmpty(printerName) || IsEmpty(driverName) || IsEmpty(portName) || IsEmpty(modelID)) return -1;
    PrinterName = printerName;
    DriverName = driverName;
    PortName = portName;
    ModelID = modelID;
    m_nState = 0;

    // The installation lookups (data file, resource module name, target key)
    // complete the record once they are available; until then only what the
    // caller gave is recorded.
    DatFileName = IsEmpty(datFileName) ? std::string() : std::string(datFileName);
    if (DatFileName.empty()) return m_nState;
    if (!IsEmpty(resDllName)) {
        ResDll = resDllName;
        m_nState = 1;
    }
    return m_nState;
}

}  // namespace pnx
