// Bodies of the exports, called inside the export's trace scope. Each
// subsystem defines the bodies it owns.
#pragma once

#include "frame/system_calls.h"
#include "frame/trace_log.h"

namespace pnx {

// Runs an export body; an exception (out of memory in a string, say) never
// crosses the export: the export then answers failValue.
template <typename Body>
int GuardExport(int failValue, Body&& body) noexcept {
    try {
        return body();
    } catch (...) {
        return failValue;
    }
}

// The same, and the export's result as the last line of its trace scope.
// The registry's library (delay-imported) is loaded first: when it cannot be,
// the export answers failValue too.
template <typename Body>
int GuardExport(const TraceScope& scope, int failValue, Body&& body) noexcept {
    const int result = LoadRegistryLibrary() ? GuardExport(failValue, static_cast<Body&&>(body)) : failValue;
    scope.Printf("Result : %d\n", result);
    return result;
}

// The same for the status query, which loads nothing itself: without a
// session it answers at once, and a session's start has loaded the
// registry's library (it stays loaded until the process ends).
template <typename Body>
int GuardStatusExport(const TraceScope& scope, int failValue, Body&& body) noexcept {
    const int result = GuardExport(failValue, static_cast<Body&&>(body));
    scope.Printf("Result : %d\n", result);
    return result;
}

int MonitoringStart(const TraceScope& scope, unsigned int hostContext, const char* printerName,
                    const char* driverName, const char* portName, const char* modelID, const char* datFileName,
                    const char* resDllName);
int MonitoringEnd(const TraceScope& scope);
int GetChannel(const TraceScope& scope, unsigned int* pStatusChannel, unsigned int* pDataChannel);
int GetDeviceID(const TraceScope& scope, char* buffer, int* pSize);
int GetStatus(const TraceScope& scope, int iEnableGetStatusErr, int* pbPopup, int* pbSoundPlay, int* bPrinting,
              int* pnRealStatusNo, int* pnSimpleStatusNo);
int GetTimerValue(const TraceScope& scope, unsigned int channel, int* pbNetwork);
int TransferPrinterData(const TraceScope& scope, unsigned int value, unsigned int* pInOut, unsigned int* pOut);
int ReleasePrinterData(const TraceScope& scope, unsigned int* pOut);
int SetRegDefaultValueExport(const TraceScope& scope, const char* printerName, const char* driverName,
                             const char* portName, const char* modelID, const char* datFileName);
int ReleaseRegistry(const TraceScope& scope, const char* printerName, const char* driverName,
                    const char* portName, const char* modelID);
int StartView(const TraceScope& scope, int viewType, const char* printerName, const char* driverName,
              const char* portName, const char* modelID, const char* datFileName, const char* resDllPath);
int StartPreference(const TraceScope& scope, const char* printerName, const char* driverName,
                    const char* portName, const char* modelID, const char* datFileName, const char* resDllPath);

}  // namespace pnx
