#include "registry/printer_setup.h"

#include <string>

#include "install/install_paths.h"
#include "install/language.h"
#include "registry/target_keys.h"

namespace pnx {

namespace {

bool IsEmpty(const char* s) { return s == nullptr || *s == '\0'; }

// The fields one set-up determines, applied to the record as a whole.
struct PrinterRecord {
    std::string printerName, driverName, portName, modelID, datFileName, resDll, targetKey;
    int state = 0;

    void ApplyTo(PrinterInfo& info) const {
        info.PrinterName = printerName;
        info.DriverName = driverName;
        info.PortName = portName;
        info.ModelID = modelID;
        info.DatFileName = datFileName;
        info.ResDll = resDll;
        info.TargetKey = targetKey;
        info.m_nState = state;
    }
};

}  // namespace

int SetUpPrinterInfo(PrinterInfo& info, const char* printerName, const char* driverName, const char* portName,
                     const char* modelID, const char* datFileName, const char* resDllName) {
    info.m_nState = -1;
    if (IsEmpty(printerName) || IsEmpty(driverName) || IsEmpty(portName) || IsEmpty(modelID)) return -1;

    // The resource module name and the target key are those of this printer
    // or empty, never left over from the previous one.
    PrinterRecord record;
    record.printerName = printerName;
    record.driverName = driverName;
    record.portName = portName;
    record.modelID = modelID;
    record.state = 0;

    if (!IsEmpty(datFileName)) {
        record.datFileName = datFileName;
    } else {
        char found[kPathBuf] = {0};
        if (!GetProfilePath(found, driverName, modelID) || found[0] == '\0') {
            record.ApplyTo(info);
            return record.state;
        }
        record.datFileName = found;
    }

    if (!IsEmpty(resDllName)) {
        record.resDll = resDllName;
        record.state = 1;
    } else {
        char resDll[kPathBuf] = {0};
        int rc = GetLanguageProfileString("ResDll", resDll, kPathBuf, record.datFileName.c_str());
        resDll[kPathBuf - 1] = '\0';
        record.resDll = resDll;
        if (rc == 0 && resDll[0] != '\0') record.state = 1;
    }

    // The record describes this printer while its key is checked. When the
    // key is rebuilt, the model's printer library may be this library, whose
    // PrSetRegDefaultValue sets the record up again for the driver's display
    // name; applying the record once more afterwards leaves this call's.
    record.ApplyTo(info);
    int kind = 0;
    char keyPath[kTargetPathBuf] = {0};
    // A printer whose key cannot be made keeps an empty target key.
    (void)CheckTargetRegKey(printerName, portName, modelID, &kind, keyPath);
    record.targetKey = keyPath;
    record.ApplyTo(info);
    return record.state;
}

}  // namespace pnx
