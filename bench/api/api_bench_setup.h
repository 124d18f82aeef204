// The set-up shared by the PrGetStatus benchmarks: the test installation of
// the LQ-TEST model (machine keys and a spooler printer), the simulated
// communication library answering "ready" to every status read, the library
// loaded from the program's directory as a host loads it, and
// HKEY_CURRENT_USER redirected to a private key, so that the user's own
// printer keys are neither read nor changed. The library in this process
// sees the redirection too. HKEY_LOCAL_MACHINE stays the real one: the
// spooler reads it in this process.
#pragma once

#include <windows.h>

#include "bench_clock.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "install_fixture.h"
#include "qxsim_control.h"
#include "test_support.h"

namespace apibench {

const char kPrinter[] = "LQ-TEST Printer";
const char kDriver[] = "KIRVA LQ-TEST";
const char kPort[] = "LPT1:";
const char kModel[] = "LQ-TEST";
const unsigned kStatusChannel = 0x10010003;
const char kReady[] = "@BDC ST\r\nST:04;\x0C";
const int kReadyStatusNo = 1;
const char kUserBase[] = "software\\KIRVA\\PNX3\\PNXData\\KPLTarget";
const char kPrivateParent[] = "Software\\PnxBench";

using bench::Now;

inline std::string ProgramDir() {
    char path[MAX_PATH] = {0};
    DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string s(path, n < MAX_PATH ? n : 0);
    size_t slash = s.find_last_of('\\');
    return slash == std::string::npos ? std::string(".\\") : s.substr(0, slash + 1);
}

// Copies the values and subkeys of one open key into another.
inline bool CopyTree(HKEY from, HKEY to) {
    for (DWORD i = 0;; ++i) {
        char name[256];
        BYTE data[4096];
        DWORD nameLen = sizeof(name), dataLen = sizeof(data), type = 0;
        LONG rc = RegEnumValueA(from, i, name, &nameLen, nullptr, &type, data, &dataLen);
        if (rc == ERROR_NO_MORE_ITEMS) break;
        if (rc != ERROR_SUCCESS || RegSetValueExA(to, name, 0, type, data, dataLen) != ERROR_SUCCESS) return false;
    }
    for (DWORD i = 0;; ++i) {
        char name[256];
        DWORD nameLen = sizeof(name);
        LONG rc = RegEnumKeyExA(from, i, name, &nameLen, nullptr, nullptr, nullptr, nullptr);
        if (rc == ERROR_NO_MORE_ITEMS) break;
        if (rc != ERROR_SUCCESS) return false;
        HKEY src = nullptr, dst = nullptr;
        bool ok = RegOpenKeyExA(from, name, 0, KEY_READ, &src) == ERROR_SUCCESS &&
                  RegCreateKeyExA(to, name, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &dst, nullptr) == ERROR_SUCCESS &&
                  CopyTree(src, dst);
        if (src) RegCloseKey(src);
        if (dst) RegCloseKey(dst);
        if (!ok) return false;
    }
    return true;
}

// Subkey names of the user's base key, in enumeration order.
inline std::vector<std::string> TargetKeyNames() {
    std::vector<std::string> names;
    HKEY base;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kUserBase, 0, KEY_READ, &base) != ERROR_SUCCESS) return names;
    for (DWORD i = 0;; ++i) {
        char name[256];
        DWORD len = sizeof(name);
        if (RegEnumKeyExA(base, i, name, &len, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        names.push_back(name);
    }
    RegCloseKey(base);
    return names;
}

inline std::string ReadName(const std::string& keyPath) {
    HKEY key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, keyPath.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return std::string();
    char value[260] = {0};
    DWORD size = sizeof(value) - 1, type = 0;
    LONG rc = RegQueryValueExA(key, "Name", nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
    RegCloseKey(key);
    return rc == ERROR_SUCCESS && type == REG_SZ ? std::string(value) : std::string();
}

// The full path of the test printer's target key, empty when there is none.
inline std::string PrinterKeyPath() {
    for (const std::string& name : TargetKeyNames()) {
        const std::string path = std::string(kUserBase) + "\\" + name;
        if (ReadName(path) == kPrinter) return path;
    }
    return std::string();
}

// Rebuilds the base key with `count` keys in all: count - 1 keys of other
// printers, then the test printer's key (a copy of its present one) as the
// last in enumeration order, so that every search walks all of them.
inline bool SpreadTargetKeys(int count, std::string* error) {
    const std::string present = PrinterKeyPath();
    if (present.empty()) {
        *error = "the printer has no target key to copy";
        return false;
    }
    const std::string saved = std::string("Software\\PnxBenchSaved");
    pnxtest::DeleteRegTree(HKEY_CURRENT_USER, saved);
    HKEY from = nullptr, to = nullptr;
    bool ok = RegOpenKeyExA(HKEY_CURRENT_USER, present.c_str(), 0, KEY_READ, &from) == ERROR_SUCCESS &&
              RegCreateKeyExA(HKEY_CURRENT_USER, saved.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &to,
                              nullptr) == ERROR_SUCCESS &&
              CopyTree(from, to);
    if (from) RegCloseKey(from);
    if (to) RegCloseKey(to);
    if (!ok || !pnxtest::DeleteRegTree(HKEY_CURRENT_USER, kUserBase)) {
        *error = "cannot save the printer's target key";
        return false;
    }
    for (int i = 0; i < count; ++i) {
        char path[300];
        snprintf(path, sizeof(path), "%s\\P%016d", kUserBase, i);
        HKEY key = nullptr;
        if (RegCreateKeyExA(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
            ERROR_SUCCESS) {
            *error = std::string("cannot create ") + path;
            return false;
        }
        if (i == count - 1) {
            HKEY src = nullptr;
            ok = RegOpenKeyExA(HKEY_CURRENT_USER, saved.c_str(), 0, KEY_READ, &src) == ERROR_SUCCESS &&
                 CopyTree(src, key);
            if (src) RegCloseKey(src);
        } else {
            char name[64];
            snprintf(name, sizeof(name), "Other Printer %d", i);
            const DWORD zero = 0, timer = 10;
            ok = RegSetValueExA(key, "Name", 0, REG_SZ, reinterpret_cast<const BYTE*>(name),
                                static_cast<DWORD>(strlen(name) + 1)) == ERROR_SUCCESS &&
                 RegSetValueExA(key, "Setting", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&zero), 4) ==
                     ERROR_SUCCESS &&
                 RegSetValueExA(key, "Timer", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&timer), 4) ==
                     ERROR_SUCCESS;
        }
        RegCloseKey(key);
        if (!ok) {
            *error = std::string("cannot fill ") + path;
            return false;
        }
    }
    pnxtest::DeleteRegTree(HKEY_CURRENT_USER, saved);
    const std::vector<std::string> names = TargetKeyNames();
    if (static_cast<int>(names.size()) != count ||
        PrinterKeyPath() != std::string(kUserBase) + "\\" + names.back()) {
        *error = "the printer's key is not the last of the base key";
        return false;
    }
    return true;
}

// HKEY_CURRENT_USER of this process points to a private key while the object
// lives; the private key is deleted afterwards.
class UserKeyOverride {
public:
    UserKeyOverride() {
        char path[64];
        snprintf(path, sizeof(path), "%s\\bench_%lu", kPrivateParent,
                 static_cast<unsigned long>(GetCurrentProcessId()));
        m_path = path;
        pnxtest::DeleteRegTree(HKEY_CURRENT_USER, m_path);
        HKEY key;
        if (RegCreateKeyExA(HKEY_CURRENT_USER, m_path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                            nullptr) != ERROR_SUCCESS)
            return;
        m_ok = RegOverridePredefKey(HKEY_CURRENT_USER, key) == ERROR_SUCCESS;
        RegCloseKey(key);
    }
    ~UserKeyOverride() {
        RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
        pnxtest::DeleteRegTree(HKEY_CURRENT_USER, m_path);
        RegDeleteKeyA(HKEY_CURRENT_USER, kPrivateParent);  // only when no other run uses it
    }
    UserKeyOverride(const UserKeyOverride&) = delete;
    UserKeyOverride& operator=(const UserKeyOverride&) = delete;
    bool ok() const { return m_ok; }

private:
    std::string m_path;
    bool m_ok = false;
};

typedef int(__cdecl* PrMonitoringStartFn)(unsigned, const char*, const char*, const char*, const char*,
                                          const char*, const char*);
typedef int(__cdecl* PrMonitoringEndFn)();
typedef int(__cdecl* PrGetChannelFn)(unsigned*, unsigned*);
typedef int(__cdecl* PrGetStatusFn)(int, int*, int*, int*, int*, int*);

// The library as a host loads it, by file name, exports by name.
struct Library {
    HMODULE module = nullptr;
    PrMonitoringStartFn PrMonitoringStart = nullptr;
    PrMonitoringEndFn PrMonitoringEnd = nullptr;
    PrGetChannelFn PrGetChannel = nullptr;
    PrGetStatusFn PrGetStatus = nullptr;

    Library() = default;
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;
    ~Library() {
        if (module) FreeLibrary(module);
    }
    bool Load(const std::string& path) {
        module = LoadLibraryA(path.c_str());
        if (!module) return false;
        PrMonitoringStart = reinterpret_cast<PrMonitoringStartFn>(GetProcAddress(module, "PrMonitoringStart"));
        PrMonitoringEnd = reinterpret_cast<PrMonitoringEndFn>(GetProcAddress(module, "PrMonitoringEnd"));
        PrGetChannel = reinterpret_cast<PrGetChannelFn>(GetProcAddress(module, "PrGetChannel"));
        PrGetStatus = reinterpret_cast<PrGetStatusFn>(GetProcAddress(module, "PrGetStatus"));
        return PrMonitoringStart && PrMonitoringEnd && PrGetChannel && PrGetStatus;
    }
};

// Everything a PrGetStatus benchmark needs, in the order it is built and
// (in reverse) taken down.
class Setup {
public:
    // False with *error when any part is missing.
    bool Build(std::string* error) {
        const std::string dir = ProgramDir();
        m_install.reset(new pnxfixture::TestInstallation());
        if (!m_install->ok()) {
            *error = "test installation failed:\n" + m_install->log();
            return false;
        }
        m_userKeys.reset(new UserKeyOverride());
        if (!m_userKeys->ok()) {
            *error = "cannot redirect HKEY_CURRENT_USER to a private key";
            return false;
        }
        if (!m_sim.Load((dir + "QXAPI.DLL").c_str())) {
            *error = "cannot load QXAPI.DLL (the simulator) from " + dir;
            return false;
        }
        m_sim.reset();
        QxSimChannel channels[] = {{kStatusChannel, 0x0004, 0}};
        const int replyLen = static_cast<int>(sizeof(kReady) - 1);
        if (m_sim.addPrinter(1, kPrinter) != 0 || m_sim.addAlias(1, kPrinter, 0, kPort) != 0 ||
            m_sim.setChannels(1, kPrinter, channels, 1) != 0 ||
            m_sim.pushReply(1, kPrinter, kReady, replyLen) != 0) {
            *error = "cannot script the simulated printer";
            return false;
        }
        if (!m_lib.Load(dir + "pnx3sidm.dll")) {
            *error = "cannot load pnx3sidm.dll and its exports from " + dir;
            return false;
        }
        return true;
    }

    // PrMonitoringStart + PrGetChannel; false with *error when either fails.
    bool Start(std::string* error) {
        if (m_lib.PrMonitoringStart(0, kPrinter, kDriver, kPort, kModel, "", "") != 0) {
            *error = "PrMonitoringStart failed";
            return false;
        }
        m_started = true;
        unsigned status = 0, data = 0;
        if (m_lib.PrGetChannel(&status, &data) != 0 || status != kStatusChannel) {
            *error = "PrGetChannel failed";
            return false;
        }
        return true;
    }

    void End() {
        if (m_started) m_lib.PrMonitoringEnd();
        m_started = false;
    }

    // One status read; true when it delivered the ready status.
    bool GetStatus() {
        int popup = 0, sound = 0, printing = 0, real = 0, simple = 0;
        int r = m_lib.PrGetStatus(1, &popup, &sound, &printing, &real, &simple);
        return r == 1 && real == kReadyStatusNo;
    }

    // The simulator keeps a log of every call in memory; a long run clears
    // it now and then so that only the library's memory is measured.
    void ClearSimulatorLog() { m_sim.clearLog(); }
    int SimulatorLogSize() const { return m_sim.getLog(nullptr, 0); }

    std::string DataFile() const { return m_install ? m_install->dataFilePath() : std::string(); }

    ~Setup() {
        End();
        if (m_lib.module) FreeLibrary(m_lib.module);
        m_lib.module = nullptr;
        m_sim.Unload();
        m_userKeys.reset();
        if (m_install) m_install->remove();
    }

private:
    std::unique_ptr<pnxfixture::TestInstallation> m_install;
    std::unique_ptr<UserKeyOverride> m_userKeys;
    qxsim::Api m_sim;
    Library m_lib;
    bool m_started = false;
};

// The machine-wide trace switch: a benchmark with the trace on measures the
// log file, not the library.
inline DWORD TraceSwitch() {
    HKEY key;
    DWORD value = 0, size = sizeof(value), type = 0;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Kirva\\PNX3", 0, KEY_READ, &key) != ERROR_SUCCESS) return 0;
    if (RegQueryValueExA(key, "log", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS ||
        type != REG_DWORD)
        value = 0;
    RegCloseKey(key);
    return value;
}

}  // namespace apibench
