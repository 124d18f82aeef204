#include "frame/printer_info.h"

#include "registry/printer_setup.h"

namespace pnx {

PrinterInfo::~PrinterInfo() {
    if (m_hMapping) {
        CloseHandle(m_hMapping);
        m_hMapping = nullptr;
    }
}

int PrinterInfo::Set(const char* printerName, const char* driverName, const char* portName, const char* modelID,
                     const char* datFileName, const char* resDllName) {
    return SetUpPrinterInfo(*this, printerName, driverName, portName, modelID, datFileName, resDllName);
}

}  // namespace pnx
