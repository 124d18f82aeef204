// The library as a host program loads it: by file name, exports by name.
#pragma once

#include <windows.h>

#include <string>

namespace host {

typedef int(__cdecl* PrMonitoringStartFn)(unsigned, const char*, const char*, const char*, const char*,
                                          const char*, const char*);
typedef int(__cdecl* PrMonitoringEndFn)();
typedef int(__cdecl* PrGetChannelFn)(unsigned*, unsigned*);
typedef int(__cdecl* PrGetDeviceIDFn)(char*, int*);
typedef int(__cdecl* PrGetStatusFn)(int, int*, int*, int*, int*, int*);
typedef int(__cdecl* PrGetTimerValueFn)(unsigned, int*);
typedef int(__cdecl* PrPrinterDataFn)(unsigned, unsigned*, unsigned*);
typedef int(__cdecl* PrReleasePrinterDataFn)(unsigned*);
typedef int(__cdecl* PrSetRegDefaultValueFn)(const char*, const char*, const char*, const char*, const char*);
typedef int(__cdecl* PrReleaseRegistryFn)(const char*, const char*, const char*, const char*);
typedef int(__cdecl* PrStartViewFn)(int, const char*, const char*, const char*, const char*, const char*,
                                    const char*);
typedef int(__cdecl* PrStartPreferenceFn)(const char*, const char*, const char*, const char*, const char*,
                                          const char*);

struct Library {
    HMODULE module = nullptr;
    std::string path;
    PrMonitoringStartFn PrMonitoringStart = nullptr;
    PrMonitoringEndFn PrMonitoringEnd = nullptr;
    PrGetChannelFn PrGetChannel = nullptr;
    PrGetDeviceIDFn PrGetDeviceID = nullptr;
    PrGetStatusFn PrGetStatus = nullptr;
    PrGetTimerValueFn PrGetTimerValue = nullptr;
    PrPrinterDataFn PrSendPrinterData = nullptr;
    PrPrinterDataFn PrGetPrinterData = nullptr;
    PrReleasePrinterDataFn PrReleasePrinterData = nullptr;
    PrSetRegDefaultValueFn PrSetRegDefaultValue = nullptr;
    PrReleaseRegistryFn PrReleaseRegistry = nullptr;
    PrStartViewFn PrStartView = nullptr;
    PrStartPreferenceFn PrStartPreference = nullptr;

    ~Library();
    // Loads the library and resolves the thirteen exports; prints one line per
    // export when verbose. False (with a message on stderr) when anything is missing.
    bool Load(const std::string& path, bool verbose);
};

}  // namespace host
