// The set-up of a PrinterInfo record: validates the printer's names, finds the
// model's status data file and language resource module name, and makes sure
// that the printer has a target key.
#pragma once

#include "frame/printer_info.h"

namespace pnx {

// Fills info and returns its state: -1 a name is missing (the other fields
// keep their values), 0 printer set without a resource module name (also when
// no data file was found), 1 printer set with a resource module name.
// A printer library that calls back into this library while the target key is
// being created may set info up for itself meanwhile; what remains afterwards
// is this call's record.
[[nodiscard]] int SetUpPrinterInfo(PrinterInfo& info, const char* printerName, const char* driverName, const char* portName,
                     const char* modelID, const char* datFileName, const char* resDllName);

}  // namespace pnx
