#include <windows.h>

#include "frame/module_state.h"
#include "frame/trace_log.h"

// Process attach: remember the module handle as library and resource
// instance, and compute the default local monitoring interval.
// Detach runs inside the loader lock. The trace stops loading libraries and
// only tries its lock (at process exit it writes nothing: a thread may have
// died holding the lock), and the unload handler makes the binding forget the
// communication library instead of releasing it from the static destructors:
// its release may join threads or free libraries, which is not allowed here.
// A host ends its session with PrMonitoringEnd before it frees the library.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_DETACH) {
        if (reserved != nullptr)
            pnx::TraceSetProcessExit();
        else
            pnx::TraceSetDetaching();
        pnx::RunUnloadHandler();
    }
    if (reason != DLL_PROCESS_ATTACH) return TRUE;
    pnx::ModuleState& state = pnx::GetModuleState();
    state.m_hLibInstance = instance;
    state.m_hResInstance = instance;
    return state.InitInstance();
}
