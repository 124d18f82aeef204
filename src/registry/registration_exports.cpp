// PrSetRegDefaultValue and PrReleaseRegistry.
#include <string>

#include "frame/export_frame.h"
#include "frame/module_state.h"
#include "registry/printer_setup.h"
#include "install/install_paths.h"
#include "registry/printer_settings.h"
#include "registry/target_keys.h"

namespace pnx {

int SetRegDefaultValueExport(const TraceScope& scope, const char* printerName, const char* driverName,
                             const char* portName, const char* modelID, const char* datFileName) {
    std::string datFile = datFileName ? datFileName : "";
    if (datFile.empty() && modelID && *modelID) {
        char found[kPathBuf] = {0};
        if (GetProfilePath(found, driverName ? driverName : "", modelID) && found[0]) datFile = found;
    }
    // Called back while a key is being rebuilt (this library is the model's
    // printer library), possibly on a status window's poller thread: the
    // printer of the module state belongs to the call that started the
    // rebuild and is not touched; a record of its own serves this call.
    PrinterInfo nestedInfo;
    PrinterInfo& info = IsRebuildingTargetKey() ? nestedInfo : GetModuleState().m_printerInfo;
    int rc = SetUpPrinterInfo(info, printerName, driverName, portName, modelID, datFile.c_str(), nullptr);
    scope.Printf("nRC : %d\n", rc);
    if (rc < 0) return 1;
    const char* name;
    int kind;
    if (printerName && *printerName) {
        name = printerName;
        kind = 0;
    } else if (portName && *portName) {
        name = portName;
        kind = 1;
    } else {
        scope.Printf("ERROR : PrinterName/PortName is NULL\n");
        return 1;
    }
    char keyPath[kPathBuf] = {0};
    HKEY root = HKEY_CURRENT_USER;
    if (GetCurrentTargetPrnKey(name, kind, keyPath, &root) != 0) {
        scope.Printf("ERROR : GetCurrentTargetPrnKey Not Found!!\n");
        return 1;
    }
    scope.Printf("Call : SetRegDefaultValue()\n");
    return SetRegDefaultValue(root, datFile.c_str(), modelID, keyPath);
}

int ReleaseRegistry(const TraceScope&, const char* printerName, const char* driverName, const char* portName,
                    const char* modelID) {
    return SetUpPrinterInfo(GetModuleState().m_printerInfo, printerName, driverName, portName, modelID, nullptr, nullptr) < 0 ? 1
                                                                                                             : 0;
}

}  // namespace pnx
