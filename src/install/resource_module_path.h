// Where a language or sound module named by the host or a data file lies:
// a full path as it is given; a name without a drive or root ("LQTESTUS.DLL",
// "lang\LQTESTUS.DLL") beside the status data file. Never through the
// loader's search path, and never relative to the current directory or
// drive. Pure, no <windows.h>.
#pragma once

#include <string>

namespace pnx {

// The module's full path; empty for an empty name, a name relative to the
// current drive or root ("C:x.dll", "\x.dll"), a data file that is not
// itself a full path, or a result of MAX_PATH (260) characters or more.
std::string ResourceModulePath(const std::string& name, const std::string& datFile);

}  // namespace pnx
