// The printer named by the last printer-related export.
#pragma once

#include <windows.h>

#include <string>

#include "frame/handles.h"

namespace pnx {

class PrinterInfo {
public:
    PrinterInfo() = default;
    virtual ~PrinterInfo();
    PrinterInfo(const PrinterInfo&) = delete;
    PrinterInfo& operator=(const PrinterInfo&) = delete;

    // Filled by SetUpPrinterInfo of the registry subsystem, which validates
    // the names and finds the model's files.

    std::string PrinterName;
    std::string DriverName;
    std::string PortName;
    std::string ModelID;
    std::string DatFileName;
    std::string ResDll;
    std::string TargetKey;
    unique_handle m_hMapping;
    // -1 no valid printer, 0 printer set without a resource module name,
    // 1 printer set and resource module name known.
    int m_nState = -1;
};

}  // namespace pnx
