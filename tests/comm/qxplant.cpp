// QXPLANT.DLL: what a user could plant under the communication library's
// name in a folder the library must never load from. Loading it at all is
// the fault: its entry point records the path it was loaded from in the
// process's environment variable QXPLANT_LOADED. Its twelve entry points fail.
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        char path[MAX_PATH + 1] = {0};
        if (GetModuleFileNameA(instance, path, MAX_PATH) == 0) path[0] = '?';
        SetEnvironmentVariableA("QXPLANT_LOADED", path);
    }
    return TRUE;
}

extern "C" {
int __cdecl QXInitialize(void) { return -1; }
int __cdecl QXRelease(void) { return -1; }
int __cdecl QXGetDeviceID(int, const char*, char*, int*) { return -1; }
int __cdecl QXGetAvailableChannel(int, const char*, char*, int*) { return -1; }
int __cdecl QXOpenChannel(int, const char*, unsigned int) { return -1; }
int __cdecl QXCloseChannel(int) { return -1; }
int __cdecl QXSetOption(int, int, void*, int) { return -1; }
int __cdecl QXGetOption(int, int, void*, int*) { return -1; }
int __cdecl QXReceiveCancel(int) { return -1; }
int __cdecl QXGetStatus(int, char*, int*) { return -1; }
int __cdecl QXReceive(int, char*, int*) { return -1; }
int __cdecl QXSend(int, const char*, int*) { return -1; }
}
