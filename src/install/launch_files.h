// The file system, printer and registry side of the launch parameter records:
// parameter files in the temporary directory, the printer's driver and port,
// the driver's model identifier.
//
// Parameter files are only ever made and deleted in the temporary directory,
// and only under the names this library gives them ("K_S" hex ".tmp"): a name
// read back from a command line or a Run value never deletes anything else.
#pragma once

#include <string>
#include <vector>

#include "install/launch_params.h"

namespace pnx {

// Size in bytes with which a notifier's Run value is read everywhere.
constexpr unsigned kRunValueBytes = 520;
// Largest parameter file that is read; ours are far smaller.
constexpr unsigned kParamFileMaxBytes = 8192;

// The temporary directory with its trailing separator; false when the system
// has none that fits.
[[nodiscard]] bool GetLaunchTempDir(std::string* dir);

// Creates a unique "K_S….tmp" file in the temporary directory; sets the
// temporary directory and the file name (without directory). False (file
// name empty) when no file could be made.
[[nodiscard]] bool CreateTempName(CLaunchParams& params);

// Writes the record to temporary directory + file name, CR LF lines.
[[nodiscard]] bool WriteParamFile(const CLaunchParams& params);

// Reads the file named by the parameter file name: a bare name in the
// temporary directory, a path as it is. Bounded by kParamFileMaxBytes.
[[nodiscard]] bool ReadParamFile(CLaunchParams& params);

// Deletes a parameter file given by bare name or by path, only when it is one
// of ours in the temporary directory. True when a file was deleted.
bool DeleteParamFile(const std::string& name);

// Applies the stored command line: its options, then the file of /A (kept) or
// of /F (read and deleted), then BE's pairing, the printer's driver and port
// and the model. False when the command line is refused.
[[nodiscard]] bool ParseCommandLine(CLaunchParams& params);

[[nodiscard]] bool FillFromPrinter(CLaunchParams& params);
[[nodiscard]] bool FillModelID(CLaunchParams& params);

// A new parameter file with printer, port, model and the flags already set,
// for an immediate start. On failure no file is left.
[[nodiscard]] bool PrepareLaunchFile(CLaunchParams& params, const std::string& printer,
                                     const std::string& port, const std::string& model);

// The same for a Run entry: the new file is written first; then the previous
// file that the printer's Run value names with /A is deleted when it is ours.
// On failure nothing changes and no file is left.
[[nodiscard]] bool PrepareRunFile(CLaunchParams& params, const std::string& printer,
                                  const std::string& port, const std::string& model);

// Parameter files that a host ended in the middle of a start leaves behind:
// deletes our own files in the temporary directory that were last written
// more than olderThanSeconds ago and that no path in kept names (the files
// the Run values name). Returns how many were deleted.
int DeleteLeftoverParamFiles(const std::vector<std::string>& kept, unsigned olderThanSeconds);


}  // namespace pnx
