// The printer named by the last printer-related export.
#pragma once

#include <windows.h>

#include <string>

namespace pnx {

class PrinterInfo {
public:
    PrinterInfo() = default;
    virtual ~PrinterInfo();
    PrinterInfo(const PrinterInfo&) = delete;
    PrinterInfo& operator=(const PrinterInfo&) = delete;

    // Validates and records the printer; returns the state (-1, 0 or 1).
    int Set(const char* printerName, const char* driverName, const char* portName, const char* modelID,
            const char* datFileName, const char* resDllName);

    std::string PrinterName;
    std::string DriverName;
    std::string PortName;
    std::string ModelID;
    std::string DatFileName;
    std::string ResDll;
    std::string TargetKey;
    HANDLE m_hMapping = nullptr;
    // -1 no valid printer, 0 printer set without a resource module name,
    // 1 printer set and resource module name known.
    int m_nState = -1;
};

}  // namespace pnx
