// pnxinstall: installs, shows and removes the test installation of the
// LQ-TEST model (machine keys and spooler printer), for the demo.
//
//   pnxinstall install [--printer NAME] [--port PORT] [--qxapi FILE]
//                      [--allow-monitoring 0|1]
//   pnxinstall remove
//   pnxinstall show
//
// What "install" changed is kept in pnxinstall.state in the machine's common
// application data folder (C:\ProgramData: one per Wine prefix, as the keys
// and the printer are), so that "remove" undoes exactly that.
#include "install_fixture.h"

#include <shlobj.h>
#include <winspool.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Install, remove and show are separate runs of the program that share nothing but the record file
// at this path, so all three must compute the same one. TRUE has the folder created when it is
// missing. If the folder cannot be had, the file goes next to the program instead.
std::string StatePath() {
    char dir[MAX_PATH] = {0};
    if (!SHGetSpecialFolderPathA(nullptr, dir, CSIDL_COMMON_APPDATA, TRUE) || dir[0] == '\0')
        return pnxfixture::ProgramDirectory() + "\\pnxinstall.state";
    return std::string(dir) + "\\pnxinstall.state";
}

// Gives exit code 2, which sets a wrong command line apart from a command that ran and failed (1).
int Usage() {
    fprintf(stderr,
            "usage: pnxinstall install [--printer NAME] [--port PORT] [--qxapi FILE] [--allow-monitoring 0|1]\n"
            "       pnxinstall remove\n"
            "       pnxinstall show\n");
    return 2;
}

int Install(int argc, char** argv) {
    pnxfixture::InstallOptions options;
    // Every option takes a value, so an option in last place is refused before its name is looked
    // at. With "install --port LPT2:" argc is 4: i is 2 at the option, ++i takes the value at 3,
    // and the loop ends at 4.
    for (int i = 2; i < argc; ++i) {
        std::string arg = argv[i];
        if (i + 1 >= argc) return Usage();
        if (arg == "--printer") {
            options.printerName = argv[++i];
        } else if (arg == "--port") {
            options.portName = argv[++i];
        } else if (arg == "--qxapi") {
            options.qxapi = argv[++i];
        } else if (arg == "--allow-monitoring") {
            // The communication agent's permission, for both generations.
            options.sAgentKey = true;
            options.sAgent2Dwords.push_back({"AllowMonitoring", static_cast<DWORD>(atoi(argv[++i]))});
        } else {
            return Usage();
        }
    }
    // Checked before anything is changed: a second installation would overwrite the first one's
    // record, and with it the knowledge of what to undo. The record of an incomplete installation
    // blocks a new one too.
    if (GetFileAttributesA(StatePath().c_str()) != INVALID_FILE_ATTRIBUTES) {
        fprintf(stderr, "pnxinstall: a test installation exists already (%s); run \"pnxinstall remove\" first\n",
                StatePath().c_str());
        return 1;
    }
    pnxfixture::InstallRecord record;
    std::string log;
    bool ok = pnxfixture::Install(options, record, &log);
    fputs(log.c_str(), stdout);
    // Saved before ok is looked at, because a failed installation also leaves changes that a later
    // "remove" must find. If saving fails, the record in memory is the only trace of them, so they
    // are undone at once.
    if (!pnxfixture::SaveRecord(record, StatePath())) {
        fprintf(stderr, "pnxinstall: cannot write %s; undoing the installation\n", StatePath().c_str());
        log.clear();
        pnxfixture::Remove(record, &log);
        fputs(log.c_str(), stdout);
        return 1;
    }
    if (!ok) {
        fprintf(stderr, "pnxinstall: installation incomplete; \"pnxinstall remove\" undoes what was done\n");
        return 1;
    }
    // No option sets installDir, so the data file path shown lies in the program's own directory.
    printf("installed: driver \"%s\", printer \"%s\" on \"%s\", model \"%s\", data file %s\n",
           options.driverName.c_str(), options.printerName.c_str(), options.portName.c_str(),
           options.modelId.c_str(), pnxfixture::DataFilePath(options).c_str());
    return 0;
}

int Remove() {
    pnxfixture::InstallRecord record;
    // A record that cannot be loaded counts as nothing to do, with result 0, so repeating a
    // successful "remove" succeeds as well.
    if (!pnxfixture::LoadRecord(StatePath(), record)) {
        printf("nothing to remove: no installation recorded in %s\n", StatePath().c_str());
        return 0;
    }
    std::string log;
    bool ok = pnxfixture::Remove(record, &log);
    fputs(log.c_str(), stdout);
    // The state file stays after a partial failure: it still holds the full record for another
    // try, and "install" is refused until a removal succeeds.
    if (!ok) {
        fprintf(stderr, "pnxinstall: some changes could not be undone (see above)\n");
        return 1;
    }
    DeleteFileA(StatePath().c_str());
    printf("removed\n");
    return 0;
}

void ShowValues(const std::string& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
        printf("HKLM\\%s: missing\n", path.c_str());
        return;
    }
    printf("HKLM\\%s\n", path.c_str());
    for (DWORD i = 0;; ++i) {
        char name[260];
        // Both lengths are in-out arguments: each call replaces the buffer size with the length
        // found, so they are set anew on every pass.
        DWORD nameLen = sizeof name;
        BYTE data[1024];
        // One byte is held back because registry strings may be stored without a terminator. Five
        // bytes "LPT1:" come back with dataLen 5, and the zero then goes to data[5].
        DWORD dataLen = sizeof data - 1;
        DWORD type = 0;
        LONG rc = RegEnumValueA(key, i, name, &nameLen, nullptr, &type, data, &dataLen);
        if (rc == ERROR_NO_MORE_ITEMS) break;
        if (rc != ERROR_SUCCESS) continue;
        if (type == REG_SZ || type == REG_EXPAND_SZ) {
            data[dataLen < sizeof data ? dataLen : sizeof data - 1] = 0;
            printf("    \"%s\" = \"%s\"\n", name, reinterpret_cast<char*>(data));
        } else if (type == REG_DWORD && dataLen == 4) {
            DWORD v;
            // Copied rather than read through a cast pointer, since a byte array need not be
            // aligned for a DWORD. A REG_DWORD of another length is listed by type and size only.
            memcpy(&v, data, 4);
            printf("    \"%s\" = dword %lu\n", name, static_cast<unsigned long>(v));
        } else {
            printf("    \"%s\" (type %lu, %lu bytes)\n", name, static_cast<unsigned long>(type),
                   static_cast<unsigned long>(dataLen));
        }
    }
    RegCloseKey(key);
}

void ShowPrinter(const std::string& name) {
    HANDLE printer = nullptr;
    if (!OpenPrinterA(const_cast<char*>(name.c_str()), &printer, nullptr)) {
        printf("printer \"%s\": missing\n", name.c_str());
        return;
    }
    DWORD needed = 0;
    // This call passes no buffer and only asks for the size. The second call fills the buffer with
    // the structure and its strings; the pointers in info lead into buf, which must therefore
    // outlive the printf.
    GetPrinterA(printer, 2, nullptr, 0, &needed);
    std::vector<BYTE> buf(needed ? needed : 1);
    if (needed && GetPrinterA(printer, 2, buf.data(), needed, &needed)) {
        const PRINTER_INFO_2A* info = reinterpret_cast<const PRINTER_INFO_2A*>(buf.data());
        printf("printer \"%s\": driver \"%s\", port \"%s\"\n", name.c_str(),
               info->pDriverName ? info->pDriverName : "", info->pPortName ? info->pPortName : "");
    } else {
        printf("printer \"%s\": present\n", name.c_str());
    }
    ClosePrinter(printer);
}

// Without a record it looks for the default names, so leftovers of a default installation still
// show. Missing keys or a missing printer are printed as such and do not change the result 0. The
// optional keys, such as SAgent2, are not listed.
int Show() {
    pnxfixture::InstallRecord record;
    pnxfixture::InstallOptions defaults;
    std::string driver = defaults.driverName;
    std::string printer = defaults.printerName;
    if (pnxfixture::LoadRecord(StatePath(), record)) {
        printf("installation recorded in %s\n", StatePath().c_str());
        driver = record.driverName;
        printer = record.printerName;
    } else {
        printf("no installation recorded in %s\n", StatePath().c_str());
    }
    ShowValues(pnxfixture::DriverKeyPath(driver));
    ShowValues(pnxfixture::kProfileKey);
    ShowValues(pnxfixture::kQxPrinterKey);
    ShowPrinter(printer);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Usage();
    std::string command = argv[1];
    if (command == "install") return Install(argc, argv);
    // Only "install" takes further arguments; "remove" or "show" with any falls through to the
    // usage text and result 2.
    if (command == "remove" && argc == 2) return Remove();
    if (command == "show" && argc == 2) return Show();
    return Usage();
}
