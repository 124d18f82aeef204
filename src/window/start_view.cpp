// PrStartView: opens the status window of a printer and returns when it has
// closed. 0 when the user was shown something (the window, or a message that
// explains why there is none), 1 when nothing was shown.
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "frame/export_frame.h"
#include "frame/handles.h"
#include "frame/module_state.h"
#include "install/data_file_cache.h"
#include "install/install_paths.h"
#include "install/resource_module_path.h"
#include "registry/printer_setup.h"
#include "window/detail.h"
#include "window/shared_icons.h"
#include "frame/system_calls.h"

namespace pnx {

namespace {

const char* Str(const char* s) {
    return s ? s : "";
}

// The module state's resource instance is the language module of the newest
// status window still running (windows may run on several threads, and a
// window's loop may run a host call that opens another). When the last one
// ends, the resource instance goes back to what it was before the first.
class ResourceInstanceUse {
public:
    explicit ResourceInstanceUse(HMODULE module) : m_module(module) {
        std::lock_guard<std::mutex> lock(s_lock);
        ModuleState& state = GetModuleState();
        if (s_active.empty()) s_before = state.m_hResInstance;
        s_active.push_back(module);
        state.m_hResInstance = module;
    }
    ~ResourceInstanceUse() {
        std::lock_guard<std::mutex> lock(s_lock);
        for (auto it = s_active.rbegin(); it != s_active.rend(); ++it) {
            if (*it == m_module) {
                s_active.erase(std::next(it).base());
                break;
            }
        }
        GetModuleState().m_hResInstance = s_active.empty() ? s_before : s_active.back();
    }
    ResourceInstanceUse(const ResourceInstanceUse&) = delete;
    ResourceInstanceUse& operator=(const ResourceInstanceUse&) = delete;

private:
    HMODULE m_module;
    // s_lock guards s_active and s_before.
    static std::mutex s_lock;
    static std::vector<HMODULE> s_active;
    static HINSTANCE s_before;
};
std::mutex ResourceInstanceUse::s_lock;
std::vector<HMODULE> ResourceInstanceUse::s_active;
HINSTANCE ResourceInstanceUse::s_before = nullptr;

// The language module the host names; when it names none, the module that
// the model's data file names, beside that file (a plain file name only).
// A name without a folder, from the host or the data file, lies beside the
// data file.
std::string LanguageModulePath(const char* given, const PrinterInfo& info) {
    if (given != nullptr && given[0] != '\0') return ResourceModulePath(given, info.DatFileName);
    if (info.m_nState != 1 || info.ResDll.empty()) return std::string();
    if (info.ResDll.find_first_of("\\/:") != std::string::npos) return std::string();
    return ResourceModulePath(info.ResDll, info.DatFileName);
}

}  // namespace

int StartView(const TraceScope& scope, int viewType, const char* printerName, const char* driverName,
              const char* portName, const char* modelID, const char* datFileName, const char* resDllPath) {
    // A view type the window does not know is refused before anything is set
    // up, as "no window" is: otherwise it would open a window that never
    // closes itself.
    if (viewType != CDetail::kTypePopup && viewType != CDetail::kTypeDetail && viewType != CDetail::kTypeHidden &&
        viewType != CDetail::kTypeNone) {
        scope.Printf("PrStartView : error : unknown view type %d\n", viewType);
        return 1;
    }
    // The window libraries are delay-imported: without them there is no
    // window, and no delay-loaded call may meet a missing library.
    if (!LoadWindowLibraries()) {
        scope.Printf("the window libraries cannot be loaded\n");
        return 1;
    }
    ModuleState& state = GetModuleState();
    if (SetUpPrinterInfo(state.m_printerInfo, printerName, driverName, portName, modelID, nullptr, nullptr) < 0)
        return 1;

    // The window's own copy of the printer: a host call that its loop runs
    // may set up another printer in the module state.
    DetailPrinter printer;
    printer.printerName = Str(printerName);
    printer.driverName = Str(driverName);
    printer.portName = Str(portName);
    printer.modelID = Str(modelID);
    printer.datFileName = datFileName && datFileName[0] ? datFileName : state.m_printerInfo.DatFileName;
    const std::string modelDatFile = state.m_printerInfo.DatFileName;

    // Only resources are taken from the module: none of its code runs.
    const std::string path = LanguageModulePath(resDllPath, state.m_printerInfo);
    if (path.empty()) return 1;
    unique_hmodule module(LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE));
    if (!module) return 1;
    ResourceInstanceUse resources(module.get());
    IconModuleNote icons(module.get(), path);

    if (CheckDriverInstalled(printer.driverName.c_str(), module.get(), nullptr) == 0) return 1;
    state.SetComErrTolerance(static_cast<DWORD>(
        CachedProfileInt(printer.modelID.c_str(), "ComErrDisableNum", 0, modelDatFile.c_str())));

    if (viewType == CDetail::kTypeNone) return 1;

    auto detail = std::make_unique<CDetail>();
    detail->SetViewType(viewType);
    detail->SetResourceModule(module.get());
    scope.Printf("Detail.DoModal() : Start\n");
    (void)detail->Start(printer);
    scope.Printf("Detail.DoModal() : End\n");
    const bool showed = detail->ShowedSomething();
    detail.reset();
    return showed ? 0 : 1;
}

}  // namespace pnx
