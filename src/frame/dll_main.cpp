#include <windows.h>

#include "frame/module_state.h"

// Process attach only: remember the module handle as library and resource
// instance, and compute the default local monitoring interval.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason != DLL_PROCESS_ATTACH) return TRUE;
    pnx::ModuleState& state = pnx::GetModuleState();
    state.m_hLibInstance = instance;
    state.m_hResInstance = instance;
    return state.InitInstance();
}
