#include "companion/notifier.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "companion/process_start.h"
#include "frame/handles.h"
#include "frame/trace_log.h"
#include "install/install_paths.h"
#include "install/launch_files.h"

namespace pnx {
namespace {

const char kRunKey[] = "software\\Microsoft\\Windows\\CurrentVersion\\Run";

const char* Text(const char* s) { return s ? s : ""; }

// The Run value of the printer as text, read with kRunValueBytes. Empty when
// it is missing, not a string or longer than that.
std::string ReadRunValue(HKEY key, const char* printerName) {
    // One byte more than the query may fill: registry strings need not end in a zero, and the
    // terminator set at buf[size] must fit even when size equals kRunValueBytes.
    std::vector<char> buf(kRunValueBytes + 1, '\0');
    DWORD type = 0;
    DWORD size = kRunValueBytes;
    if (RegQueryValueExA(key, printerName, nullptr, &type, reinterpret_cast<BYTE*>(buf.data()), &size) !=
            ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ) || size > kRunValueBytes)
        return std::string();
    buf[size] = '\0';
    return std::string(buf.data());
}

// The printer's names on the command line: lengths in front of the printer
// and the port, so that a quote inside them stays in its value. The model
// has no length in this form: one with a quote is refused.
bool NamesArguments(const char* printer, const char* port, const char* model, const char* tail, std::string* out) {
    if (std::strchr(model, '"')) return false;
    // The first call only measures, the second writes, so both formats and argument lists must
    // stay identical. Printer "Lab 1", port "LPT1" and model "M1" give /P5 "Lab 1" /O4 "LPT1" /M
    // "M1", followed by the tail as it stands. The lengths count bytes, not characters.
    const int needed = std::snprintf(nullptr, 0, "/P%u \"%s\" /O%u \"%s\" /M \"%s\"%s",
                                     static_cast<unsigned>(std::strlen(printer)), printer,
                                     static_cast<unsigned>(std::strlen(port)), port, model, tail);
    if (needed < 0) return false;
    std::vector<char> buf(static_cast<std::size_t>(needed) + 1);
    std::snprintf(buf.data(), buf.size(), "/P%u \"%s\" /O%u \"%s\" /M \"%s\"%s",
                  static_cast<unsigned>(std::strlen(printer)), printer, static_cast<unsigned>(std::strlen(port)), port,
                  model, tail);
    *out = buf.data();
    return true;
}

// The result of GetTrayIconPath is not looked at; a buffer left empty is what tells that there is
// no path.
bool NotifierPath(const char* driverName, const char* modelID, std::string* path) {
    char buf[kPathBuf] = {};
    (void)GetTrayIconPath(buf, driverName, modelID);
    *path = buf;
    return !path->empty();
}

// Our files older than this that no Run value names are left over from a
// host that ended while it started a notifier: a notifier reads its /F file
// within moments of its start.
const unsigned kLeftoverFileAgeSeconds = 5 * 60;

// The parameter files that the user's Run values name.
std::vector<std::string> RunValueFiles() {
    std::vector<std::string> files;
    HKEY raw = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kRunKey, 0, KEY_QUERY_VALUE, &raw) != ERROR_SUCCESS) return files;
    unique_hkey key(raw);
    for (DWORD i = 0; i < 10000; ++i) {
        char name[512];
        DWORD nameSize = sizeof(name);
        const LONG rc = RegEnumValueA(key.get(), i, name, &nameSize, nullptr, nullptr, nullptr, nullptr);
        if (rc == ERROR_NO_MORE_ITEMS) break;
        if (rc != ERROR_SUCCESS) continue;
        name[sizeof(name) - 1] = '\0';
        const std::string file = RunValueParamFile(ReadRunValue(key.get(), name));
        if (!file.empty()) files.push_back(file);
    }
    return files;
}

}  // namespace

// Returns 0 when there is no notifier path or no usable command line. A 1 does not prove that an
// entry was written: it is also the answer for an empty printer name and when the registry
// refuses.
int RegisterNotifierRun(DWORD trayIconEnable, const char* printerName, const char* driverName, const char* portName,
                        const char* modelID) {
    TraceScope scope("RegisterNotifierRun()");
    const char* printer = Text(printerName);
    scope.Printf("TrayIconEnable = %lu, PrinterName = %s\n", static_cast<unsigned long>(trayIconEnable), printer);
    // The printer name is the name of the registry value, and an empty one would address the key's
    // default value.
    if (*printer == '\0') return 1;

    if (trayIconEnable != 1) {
        HKEY raw = nullptr;
        // Opened, not created: without the key there is no entry to remove.
        if (RegOpenKeyExA(HKEY_CURRENT_USER, kRunKey, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &raw) != ERROR_SUCCESS)
            return 1;
        unique_hkey key(raw);
        // Read before the value is deleted, since the parameter file's name is taken from its
        // text.
        const std::string value = ReadRunValue(key.get(), printer);
        const std::string named = RunValueParamFile(value);
        if (!named.empty() && DeleteParamFile(named)) scope.Printf("deleted %s\n", named.c_str());
        if (RegDeleteValueA(key.get(), printer) == ERROR_SUCCESS) scope.Printf("Run entry removed\n");
        return 1;
    }

    std::string notifier;
    if (!NotifierPath(driverName, modelID, &notifier)) {
        scope.Printf("no notifier path\n");
        return 0;
    }

    // The new file and line first; the old entry and its file are touched
    // only once the new line is known to fit.
    CLaunchParams params;
    std::string arguments;
    std::string line;
    const bool haveFile = PrepareLaunchFile(params, printer, Text(portName), Text(modelID));
    // Directory and name are joined without a separator, so m_tempDir has to end with its own. The
    // string stays empty when no file was prepared, which the comparison at the end relies on.
    const std::string file = haveFile ? params.m_tempDir + params.m_fileName : std::string();
    bool built = false;
    if (haveFile) {
        arguments = "/A \"" + file + "\"";
        built = BuildCommandLine(notifier.c_str(), arguments.c_str(), kRunCommandLineMax, &line);
    } else {
        built = NamesArguments(printer, Text(portName), Text(modelID), "", &arguments) &&
                BuildCommandLine(notifier.c_str(), arguments.c_str(), kRunCommandLineMax, &line);
    }
    if (!built) {
        if (haveFile) (void)DeleteParamFile(file);
        scope.Printf("command line does not fit\n");
        return 0;
    }

    HKEY raw = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, kRunKey, 0, nullptr, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &raw,
                        nullptr) != ERROR_SUCCESS) {
        if (haveFile) (void)DeleteParamFile(file);
        return 1;
    }
    unique_hkey key(raw);
    // The old line must be read before it is overwritten, or the name of its parameter file would
    // be lost and the file left behind.
    const std::string previous = RunValueParamFile(ReadRunValue(key.get(), printer));
    // The size includes the terminating zero, as REG_SZ data should.
    if (RegSetValueExA(key.get(), printer, 0, REG_SZ, reinterpret_cast<const BYTE*>(line.c_str()),
                       static_cast<DWORD>(line.size() + 1)) != ERROR_SUCCESS) {
        if (haveFile) (void)DeleteParamFile(file);
        scope.Printf("Run entry not written\n");
        return 1;
    }
    scope.Printf("Run = %s\n", line.c_str());
    // The old file goes only after the new line is stored, and only if it is a different one: with
    // the same path, in whatever case, this would delete the file that the new entry names. When
    // the new line carries the names itself, file is empty and any previous file is removed.
    if (!previous.empty() && lstrcmpiA(previous.c_str(), file.c_str()) != 0 && DeleteParamFile(previous))
        scope.Printf("deleted %s\n", previous.c_str());
    return 1;
}

int LaunchNotifier(DWORD trayIconEnable, const char* printerName, const char* driverName, const char* portName,
                   const char* modelID) {
    TraceScope scope("LaunchNotifier()");
    const char* printer = Text(printerName);
    scope.Printf("TrayIconEnable = %lu, PrinterName = %s\n", static_cast<unsigned long>(trayIconEnable), printer);
    const int leftovers = DeleteLeftoverParamFiles(RunValueFiles(), kLeftoverFileAgeSeconds);
    if (leftovers > 0) scope.Printf("deleted %d left-over parameter files\n", leftovers);
    std::string notifier;
    if (!NotifierPath(driverName, modelID, &notifier)) {
        scope.Printf("no notifier path\n");
        return 0;
    }

    CLaunchParams params;
    params.m_R = trayIconEnable != 1 ? 1 : 0;
    std::string arguments;
    const bool haveFile = PrepareLaunchFile(params, printer, Text(portName), Text(modelID));
    if (haveFile) {
        arguments = "/F \"" + params.m_fileName + "\"";
    } else if (!NamesArguments(printer, Text(portName), Text(modelID), params.m_R ? " /R" : "", &arguments)) {
        scope.Printf("model not usable on a command line\n");
        return 0;
    }
    const StartedProgram started = StartProgram(notifier.c_str(), arguments.c_str(), kRunCommandLineMax);
    if (started.outcome != StartOutcome::kStarted) {
        if (haveFile) (void)DeleteParamFile(params.m_fileName);
        scope.Printf("not started (%d): %s %s\n", static_cast<int>(started.outcome), notifier.c_str(),
                     arguments.c_str());
        return 0;
    }
    scope.Printf("started %s %s (pid %lu)\n", notifier.c_str(), arguments.c_str(),
                 static_cast<unsigned long>(started.processId));
    return 1;
}

}  // namespace pnx
