#include "frame/log_switch.h"

#include <atomic>

#include "frame/system_calls.h"

namespace pnx {
namespace {

std::atomic<bool> g_fromRegistryLibrary{false};

using OpenFn = LONG(WINAPI*)(HKEY, LPCSTR, DWORD, REGSAM, PHKEY);
using QueryFn = LONG(WINAPI*)(HKEY, LPCSTR, LPDWORD, LPDWORD, LPBYTE, LPDWORD);
using CloseFn = LONG(WINAPI*)(HKEY);

struct RegistryFunctions {
    OpenFn open = nullptr;
    QueryFn query = nullptr;
    CloseFn close = nullptr;
    bool Complete() const { return open != nullptr && query != nullptr && close != nullptr; }
};

template <typename Fn>
Fn Function(HMODULE module, const char* name) {
    return module ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name))) : nullptr;
}

RegistryFunctions From(HMODULE module) {
    RegistryFunctions f;
    f.open = Function<OpenFn>(module, "RegOpenKeyExA");
    f.query = Function<QueryFn>(module, "RegQueryValueExA");
    f.close = Function<CloseFn>(module, "RegCloseKey");
    return f;
}

}  // namespace

DWORD ReadLogSwitch() {
    RegistryFunctions f;
    if (!g_fromRegistryLibrary.load()) f = From(GetModuleHandleA("kernel32.dll"));
    if (!f.Complete()) {
        if (!LoadRegistryLibrary()) return 0;
        f = From(LoadSystemLibraryOnce(SystemLibrary::kRegistry));
        if (!f.Complete()) return 0;
    }
    HKEY key = nullptr;
    if (f.open(HKEY_LOCAL_MACHINE, "Software\\Kirva\\PNX3", 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return 0;
    // Read as the value has always been read: whatever its type, the bytes
    // that fit a DWORD; one that does not fit counts as off.
    DWORD type = 0, value = 0, size = sizeof(value);
    const LONG result = f.query(key, "log", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
    f.close(key);
    return result == ERROR_SUCCESS ? value : 0;
}

void SetLogSwitchFromRegistryLibrary(bool registryLibrary) { g_fromRegistryLibrary.store(registryLibrary); }

}  // namespace pnx
