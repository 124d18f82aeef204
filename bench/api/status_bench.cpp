// Cost of one PrGetStatus through the library's export, the printer answering
// "ready", with 1 and with 1,000 target keys in the user's base key (the
// printer's own key enumerated last), as a ratio to the floor measured in the
// same run: the registry and data file work one call must do, done directly.
//
// The floor of one call:
//   - finding the printer's key: open the base key, then for each subkey in
//     enumeration order open it and read "Name" until the printer's is found;
//   - in that key: write "Status" (the reply), "Channel" and "ComStatus", read
//     "SoundNotifyEnable" and the notification switch in "Notify";
//   - the data file: the language section once, the model's buzzer key once.
// The communication library's own time (the simulator, in this process) is
// not part of the floor; it is small against a registry call.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "api_bench_setup.h"

namespace {

using apibench::Now;

volatile DWORD g_sink = 0;

class Floor {
public:
    explicit Floor(const std::string& dataFile) : m_dataFile(dataFile), m_section(32767, '\0') {
        for (const std::string& name : apibench::TargetKeyNames())
            m_paths.push_back(std::string(apibench::kUserBase) + "\\" + name);
    }
    size_t KeyCount() const { return m_paths.size(); }

    // One call's worth of work; false when the printer's key was not found.
    bool Call() {
        HKEY base;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, apibench::kUserBase, 0, KEY_READ, &base) != ERROR_SUCCESS) return false;
        RegCloseKey(base);
        const std::string* found = nullptr;
        for (const std::string& path : m_paths) {
            HKEY key;
            if (RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) continue;
            char name[260];
            DWORD size = sizeof(name) - 1, type = 0;
            LONG rc = RegQueryValueExA(key, "Name", nullptr, &type, reinterpret_cast<BYTE*>(name), &size);
            RegCloseKey(key);
            if (rc == ERROR_SUCCESS && type == REG_SZ) {
                name[size < sizeof(name) ? size : sizeof(name) - 1] = '\0';
                if (std::strcmp(name, apibench::kPrinter) == 0) {
                    found = &path;
                    break;
                }
            }
        }
        if (!found) return false;

        HKEY key;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, found->c_str(), 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return false;
        const DWORD channel = apibench::kStatusChannel, comStatus = 1;
        RegSetValueExA(key, "Status", 0, REG_BINARY, reinterpret_cast<const BYTE*>(apibench::kReady),
                       sizeof(apibench::kReady) - 1);
        RegSetValueExA(key, "Channel", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&channel), sizeof(channel));
        RegSetValueExA(key, "ComStatus", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&comStatus), sizeof(comStatus));
        DWORD value = 0, size = sizeof(value);
        RegQueryValueExA(key, "SoundNotifyEnable", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size);
        g_sink += value;
        HKEY notify;
        if (RegOpenKeyExA(key, "Notify", 0, KEY_READ, &notify) == ERROR_SUCCESS) {
            size = sizeof(value);
            RegQueryValueExA(notify, "012", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size);
            g_sink += value;
            RegCloseKey(notify);
        }
        RegCloseKey(key);

        g_sink += GetPrivateProfileSectionA("English", &m_section[0], static_cast<DWORD>(m_section.size()),
                                            m_dataFile.c_str());
        char text[260];
        g_sink += GetPrivateProfileStringA(apibench::kModel, "BeepBuzzerEnable", "", text, sizeof(text),
                                           m_dataFile.c_str());
        return true;
    }

private:
    std::string m_dataFile;
    std::vector<std::string> m_paths;
    std::vector<char> m_section;
};

struct Result {
    int calls = 0;
    double getStatus = 0, floor = 0;  // seconds per call, best round
    int failures = 0;
};

// Rounds of PrGetStatus and of the floor, alternating, best of three each.
bool Measure(apibench::Setup& setup, Result& result, std::string* error) {
    Floor floor(setup.DataFile());
    for (int i = 0; i < 3; ++i) {
        if (!setup.GetStatus()) {
            *error = "PrGetStatus does not deliver the ready status";
            return false;
        }
        if (!floor.Call()) {
            *error = "the floor does not find the printer's key";
            return false;
        }
    }
    // About a second of PrGetStatus per round.
    double start = Now();
    setup.GetStatus();
    const double once = Now() - start;
    int calls = static_cast<int>(1.0 / (once > 1e-6 ? once : 1e-6));
    if (calls < 7) calls = 7;
    if (calls > 5000) calls = 5000;
    result.calls = calls;
    result.getStatus = result.floor = 1e30;
    for (int round = 0; round < 3; ++round) {
        setup.ClearSimulatorLog();
        start = Now();
        for (int i = 0; i < calls; ++i)
            if (!setup.GetStatus()) ++result.failures;
        const double g = (Now() - start) / calls;
        start = Now();
        for (int i = 0; i < calls; ++i) floor.Call();
        const double f = (Now() - start) / calls;
        if (g < result.getStatus) result.getStatus = g;
        if (f < result.floor) result.floor = f;
    }
    return true;
}

int Fail(const std::string& error) {
    printf("FAILED: %s\n", error.c_str());
    return 1;
}

}  // namespace

int main() {
    apibench::Setup setup;
    std::string error;
    if (!setup.Build(&error)) return Fail(error);
    printf("PrGetStatus through pnx3sidm.dll (simulated printer answering ready), against the floor of\n");
    printf("one call's registry and data file work; best of 3 rounds; trace switch %lu\n\n",
           static_cast<unsigned long>(apibench::TraceSwitch()));

    // One key: the one PrMonitoringStart creates.
    Result one, many;
    if (!setup.Start(&error)) return Fail(error);
    if (apibench::TargetKeyNames().size() != 1) return Fail("PrMonitoringStart did not leave exactly one target key");
    if (!Measure(setup, one, &error)) return Fail(error);
    setup.End();

    // 1,000 keys: 999 of other printers, the printer's own key last.
    if (!apibench::SpreadTargetKeys(1000, &error)) return Fail(error);
    if (!setup.Start(&error)) return Fail(error);
    if (apibench::TargetKeyNames().size() != 1000) return Fail("PrMonitoringStart changed the 1,000 target keys");
    if (!Measure(setup, many, &error)) return Fail(error);
    setup.End();

    printf("%6s %7s %20s %16s %8s\n", "keys", "calls", "PrGetStatus ms/call", "floor ms/call", "ratio");
    const Result* rows[] = {&one, &many};
    const int keys[] = {1, 1000};
    for (int i = 0; i < 2; ++i)
        printf("%6d %7d %20.3f %16.3f %8.2f\n", keys[i], rows[i]->calls, rows[i]->getStatus * 1e3,
               rows[i]->floor * 1e3, rows[i]->getStatus / rows[i]->floor);
    // The floor walks the keys once per call; this says how many walks'
    // worth of time each further key costs PrGetStatus.
    printf("\ngrowth from 1 to 1,000 keys, PrGetStatus against the floor: %.2f\n",
           (many.getStatus - one.getStatus) / (many.floor - one.floor));
    const int failures = one.failures + many.failures;
    if (failures) printf("%d calls did not deliver the ready status\n", failures);
    return failures ? 1 : 0;
}
