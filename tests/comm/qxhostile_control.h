// The scripting exports of QXHOSTILE.DLL, for tests that load it beside the
// library that uses it (the same module: what the test scripts is what the
// library is answered). Kinds: 0 channel list, 1 status, 2 device
// identification.
#pragma once

#include <windows.h>

#include <string>

namespace qxhostile {

const int kChannels = 0;
const int kStatus = 1;
const int kDeviceId = 2;

struct Api {
    HMODULE module = nullptr;
    // Size query answers -4 with reportedSize; the data call returns
    // dataResult and leaves dataSize in *size (-2: unchanged). Resets the
    // kind's counters and its size result.
    void(__cdecl* script)(int which, int reportedSize, int dataResult, int dataSize) = nullptr;
    void(__cdecl* sizeResult)(int which, int result) = nullptr;  // in place of -4
    void(__cdecl* text)(int which, const char* bytes, int length) = nullptr;
    void(__cdecl* gate)(int which, HANDLE event) = nullptr;  // size queries wait for it
    int(__cdecl* waitingAtGate)() = nullptr;
    int(__cdecl* dataCalls)(int which) = nullptr;
    int(__cdecl* largestBuffer)(int which) = nullptr;
    void(__cdecl* reset)() = nullptr;

    bool Load(const std::string& path) {
        module = LoadLibraryA(path.c_str());
        if (!module) return false;
        Get(script, "QxHostileScript");
        Get(sizeResult, "QxHostileSizeResult");
        Get(text, "QxHostileText");
        Get(gate, "QxHostileGate");
        Get(waitingAtGate, "QxHostileWaitingAtGate");
        Get(dataCalls, "QxHostileDataCalls");
        Get(largestBuffer, "QxHostileLargestBuffer");
        Get(reset, "QxHostileReset");
        return script && sizeResult && text && gate && waitingAtGate && dataCalls && largestBuffer && reset;
    }
    void Text(int which, const std::string& bytes) { text(which, bytes.data(), static_cast<int>(bytes.size())); }
    ~Api() {
        if (module) FreeLibrary(module);
    }

private:
    template <typename F>
    void Get(F& f, const char* name) {
        f = reinterpret_cast<F>(GetProcAddress(module, name));
    }
};

}  // namespace qxhostile
