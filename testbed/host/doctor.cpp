/*
 * Finds out whether a printer can be monitored on this machine and prints one line per finding
 * with what to do about it. Doctor parses the options into a Target, which the checks complete as
 * they go: the spooler supplies driver and port, the Profile key the model, and the data file
 * leads to the language module. The order of the calls therefore matters. The checks share one
 * Report, whose failure count gives the exit code: 0 for none, 1 for some, while bad options give
 * 2. A check that fails returns early, but the later ones still run once a driver and a model are
 * known.
 */
#include "doctor.h"

#include <windows.h>
#include <winspool.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "api/channel_choice.h"
#include "api/monitor_target.h"
#include "comm/detail_qx_status.h"
#include "comm/qx_api.h"
#include "comm/qx_channel.h"
#include "comm/qx_library_load.h"
#include "comm/qx_library_order.h"
#include "frame/decimal.h"
#include "frame/handles.h"
#include "frame/library_load.h"
#include "frame/library_path.h"
#include "frame/module_state.h"
#include "frame/printer_open.h"
#include "frame/reg_key.h"
#include "install/install_paths.h"
#include "install/language.h"
#include "install/language_select.h"
#include "registry/target_keys.h"
#include "status/status_line_check.h"
#include "status/status_lines.h"
#include "status/status_tables.h"

namespace host {

namespace {

const char kDash[] = " \xE2\x80\x94 ";  // between what is wrong and what to do
// Relative to HKEY_LOCAL_MACHINE. The final backslash is needed because CheckDriverKey appends the
// driver name directly.
const char kDriverKeyBase[] = "software\\KIRVA\\PNX3\\Driver\\";
const char kProfileKey[] = "software\\KIRVA\\PNX3\\Profile";
const char kQxPrinterKey[] = "software\\KIRVA\\QXPrinter";

// One line per item; FAIL lines count.
class Report {
public:
    void Ok(const std::string& item) { printf("ok  %s\n", item.c_str()); }
    // Warnings are counted only to be mentioned in the closing line; they do not change the exit
    // code. Use Fail for what blocks the monitoring.
    void Warn(const std::string& item, const std::string& what, const std::string& todo) {
        Line("warn", item, what, todo);
        ++m_warnings;
    }
    void Fail(const std::string& item, const std::string& what, const std::string& todo) {
        Line("FAIL", item, what, todo);
        ++m_failures;
    }
    // A detail below the last item.
    void Note(const std::string& text) { printf("      %s\n", text.c_str()); }
    int Failures() const { return m_failures; }
    int Warnings() const { return m_warnings; }

private:
    void Line(const char* tag, const std::string& item, const std::string& what, const std::string& todo) {
        printf("%s %s: %s%s%s\n", tag, item.c_str(), what.c_str(), todo.empty() ? "" : kDash, todo.c_str());
    }
    int m_failures = 0;
    int m_warnings = 0;
};

// Starts as the command line's options and is completed by the checks: CheckSpoolerPrinter fills
// an empty driver and port, Doctor an empty model, CheckDataFile an empty dat. A value that was
// given is kept, even where the system says otherwise, and the difference in driver or port is
// reported as a warning.
struct Target {
    std::string printer, driver, port, model, dat, res;
    // The host program's folder (no final backslash), where the library
    // looks for the communication library; empty: this program's own.
    std::string hostDir;
    // Set once the options are parsed. It decides whether the printer or the port is the monitored
    // target, so the printer wins when both are given.
    bool hasPrinter = false;
};

std::string Quote(const std::string& s) { return "\"" + s + "\""; }

// The eight digits with leading zeros are relied on: callers print a 16-bit value with substr(6),
// which drops "0x" and the upper four digits, so 0x00000407 becomes 0407.
std::string Hex(unsigned long v) {
    char buf[16];
    snprintf(buf, sizeof(buf), "0x%08lX", v);
    return buf;
}

std::string ErrorText(DWORD code) {
    char buf[64];
    snprintf(buf, sizeof(buf), "error %lu", static_cast<unsigned long>(code));
    return buf;
}

// The final backslash is kept, so a file name can be appended as it is: C:\pnx\a.dat gives
// C:\pnx\. A path without a backslash gives an empty string, and the appended name then stands
// alone.
std::string DirectoryOf(const std::string& path) {
    const size_t slash = path.find_last_of('\\');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// ---- the spooler printer ----

void CheckSpoolerPrinter(Target& t, Report& report) {
    const std::string item = "spooler printer " + Quote(t.printer);
    HANDLE raw = nullptr;
    if (!pnx::OpenPrinterAny(t.printer.c_str(), &raw, nullptr)) {
        // Saved before the printers are listed below, because those calls would replace the error
        // of the failed open.
        const DWORD error = GetLastError();
        std::string known;
        DWORD needed = 0, count = 0;
        // The first call has no buffer and only asks for the size. The names found are a help for
        // the message, so a failure to list them is not reported by itself.
        EnumPrintersA(PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS, nullptr, 4, nullptr, 0, &needed, &count);
        // One byte more than needed keeps the vector from being empty when the size is 0.
        std::vector<BYTE> buffer(needed + 1);
        if (needed > 0 && EnumPrintersA(PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS, nullptr, 4, buffer.data(),
                                        needed, &needed, &count)) {
            const PRINTER_INFO_4A* printers = reinterpret_cast<const PRINTER_INFO_4A*>(buffer.data());
            for (DWORD i = 0; i < count; ++i)
                known += (known.empty() ? "" : ", ") + Quote(printers[i].pPrinterName ? printers[i].pPrinterName : "");
        }
        report.Fail(item, "the spooler does not open it (" + ErrorText(error) + ")",
                    "add the printer, or pass its exact name (printers: " + (known.empty() ? "none" : known) + ")");
        return;
    }
    // The raw handle gets an owner at once, since the early returns below do not close it
    // themselves.
    pnx::unique_hprinter printer(raw);
    DWORD needed = 0;
    // This call is expected to fail; it only fills in needed. A size still at 0 means that even
    // the question failed, and is treated like a failed read.
    GetPrinterA(printer.get(), 2, nullptr, 0, &needed);
    std::vector<BYTE> buffer(needed + 1);
    if (needed == 0 || !GetPrinterA(printer.get(), 2, buffer.data(), needed, &needed)) {
        report.Fail(item, "opens, but its settings cannot be read (" + ErrorText(GetLastError()) + ")",
                    "check the printer in the spooler");
        return;
    }
    // The structure's strings lie in the same buffer, so they are copied into std::string here,
    // with an empty string for a null pointer.
    const PRINTER_INFO_2A* info = reinterpret_cast<const PRINTER_INFO_2A*>(buffer.data());
    const std::string driver = info->pDriverName ? info->pDriverName : "";
    const std::string port = info->pPortName ? info->pPortName : "";
    const std::string processor = info->pPrintProcessor ? info->pPrintProcessor : "";
    if (driver.empty() || processor.empty()) {
        // Such a printer's per-user key is removed as stale.
        report.Fail(item, "has no driver or no print processor", "re-install the printer with its driver");
        return;
    }
    // Only blanks are filled. A name taken from the spooler compares equal below, so the two
    // warnings can come only from names passed as options. The comparison ignores case.
    if (t.driver.empty()) t.driver = driver;
    if (t.port.empty()) t.port = port;
    report.Ok(item + ": driver " + Quote(driver) + ", port " + Quote(port) + ", print processor " + Quote(processor));
    if (_stricmp(t.driver.c_str(), driver.c_str()) != 0)
        report.Warn("driver name", Quote(t.driver) + " is not the spooler's driver " + Quote(driver),
                    "pass the printer's driver name to the library");
    if (_stricmp(t.port.c_str(), port.c_str()) != 0)
        report.Warn("port name", Quote(t.port) + " is not the spooler's port " + Quote(port),
                    "pass the printer's port to the library");
}

// The only model of the Profile key, for a printer given without a model.
std::string OnlyProfileModel(Report& report) {
    pnx::RegKey key(HKEY_LOCAL_MACHINE, kProfileKey, FALSE, KEY_READ);
    std::vector<std::string> models;
    // The names of the key's values are the model identifiers; their data is not read. The loop
    // ends at the first index that the registry refuses, and a key that did not open gives an
    // empty list.
    for (DWORD i = 0; key.IsOpen(); ++i) {
        char name[256];
        // Has to be set again on every pass: RegEnumValueA replaces the buffer size with the
        // length of the name it returned, and the next longer name would no longer fit.
        DWORD size = sizeof(name);
        if (RegEnumValueA(key.Handle(), i, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        models.push_back(name);
    }
    // Only a single model is unambiguous. With none or several the failure lists what was found,
    // and the empty result makes Doctor skip the checks that need a model.
    if (models.size() == 1) return models[0];
    std::string list;
    for (const std::string& m : models) list += (list.empty() ? "" : ", ") + m;
    report.Fail("model", "none given and the Profile key holds " + std::to_string(models.size()) + " models" +
                             (list.empty() ? "" : " (" + list + ")"),
                "pass --model ID");
    return std::string();
}

// ---- the driver key ----

// A string value of the driver key: "" when missing.
bool DriverValue(const pnx::RegKey& key, const char* name, std::string& value) {
    // Asks only whether the value exists, because QueryString with an empty default cannot tell a
    // missing value from an empty one. On false the caller's string keeps its old content, so it
    // may be used only after true.
    DWORD type = 0, size = 0;
    if (RegQueryValueExA(key.Handle(), name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return false;
    value = key.QueryString(name, "", 1024);
    return true;
}

// Two findings here are failures: a missing driver key, which also ends this check, and a missing
// printer key of the communication software. The other problems are warnings.
void CheckDriverKey(const Target& t, Report& report) {
    const std::string path = kDriverKeyBase + t.driver;
    const std::string item = "driver key HKLM\\" + path;
    pnx::RegKey key(HKEY_LOCAL_MACHINE, path.c_str(), FALSE, KEY_READ);
    if (!key.IsOpen()) {
        report.Fail(item, "missing: the status window and the preferences answer with the re-install message",
                    "install the driver, or pass the driver name its installation registered");
        return;
    }
    report.Ok(item);
    std::string v;
    char buf[pnx::kPathBuf] = {0};
    if (DriverValue(key, "InstallPath", v)) {
        // The library's own lookup is asked instead of testing the registry text, so the answer is
        // that of the library. An empty directory counts as not found even when the call succeeds.
        if (pnx::GetInstallDir(buf, t.driver.c_str(), t.model.c_str()) && buf[0])
            report.Ok("InstallPath " + Quote(v));
        else
            report.Warn("InstallPath " + Quote(v), "no such directory; the printer library is looked for in .\\",
                        "set it to the installation directory");
    } else {
        report.Ok("InstallPath not set: the installation directory is the data file's");
    }
    // A Profile that names no existing file is only a warning here, since CheckDataFile goes on to
    // ask GetProfilePath for the file and reports a failure if there is none.
    if (DriverValue(key, "Profile", v)) {
        if (pnx::FileExists(v.c_str()))
            report.Ok("Profile " + Quote(v));
        else
            report.Warn("Profile " + Quote(v), "no such file; the Profile key's value for the model is used",
                        "set it to the model's data file or remove it");
    }
    if (DriverValue(key, "QXAPI32", v))
        report.Ok("QXAPI32 " + Quote(v) + ": the communication library");
    else
        report.Ok(std::string("QXAPI32 not set: the communication library is ") + pnx::kQxDefaultLibrary);
    static const char* const kTimers[] = {"LocalMonitoringTimer", "NetworkMonitoringTimer"};
    // Both timers are optional: a missing one is passed over without a line, while one that is
    // present must give a number above 0, so "0" is warned about.
    for (const char* name : kTimers) {
        if (!DriverValue(key, name, v)) continue;
        if (pnx::ParseDecimalPrefix(v.c_str()) > 0)
            report.Ok(std::string(name) + " " + Quote(v));
        else
            report.Warn(std::string(name) + " " + Quote(v), "not a positive number of seconds",
                        "set a decimal number of seconds, or remove it to use the language module's default");
    }
    // For each companion program: the driver key's value that can name it, its usual file name,
    // and the words for the report.
    static const struct {
        const char* value;
        const char* file;
        const char* what;
    } kCompanions[] = {{"K_SICN", "K_PX1IC2.EXE", "tray notifier"}, {"K_SENV", "K_PX1RN2.EXE", "runner"}};
    for (const auto& c : kCompanions) {
        // On success buf holds the path that was found. On failure the message mentions a path
        // only if the lookup left one in buf.
        if (pnx::GetSiblingPath(buf, c.value, c.file, t.driver.c_str(), t.model.c_str()))
            report.Ok(std::string(c.what) + " " + Quote(buf));
        else
            report.Warn(std::string(c.what) + " (" + c.value + ")",
                        std::string("not found") + (buf[0] ? " at " + Quote(buf) : std::string()),
                        std::string("the preferences cannot start it; install ") + c.file +
                            " or name it in the driver key's " + c.value);
    }
    if (!pnx::RegKey(HKEY_LOCAL_MACHINE, kQxPrinterKey, FALSE, KEY_READ).IsOpen())
        report.Fail(std::string("HKLM\\") + kQxPrinterKey,
                    "missing: the status window answers with the re-install message",
                    "install the communication software");
}

// ---- the data file ----

// The data file's lines as the STATUS-line reader sees them: split at "\n",
// a final "\r" dropped, at most kMaxStatusLineChars characters kept.
struct DataLine {
    std::string text;
    // Set when the text was longer than the limit and lost its end. It travels to CheckStatusLine
    // beside the text, because the shortened text alone no longer shows it.
    bool cut = false;
};

bool ReadDataLines(const std::string& path, std::vector<DataLine>& lines) {
    // Binary mode hands over the bytes as they stand, so that dropping the "\r" is done below and
    // not by the C runtime.
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return false;
    std::string all;
    char chunk[4096];
    // Reading stops once 16 MiB are held, and the chunk read after that is dropped. A wrong path
    // to a huge file thus cannot fill the memory.
    size_t n;
    while ((n = fread(chunk, 1, sizeof(chunk), f)) > 0 && all.size() < (16u << 20)) all.append(chunk, n);
    fclose(f);
    size_t start = 0;
    while (start < all.size()) {
        size_t end = all.find('\n', start);
        // A last line without "\n" runs to the end of the data. A file that does end in "\n" gives
        // no extra empty line, because start has then reached the size and the loop is over.
        if (end == std::string::npos) end = all.size();
        DataLine line;
        line.text = all.substr(start, end - start);
        // The one character over the limit is room for the "\r": a line of exactly
        // kMaxStatusLineChars characters plus "\r" loses only the "\r" and is not marked as cut. A
        // longer line is cut anyway, so its "\r" need not be looked for.
        if (line.text.size() <= pnx::kMaxStatusLineChars + 1 && !line.text.empty() && line.text.back() == '\r')
            line.text.pop_back();
        if (line.text.size() > pnx::kMaxStatusLineChars) {
            line.text.resize(pnx::kMaxStatusLineChars);
            line.cut = true;
        }
        lines.push_back(std::move(line));
        start = end + 1;
    }
    return true;
}

std::vector<std::string> SectionNames(const std::string& dat) {
    std::vector<char> buf(65536, '\0');
    DWORD n = GetPrivateProfileSectionNamesA(buf.data(), static_cast<DWORD>(buf.size()), dat.c_str());
    std::vector<std::string> names;
    // The names stand one after another, each with its terminator, and an empty one ends the list.
    // The step is the length plus 1: after "A" at index 0 the next name starts at index 2.
    for (DWORD i = 0; i < n && buf[i];) {
        names.emplace_back(&buf[i]);
        i += static_cast<DWORD>(names.back().size()) + 1;
    }
    return names;
}

// Section names are compared without regard to case, as the Windows profile functions do when they
// look one up.
bool HasSection(const std::vector<std::string>& names, const std::string& name) {
    for (const std::string& n : names)
        if (_stricmp(n.c_str(), name.c_str()) == 0) return true;
    return false;
}

// Reads the file line by line to be able to name the line at fault, which the library's own
// loading does not tell here. Every line inside the section is judged; the accepted ones are
// counted, and the count is then compared with what the library loads.
void CheckStatusLines(const std::string& dat, const std::string& section, Report& report) {
    std::vector<DataLine> lines;
    if (!ReadDataLines(dat, lines)) {
        report.Fail("STATUS lines", "the data file cannot be read (" + ErrorText(GetLastError()) + ")",
                    "give the program read access");
        return;
    }
    // The scanner remembers from line to line whether it is in the section, so it must be fed from
    // the top of the file in order, including the lines that lie outside.
    pnx::StatusSectionScanner scanner(section);
    size_t loaded = 0, lastLine = 0, problems = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        const pnx::StatusSectionScanner::Result where = scanner.Feed(lines[i].text.c_str());
        if (where == pnx::StatusSectionScanner::kDone) break;
        if (where != pnx::StatusSectionScanner::kInside) continue;
        // A verdict that is neither rejected nor loaded adds nothing to the counts and prints
        // nothing.
        const pnx::StatusLineCheck check = pnx::CheckStatusLine(lines[i].text.c_str(), lines[i].cut);
        const std::string where_ = "STATUS line " + std::to_string(i + 1);
        if (check.verdict == pnx::StatusLineCheck::kRejected) {
            ++problems;
            report.Warn(where_ + " rejected", check.reason + ": " + Quote(lines[i].text),
                        "write it as STATUSnn=ST,ER,WR,message,title,group,flag");
        } else if (check.verdict == pnx::StatusLineCheck::kLoaded) {
            ++loaded;
            lastLine = i + 1;
            // A reason on an accepted line means that it was loaded in a changed form. Such a line
            // counts both as loaded and as a problem.
            if (!check.reason.empty()) {
                ++problems;
                report.Warn(where_ + " loaded with changes", check.reason, "correct the line");
            }
        }
    }
    // The library's own reading, as a cross-check of the count.
    pnx::StatusTables tables;
    // Only the path is passed, so the library picks the section by itself. A difference in the
    // count can therefore come from another section as well as from another reading of a line.
    tables.LoadStatusLines(dat);
    if (tables.Lines().size() != loaded)
        report.Warn("STATUS lines", "the library reads " + std::to_string(tables.Lines().size()) +
                                        " lines where this check counted " + std::to_string(loaded),
                    "report this difference");
    // The last accepted line only ends the list and gives no status, so a single line gives none.
    // Five accepted lines are reported as 5 read and 4 statuses loaded.
    if (loaded < 2) {
        report.Warn("STATUS lines of [" + section + "]",
                    std::to_string(loaded) + " line(s): no model statuses are loaded, only the built-in ones",
                    "list the model's statuses and end the list with one more STATUS line");
        return;
    }
    report.Ok("STATUS lines of [" + section + "]: " + std::to_string(loaded) + " read, " +
              std::to_string(loaded - 1) + " statuses loaded; line " + std::to_string(lastLine) +
              " ends the list" + (problems ? ", " + std::to_string(problems) + " line(s) with problems above" : ""));
}

// The entries of the data file's [Language] section (none when it has none).
std::vector<pnx::LanguageEntry> LanguageList(const std::string& dat) {
    std::vector<char> buffer(64 * 1024, '\0');
    const DWORD n = GetPrivateProfileSectionA("Language", buffer.data(), static_cast<DWORD>(buffer.size()), dat.c_str());
    // A result of 0 covers both a missing and an empty section, and the parser is not called for
    // either.
    return n == 0 ? std::vector<pnx::LanguageEntry>() : pnx::ParseLanguageList(buffer.data(), n);
}

// The ResDll a language section names ("" when none).
std::string ResDllOf(const std::string& section, const std::string& dat) {
    // The caller names the section, so the module of any listed language can be asked for, not
    // only that of the language in use.
    char resDll[pnx::kPathBuf] = {0};
    GetPrivateProfileStringA(section.c_str(), "ResDll", "", resDll, sizeof(resDll), dat.c_str());
    return resDll;
}

// Returns the language module's path ("" when there is none).
std::string CheckDataFile(Target& t, Report& report) {
    // Returns an empty path on failure, which makes Doctor skip the language module. When no data
    // file was given, t.dat is filled in on the way, and CheckLanguageModule later reads WAVRES
    // from it.
    std::string item = "data file";
    char found[pnx::kPathBuf] = {0};
    std::string source;
    if (!t.dat.empty()) {
        source = "given";
    } else {
        char profile[pnx::kPathBuf] = {0};
        // Serves only to tell the user where the path came from. The path itself is the answer of
        // GetProfilePath, and the test repeats the one CheckDriverKey makes: the value must be
        // there, not empty, and name an existing file.
        const bool fromDriverKey = pnx::ReadDriverValue(profile, "Profile", t.driver.c_str(), t.model.c_str()) &&
                                   profile[0] != '\0' && pnx::FileExists(profile);
        if (!pnx::GetProfilePath(found, t.driver.c_str(), t.model.c_str()) || found[0] == '\0') {
            report.Fail(item, "the driver key names none and HKLM\\" + std::string(kProfileKey) +
                                  " has no value " + Quote(t.model),
                        "install the model, or check the model identifier");
            return std::string();
        }
        t.dat = found;
        source = fromDriverKey ? "the driver key's Profile" : "the Profile key";
    }
    // The path joins the item only now, because in the failure above there is no path to show yet.
    item += " " + Quote(t.dat);
    if (!pnx::FileExists(t.dat.c_str())) {
        report.Fail(item, "no such file (from " + source + ")", "install the model's data file there");
        return std::string();
    }
    const std::vector<std::string> sections = SectionNames(t.dat);
    std::string list;
    for (const std::string& s : sections) list += (list.empty() ? "" : ", ") + s;
    report.Ok(item + " (from " + source + "): sections " + (list.empty() ? "none" : list));

    if (!HasSection(sections, "Language")) {
        report.Fail("language section", "the data file has no [Language] section",
                    "list the languages: name=primary,sub (hexadecimal)");
        return std::string();
    }
    char section[pnx::kPathBuf] = {0};
    DWORD size = sizeof(section);
    const std::vector<pnx::LanguageEntry> languages = LanguageList(t.dat);
    if (pnx::GetLanguageSection(section, &size, t.dat.c_str()) < 0 || section[0] == '\0') {
        // For the message, the expected file of each listed language is named, so that the user
        // sees which modules would do. A section without ResDll is listed as naming none.
        std::string files;
        for (const pnx::LanguageEntry& e : languages) {
            const std::string file = ResDllOf(e.section, t.dat);
            files += (files.empty() ? "" : ", ") + (file.empty() ? "[" + e.section + "] names none"
                                                                : Quote(DirectoryOf(t.dat) + file));
        }
        report.Fail("language section",
                    "no language listed in [Language] has its ResDll beside the data file (" +
                        (files.empty() ? std::string("none listed") : files) +
                        "): PrStartView and PrStartPreference open no window (polling works)",
                    "install the language resource module in " + DirectoryOf(t.dat));
        return std::string();
    }
    char resDll[pnx::kPathBuf] = {0};
    // Success alone is not enough: an empty value is treated like a missing one, and the function
    // then ends without a module path.
    const bool hasResDll =
        pnx::GetLanguageProfileString("ResDll", resDll, sizeof(resDll), t.dat.c_str()) == 0 && resDll[0];
    report.Ok(std::string("language section [") + section + "] for the user's language " +
              Hex(GetUserDefaultLangID()).substr(6) + ": ResDll " + Quote(resDll));
    // The user's own language, had its module been there.
    const int wanted = pnx::SelectLanguageIndex(languages, GetUserDefaultLangID());
    if (wanted >= 0 && languages[wanted].section != section) {
        const std::string file = ResDllOf(languages[wanted].section, t.dat);
        report.Warn("language module " + Quote(DirectoryOf(t.dat) + file) + " of [" + languages[wanted].section + "]",
                    "missing: the user's language falls back to [" + std::string(section) +
                        "], whose windows are shown instead",
                    "install " + (file.empty() ? std::string("the module") : file) + " beside the data file");
    }
    if (HasSection(sections, t.model))
        report.Ok("model section [" + t.model + "]");
    else
        report.Warn("model section [" + t.model + "]", "missing: no printer library (PrnDll), no model settings",
                    "add the model's section");
    if (!HasSection(sections, "Install"))
        report.Warn("[Install]", "missing: the driver's display name is \"KIRVA " + t.model + "\"",
                    "add DRVNAME to [Install]");
    CheckStatusLines(t.dat, section, report);

    // A module given with --res replaces the data file's choice only here, after the data file has
    // been checked in full. The failures above return first, so --res does not get past a data
    // file without a usable language.
    if (!t.res.empty()) return t.res;
    if (!hasResDll) return std::string();
    // The status window takes a plain file name beside the data file only.
    if (std::string(resDll).find_first_of("\\/:") != std::string::npos) {
        report.Fail("ResDll " + Quote(resDll), "not a plain file name: the status window does not open",
                    "name a file beside the data file");
        return std::string();
    }
    // DirectoryOf keeps the final backslash, so the plain file name can follow directly.
    return DirectoryOf(t.dat) + resDll;
}

// ---- the language resource module ----

enum ResourceKind { kDialog, kString, kIcon, kBitmap, kWave, kGuide };

// The resource numbers the library asks for, with what lacks them when missing.
struct ResourceNeed {
    ResourceKind kind;
    // The range includes both ends; a single number has first equal to last.
    unsigned first, last;
    const char* use;
    const char* lacking;  // who goes without it
};

// Each row gives one warning at most, however many of its numbers are missing. CheckLanguageModule
// recognizes the status sounds by a first number of 16000, so that row's start and the test there
// must change together; the buzzer sound at 17000 is looked for in the language module in any
// case.
const ResourceNeed kResourceNeeds[] = {
    {kDialog, 102, 102, "status window", "PrStartView opens no status window"},
    {kDialog, 103, 103, "guide", "the status window's guide does not open"},
    {kDialog, 104, 104, "version information", "the version window does not open"},
    {kDialog, 100, 100, "preferences without buzzer options", "PrStartPreference opens nothing"},
    {kDialog, 110, 110, "preferences with buzzer options", "PrStartPreference opens nothing for a model with a buzzer"},
    {kDialog, 111, 111, "setup wait dialog", "the preferences' communication setup shows no wait dialog"},
    {kString, 1100, 1100, "caption", "message boxes and the status window's title have no caption"},
    {kString, 1340, 1340, "default local monitoring interval",
     "PrGetTimerValue answers -1 unless the driver key has a timer value"},
    {kString, 1131, 1131, "version menu entry", "the status window's menu lacks the version entry"},
    {kString, 1202, 1202, "status window message", "the status window shows an empty message"},
    {kString, 1223, 1223, "status window message", "the status window shows an empty message"},
    {kString, 1233, 1235, "status window and installation messages", "the status window shows empty messages"},
    {kString, 1360, 1360, "preferences caption prefix", "the preferences' caption"},
    {kString, 1225, 1226, "preferences messages", "the preferences show empty messages"},
    {kString, 1230, 1230, "preferences message", "the preferences show an empty message"},
    {kString, 3003, 3003, "setup wait text", "the setup wait dialog"},
    {kString, 244, 244, "help menu item", "the preferences' help menu"},
    {kString, 1000, 1000, "notification item count", "the preferences list no notification items"},
    {kString, 1120, 1123, "notification list headers and on/off texts", "the preferences' notification list"},
    {kString, 2001, 2002, "status titles and messages", "the status window for those statuses"},
    {kString, 2101, 2102, "status titles and messages", "the status window for those statuses"},
    {kString, 3001, 3038, "status titles and messages", "the status window for those statuses"},
    {kString, 3501, 3542, "status titles and messages", "the status window for those statuses"},
    {kIcon, 621, 621, "window icon", "the status window"},
    {kIcon, 611, 612, "preferences icons", "the preferences"},
    {kIcon, 700, 702, "tray icons", "the preferences' tray icon choice"},
    {kIcon, 750, 777, "state and blink icons", "the status window's state icon"},
    {kBitmap, 400, 400, "list state images", "the preferences' notification list"},
    {kBitmap, 500, 503, "tray icon previews", "the preferences"},
    {kWave, 17000, 17000, "buzzer sound", "the preferences offer no buzzer options (right for a model without one)"},
    {kWave, 16000, 16010, "status sounds", "the status window plays no sound for those statuses"},
    {kGuide, 11010, 11010, "guide of action 0", "the status window's action for those statuses"},
};

const char* KindName(ResourceKind kind) {
    switch (kind) {
    case kDialog: return "dialog";
    case kString: return "string";
    case kIcon: return "icon";
    case kBitmap: return "bitmap";
    case kWave: return "WAVE";
    case kGuide: return "guide (RCDATA)";
    }
    return "?";
}

// Works on a module mapped as a data file, since finding a resource needs no running code.
// Dialogs, icons, bitmaps, sounds and guides are only located and not loaded, so a damaged one
// still counts as present.
bool HasResource(HMODULE module, ResourceKind kind, unsigned number) {
    const char* id = MAKEINTRESOURCEA(number);
    switch (kind) {
    case kDialog: return FindResourceA(module, id, MAKEINTRESOURCEA(5)) != nullptr;  // RT_DIALOG
    case kIcon: return FindResourceA(module, id, MAKEINTRESOURCEA(14)) != nullptr;   // RT_GROUP_ICON
    case kBitmap: return FindResourceA(module, id, MAKEINTRESOURCEA(2)) != nullptr;  // RT_BITMAP
    case kGuide: return FindResourceA(module, id, MAKEINTRESOURCEA(10)) != nullptr;  // RT_RCDATA
    case kWave: return FindResourceA(module, id, "WAVE") != nullptr;
    case kString: {
        // Strings are stored in blocks of sixteen, so FindResourceA cannot tell whether a single
        // one is there. LoadStringA gives the length, which makes an empty string count as
        // missing. The short buffer cuts the text off, but only a length above 0 matters.
        char text[8];
        return LoadStringA(module, number, text, sizeof(text)) > 0;
    }
    }
    return false;
}

// "3005, 3007-3009"
std::string NumberList(const std::vector<unsigned>& numbers) {
    std::string s;
    // Expects ascending numbers without duplicates, as the loops that collect them produce. For
    // 3005, 3007, 3008, 3009 the first run has only one member and is written alone; the next
    // starts at 3007, j stops at 3009, and "3007-3009" is added. Then i moves past the run.
    for (size_t i = 0; i < numbers.size();) {
        size_t j = i;
        while (j + 1 < numbers.size() && numbers[j + 1] == numbers[j] + 1) ++j;
        s += (s.empty() ? "" : ", ") + std::to_string(numbers[i]);
        if (j > i) s += "-" + std::to_string(numbers[j]);
        i = j + 1;
    }
    return s;
}

void CheckLanguageModule(const Target& t, const std::string& path, Report& report) {
    const std::string item = "language module " + Quote(path);
    if (!pnx::FileExists(path.c_str())) {
        report.Fail(item, "no such file: PrStartView and PrStartPreference open no window (polling works)",
                    "install the module beside the data file");
        return;
    }
    // Mapping as a data file runs no code of the module and does not load what it imports, which
    // is enough for reading resources.
    pnx::unique_hmodule module(LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE));
    if (!module) {
        report.Fail(item, "does not load as a data file (" + ErrorText(GetLastError()) +
                              "): PrStartView and PrStartPreference open no window (polling works)",
                    "replace it with a resource module");
        return;
    }
    // Status sounds come from the WAVRES module when the language section
    // names one.
    pnx::unique_hmodule waveModule;
    // This module is optional. When none is named or it does not load, waveModule stays empty and
    // the status sounds are looked for in the language module instead.
    char wavres[pnx::kPathBuf] = {0};
    if (!t.dat.empty() && pnx::GetLanguageProfileString("WAVRES", wavres, sizeof(wavres), t.dat.c_str()) == 0 &&
        wavres[0]) {
        const std::string wavePath = DirectoryOf(t.dat) + wavres;
        waveModule.reset(LoadLibraryExA(wavePath.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE));
        if (!waveModule)
            report.Warn("WAVRES " + Quote(wavePath), "does not load (" + ErrorText(GetLastError()) + ")",
                        "install it, or leave WAVRES empty to take the sounds from the language module");
    }
    report.Ok(item + ": loads as a data file");
    // Counts table rows with gaps, not single numbers. It only decides whether the closing line
    // about complete resources may be printed.
    size_t missingRows = 0;
    for (const ResourceNeed& need : kResourceNeeds) {
        // Only the status sounds move to the WAVRES module; everything else, the buzzer sound
        // included, comes from the language module.
        HMODULE from = need.kind == kWave && need.first == 16000 && waveModule ? waveModule.get() : module.get();
        std::vector<unsigned> missing;
        for (unsigned n = need.first; n <= need.last; ++n)
            if (!HasResource(from, need.kind, n)) missing.push_back(n);
        if (missing.empty()) continue;
        ++missingRows;
        report.Warn(std::string(KindName(need.kind)) + " " + NumberList(missing) + " (" + need.use + ")",
                    std::string("missing: ") + need.lacking, "use a module that holds it");
    }
    // The notification items are strings 1001 and up, as many as string 1000 says.
    char count[16] = {0};
    // The count is itself a resource text and is read as a decimal number. A missing string 1000
    // gives 0 items here and has already been reported by its row in the table.
    const int items = LoadStringA(module.get(), 1000, count, sizeof(count)) > 0 ? pnx::ParseDecimalPrefix(count) : 0;
    std::vector<unsigned> missingItems;
    // A count of 3 checks strings 1001, 1002 and 1003. The limit of 999 ends the check at string
    // 1999, however large the number in the text is.
    for (int i = 1; i <= items && i <= 999; ++i)
        if (!HasResource(module.get(), kString, 1000 + static_cast<unsigned>(i)))
            missingItems.push_back(1000 + static_cast<unsigned>(i));
    if (!missingItems.empty()) {
        ++missingRows;
        report.Warn("string " + NumberList(missingItems) + " (notification item texts)",
                    "missing: the preferences' notification list shows empty items", "use a module that holds them");
    }
    if (missingRows == 0) report.Ok("resources: every number the library asks for is present");
}

// ---- the communication library ----

void CheckChannels(const Target& t, const pnx::MonitorTarget& target, Report& report) {
    // Kind 1 is a printer and 0 a port. CheckTargetKey numbers them the other way round for its
    // own lookup.
    const std::string who = (target.kind == 1 ? "printer " : "port ") + Quote(target.name);
    pnx::CQxChannel channel(target.kind, target.name.c_str(), 0, 0);
    if (!channel.EnumAvailableChannels() || channel.ChannelList().empty()) {
        report.Fail("channels of " + who, "the communication library lists none",
                    "check that the printer is connected and switched on and that the communication library "
                    "knows it");
        return;
    }
    std::string list;
    for (const pnx::QxChannelEntry& e : channel.ChannelList())
        list += (list.empty() ? "" : ", ") + Hex(e.channel) + " mode " + Hex(e.mode).substr(6);
    report.Ok("channels of " + who + ": " + list);
    // Both choices are made before either is judged, and 0 means that none was found. The status
    // channel is tested first, so when both are missing only its failure is printed.
    const DWORD status = pnx::ChooseStatusChannel(channel);
    const DWORD data = pnx::ChooseDataChannel(channel);
    if (status == 0)
        report.Fail("status channel", "no listed channel is a status candidate with the status mode bit 0x0004",
                    "PrGetChannel fails; the printer needs a status channel");
    else if (data == 0)
        report.Fail("data channel", "no listed channel is a data candidate", "PrGetChannel fails");
    else
        report.Ok("PrGetChannel would choose status channel " + Hex(status) + ", data channel " + Hex(data));

    // The status window's poller, with its own preference and its own open.
    pnx::CDetailQxStatus poller(target.kind, target.name.c_str());
    (void)poller.Initialize(t.printer.c_str(), t.port.c_str(), t.model.c_str(), target.name.c_str());
    // Three outcomes: 1 is an open channel, which must be closed again here; 0 is a channel that
    // was chosen but did not open, so its number can still be shown; anything else means that no
    // candidate was listed.
    const int opened = poller.OpenStatusChannel();
    if (opened == 1) {
        report.Ok("the status window would poll channel " + Hex(poller.GetChannelNo()) + " (opens)");
        poller.CloseChannel();
    } else if (opened == 0) {
        report.Fail("status window channel " + Hex(poller.GetChannelNo()), "does not open",
                    "check that no other program holds the printer");
    } else {
        report.Fail("status window channel", "none of its candidates is listed with the status mode bit",
                    "the status window cannot poll this printer");
    }

    // The identification is read for the messages only. The verdict comes from
    // CheckModelIDFromQXAPI, so an unreadable text still gets a proper finding, just without the
    // quoted string. Both conditions must hold before the data is taken as text.
    pnx::QxSizedRead id = poller.ReadDeviceIDData();
    std::string text;
    if (id.dataRead && id.second >= 0) text = id.data.data();
    const int model = poller.CheckModelIDFromQXAPI();
    const std::string item = "device identification" + (text.empty() ? std::string() : " " + Quote(text));
    // An answer of 0 can pass by itself and is only a warning. A missing or different model is a
    // failure, because the status window then does not poll the printer.
    switch (model) {
    case 1: report.Ok(item + ": its MDL is the model " + Quote(t.model)); break;
    case 0: report.Warn(item, "the printer did not answer just now", "run the doctor again"); break;
    case -1:
        report.Fail(item, "names no model (MDL): the status window does not poll the printer",
                    "check the printer's and the communication library's answer");
        break;
    default: {
        std::string mdl;
        const size_t tag = text.find("MDL:");
        // The value starts 4 characters after the tag and ends before the next semicolon. In
        // "MFG:A;MDL:B12;" the tag is at 6 and the semicolon at 13, so 13 - 6 - 4 = 3 characters
        // are taken: B12. Without a semicolon the length becomes huge and substr takes the rest of
        // the text.
        if (tag != std::string::npos) mdl = text.substr(tag + 4, text.find(';', tag) - tag - 4);
        report.Fail(item, "its MDL " + Quote(mdl) + " is not the model " + Quote(t.model) +
                              ": the status window does not poll the printer",
                    "pass the printer's own model identifier, or connect the printer of this model");
    }
    }
}

// The first of a name's files (pnx::QxLibraryCandidates, those that exist)
// that loads as the library loads it; each that does not is reported.
pnx::unique_hmodule LoadFirstQxFile(const std::string& name, const pnx::QxLibraryPlaces& places, std::string* file,
                                    Report& report) {
    for (const std::string& path : pnx::QxLibraryCandidates(name, places)) {
        // A candidate is only a place where the file may be, so one that is missing or is a
        // directory is passed over without a line. A file that exists but does not load is worth a
        // warning, and the search goes on after it.
        const DWORD attributes = GetFileAttributesA(path.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
        pnx::unique_hmodule module(pnx::LoadLibraryFromFullPath(path.c_str()));
        if (module) {
            *file = path;
            return module;
        }
        report.Warn("communication library " + Quote(path), "does not load (" + ErrorText(GetLastError()) + ")",
                    "replace it with a working copy");
    }
    // The empty result means that no candidate loaded, and *file is then unchanged. The caller
    // decides whether that is a warning or a failure.
    return pnx::unique_hmodule();
}

void CheckCommunicationLibrary(const Target& t, Report& report) {
    // The binding reads "QXAPI32" from the driver key of the current printer
    // and looks for the file in the same order as here: a full path as it
    // stands; a bare name in the communication library's installation folder
    // (QXAPIInfo "InstallDir"), the system directory and the host program's
    // folder; then QXAPI.DLL in the same folders. Never the current directory
    // or PATH.
    pnx::GetModuleState().m_printerInfo.DriverName = t.driver;
    // QxDriverKeyPath is given no driver, so the driver name has to be in the module state before
    // this line; the other way round the value would be read from another key.
    const std::string named =
        pnx::RegKey(HKEY_LOCAL_MACHINE, pnx::QxDriverKeyPath().c_str(), FALSE, KEY_READ).QueryString("QXAPI32", "", 260);
    pnx::QxLibraryPlaces places = pnx::ReadQxLibraryPlaces();
    // The library's last place is its host's folder: that of the host named
    // by --host-dir, else this program's own.
    if (!t.hostDir.empty()) places.programDir = t.hostDir;
    const std::string folders =
        (places.installDir.empty() ? std::string("(no QXAPIInfo InstallDir)") : Quote(places.installDir)) + ", " +
        Quote(places.systemDir) + ", " + Quote(places.programDir);
    report.Ok("communication library looked for in " + folders);
    const std::string fallBack = std::string("; the library falls back to ") + pnx::kQxDefaultLibrary;
    const std::string namedItem = "communication library " + Quote(named) + " (QXAPI32)";
    pnx::unique_hmodule module;
    std::string file;
    // A name that is empty, refused or cannot be loaded leaves module empty in each case. The
    // single test after the switch then tries the default library, so no case needs a fallback of
    // its own.
    switch (pnx::ClassifyLibraryName(named)) {
    case pnx::LibraryNameKind::kEmpty:
        break;
    case pnx::LibraryNameKind::kRelativePath:
        report.Warn(namedItem, "refused: neither a full path nor a bare file name" + fallBack,
                    "write the library's full path, or its file name alone, into the driver key's QXAPI32");
        break;
    case pnx::LibraryNameKind::kFullPath:
        // A full path is tried as it stands and the folders are not searched for it.
        module.reset(pnx::LoadLibraryFromFullPath(named.c_str()));
        if (module)
            file = named;
        else
            report.Warn(namedItem, "does not load (" + ErrorText(GetLastError()) + ")" + fallBack,
                        "correct the driver key's QXAPI32");
        break;
    case pnx::LibraryNameKind::kBareName:
        module = LoadFirstQxFile(named, places, &file, report);
        if (!module)
            report.Warn(namedItem, "not in any of those folders" + fallBack,
                        "install it in the communication library's folder, or name its full path in QXAPI32");
        break;
    }
    if (!module) {
        // The default name goes through the same folders as a bare name does. Only when this fails
        // too is the missing library a failure; until then there were only warnings.
        module = LoadFirstQxFile(pnx::kQxDefaultLibrary, places, &file, report);
        if (!module) {
            report.Fail(std::string("communication library ") + pnx::kQxDefaultLibrary,
                        "not found in " + folders + ": PrMonitoringStart answers 1",
                        "install it in the communication library's folder (QXAPIInfo InstallDir) or beside the "
                        "host program, or name its full path in the driver key's QXAPI32; the current directory "
                        "and PATH are not searched");
            return;
        }
    }
    char loaded[MAX_PATH] = {0};
    // Asks the loaded module for its own path, so that the report names the file really in use.
    // The path that was tried serves when this gives nothing.
    GetModuleFileNameA(module.get(), loaded, sizeof(loaded));
    const std::string item = "communication library " + Quote(loaded[0] ? loaded : file);
    // All the missing names are gathered before the report, so one run tells everything that the
    // library lacks.
    std::string missing;
    for (const char* name : pnx::kQxEntryNames)
        if (!GetProcAddress(module.get(), name)) missing += (missing.empty() ? "" : ", ") + std::string(name);
    if (!missing.empty()) {
        report.Fail(item, "lacks the entry point(s) " + missing + ": PrMonitoringStart answers 1",
                    "install a communication library with all twelve entry points");
        return;
    }
    report.Ok(item + ": loads, all twelve entry points");

    // Declared after module, so it is destroyed before the module's handle is let go. It also has
    // to live until the end of the function, because CheckChannels works with the library while it
    // is initialized.
    pnx::CQxApiClient client;
    if (!client.IsEnabled()) {
        // The binding keeps no result; ask once more to tell it.
        const int r = reinterpret_cast<pnx::PFN_QXInitialize>(
            reinterpret_cast<void*>(GetProcAddress(module.get(), "QXInitialize")))();
        // An answer of 0 is success, so this extra call needs its own QXRelease to balance it.
        // Both entry points were found above, so neither pointer is null here.
        if (r == 0)
            reinterpret_cast<pnx::PFN_QXRelease>(reinterpret_cast<void*>(GetProcAddress(module.get(), "QXRelease")))();
        report.Fail("QXInitialize", "answers " + std::to_string(r) + ": PrMonitoringStart answers 1",
                    "check the communication software's installation");
        return;
    }
    report.Ok("QXInitialize answers 0");

    if (!t.hasPrinter && t.port.empty()) {
        report.Warn("channels", "not checked: neither a printer nor a port was given", "pass --printer or --port");
        return;
    }
    // The printer is preferred to the port when both are known. A port alone is enough for the
    // channels, as it is the whole target then.
    pnx::MonitorTarget target = t.hasPrinter ? pnx::MonitorTarget{1, t.printer} : pnx::MonitorTarget{0, t.port};
    CheckChannels(t, target, report);
}

// ---- the per-user target key ----

void CheckTargetKey(const Target& t, Report& report) {
    if (!t.hasPrinter && t.port.empty()) return;
    // For this lookup 0 is a printer and 1 a port, the reverse of the kind in MonitorTarget.
    // Passing one for the other would look for the wrong sort of target.
    const int kind = t.hasPrinter ? 0 : 1;
    const std::string& name = t.hasPrinter ? t.printer : t.port;
    char keyPath[pnx::kTargetPathBuf] = {0};
    HKEY root = nullptr;
    const int r = pnx::GetCurrentTargetPrnKey(name.c_str(), kind, keyPath, &root);
    const std::string rootName = root == HKEY_USERS ? "HKU\\" : "HKCU\\";
    if (r == 0) {
        report.Ok(std::string("per-user target key ") + rootName + keyPath);
        return;
    }
    // An answer of 0 was a key already there. With 1 and 4 the check goes on to see whether the
    // key could be made; any other number is a failure of the lookup itself.
    if (r != 1 && r != 4) {
        report.Fail("per-user target key", "lookup answered " + std::to_string(r), "check the user's registry");
        return;
    }
    // A missing key is made at the first call, with the defaults of the
    // model's printer library.
    char prnDll[pnx::kPathBuf] = {0};
    const std::string item = "per-user target key of " + Quote(name);
    if (!pnx::GetPrnDllPath(prnDll, t.driver.c_str(), t.model.c_str())) {
        report.Fail(item,
                    "none yet, and no printer library to make it: the model section names none (PrnDll), names "
                    "it with a folder, or the installation directory is missing",
                    "add PrnDll (a file name) to the model's section and install the driver's files");
        return;
    }
    // This way of loading runs no start-up code and does not bring in the imports, yet allows
    // GetProcAddress, which a data file mapping would not. The library is not initialized, so its
    // functions may be looked up but must not be called.
    pnx::unique_hmodule library(LoadLibraryExA(prnDll, nullptr, DONT_RESOLVE_DLL_REFERENCES));
    if (!library) {
        report.Fail(item, std::string("none yet, and the printer library ") + Quote(prnDll) + " does not load (" +
                              ErrorText(GetLastError()) + ")",
                    "install the printer library");
        return;
    }
    if (!GetProcAddress(library.get(), "PrSetRegDefaultValue")) {
        report.Fail(item, std::string("none yet, and the printer library ") + Quote(prnDll) +
                              " has no PrSetRegDefaultValue",
                    "name the model's printer library in PrnDll");
        return;
    }
    // Everything needed to make the key is in place, so this is a warning with nothing for the
    // user to do, and the exit code stays as it is.
    report.Warn(item, std::string("none yet below ") + rootName + keyPath,
                std::string("the first call of the library makes it with the defaults of ") + prnDll);
}

bool ParseDoctorOptions(int argc, char** argv, Target& t) {
    // Starts at 2 because the program's name and the command word come first. Options come in
    // pairs of name and value; an option given twice keeps the last value.
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        // Tested before the name is looked at, so a lone last word is reported as needing a value
        // even when it is no known option.
        if (i + 1 >= argc) {
            fprintf(stderr, "option %s needs a value\n", a.c_str());
            return false;
        }
        const char* v = argv[++i];
        if (a == "--printer") t.printer = v;
        else if (a == "--driver") t.driver = v;
        else if (a == "--port") t.port = v;
        else if (a == "--model") t.model = v;
        else if (a == "--dat") t.dat = v;
        else if (a == "--res") t.res = v;
        else if (a == "--host-dir") {
            char full[MAX_PATH] = {0};
            // The path is made absolute, so it no longer depends on the current directory. For a
            // path that does not fit, the function returns the size it would need, which is why a
            // result of MAX_PATH or more is refused along with 0.
            const DWORD n = GetFullPathNameA(v, MAX_PATH, full, nullptr);
            if (n == 0 || n >= MAX_PATH || GetFileAttributesA(full) == INVALID_FILE_ATTRIBUTES) {
                fprintf(stderr, "--host-dir: no folder %s\n", v);
                return false;
            }
            t.hostDir = full;
            while (!t.hostDir.empty() && (t.hostDir.back() == '\\' || t.hostDir.back() == '/')) t.hostDir.pop_back();
        } else {
            fprintf(stderr, "unknown option %s\n", a.c_str());
            return false;
        }
    }
    // An empty --printer counts as none. Without a printer there is no spooler entry to take the
    // driver from, so driver and model must both be given; with one, both may be left out.
    t.hasPrinter = !t.printer.empty();
    if (!t.hasPrinter && (t.driver.empty() || t.model.empty())) {
        fprintf(stderr, "usage: pnxhost doctor --printer NAME [--driver NAME] [--port PORT] [--model ID]\n"
                        "       pnxhost doctor --driver NAME --model ID [--port PORT]\n"
                        "       (both: [--dat FILE] [--res FILE] [--host-dir DIR])\n");
        return false;
    }
    return true;
}

}  // namespace

int Doctor(int argc, char** argv) {
    Target t;
    if (!ParseDoctorOptions(argc, argv, t)) return 2;
    Report report;
    if (t.hasPrinter) CheckSpoolerPrinter(t, report);
    // Comes after the spooler check, which cannot supply a model. A model given as an option keeps
    // the Profile key from being asked.
    if (t.model.empty()) t.model = OnlyProfileModel(report);
    // When the printer could not be opened and no driver was given, or no single model was found,
    // the remaining checks would have nothing to look up. The reason has already been printed as a
    // failure, so the exit code is still 1.
    if (!t.driver.empty() && !t.model.empty()) {
        CheckDriverKey(t, report);
        const std::string module = CheckDataFile(t, report);
        if (!module.empty()) CheckLanguageModule(t, module, report);
        CheckCommunicationLibrary(t, report);
        CheckTargetKey(t, report);
    }
    // Without a printer, the option parser has made sure that driver and model were both given, so
    // the name is complete in either case.
    const std::string who = t.hasPrinter ? Quote(t.printer) : Quote(t.driver) + " / " + Quote(t.model);
    char warnings[64] = "";
    // Stays an empty string when there are no warnings, so both closing lines can print it without
    // a test.
    if (report.Warnings() > 0) snprintf(warnings, sizeof(warnings), "; %d warning(s) above", report.Warnings());
    if (report.Failures() == 0)
        printf("nothing blocks the monitoring of %s%s\n", who.c_str(), warnings);
    else
        printf("%d problem(s) block the monitoring of %s%s\n", report.Failures(), who.c_str(), warnings);
    return report.Failures() == 0 ? 0 : 1;
}

}  // namespace host
