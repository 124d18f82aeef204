// Parameter files, printer and registry lookups of the launch parameter records.
#include "install/launch_files.h"

#include <windows.h>
#include <winspool.h>

#include <vector>

#include "frame/handles.h"
#include "frame/printer_open.h"
#include "install/install_paths.h"
#include "frame/system_calls.h"

namespace pnx {
namespace {

// Below HKEY_CURRENT_USER, the programs Windows starts when the user logs on. PrepareRunFile reads
// the value named after the printer.
const char kRunKey[] = "software\\Microsoft\\Windows\\CurrentVersion\\Run";

// Compares the text only, so a short name and a long name of one file count as different. The
// invariant locale keeps the result independent of the user's settings.
bool SamePath(const std::string& a, const std::string& b) {
    return a.size() == b.size() && CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, a.data(), static_cast<int>(a.size()),
                                                  b.data(), static_cast<int>(b.size())) == CSTR_EQUAL;
}

bool IsBareName(const std::string& name) {
    // The colon counts as well: "C:x.tmp" is relative to the current directory of drive C, so the
    // temp folder must not be put before it.
    return name.find_first_of("\\/:") == std::string::npos;
}

// A REG_SZ value read with a fixed size, terminated inside it.
bool ReadRegText(HKEY root, const std::string& subKey, const char* valueName, DWORD bytes, std::string* out) {
    HKEY raw = nullptr;
    if (RegOpenKeyExA(root, subKey.c_str(), 0, KEY_READ, &raw) != ERROR_SUCCESS) return false;
    unique_hkey key(raw);
    // One byte more than is read, so that a value stored without a terminator still has room for
    // one when it fills all bytes.
    std::vector<char> buf(bytes + 1, '\0');
    DWORD type = 0;
    DWORD size = bytes;
    // A value longer than bytes fails with ERROR_MORE_DATA and is not cut. On failure *out stays
    // as it was; PrepareRunFile counts on that to keep its text empty.
    if (RegQueryValueExA(key.get(), valueName, nullptr, &type, reinterpret_cast<BYTE*>(buf.data()), &size) !=
            ERROR_SUCCESS ||
        type != REG_SZ || size > bytes)
        return false;
    buf[size] = '\0';
    *out = buf.data();
    return true;
}

}  // namespace

bool GetLaunchTempDir(std::string* dir) {
    char buf[MAX_PATH + 1] = {};
    const DWORD n = GetTempPathA(sizeof(buf), buf);
    // When the buffer is too small, n is the size needed rather than a length, hence the upper
    // test. The final backslash is required because callers append file names directly.
    if (n == 0 || n >= sizeof(buf) || buf[n - 1] != '\\') return false;
    *dir = std::string(buf, n);
    return true;
}

bool CreateTempName(CLaunchParams& params) {
    // Cleared first, so that after a failure WriteParamFile finds no name and refuses.
    params.m_fileName.clear();
    std::string dir;
    // GetTempFileNameA accepts a folder of at most MAX_PATH - 14 = 246 characters.
    if (!GetLaunchTempDir(&dir) || dir.size() > MAX_PATH - 14) return false;
    char path[MAX_PATH + 1] = {};
    // With 0 as the number, the function creates an empty file to reserve the name, so a failure
    // after this point has to delete it.
    if (GetTempFileNameA(dir.c_str(), "K_S", 0, path) == 0) return false;
    const std::string full(path);
    // DeleteParamFile and DeleteLeftoverParamFiles apply the same test, so a name that fails it
    // here could not be removed by them later.
    if (!IsParamFileIn(full, dir)) {
        DeleteFileA(path);
        return false;
    }
    params.m_tempDir = dir;
    // Folder and name are stored apart: "C:\Temp\K_S1A2B.tmp" less the 8 characters of "C:\Temp\"
    // leaves "K_S1A2B.tmp".
    params.m_fileName = full.substr(dir.size());
    return true;
}

bool WriteParamFile(const CLaunchParams& params) {
    std::string text;
    if (params.m_fileName.empty() || !params.FormatParamFile(&text)) return false;
    const std::string path = params.m_tempDir + params.m_fileName;
    // CREATE_ALWAYS because CreateTempName has already created the file. Without sharing, no other
    // process can open it half written.
    unique_hfile file(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    DWORD written = 0;
    return WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) != FALSE &&
           written == text.size();
}

bool ReadParamFile(CLaunchParams& params) {
    const std::string& name = params.m_paramFileName;
    if (name.empty()) return false;
    std::string path = name;
    // A bare name means the temp folder, which is then noted in m_tempDir; a name with a path is
    // used as it stands and leaves m_tempDir alone.
    if (IsBareName(name)) {
        std::string dir;
        if (!GetLaunchTempDir(&dir)) return false;
        params.m_tempDir = dir;
        path = dir + name;
    }
    unique_hfile file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    // Only a file on a disk: a device or a pipe named there could block the
    // read or answer with anything.
    if (!file || GetFileType(file.get()) != FILE_TYPE_DISK) return false;
    // The extra byte reveals a file over the limit: got then exceeds kParamFileMaxBytes and the
    // file is refused, not cut.
    std::vector<char> buf(kParamFileMaxBytes + 1);
    DWORD got = 0;
    if (ReadFile(file.get(), buf.data(), static_cast<DWORD>(buf.size()), &got, nullptr) == FALSE ||
        got > kParamFileMaxBytes)
        return false;
    return params.ReadParamText(std::string(buf.data(), got));
}

bool DeleteParamFile(const std::string& name) {
    std::string dir;
    if (name.empty() || !GetLaunchTempDir(&dir)) return false;
    const std::string path = IsBareName(name) ? dir + name : name;
    // The name can come from a command line or a Run value, so nothing is deleted unless
    // IsParamFileIn accepts it for the temp folder.
    if (!IsParamFileIn(path, dir)) return false;
    return DeleteFileA(path.c_str()) != FALSE;
}

int DeleteLeftoverParamFiles(const std::vector<std::string>& kept, unsigned olderThanSeconds) {
    std::string dir;
    if (!GetLaunchTempDir(&dir)) return 0;
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    const ULONGLONG nowTicks = (static_cast<ULONGLONG>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    // 3600 seconds are 36,000,000,000 units, more than 32 bits hold.
    const ULONGLONG age = static_cast<ULONGLONG>(olderThanSeconds) * 10000000ULL;  // 100 ns units
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFileA((dir + "K_S*.tmp").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return 0;
    std::vector<std::string> candidates;
    do {
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        const ULONGLONG written =
            (static_cast<ULONGLONG>(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
        // A time ahead of the clock is skipped first, because the unsigned difference would wrap
        // and make the file look very old.
        if (written > nowTicks || nowTicks - written < age) continue;
        data.cFileName[sizeof(data.cFileName) - 1] = '\0';
        const std::string path = dir + data.cFileName;
        // Only names this library gives its files.
        if (!IsParamFileIn(path, dir)) continue;
        bool named = false;
        for (const std::string& k : kept)
            if (SamePath(k, path) || (IsBareName(k) && SamePath(dir + k, path))) named = true;
        // Deletion waits until the search is closed, so the folder does not change under the
        // enumeration.
        if (!named) candidates.push_back(path);
    } while (FindNextFileA(find, &data));
    FindClose(find);
    int deleted = 0;
    for (const std::string& path : candidates)
        if (DeleteFileA(path.c_str())) ++deleted;
    return deleted;
}

bool ParseCommandLine(CLaunchParams& params) {
    // Only bad options make the call fail; an unreadable file or printer leaves its fields as they
    // are.
    if (!params.ParseCommandLineOptions()) return false;
    if (params.TakeKeptFile()) {
        (void)ReadParamFile(params);
    } else if (!params.m_paramFileName.empty()) {
        // Deleted only once it has been read successfully; a kept file, handled above, stays.
        if (ReadParamFile(params)) (void)DeleteParamFile(params.m_paramFileName);
    }
    // Runs after the command line and the file have both been read. Of the two calls that follow,
    // FillFromPrinter comes first because it can supply the driver name that FillModelID needs for
    // its registry key.
    params.ClearUnpairedBE();
    (void)FillFromPrinter(params);
    (void)FillModelID(params);
    return true;
}

bool FillFromPrinter(CLaunchParams& params) {
    if (params.m_printer.empty()) return false;
    HANDLE raw = nullptr;
    if (!OpenPrinterAny(params.m_printer.c_str(), &raw, nullptr)) return false;
    unique_hprinter printer(raw);
    DWORD needed = 0;
    // Asks only for the size, so its result is ignored; after any other failure needed is too
    // small and the next test ends the call.
    sys::GetPrinterA(printer.get(), 2, nullptr, 0, &needed);
    if (needed < sizeof(PRINTER_INFO_2A) || needed > 64 * 1024) return false;
    std::vector<BYTE> buf(needed);
    if (!sys::GetPrinterA(printer.get(), 2, buf.data(), needed, &needed)) return false;
    // The names it points to lie inside buf, so they are used while buf lives. Fields already
    // filled are not overwritten.
    const PRINTER_INFO_2A* info = reinterpret_cast<const PRINTER_INFO_2A*>(buf.data());
    if (params.m_driver.empty() && info->pDriverName != nullptr && !params.SetParam("D", info->pDriverName))
        return false;
    if (params.m_port.empty() && info->pPortName != nullptr && !params.SetParam("O", info->pPortName)) return false;
    return true;
}

bool FillModelID(CLaunchParams& params) {
    if (params.m_driver.empty()) return false;
    if (!params.m_model.empty()) return true;
    std::string model;
    // The extra byte is for the stored terminator, so a text of kLaunchTextMax characters still
    // fits.
    if (!ReadRegText(HKEY_LOCAL_MACHINE, DriverKeyPath(params.m_driver), "ModelID", kLaunchTextMax + 1, &model))
        return false;
    return params.SetParam("M", model);
}

bool PrepareLaunchFile(CLaunchParams& params, const std::string& printer, const std::string& port,
                       const std::string& model) {
    if (!params.SetParam("P", printer) || !params.SetParam("O", port) || !params.SetParam("M", model)) return false;
    if (!CreateTempName(params)) return false;
    // The reserved file is deleted before its name is cleared, since the name is needed to find
    // it.
    if (!WriteParamFile(params)) {
        (void)DeleteParamFile(params.m_fileName);
        params.m_fileName.clear();
        return false;
    }
    return true;
}

bool PrepareRunFile(CLaunchParams& params, const std::string& printer, const std::string& port,
                    const std::string& model) {
    std::string previous;
    if (!printer.empty()) (void)ReadRegText(HKEY_CURRENT_USER, kRunKey, printer.c_str(), kRunValueBytes, &previous);
    if (!PrepareLaunchFile(params, printer, port, model)) return false;
    const std::string old = RunValueParamFile(previous);
    // The old file goes only after the new one is written, so a failed call leaves the previous
    // one in place. If the old file was already gone, the new one may have received the same name;
    // the comparison keeps it from being deleted.
    if (!old.empty() && !SamePath(old, params.m_tempDir + params.m_fileName)) (void)DeleteParamFile(old);
    return true;
}

}  // namespace pnx
