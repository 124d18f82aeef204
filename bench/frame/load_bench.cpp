// What loading the library costs a console host, each sample in a fresh
// process (load_child.exe, which imports only the kernel and the C runtime),
// the samples of the three rows taking turns:
//   - LoadLibrary and the first PrGetStatus, which a host makes before it
//     starts a session (it answers at once);
//   - LoadLibrary, PrMonitoringStart for the test printer, PrGetChannel,
//     PrGetTimerValue and the first PrGetStatus, which reads its status:
//     what a polling host pays before its first status (the printer's key made by a first run beforehand, as
//     a host's earlier runs have made it);
//   - the baseline: LoadLibrary and PrGetStatus of an empty DLL from the
//     same toolchain.
// Each row is given with the libraries its load brought into the process.
//   load_bench [SAMPLES]          (default 15 each)
// Lays the test installation (machine keys, a spooler printer, the simulated
// communication library answering "ready") and removes it afterwards, as
// well as the user's printer keys when there were none before.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "install_fixture.h"
#include "test_support.h"

namespace {

const char kUserData[] = "software\\KIRVA\\PNX3\\PNXData";

std::string ProgramDir() {
    char path[MAX_PATH] = {};
    const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    const std::string s = n > 0 && n < MAX_PATH ? std::string(path, n) : std::string();
    return s.substr(0, s.find_last_of('\\') + 1);
}

std::string TempFile(const char* name) {
    char temp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, temp);
    return std::string(temp) + name;
}

// One sample: the microseconds (negative when the child failed, with its
// exit code in *code), whether the status read answered "ready" in *ready,
// and the modules the load added in *added.
double Sample(const char* mode, const std::string& dll, std::string* added, bool* ready, DWORD* code) {
    const std::string file = TempFile("pnx_load_bench.txt");
    DeleteFileA(file.c_str());
    std::string line = "\"" + ProgramDir() + "load_child.exe\" " + mode + " \"" + dll + "\" \"" + file + "\"";
    STARTUPINFOA si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi{};
    *code = 1;
    if (!CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return -1;
    WaitForSingleObject(pi.hProcess, 60000);
    GetExitCodeProcess(pi.hProcess, code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    if (*code != 0) return -1;
    std::FILE* in = std::fopen(file.c_str(), "r");
    if (in == nullptr) return -1;
    char text[4096] = {};
    const size_t n = std::fread(text, 1, sizeof(text) - 1, in);
    std::fclose(in);
    DeleteFileA(file.c_str());
    text[n] = '\0';
    char* rest = nullptr;
    const double us = std::strtod(text, &rest);
    char* afterFlag = nullptr;
    *ready = std::strtol(rest, &afterFlag, 10) == 1;
    *added = afterFlag ? afterFlag : "";
    while (!added->empty() && (added->back() == '\n' || added->back() == '\r')) added->pop_back();
    return us;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

bool KeyExists(HKEY root, const char* path) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

struct Row {
    const char* label;
    const char* mode;
    std::string dll;
    std::vector<double> us;
    std::string added;
    int ready = 0;
};

}  // namespace

int main(int argc, char** argv) {
    const int samples = argc >= 2 ? std::max(1, std::atoi(argv[1])) : 15;
    const std::string dir = ProgramDir();
    const bool userDataBefore = KeyExists(HKEY_CURRENT_USER, kUserData);
    pnxfixture::TestInstallation install;
    if (!install.ok()) {
        std::printf("the test installation failed: %s\n", install.log().c_str());
        return 1;
    }
    const std::string scenario = TempFile("pnx_load_bench.scn");
    if (std::FILE* f = std::fopen(scenario.c_str(), "w")) {
        std::fputs("printer 1 \"LQ-TEST Printer\"\nalias 0 \"LPT1:\"\nchannel 0x10010003 0x0004\n"
                   "deviceid \"MFG:KIRVA;CMD:ESCPL2,BDC;MDL:LQ-TEST;CLS:PRINTER;\"\n"
                   "reply \"@BDC ST\\r\\n\" \"ST:04;ER:00;IQ:50;\\x0C\"\n",
                   f);
        std::fclose(f);
    }
    // The children inherit the environment: the simulator plays the scenario.
    SetEnvironmentVariableA("QXSIM_SCENARIO", scenario.c_str());

    Row rows[] = {{"empty DLL, first PrGetStatus", "poll", dir + "empty_bench.dll", {}, "", 0},
                  {"pnx3sidm.dll, first PrGetStatus", "poll", dir + "pnx3sidm.dll", {}, "", 0},
                  {"pnx3sidm.dll, start + first status", "session", dir + "pnx3sidm.dll", {}, "", 0}};
    int failed = 0;
    std::string added;
    bool ready = false;
    DWORD code = 0;
    // The first start makes the printer's key, which a host's later runs find.
    (void)Sample("session", rows[2].dll, &added, &ready, &code);
    for (int i = 0; i < samples && !failed; ++i) {
        for (Row& row : rows) {
            const double us = Sample(row.mode, row.dll, &row.added, &ready, &code);
            if (us < 0) {
                std::printf("a sample of \"%s\" failed (exit code %lu)\n", row.label, static_cast<unsigned long>(code));
                failed = 1;
                break;
            }
            row.us.push_back(us);
            if (ready) ++row.ready;
        }
    }
    SetEnvironmentVariableA("QXSIM_SCENARIO", nullptr);
    DeleteFileA(scenario.c_str());
    install.remove();
    if (!userDataBefore) pnxtest::DeleteRegTree(HKEY_CURRENT_USER, kUserData);
    if (failed) return 1;

    const double baseline = Median(rows[0].us);
    std::printf("In a fresh console process, median of %d samples taking turns, against the empty DLL:\n", samples);
    for (const Row& row : rows) {
        const double median = Median(row.us);
        std::printf("  %-36s %8.2f ms  %6.2fx   loaded with it:%s\n", row.label, median / 1000,
                    baseline > 0 ? median / baseline : 0.0, row.added.c_str());
    }
    std::printf("  the session's first status read \"ready\" in %d of %d samples\n", rows[2].ready, samples);
    return 0;
}
