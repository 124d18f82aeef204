// Installation fixture: writes the machine-wide keys of a test installation of
// the LQ-TEST model and adds a spooler printer of its driver; removes exactly
// what it added again.
//
// Keys below HKEY_LOCAL_MACHINE:
//   software\KIRVA\PNX3\Driver\<driver>   "InstallPath", "Profile",
//                                         optional "QXAPI32" and extra values
//   software\KIRVA\PNX3\Profile           "<model>" = data file path
//   software\KIRVA\QXPrinter              the communication library's printer key
//   software\KIRVA\PNX3\PNXCommon         optional DWORD values of the communication
//                                         software's installation state
//   software\KIRVA\QXPrinter\SAgent       optional: the communication agent's permission
//                                         (generation 1)
//   software\KIRVA\QXPrinter\SAgent2      optional DWORD values ("AllowMonitoring",
//                                         generation 2)
//   software\KIRVA\PNX3\SIDMCommon        optional DWORD values of the SIDM agent
//                                         ("AGENTST2")
//   Enum\Network\NWLINK, Software\Kirva\eQXAPI
//                                         optional: the Windows 9x IPX/SPX protocol and
//                                         the newer communication component
// Spooler: a printer driver of that name (Wine's PostScript driver files) and
// a printer on the given port.
#pragma once

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

namespace pnxfixture {

// Paths of the keys, below HKEY_LOCAL_MACHINE.
extern const char* const kDriverKeyBase;   // "software\KIRVA\PNX3\Driver\"
extern const char* const kProfileKey;      // "software\KIRVA\PNX3\Profile"
extern const char* const kQxPrinterKey;    // "software\KIRVA\QXPrinter"
extern const char* const kPnxCommonKey;    // "software\KIRVA\PNX3\PNXCommon"
extern const char* const kSAgentKey;       // "software\KIRVA\QXPrinter\SAgent"
extern const char* const kSAgent2Key;      // "software\KIRVA\QXPrinter\SAgent2"
extern const char* const kSidmCommonKey;   // "software\KIRVA\PNX3\SIDMCommon"
extern const char* const kNwlinkKey;       // "Enum\Network\NWLINK"
extern const char* const kEQxApiKey;       // "Software\Kirva\eQXAPI"

struct InstallOptions {
    std::string driverName = "KIRVA LQ-TEST";
    std::string printerName = "LQ-TEST Printer";
    std::string portName = "LPT1:";
    std::string modelId = "LQ-TEST";
    // Installation directory, no final backslash; empty: the directory of the
    // running program (where the build puts the library and the test bed).
    std::string installDir;
    // Status data file, in the installation directory.
    std::string dataFileName = "LQTEST.DAT";
    // "QXAPI32" value of the driver key (communication library file); empty:
    // no value.
    std::string qxapi;
    // Further REG_SZ values of the driver key (for example
    // "LocalMonitoringTimer").
    std::vector<std::pair<std::string, std::string>> driverValues;
    // Further REG_DWORD values of the driver key.
    std::vector<std::pair<std::string, DWORD>> driverDwords;
    // REG_DWORD values of the communication software's common key (for
    // example "RST_FREPLACE" = 1); the key is made when there are any.
    std::vector<std::pair<std::string, DWORD>> commonDwords;
    // The keys the preferences read: the "SAgent" key made when sAgentKey;
    // REG_DWORD values of "SAgent2" and of "SIDMCommon" (each key made when
    // it has values); the NWLINK and eQXAPI keys made when asked for.
    bool sAgentKey = false;
    std::vector<std::pair<std::string, DWORD>> sAgent2Dwords;
    std::vector<std::pair<std::string, DWORD>> sidmCommonDwords;
    bool nwlinkKey = false;
    bool eQxApiKey = false;
    // Add the spooler printer (and its driver when it is missing).
    bool addPrinter = true;
};

// Everything Install changed, so that Remove undoes that and nothing else.
struct InstallRecord {
    struct Value {
        std::string key;             // below HKEY_LOCAL_MACHINE
        std::string name;
        bool existed = false;        // it had contents before: restore them
        DWORD type = 0;              // previous type and contents
        std::vector<unsigned char> data;
    };
    std::string driverName;          // of the installation, for display
    std::string printerName;
    std::string modelId;
    std::vector<std::string> createdKeys;   // in creation order, parents first
    std::vector<Value> values;              // in writing order
    std::string addedPrinterDriver;         // spooler driver added; empty: none
    std::string addedPrinter;               // spooler printer added; empty: none
};

// Directory of the running program, no final backslash.
std::string ProgramDirectory();
// "software\KIRVA\PNX3\Driver\" + driver name.
std::string DriverKeyPath(const std::string& driverName);
// Installation directory and data file path that Install uses for options.
std::string InstallDirectory(const InstallOptions& options);
std::string DataFilePath(const InstallOptions& options);

// Writes the keys and adds the printer. Appends one line per change to *log
// when given. On failure the record holds what was done so far (Remove undoes
// it) and *log says what failed.
bool Install(const InstallOptions& options, InstallRecord& record, std::string* log = nullptr);
// Undoes the record in reverse order: deletes the printer and the driver it
// added, restores or deletes the values, deletes the keys it created (a key
// that has gained subkeys of someone else's is left). The record is emptied.
// True when everything was undone.
bool Remove(InstallRecord& record, std::string* log = nullptr);

// The record as a text file, for a second process (pnxinstall remove).
bool SaveRecord(const InstallRecord& record, const std::string& path);
bool LoadRecord(const std::string& path, InstallRecord& record);

// Install for the life of the object.
class TestInstallation {
public:
    explicit TestInstallation(const InstallOptions& options = InstallOptions());
    ~TestInstallation();
    TestInstallation(const TestInstallation&) = delete;
    TestInstallation& operator=(const TestInstallation&) = delete;

    bool ok() const { return m_ok; }
    const std::string& log() const { return m_log; }
    const InstallOptions& options() const { return m_options; }
    const InstallRecord& record() const { return m_record; }
    std::string dataFilePath() const { return DataFilePath(m_options); }
    // Removes now instead of in the destructor.
    bool remove();

private:
    InstallOptions m_options;
    InstallRecord m_record;
    std::string m_log;
    bool m_ok = false;
};

}  // namespace pnxfixture
