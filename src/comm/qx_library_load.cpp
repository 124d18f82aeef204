#include "comm/qx_library_load.h"

#include "comm/qx_api.h"
#include "frame/library_load.h"
#include "frame/library_path.h"
#include "frame/reg_key.h"
#include "frame/trace_log.h"

namespace pnx {

namespace {
const char kQxApiInfoKey[] = "software\\KIRVA\\QXAPIInfo";
const DWORD kInstallDirBytes = 260;

bool IsFile(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool Listed(const std::vector<std::string>& files, const std::string& path) {
    for (const std::string& f : files)
        if (lstrcmpiA(f.c_str(), path.c_str()) == 0) return true;
    return false;
}

// The files one name stands for: a full path as it is (a missing file then
// fails to load and is traced so), a bare name in each place that holds it.
void AppendFiles(std::vector<std::string>& files, const std::string& name, const QxLibraryPlaces& places,
                 bool keepMissingFullPath) {
    const bool fullPath = ClassifyLibraryName(name) == LibraryNameKind::kFullPath;
    for (const std::string& path : QxLibraryCandidates(name, places))
        if (!Listed(files, path) && ((fullPath && keepMissingFullPath) || IsFile(path))) files.push_back(path);
}

std::vector<std::string> FilesToTry(const std::string& configured, bool keepMissingFullPath) {
    const QxLibraryPlaces places = ReadQxLibraryPlaces();
    std::vector<std::string> files;
    AppendFiles(files, configured, places, keepMissingFullPath);
    AppendFiles(files, kQxDefaultLibrary, places, keepMissingFullPath);
    return files;
}
}  // namespace

QxLibraryPlaces ReadQxLibraryPlaces() {
    QxLibraryPlaces places;
    RegKey key(HKEY_LOCAL_MACHINE, kQxApiInfoKey, FALSE, KEY_READ);
    if (key.IsOpen()) places.installDir = key.QueryString("InstallDir", "", kInstallDirBytes);
    places.systemDir = FolderOfPath(SystemLibraryPath("x"));
    places.programDir = FolderOfPath(ProgramFilePath());
    return places;
}

std::vector<std::string> QxLibraryFiles(const std::string& configured) { return FilesToTry(configured, false); }

HMODULE LoadQxLibrary(const std::string& configured, const TraceScope& scope) {
    if (!configured.empty()) {
        scope.Printf("QXAPIFile : %s\n", configured.c_str());
        if (ClassifyLibraryName(configured) == LibraryNameKind::kRelativePath)
            scope.Printf("QXAPILoad : %s : refused, neither a full path nor a file name\n", configured.c_str());
    }
    const std::vector<std::string> files = FilesToTry(configured, true);
    if (files.empty()) scope.Printf("QXAPILoad : %s : not found in its folders\n", kQxDefaultLibrary);
    for (const std::string& path : files) {
        HMODULE module = LoadLibraryFromFullPath(path.c_str());
        if (module) {
            scope.Printf("QXAPIPath : %s\n", path.c_str());
            return module;
        }
        scope.Printf("QXAPILoad : %s : error %lu\n", path.c_str(), GetLastError());
    }
    return nullptr;
}

}  // namespace pnx
