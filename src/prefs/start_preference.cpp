// PrStartPreference: the preferences dialog of a printer, modal on the
// host's thread. 0 OK, 1 Cancel (or nothing to set up), -1 a name too long or
// the resources unavailable, -3 any other end of the dialog.
#include "frame/export_frame.h"
#include "frame/module_state.h"
#include "install/install_paths.h"
#include "install/resource_module_path.h"
#include "prefs/pnx_env_dlg.h"
#include "registry/printer_setup.h"
#include "frame/system_calls.h"

namespace pnx {

int StartPreference(const TraceScope& scope, const char* printerName, const char* driverName, const char* portName,
                    const char* modelID, const char*, const char* resDllPath) {
    // The window libraries are delay-imported and the list views need the
    // common controls: without them the dialog's resources are unavailable.
    if (!LoadWindowLibraries() || LoadSystemLibraryOnce(SystemLibrary::kCommonControls) == nullptr) {
        scope.Printf("the window libraries cannot be loaded\n");
        return -1;
    }
    // The data file the host names is not read: the installation's profile
    // names the model's.
    if (SetUpPrinterInfo(GetModuleState().m_printerInfo, printerName, driverName, portName, modelID, nullptr,
                         nullptr) < 0)
        return 1;
    // A module named without a folder lies beside the model's data file.
    const std::string textModule =
        ResourceModulePath(resDllPath ? resDllPath : "", GetModuleState().m_printerInfo.DatFileName);
    if (CheckDriverInstalled(driverName ? driverName : "", nullptr, textModule.c_str()) == 0) return 1;
    preferences::CPnxEnvDlg dialog;
    return dialog.RunPreferences(printerName, driverName, portName, modelID, resDllPath);
}

}  // namespace pnx
