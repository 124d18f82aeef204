// The delay-import helper asks this hook before it loads a delay-imported
// library: the window libraries and the registry's library are loaded from
// the system directory by their full path, as every other system library of
// the DLL is.
#include <windows.h>
#include <delayimp.h>

#include "frame/system_calls.h"

namespace {

FARPROC WINAPI DelayLoadHook(unsigned notify, PDelayLoadInfo info) {
    if (notify != dliNotePreLoadLibrary || info == nullptr || info->szDll == nullptr) return nullptr;
    pnx::SystemLibrary library;
    if (lstrcmpiA(info->szDll, "USER32.dll") == 0) {
        library = pnx::SystemLibrary::kUser;
    } else if (lstrcmpiA(info->szDll, "GDI32.dll") == 0) {
        library = pnx::SystemLibrary::kGdi;
    } else if (lstrcmpiA(info->szDll, "ADVAPI32.dll") == 0) {
        library = pnx::SystemLibrary::kRegistry;
    } else {
        return nullptr;
    }
    return reinterpret_cast<FARPROC>(pnx::LoadSystemLibraryOnce(library));
}

}  // namespace

extern "C" {
PfnDliHook __pfnDliNotifyHook2 = DelayLoadHook;
}
