// Where the communication library may come from, in the order it is looked
// for. A full path (the driver key's "QXAPI32" naming one) is taken as it
// stands. A bare file name is looked for in
//   1. the communication library's own installation folder
//      (HKLM "software\KIRVA\QXAPIInfo" "InstallDir"),
//   2. the system directory,
//   3. the folder of the host program's .exe,
// and nowhere else: never in the current directory, never on PATH. A name
// with a relative folder part ("sub\QXAPI.DLL", ".\QXAPI.DLL", "C:QXAPI.DLL")
// depends on the current directory and is refused. Pure, no <windows.h>.
#pragma once

#include <string>
#include <vector>

namespace pnx {

struct QxLibraryPlaces {
    std::string installDir;  // "InstallDir" of QXAPIInfo; empty: none
    std::string systemDir;
    std::string programDir;  // folder of the process's .exe
};

// The full paths tried for one configured name, in order, each once (folders
// compared without regard to letter case). Empty for an empty or refused
// name. A place that is not itself a full path is skipped.
std::vector<std::string> QxLibraryCandidates(const std::string& name, const QxLibraryPlaces& places);

}  // namespace pnx
