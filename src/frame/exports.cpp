// The thirteen exports: each opens its trace scope, writes the printer
// identity where it takes one, and hands over to its subsystem.
#include <windows.h>

#include "frame/export_frame.h"
#include "frame/module_state.h"
#include "frame/trace_log.h"
#include "pnx3sidm.h"

using pnx::GetModuleState;
using pnx::TraceScope;

namespace {
// Passing a null pointer to %s is undefined, so trace arguments go through here. Only the trace
// sees the substitute text: the subsystem calls below get the host's pointers as they came, null
// included.
const char* Str(const char* s) { return s ? s : "(null)"; }
}  // namespace

extern "C" {

// The scope is a local declared before the guarded call, so it lives until that call has returned,
// and the same object is handed to both the guard and the subsystem function.
int PNX3SIDM_CALL PrMonitoringStart(unsigned int hostContext, const char* printerName, const char* driverName,
                                    const char* portName, const char* modelID, const char* datFileName,
                                    const char* resDllName) {
    TraceScope scope("PrMonitoringStart()");
    // resDllName is passed on below but doesn't appear here, so this line alone won't show what
    // the host gave for it.
    scope.Printf("PrinterName : %s, DriverName : %s, PortName : %s, ModelID : %s, DatFileName : %s\n",
                 Str(printerName), Str(driverName), Str(portName), Str(modelID), Str(datFileName));
    // The guard's second argument differs between exports: 0 in PrGetStatus and
    // PrReleasePrinterData, -1 in PrGetTimerValue, -3 in PrStartPreference and 1 in the others. A
    // new export has to choose its own value instead of copying its neighbour's. The lambda
    // captures by reference, so it is valid only while this call's parameters are alive and must
    // not be stored.
    return pnx::GuardExport(scope, 1, [&] { return pnx::MonitoringStart(scope, hostContext, printerName, driverName, portName, modelID, datFileName,
                                resDllName); });
}

int PNX3SIDM_CALL PrMonitoringEnd(void) {
    TraceScope scope("PrMonitoringEnd()");
    return pnx::GuardExport(scope, 1, [&] { return pnx::MonitoringEnd(scope); });
}

int PNX3SIDM_CALL PrGetChannel(unsigned int* pStatusChannel, unsigned int* pDataChannel) {
    TraceScope scope("PrGetChannel()");
    return pnx::GuardExport(scope, 1, [&] { return pnx::GetChannel(scope, pStatusChannel, pDataChannel); });
}

int PNX3SIDM_CALL PrGetDeviceID(char* buffer, int* pSize) {
    TraceScope scope("PrGetDeviceID()");
    return pnx::GuardExport(scope, 1, [&] { return pnx::GetDeviceID(scope, buffer, pSize); });
}

int PNX3SIDM_CALL PrGetStatus(int iEnableGetStatusErr, int* pbPopup, int* pbSoundPlay, int* bPrinting,
                              int* pnRealStatusNo, int* pnSimpleStatusNo) {
    TraceScope scope("PrGetStatus()");
    return pnx::GuardStatusExport(scope, 0, [&] { return pnx::GetStatus(scope, iEnableGetStatusErr, pbPopup, pbSoundPlay, bPrinting, pnRealStatusNo,
                          pnSimpleStatusNo); });
}

int PNX3SIDM_CALL PrGetTimerValue(unsigned int channel, int* pbNetwork) {
    TraceScope scope("PrGetTimerValue()");
    return pnx::GuardExport(scope, -1, [&] { return pnx::GetTimerValue(scope, channel, pbNetwork); });
}

int PNX3SIDM_CALL PrSendPrinterData(unsigned int value, unsigned int* pInOut, unsigned int* pOut) {
    TraceScope scope("PrSendPrinterData()");
    // PrGetPrinterData below makes the identical call with the same arguments in the same order,
    // so the two exports differ only in the name traced. A change in TransferPrinterData reaches
    // both.
    return pnx::GuardExport(scope, 1, [&] { return pnx::TransferPrinterData(scope, value, pInOut, pOut); });
}

int PNX3SIDM_CALL PrGetPrinterData(unsigned int value, unsigned int* pInOut, unsigned int* pOut) {
    TraceScope scope("PrGetPrinterData()");
    return pnx::GuardExport(scope, 1, [&] { return pnx::TransferPrinterData(scope, value, pInOut, pOut); });
}

int PNX3SIDM_CALL PrReleasePrinterData(unsigned int* pOut) {
    TraceScope scope("PrReleasePrinterData()");
    return pnx::GuardExport(scope, 0, [&] { return pnx::ReleasePrinterData(scope, pOut); });
}

int PNX3SIDM_CALL PrSetRegDefaultValue(const char* printerName, const char* driverName, const char* portName,
                                       const char* modelID, const char* datFileName) {
    TraceScope scope("PrSetRegDefaultValue()");
    // datFileName goes to the subsystem but is left out of this line, unlike in PrMonitoringStart
    // and PrStartView.
    scope.Printf("PrinterName : %s, DriverName : %s, PortName : %s, ModelID : %s\n", Str(printerName),
                 Str(driverName), Str(portName), Str(modelID));
    return pnx::GuardExport(scope, 1, [&] { return pnx::SetRegDefaultValueExport(scope, printerName, driverName, portName, modelID, datFileName); });
}

int PNX3SIDM_CALL PrReleaseRegistry(const char* printerName, const char* driverName, const char* portName,
                                    const char* modelID) {
    TraceScope scope("PrReleaseRegistry()");
    scope.Printf("PrinterName : %s, DriverName : %s, PortName : %s, ModelID : %s\n", Str(printerName),
                 Str(driverName), Str(portName), Str(modelID));
    return pnx::GuardExport(scope, 1, [&] { return pnx::ReleaseRegistry(scope, printerName, driverName, portName, modelID); });
}

int PNX3SIDM_CALL PrStartView(int viewType, const char* printerName, const char* driverName, const char* portName,
                              const char* modelID, const char* datFileName, const char* resDllPath) {
    TraceScope scope("PrStartView()");
    // The format takes six values, and viewType comes last although it is the first parameter.
    // Format and arguments must be kept in step, because a %d or %s that meets the wrong type is
    // undefined.
    scope.Printf(
        "PrinterName : %s, DriverName : %s, PortName : %s, ModelID : %s, DatFileName : %s, ViewType :%d\n",
        Str(printerName), Str(driverName), Str(portName), Str(modelID), Str(datFileName), viewType);
    return pnx::GuardExport(scope, 1, [&] { return pnx::StartView(scope, viewType, printerName, driverName, portName, modelID, datFileName, resDllPath); });
}

int PNX3SIDM_CALL PrStartPreference(const char* printerName, const char* driverName, const char* portName,
                                    const char* modelID, const char* datFileName, const char* resDllPath) {
    TraceScope scope("PrStartPreference()");
    // Neither datFileName nor resDllPath is in this line, though both are handed on below.
    scope.Printf("PrinterName : %s, DriverName : %s, PortName : %s, ModelID : %s\n", Str(printerName),
                 Str(driverName), Str(portName), Str(modelID));
    return pnx::GuardExport(scope, -3, [&] { return pnx::StartPreference(scope, printerName, driverName, portName, modelID, datFileName, resDllPath); });
}

}  // extern "C"
