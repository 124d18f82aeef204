#include <windows.h>

#include "frame/module_state.h"
#include "frame/trace_log.h"

// Process attach: remember the module handle as library and resource
// instance, and compute the default local monitoring interval. At unload
// the trace stops loading libraries, and at process exit the communication
// library may already be gone: the exit handler makes the binding forget it
// instead of calling into it from the static destructors.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_DETACH) {
        pnx::TraceSetDetaching();
        if (reserved != nullptr) pnx::RunProcessExitHandler();
    }
    if (reason != DLL_PROCESS_ATTACH) return TRUE;
    pnx::ModuleState& state = pnx::GetModuleState();
    state.m_hLibInstance = instance;
    state.m_hResInstance = instance;
    return state.InitInstance();
}
