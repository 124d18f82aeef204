// A host that exits while another of its threads is inside the library with
// the trace on: the machine key is redirected to HKCU\<argv[1]> (where the
// test has set "log" to 1), a second thread calls an export in a loop, and the
// main thread calls ExitProcess. The process must end; exit code 7.
#include <windows.h>

#include <cstdio>

typedef int(__cdecl* PrGetTimerValueFn)(unsigned, int*);

namespace {
volatile PrGetTimerValueFn g_timer = nullptr;
volatile LONG g_calls = 0;

DWORD WINAPI Loop(void*) {
    int network = 0;
    for (;;) {
        g_timer(0, &network);
        InterlockedIncrement(&g_calls);
    }
}
}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    HKEY machine = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, argv[1], 0, KEY_ALL_ACCESS, &machine) != ERROR_SUCCESS) return 3;
    if (RegOverridePredefKey(HKEY_LOCAL_MACHINE, machine) != ERROR_SUCCESS) return 4;
    HMODULE library = LoadLibraryA("pnx3sidm.dll");
    if (!library) return 5;
    g_timer = reinterpret_cast<PrGetTimerValueFn>(GetProcAddress(library, "PrGetTimerValue"));
    if (!g_timer) return 6;
    HANDLE thread = CreateThread(nullptr, 0, Loop, nullptr, 0, nullptr);
    if (!thread) return 8;
    // Exit while the loop is busy in the library.
    while (g_calls < 20) Sleep(1);
    ExitProcess(7);
}
