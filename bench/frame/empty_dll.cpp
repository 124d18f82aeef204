// The baseline of the load benchmark: a DLL from the same toolchain, linked
// the same way (static runtime), that does nothing; its PrGetStatus answers
// at once.
#include <windows.h>

extern "C" __declspec(dllexport) int __cdecl PrGetStatus(int, int* popup, int* sound, int* printing, int* real,
                                                          int* simple) {
    if (popup) *popup = 0;
    if (sound) *sound = 0;
    if (printing) *printing = 0;
    if (real) *real = 0;
    if (simple) *simple = 0;
    return 1;
}
