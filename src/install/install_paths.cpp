/*
 * Turns a driver name and a model identifier into paths by chaining lookups. Registry values are
 * read through ReadPathValue, the location of the status data file comes from GetProfilePath, and
 * the folder, companion and library lookups build on these. The folder and companion lookups try
 * the driver's own key first and fall back to what the data file's location gives. Results reach
 * the out buffer through CopyBounded, whose failure becomes the lookup's failure. Nothing is kept
 * between calls, so a changed registry shows at the next lookup.
 */
#include "install/install_paths.h"

#include <cstring>
#include <string>

#include "frame/handles.h"
#include "frame/library_path.h"
#include "frame/reg_key.h"
#include "install/bounded_text.h"
#include "frame/string_resource.h"

namespace pnx {

namespace {

const char kDriverKeyBase[] = "software\\KIRVA\\PNX3\\Driver\\";
const char kProfileKey[] = "software\\KIRVA\\PNX3\\Profile";
const char kQxPrinterKey[] = "software\\KIRVA\\QXPrinter";

// Built-in texts of the installation message, for a missing resource module.
const char kNotInstalledText[] =
    "Unable to establish bi directional communication.\nPlease re install your printer driver.";
const char kNotInstalledCaption[] = "KIRVA Pinnax3";
const UINT kNotInstalledTextId = 1235;
const UINT kCaptionId = 1100;
const int kMessageTextBuf = 1040;

bool IsEmpty(const char* s) { return s == nullptr || *s == '\0'; }

// Three outcomes rather than a bool: ReadDriverValue and GetDriverDisplayName accept only kOk,
// while GetProfilePath has to tell kMissing from kUnusable.
enum class ValueRead { kOk, kMissing, kUnusable };

// Reads a string value that fits, with its terminator, into kPathBuf bytes.
// kUnusable: present but of another type or too long.
ValueRead ReadPathValue(const RegKey& key, const char* name, std::string& value) {
    value.clear();
    // A key that could not be opened, for whatever reason, counts as a missing value.
    if (!key.IsOpen()) return ValueRead::kMissing;
    DWORD type = 0;
    DWORD size = 0;
    LONG rc = RegQueryValueExA(key.Handle(), name, nullptr, &type, nullptr, &size);
    if (rc == ERROR_FILE_NOT_FOUND) return ValueRead::kMissing;
    if (rc != ERROR_SUCCESS && rc != ERROR_MORE_DATA) return ValueRead::kUnusable;
    // The size counts a stored terminator: 259 characters with theirs are 260 bytes and pass, 261
    // bytes do not.
    if ((type != REG_SZ && type != REG_EXPAND_SZ) || size > kPathBuf) return ValueRead::kUnusable;
    value = key.QueryString(name, "", kPathBuf);
    // Data stored without its terminator can fill all kPathBuf bytes.
    if (value.size() >= kPathBuf) {
        value.clear();
        return ValueRead::kUnusable;
    }
    return ValueRead::kOk;
}

// A private-profile string of at most 257 characters; a longer one may have
// been cut off by the buffer and counts as not read. Empty when nothing was read.
std::string ReadProfileName(const char* section, const char* key, const char* file) {
    char buf[kPathBuf] = {0};
    DWORD n = GetPrivateProfileStringA(section, key, "", buf, kPathBuf, file);
    // A cut text comes back as kPathBuf - 1 = 259 characters. The limit of 258 lies one below
    // that, so a text that passes is whole.
    if (n == 0 || n >= kPathBuf - 2) return std::string();
    return std::string(buf, n);
}

}  // namespace

// An empty name would give the parent key with a trailing backslash, so callers test the name
// first.
std::string DriverKeyPath(const std::string& driverName) { return kDriverKeyBase + driverName; }

int FileExists(const char* path) {
    if (IsEmpty(path)) return 0;
    size_t len = std::strlen(path);
    if (len >= kPathBuf) return 0;
    char last = path[len - 1];
    // This also makes GetSiblingPath report 0 when it has no default file name: the composed path
    // is then just the folder with its final backslash.
    if (last == '\\' || last == '/') return 0;
    if (std::strpbrk(path, "*?") != nullptr) return 0;
    // Directories have attributes too; GetInstallDir relies on that to test a folder.
    return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES ? 1 : 0;
}

int ReadDriverValue(char* out, const char* valueName, const char* driverName, const char* modelID) {
    if (out == nullptr) return 0;
    out[0] = '\0';
    // valueName may be empty but not null: the registry takes an empty name as the key's default
    // value.
    if (valueName == nullptr || IsEmpty(driverName) || IsEmpty(modelID)) return 0;
    RegKey key(HKEY_LOCAL_MACHINE, DriverKeyPath(driverName).c_str());
    std::string value;
    if (ReadPathValue(key, valueName, value) != ValueRead::kOk) return 0;
    return CopyBounded(out, kPathBuf, value) ? 1 : 0;
}

int GetProfilePath(char* out, const char* driverName, const char* modelID) {
    if (out == nullptr) return 0;
    out[0] = '\0';
    if (IsEmpty(driverName) || IsEmpty(modelID)) return 0;

    char profile[kPathBuf] = {0};
    // A "Profile" value that names nothing existing is no error, the search just goes on below.
    // The path found there is not tested for existence, so success does not promise that the file
    // is there.
    if (ReadDriverValue(profile, "Profile", driverName, modelID) && profile[0] != '\0' && FileExists(profile))
        return CopyBounded(out, kPathBuf, profile) ? 1 : 0;

    RegKey key(HKEY_LOCAL_MACHINE, kProfileKey);
    // No Profile key at all is a failure, unlike a key that lacks the model's value.
    if (!key.IsOpen()) return 0;
    std::string value;
    // A missing value gives an empty path and success; one that cannot be
    // used whole fails.
    if (ReadPathValue(key, modelID, value) == ValueRead::kUnusable) return 0;
    return CopyBounded(out, kPathBuf, value) ? 1 : 0;
}

int GetInstallDir(char* out, const char* driverName, const char* modelID) {
    if (out == nullptr || IsEmpty(modelID)) return 0;

    char buf[kPathBuf] = {0};
    std::string dir;
    if (ReadDriverValue(buf, "InstallPath", driverName, modelID) && buf[0] != '\0') {
        dir = buf;
        // FileExists refuses a path that ends in a separator, so "C:\Drv\" becomes "C:\Drv" for
        // the check and gets its backslash back afterwards. Only one is dropped.
        if (dir.back() == '\\') dir.pop_back();
    } else {
        if (!GetProfilePath(buf, driverName, modelID) || buf[0] == '\0') {
            out[0] = '\0';
            return 0;
        }
        dir = buf;
        size_t slash = dir.rfind('\\');
        // Cuts the file name and the backslash before it: "C:\Drv\model.dat" gives "C:\Drv".
        if (slash != std::string::npos) dir.resize(slash);
    }
    if (!FileExists(dir.c_str())) return 0;
    dir += '\\';
    return CopyBounded(out, kPathBuf, dir) ? 1 : 0;
}

int GetSiblingPath(char* out, const char* valueName, const char* defaultFileName, const char* driverName,
                   const char* modelID) {
    if (out == nullptr) return 0;
    char value[kPathBuf] = {0};
    if (ReadDriverValue(value, valueName, driverName, modelID) && value[0] != '\0' && FileExists(value))
        return CopyBounded(out, kPathBuf, value) ? 1 : 0;

    char dir[kPathBuf] = {0};
    if (!GetInstallDir(dir, driverName, modelID) || dir[0] == '\0') {
        out[0] = '\0';
        return 0;
    }
    // dir already ends in a backslash, so the file name follows directly.
    std::string path = std::string(dir) + (defaultFileName ? defaultFileName : "");
    if (!CopyBounded(out, kPathBuf, path)) {
        out[0] = '\0';
        return 0;
    }
    return FileExists(out);
}

int GetTrayIconPath(char* out, const char* driverName, const char* modelID) {
    return GetSiblingPath(out, "K_SICN", "K_PX1IC2.EXE", driverName, modelID);
}

int GetRunnerPath(char* out, const char* driverName, const char* modelID) {
    return GetSiblingPath(out, "K_SENV", "K_PX1RN2.EXE", driverName, modelID);
}

int GetPrnDllPath(char* out, const char* driverName, const char* modelID) {
    if (out == nullptr) return 0;
    out[0] = '\0';
    char profile[kPathBuf] = {0};
    if (!GetProfilePath(profile, driverName, modelID) || profile[0] == '\0') return 0;
    // modelID cannot be null or empty here, because GetProfilePath would have failed. That
    // matters: for a null section the profile function returns the list of section names instead
    // of a value.
    std::string name = ReadProfileName(modelID, "PrnDll", profile);
    if (name.empty()) return 0;

    // Code is loaded from the installation folder only: without one there is
    // no printer library, and a name that leads out of the folder is refused.
    if (ClassifyLibraryName(name) != LibraryNameKind::kBareName) return 0;
    char dir[kPathBuf] = {0};
    // GetInstallDir tests only that the folder exists, which a relative "InstallPath" can pass
    // too. The second test keeps such a folder from being resolved against the current directory.
    if (!GetInstallDir(dir, driverName, modelID) || ClassifyLibraryName(dir) != LibraryNameKind::kFullPath) return 0;
    const std::string path = JoinLibraryPath(dir, name);
    if (!CopyBounded(out, kPathBuf, path)) return 0;
    // Success means that the path was composed; unlike GetSiblingPath, nothing here tests that the
    // file exists.
    return 1;
}

int GetDriverDisplayName(const char* modelID, char* out) {
    if (out == nullptr) return 0;
    out[0] = '\0';
    if (IsEmpty(modelID)) return 0;
    // Without a driver name there is no driver key to ask, so the Profile key is read directly
    // instead of through GetProfilePath.
    RegKey key(HKEY_LOCAL_MACHINE, kProfileKey);
    std::string profile;
    if (ReadPathValue(key, modelID, profile) != ValueRead::kOk || profile.empty()) return 0;

    std::string name = ReadProfileName("Install", "DRVNAME", profile.c_str());
    // A data file that is missing or has no such entry also reads as empty, so model "X1" is then
    // shown as "KIRVA X1".
    if (name.empty()) name = std::string("KIRVA ") + modelID;
    return CopyBounded(out, kPathBuf, name) ? 1 : 0;
}

int CheckDriverInstalled(const char* driverName, HMODULE resModule, const char* resDllFileName) {
    bool qxPrinterKey = RegKey(HKEY_LOCAL_MACHINE, kQxPrinterKey).IsOpen();
    bool driverKey = !IsEmpty(driverName) && RegKey(HKEY_LOCAL_MACHINE, DriverKeyPath(driverName).c_str()).IsOpen();
    if (qxPrinterKey && driverKey) return 1;

    // Loaded as data only: no code of the module runs for two strings.
    unique_hmodule loaded;
    // texts only borrows a module: one passed in stays the caller's, and loaded owns just what is
    // opened below, until the function returns.
    HMODULE texts = resModule;
    // Only a full path: a bare name would be looked for along the search path.
    if (texts == nullptr && !IsEmpty(resDllFileName) &&
        ClassifyLibraryName(resDllFileName) == LibraryNameKind::kFullPath) {
        loaded.reset(LoadLibraryExA(resDllFileName, nullptr, LOAD_LIBRARY_AS_DATAFILE));
        texts = loaded.get();
    }
    char text[kMessageTextBuf] = {0};
    char caption[kPathBuf] = {0};
    // Text and caption fall back separately, so a module that holds only one of them still
    // supplies that one.
    if (texts == nullptr || LoadStringAnsi(texts, kNotInstalledTextId, text, kMessageTextBuf) <= 0)
        (void)CopyBounded(text, sizeof(text), kNotInstalledText);  // fits
    if (texts == nullptr || LoadStringAnsi(texts, kCaptionId, caption, kPathBuf) <= 0)
        (void)CopyBounded(caption, sizeof(caption), kNotInstalledCaption);  // fits
    // Blocks the calling thread until the user closes the box.
    MessageBoxA(nullptr, text, caption, MB_OK);
    return 0;
}

}  // namespace pnx
