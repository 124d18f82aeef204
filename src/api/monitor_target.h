// How the monitoring calls address the printer with the communication
// library: by printer name (kind 1) when there is one, else by port (kind 0).
#pragma once

#include <string>

#include "frame/module_state.h"
#include "frame/printer_info.h"

namespace pnx {

struct MonitorTarget {
    int kind;
    std::string name;
};

inline MonitorTarget MonitorTargetOf(const PrinterInfo& info) {
    if (!info.PrinterName.empty()) return {1, info.PrinterName};
    return {0, info.PortName};
}

inline MonitorTarget MonitorTargetOf(const SessionPrinter& printer) {
    if (!printer.PrinterName.empty()) return {1, printer.PrinterName};
    return {0, printer.PortName};
}

}  // namespace pnx
