// Where the printer driver's installation keeps its files: the driver key and
// the Profile key below HKEY_LOCAL_MACHINE turn a driver name and a model
// identifier into the installation directory, the model's status data file,
// the companion programs, the printer library and the driver's display name.
//
// Every out buffer is kPathBuf (260) bytes; nothing longer is ever written.
// A registry value or a composed path that does not fit (259 characters plus
// the terminator) makes the lookup fail. Results: 1 success, 0 failure.
#pragma once

#include <windows.h>

#include <string>

namespace pnx {

constexpr unsigned kPathBuf = 260;

// The driver key of a driver below HKEY_LOCAL_MACHINE:
// "software\KIRVA\PNX3\Driver\" + the driver name.
std::string DriverKeyPath(const std::string& driverName);

// 1 if a file or directory of that name exists. A path ending in "\" or "/",
// a path with wildcards and a path of kPathBuf characters or more match nothing.
[[nodiscard]] int FileExists(const char* path);

// The string value valueName of the driver's key ("software\KIRVA\PNX3\Driver\"
// + driverName). Fails without an out buffer, with an empty driver name or
// model identifier (which is not used otherwise), and when the value is
// missing, not a string or too long; out is then empty. 1 when read, even
// when the value is empty.
[[nodiscard]] int ReadDriverValue(char* out, const char* valueName, const char* driverName, const char* modelID);

// The installation directory with one final "\": the driver key's
// "InstallPath", else the directory of the status data file. Fails with out
// untouched when there is no model identifier or the directory does not
// exist; with out empty when neither value gives a directory.
[[nodiscard]] int GetInstallDir(char* out, const char* driverName, const char* modelID);

// The model's status data file: the driver key's "Profile" when it names an
// existing file, else the Profile key's value for the model. 1 with an empty
// path when the Profile key holds no value for the model.
[[nodiscard]] int GetProfilePath(char* out, const char* driverName, const char* modelID);

// A companion file: the driver key's value when it names an existing file,
// else the installation directory + defaultFileName (written to out, the
// result says whether it exists).
[[nodiscard]] int GetSiblingPath(char* out, const char* valueName, const char* defaultFileName, const char* driverName,
                   const char* modelID);
[[nodiscard]] int GetTrayIconPath(char* out, const char* driverName, const char* modelID);  // "K_SICN", K_PX1IC2.EXE
[[nodiscard]] int GetRunnerPath(char* out, const char* driverName, const char* modelID);    // "K_SENV", K_PX1RN2.EXE

// The printer library: the installation directory (a full path) + the
// "PrnDll" entry of the model's section in the status data file (a bare file
// name). Fails without an installation directory: the library is never
// looked for in the current directory.
[[nodiscard]] int GetPrnDllPath(char* out, const char* driverName, const char* modelID);

// The driver name shown for a model: "DRVNAME" of section "Install" of the
// model's status data file (Profile key), else "KIRVA " + modelID. Fails when
// the Profile key names no file for the model.
[[nodiscard]] int GetDriverDisplayName(const char* modelID, char* out);

// 1 when both the communication library's printer key and the driver's key
// exist. Otherwise shows a message box without owner (text string 1235,
// caption string 1100 of resModule, or of resDllFileName loaded for the
// length of the message when resModule is null; built-in texts when neither
// gives one) and returns 0.
[[nodiscard]] int CheckDriverInstalled(const char* driverName, HMODULE resModule, const char* resDllFileName);

}  // namespace pnx
