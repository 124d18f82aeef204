#include "install_fixture.h"

#include <winspool.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace pnxfixture {

const char* const kDriverKeyBase = "software\\KIRVA\\PNX3\\Driver\\";
const char* const kProfileKey = "software\\KIRVA\\PNX3\\Profile";
const char* const kQxPrinterKey = "software\\KIRVA\\QXPrinter";
const char* const kPnxCommonKey = "software\\KIRVA\\PNX3\\PNXCommon";
const char* const kSAgentKey = "software\\KIRVA\\QXPrinter\\SAgent";
const char* const kSAgent2Key = "software\\KIRVA\\QXPrinter\\SAgent2";
const char* const kSidmCommonKey = "software\\KIRVA\\PNX3\\SIDMCommon";
const char* const kNwlinkKey = "Enum\\Network\\NWLINK";
const char* const kEQxApiKey = "Software\\Kirva\\eQXAPI";

namespace {

// Files of Wine's PostScript driver, which every Wine prefix has.
const char* const kSpoolerDriverPath = "wineps.drv";
const char* const kSpoolerDataFile = "generic.ppd";
const char* const kSpoolerConfigFile = "wineps.drv";
const char* const kPrintProcessor = "WinPrint";

struct KeyCloser {
    HKEY key = nullptr;
    ~KeyCloser() {
        if (key) RegCloseKey(key);
    }
};

struct PrinterCloser {
    HANDLE printer = nullptr;
    ~PrinterCloser() {
        if (printer) ClosePrinter(printer);
    }
};

void Note(std::string* log, const std::string& line) {
    if (log) *log += line + "\n";
}

std::string ErrorText(LONG code) {
    char buf[32];
    snprintf(buf, sizeof buf, " (error %ld)", static_cast<long>(code));
    return buf;
}

// Creates key and its missing parents one level at a time, noting each level
// that did not exist before.
bool CreateKeyPath(const std::string& path, InstallRecord& record, std::string* log) {
    std::string partial;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('\\', start);
        if (end == std::string::npos) end = path.size();
        if (end > start) {
            if (!partial.empty()) partial += '\\';
            partial += path.substr(start, end - start);
            KeyCloser k;
            DWORD disposition = 0;
            LONG rc = RegCreateKeyExA(HKEY_LOCAL_MACHINE, partial.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                      KEY_ALL_ACCESS, nullptr, &k.key, &disposition);
            if (rc != ERROR_SUCCESS) {
                Note(log, "FAILED to create key HKLM\\" + partial + ErrorText(rc));
                return false;
            }
            if (disposition == REG_CREATED_NEW_KEY) {
                record.createdKeys.push_back(partial);
                Note(log, "created key HKLM\\" + partial);
            }
        }
        start = end + 1;
    }
    return true;
}

// Sets a value, keeping the previous contents in the record; shown is its
// contents in the log.
bool SetValue(const std::string& key, const std::string& name, DWORD valueType, const void* data, DWORD dataSize,
              const std::string& shown, InstallRecord& record, std::string* log) {
    if (!CreateKeyPath(key, record, log)) return false;
    KeyCloser k;
    LONG rc = RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_ALL_ACCESS, &k.key);
    if (rc != ERROR_SUCCESS) {
        Note(log, "FAILED to open key HKLM\\" + key + ErrorText(rc));
        return false;
    }
    InstallRecord::Value previous;
    previous.key = key;
    previous.name = name;
    DWORD size = 0;
    DWORD type = 0;
    if (RegQueryValueExA(k.key, name.c_str(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
        previous.data.resize(size);
        DWORD got = size;
        if (size == 0 ||
            RegQueryValueExA(k.key, name.c_str(), nullptr, &type, previous.data.data(), &got) == ERROR_SUCCESS) {
            previous.existed = true;
            previous.type = type;
            previous.data.resize(got);
        }
    }
    rc = RegSetValueExA(k.key, name.c_str(), 0, valueType, static_cast<const BYTE*>(data), dataSize);
    if (rc != ERROR_SUCCESS) {
        Note(log, "FAILED to set HKLM\\" + key + " \"" + name + "\"" + ErrorText(rc));
        return false;
    }
    record.values.push_back(previous);
    Note(log, "set HKLM\\" + key + " \"" + name + "\" = " + shown + (previous.existed ? " (replaced)" : ""));
    return true;
}

bool SetStringValue(const std::string& key, const std::string& name, const std::string& text, InstallRecord& record,
                    std::string* log) {
    return SetValue(key, name, REG_SZ, text.c_str(), static_cast<DWORD>(text.size() + 1), "\"" + text + "\"", record,
                    log);
}

bool SetDwordValue(const std::string& key, const std::string& name, DWORD value, InstallRecord& record,
                   std::string* log) {
    return SetValue(key, name, REG_DWORD, &value, sizeof(value), std::to_string(value), record, log);
}

bool SpoolerDriverExists(const std::string& name) {
    DWORD needed = 0;
    DWORD count = 0;
    EnumPrinterDriversA(nullptr, nullptr, 1, nullptr, 0, &needed, &count);
    if (needed == 0) return false;
    std::vector<BYTE> buf(needed);
    if (!EnumPrinterDriversA(nullptr, nullptr, 1, buf.data(), needed, &needed, &count)) return false;
    const DRIVER_INFO_1A* info = reinterpret_cast<const DRIVER_INFO_1A*>(buf.data());
    for (DWORD i = 0; i < count; ++i) {
        if (info[i].pName && lstrcmpiA(info[i].pName, name.c_str()) == 0) return true;
    }
    return false;
}

// Driver and port of an existing printer; false when it does not open.
bool DescribePrinter(const std::string& name, std::string& driver, std::string& port) {
    PrinterCloser p;
    if (!OpenPrinterA(const_cast<char*>(name.c_str()), &p.printer, nullptr)) return false;
    DWORD needed = 0;
    GetPrinterA(p.printer, 2, nullptr, 0, &needed);
    if (needed == 0) return false;
    std::vector<BYTE> buf(needed);
    if (!GetPrinterA(p.printer, 2, buf.data(), needed, &needed)) return false;
    const PRINTER_INFO_2A* info = reinterpret_cast<const PRINTER_INFO_2A*>(buf.data());
    driver = info->pDriverName ? info->pDriverName : "";
    port = info->pPortName ? info->pPortName : "";
    return true;
}

bool AddSpoolerPrinter(const InstallOptions& options, InstallRecord& record, std::string* log) {
    std::string driver, port;
    if (DescribePrinter(options.printerName, driver, port)) {
        if (lstrcmpiA(driver.c_str(), options.driverName.c_str()) == 0 &&
            lstrcmpiA(port.c_str(), options.portName.c_str()) == 0) {
            Note(log, "printer \"" + options.printerName + "\" exists already; left as it is");
            return true;
        }
        Note(log, "FAILED: printer \"" + options.printerName + "\" exists with driver \"" + driver + "\" on port \"" +
                      port + "\"");
        return false;
    }
    if (!SpoolerDriverExists(options.driverName)) {
        DRIVER_INFO_3A di = {};
        di.cVersion = 3;
        di.pName = const_cast<char*>(options.driverName.c_str());
        di.pDriverPath = const_cast<char*>(kSpoolerDriverPath);
        di.pDataFile = const_cast<char*>(kSpoolerDataFile);
        di.pConfigFile = const_cast<char*>(kSpoolerConfigFile);
        if (!AddPrinterDriverA(nullptr, 3, reinterpret_cast<BYTE*>(&di))) {
            Note(log, "FAILED to add printer driver \"" + options.driverName + "\"" + ErrorText(GetLastError()));
            return false;
        }
        record.addedPrinterDriver = options.driverName;
        Note(log, "added printer driver \"" + options.driverName + "\"");
    }
    PRINTER_INFO_2A pi = {};
    pi.pPrinterName = const_cast<char*>(options.printerName.c_str());
    pi.pPortName = const_cast<char*>(options.portName.c_str());
    pi.pDriverName = const_cast<char*>(options.driverName.c_str());
    pi.pPrintProcessor = const_cast<char*>(kPrintProcessor);
    pi.pDatatype = const_cast<char*>("RAW");
    HANDLE printer = AddPrinterA(nullptr, 2, reinterpret_cast<BYTE*>(&pi));
    if (!printer) {
        Note(log, "FAILED to add printer \"" + options.printerName + "\"" + ErrorText(GetLastError()));
        return false;
    }
    ClosePrinter(printer);
    record.addedPrinter = options.printerName;
    Note(log, "added printer \"" + options.printerName + "\" (driver \"" + options.driverName + "\", port \"" +
                  options.portName + "\")");
    return true;
}

bool DeleteSpoolerPrinter(const std::string& name, std::string* log) {
    PRINTER_DEFAULTSA defaults = {nullptr, nullptr, PRINTER_ALL_ACCESS};
    PrinterCloser p;
    if (!OpenPrinterA(const_cast<char*>(name.c_str()), &p.printer, &defaults)) {
        Note(log, "printer \"" + name + "\" is gone already");
        return true;
    }
    if (!DeletePrinter(p.printer)) {
        Note(log, "FAILED to delete printer \"" + name + "\"" + ErrorText(GetLastError()));
        return false;
    }
    Note(log, "deleted printer \"" + name + "\"");
    return true;
}

bool DeleteSpoolerDriver(const std::string& name, std::string* log) {
    if (!SpoolerDriverExists(name)) {
        Note(log, "printer driver \"" + name + "\" is gone already");
        return true;
    }
    if (!DeletePrinterDriverA(nullptr, nullptr, const_cast<char*>(name.c_str()))) {
        Note(log, "FAILED to delete printer driver \"" + name + "\"" + ErrorText(GetLastError()));
        return false;
    }
    Note(log, "deleted printer driver \"" + name + "\"");
    return true;
}

bool UndoValue(const InstallRecord::Value& v, std::string* log) {
    KeyCloser k;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, v.key.c_str(), 0, KEY_ALL_ACCESS, &k.key) != ERROR_SUCCESS) {
        if (!v.existed) return true;  // the key and with it the value are gone
        Note(log, "FAILED to restore HKLM\\" + v.key + " \"" + v.name + "\": the key is gone");
        return false;
    }
    LONG rc;
    if (v.existed) {
        rc = RegSetValueExA(k.key, v.name.c_str(), 0, v.type, v.data.empty() ? nullptr : v.data.data(),
                            static_cast<DWORD>(v.data.size()));
        if (rc == ERROR_SUCCESS) Note(log, "restored HKLM\\" + v.key + " \"" + v.name + "\"");
    } else {
        rc = RegDeleteValueA(k.key, v.name.c_str());
        if (rc == ERROR_FILE_NOT_FOUND) rc = ERROR_SUCCESS;
        if (rc == ERROR_SUCCESS) Note(log, "deleted HKLM\\" + v.key + " \"" + v.name + "\"");
    }
    if (rc != ERROR_SUCCESS) {
        Note(log, "FAILED to undo HKLM\\" + v.key + " \"" + v.name + "\"" + ErrorText(rc));
        return false;
    }
    return true;
}

bool HasSubkeys(const std::string& path) {
    KeyCloser k;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &k.key) != ERROR_SUCCESS) return false;
    DWORD subkeys = 0;
    if (RegQueryInfoKeyA(k.key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr, nullptr, nullptr,
                         nullptr, nullptr) != ERROR_SUCCESS)
        return false;
    return subkeys > 0;
}

bool DeleteCreatedKey(const std::string& path, std::string* log) {
    if (HasSubkeys(path)) {
        Note(log, "left key HKLM\\" + path + ": it has subkeys that were not added here");
        return false;
    }
    LONG rc = RegDeleteKeyA(HKEY_LOCAL_MACHINE, path.c_str());
    if (rc == ERROR_FILE_NOT_FOUND) {
        Note(log, "key HKLM\\" + path + " is gone already");
        return true;
    }
    if (rc != ERROR_SUCCESS) {
        Note(log, "FAILED to delete key HKLM\\" + path + ErrorText(rc));
        return false;
    }
    Note(log, "deleted key HKLM\\" + path);
    return true;
}

std::string ToHex(const std::vector<unsigned char>& data) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : data) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

bool FromHex(const std::string& text, std::vector<unsigned char>& out) {
    if (text.size() % 2) return false;
    out.clear();
    for (size_t i = 0; i < text.size(); i += 2) {
        int v = 0;
        for (size_t j = i; j < i + 2; ++j) {
            char c = text[j];
            int d = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : -1;
            if (d < 0) return false;
            v = v * 16 + d;
        }
        out.push_back(static_cast<unsigned char>(v));
    }
    return true;
}

std::vector<std::string> SplitTabs(const std::string& line) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos) break;
        start = tab + 1;
    }
    return fields;
}

}  // namespace

std::string ProgramDirectory() {
    char path[MAX_PATH] = {};
    DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    if (n == 0 || n >= sizeof path) return std::string();
    std::string dir(path, n);
    size_t slash = dir.find_last_of('\\');
    return slash == std::string::npos ? std::string() : dir.substr(0, slash);
}

std::string DriverKeyPath(const std::string& driverName) { return std::string(kDriverKeyBase) + driverName; }

std::string InstallDirectory(const InstallOptions& options) {
    std::string dir = options.installDir.empty() ? ProgramDirectory() : options.installDir;
    while (!dir.empty() && dir.back() == '\\') dir.pop_back();
    return dir;
}

std::string DataFilePath(const InstallOptions& options) {
    return InstallDirectory(options) + "\\" + options.dataFileName;
}

bool Install(const InstallOptions& options, InstallRecord& record, std::string* log) {
    record.driverName = options.driverName;
    record.printerName = options.printerName;
    record.modelId = options.modelId;
    if (options.driverName.empty() || options.modelId.empty()) {
        Note(log, "FAILED: driver name and model identifier are required");
        return false;
    }
    const std::string dir = InstallDirectory(options);
    if (dir.empty()) {
        Note(log, "FAILED: no installation directory");
        return false;
    }
    const std::string driverKey = DriverKeyPath(options.driverName);
    if (!SetStringValue(driverKey, "InstallPath", dir, record, log)) return false;
    if (!SetStringValue(driverKey, "Profile", DataFilePath(options), record, log)) return false;
    if (!options.qxapi.empty() && !SetStringValue(driverKey, "QXAPI32", options.qxapi, record, log)) return false;
    for (const auto& v : options.driverValues) {
        if (!SetStringValue(driverKey, v.first, v.second, record, log)) return false;
    }
    for (const auto& v : options.driverDwords) {
        if (!SetDwordValue(driverKey, v.first, v.second, record, log)) return false;
    }
    for (const auto& v : options.commonDwords) {
        if (!SetDwordValue(kPnxCommonKey, v.first, v.second, record, log)) return false;
    }
    if (!SetStringValue(kProfileKey, options.modelId, DataFilePath(options), record, log)) return false;
    if (!CreateKeyPath(kQxPrinterKey, record, log)) return false;
    if (options.sAgentKey && !CreateKeyPath(kSAgentKey, record, log)) return false;
    for (const auto& v : options.sAgent2Dwords) {
        if (!SetDwordValue(kSAgent2Key, v.first, v.second, record, log)) return false;
    }
    for (const auto& v : options.sidmCommonDwords) {
        if (!SetDwordValue(kSidmCommonKey, v.first, v.second, record, log)) return false;
    }
    if (options.nwlinkKey && !CreateKeyPath(kNwlinkKey, record, log)) return false;
    if (options.eQxApiKey && !CreateKeyPath(kEQxApiKey, record, log)) return false;
    if (options.addPrinter && !AddSpoolerPrinter(options, record, log)) return false;
    return true;
}

bool Remove(InstallRecord& record, std::string* log) {
    bool ok = true;
    if (!record.addedPrinter.empty() && !DeleteSpoolerPrinter(record.addedPrinter, log)) ok = false;
    if (!record.addedPrinterDriver.empty() && !DeleteSpoolerDriver(record.addedPrinterDriver, log)) ok = false;
    for (auto it = record.values.rbegin(); it != record.values.rend(); ++it) {
        if (!UndoValue(*it, log)) ok = false;
    }
    for (auto it = record.createdKeys.rbegin(); it != record.createdKeys.rend(); ++it) {
        if (!DeleteCreatedKey(*it, log)) ok = false;
    }
    record = InstallRecord();
    return ok;
}

bool SaveRecord(const InstallRecord& record, const std::string& path) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = true;
    auto line = [&](const std::string& text) {
        if (fputs(text.c_str(), f) < 0 || fputc('\n', f) == EOF) ok = false;
    };
    line("installation\t" + record.driverName + "\t" + record.printerName + "\t" + record.modelId);
    for (const auto& k : record.createdKeys) line("key\t" + k);
    for (const auto& v : record.values) {
        char type[16];
        snprintf(type, sizeof type, "%lu", static_cast<unsigned long>(v.type));
        line("value\t" + v.key + "\t" + v.name + "\t" + (v.existed ? "1" : "0") + "\t" + type + "\t" + ToHex(v.data));
    }
    if (!record.addedPrinterDriver.empty()) line("printerdriver\t" + record.addedPrinterDriver);
    if (!record.addedPrinter.empty()) line("printer\t" + record.addedPrinter);
    if (fclose(f) != 0) ok = false;
    return ok;
}

bool LoadRecord(const std::string& path, InstallRecord& record) {
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return false;
    InstallRecord loaded;
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    fclose(f);
    bool ok = true;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::vector<std::string> fields = SplitTabs(text.substr(start, end - start));
        start = end + 1;
        const std::string& kind = fields[0];
        if (kind == "installation" && fields.size() == 4) {
            loaded.driverName = fields[1];
            loaded.printerName = fields[2];
            loaded.modelId = fields[3];
        } else if (kind == "key" && fields.size() == 2) {
            loaded.createdKeys.push_back(fields[1]);
        } else if (kind == "value" && fields.size() == 6) {
            InstallRecord::Value v;
            v.key = fields[1];
            v.name = fields[2];
            v.existed = fields[3] == "1";
            v.type = static_cast<DWORD>(strtoul(fields[4].c_str(), nullptr, 10));
            if (!FromHex(fields[5], v.data)) ok = false;
            loaded.values.push_back(v);
        } else if (kind == "printerdriver" && fields.size() == 2) {
            loaded.addedPrinterDriver = fields[1];
        } else if (kind == "printer" && fields.size() == 2) {
            loaded.addedPrinter = fields[1];
        } else if (!kind.empty()) {
            ok = false;
        }
    }
    if (ok) record = loaded;
    return ok;
}

TestInstallation::TestInstallation(const InstallOptions& options) : m_options(options) {
    m_ok = Install(m_options, m_record, &m_log);
}

TestInstallation::~TestInstallation() { remove(); }

bool TestInstallation::remove() {
    bool ok = Remove(m_record, &m_log);
    m_ok = false;
    return ok;
}

}  // namespace pnxfixture
