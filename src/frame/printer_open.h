// Opening a printer by its ANSI name, with the wide name as a second try.
#pragma once

#include <windows.h>
#include <winspool.h>

namespace pnx {

// Opens a printer by ANSI name, then (NT) by its wide name. The open result;
// the caller closes the handle. When the wide call is not tried, the last
// error is the one of the ANSI call.
[[nodiscard]] BOOL OpenPrinterAny(const char* printerName, HANDLE* handle, PRINTER_DEFAULTSA* defaults);

}  // namespace pnx
