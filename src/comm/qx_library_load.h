// Finding and loading the communication library file (the order is in
// qx_library_order.h).
#pragma once

#include <windows.h>

#include <string>

#include "comm/qx_library_order.h"

namespace pnx {

class TraceScope;

// The places of this machine and process: QXAPIInfo's "InstallDir", the
// system directory and the program's folder.
QxLibraryPlaces ReadQxLibraryPlaces();

// The existing files a configured name (the "QXAPI32" value, may be empty)
// and then the default "QXAPI.DLL" stand for, in the order they are tried.
std::vector<std::string> QxLibraryFiles(const std::string& configured);

// Loads the first of QxLibraryFiles that loads; null when none does. Traces
// the configured name ("QXAPIFile"), a refused name, each failed load and the
// file that was loaded.
HMODULE LoadQxLibrary(const std::string& configured, const TraceScope& scope);

}  // namespace pnx
