/*
 * Loads a DLL at run time and binds its exports, by name, to the typed function pointers of the
 * same object. Load fills the pointers; they are for calling only after it returns true and while
 * the object lives, because the destructor unloads the code they point into.
 */
#include "host_library.h"

#include <cstdio>

namespace host {

Library::~Library() {
    // Also releases a module that loaded but lacked exports, since Load keeps the handle when it
    // returns false.
    if (module) FreeLibrary(module);
}

bool Library::Load(const std::string& libraryPath, bool verbose) {
    path = libraryPath;
    module = LoadLibraryA(path.c_str());
    if (!module) {
        fprintf(stderr, "cannot load %s (error %lu)\n", path.c_str(), GetLastError());
        return false;
    }
    // Each slot is the address of a member pointer, so the loop writes straight into this object.
    // The cast drops the signature: the compiler cannot check an export against its typedef.
    struct Entry {
        const char* name;
        FARPROC* slot;
    } entries[] = {
        {"PrMonitoringStart", reinterpret_cast<FARPROC*>(&PrMonitoringStart)},
        {"PrMonitoringEnd", reinterpret_cast<FARPROC*>(&PrMonitoringEnd)},
        {"PrGetChannel", reinterpret_cast<FARPROC*>(&PrGetChannel)},
        {"PrGetDeviceID", reinterpret_cast<FARPROC*>(&PrGetDeviceID)},
        {"PrGetStatus", reinterpret_cast<FARPROC*>(&PrGetStatus)},
        {"PrGetTimerValue", reinterpret_cast<FARPROC*>(&PrGetTimerValue)},
        {"PrSendPrinterData", reinterpret_cast<FARPROC*>(&PrSendPrinterData)},
        {"PrGetPrinterData", reinterpret_cast<FARPROC*>(&PrGetPrinterData)},
        {"PrReleasePrinterData", reinterpret_cast<FARPROC*>(&PrReleasePrinterData)},
        {"PrSetRegDefaultValue", reinterpret_cast<FARPROC*>(&PrSetRegDefaultValue)},
        {"PrReleaseRegistry", reinterpret_cast<FARPROC*>(&PrReleaseRegistry)},
        {"PrStartView", reinterpret_cast<FARPROC*>(&PrStartView)},
        {"PrStartPreference", reinterpret_cast<FARPROC*>(&PrStartPreference)},
    };
    int missing = 0;
    // A miss does not end the loop, so the count and the verbose list cover the whole table.
    for (const Entry& e : entries) {
        *e.slot = GetProcAddress(module, e.name);
        if (!*e.slot) ++missing;
        if (verbose) printf("  %-22s %s\n", e.name, *e.slot ? "found" : "MISSING");
    }
    if (missing) {
        // The 13 is fixed text and must follow the table's length.
        fprintf(stderr, "%s lacks %d of the 13 exports\n", path.c_str(), missing);
        return false;
    }
    return true;
}

}  // namespace host
