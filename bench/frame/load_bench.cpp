// What loading the library costs a console host: LoadLibrary and the first
// PrGetStatus (no session: the host's first poll before it starts one, the
// work a load itself causes), each sample in a fresh process, against the
// same for an empty DLL from the same toolchain, the samples of the two
// taking turns. Also the libraries that the load brought into the process.
//   load_bench [SAMPLES]          (default 15 each)
//   load_bench --child DLL FILE   one sample: microseconds and module count into FILE
#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_clock.h"

namespace {

typedef int(__cdecl* PrGetStatusFn)(int, int*, int*, int*, int*, int*);

std::vector<std::string> Modules() {
    std::vector<std::string> names;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return names;
    MODULEENTRY32 entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL ok = Module32First(snapshot, &entry); ok; ok = Module32Next(snapshot, &entry)) names.push_back(entry.szModule);
    CloseHandle(snapshot);
    return names;
}

int Child(const char* dll, const char* file) {
    const std::vector<std::string> before = Modules();
    const double start = bench::Now();
    HMODULE library = LoadLibraryA(dll);
    if (library == nullptr) return 3;
    const PrGetStatusFn status =
        reinterpret_cast<PrGetStatusFn>(reinterpret_cast<void*>(GetProcAddress(library, "PrGetStatus")));
    if (status == nullptr) return 4;
    int popup = 0, sound = 0, printing = 0, real = 0, simple = 0;
    (void)status(1, &popup, &sound, &printing, &real, &simple);
    const double elapsed = bench::Now() - start;
    std::FILE* out = std::fopen(file, "w");
    if (out == nullptr) return 5;
    std::fprintf(out, "%.1f", elapsed * 1e6);
    for (const std::string& name : Modules())
        if (std::find(before.begin(), before.end(), name) == before.end()) std::fprintf(out, " %s", name.c_str());
    std::fprintf(out, "\n");
    std::fclose(out);
    return 0;
}

std::string ProgramPath() {
    char path[MAX_PATH] = {};
    const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    return n > 0 && n < MAX_PATH ? std::string(path, n) : std::string();
}

// One sample: the microseconds, and the modules the load added in *added.
double Sample(const std::string& dll, std::string* added) {
    char temp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, temp);
    const std::string file = std::string(temp) + "pnx_load_bench.txt";
    DeleteFileA(file.c_str());
    std::string line = "\"" + ProgramPath() + "\" --child \"" + dll + "\" \"" + file + "\"";
    STARTUPINFOA si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi{};
    if (!CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return -1;
    WaitForSingleObject(pi.hProcess, 60000);
    DWORD code = 1;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    if (code != 0) return -1;
    std::FILE* in = std::fopen(file.c_str(), "r");
    if (in == nullptr) return -1;
    char text[4096] = {};
    const size_t n = std::fread(text, 1, sizeof(text) - 1, in);
    std::fclose(in);
    DeleteFileA(file.c_str());
    text[n] = '\0';
    char* rest = nullptr;
    const double us = std::strtod(text, &rest);
    *added = rest ? rest : "";
    while (!added->empty() && (added->back() == '\n' || added->back() == '\r')) added->pop_back();
    return us;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 4 && std::string(argv[1]) == "--child") return Child(argv[2], argv[3]);
    const int samples = argc >= 2 ? std::atoi(argv[1]) : 15;
    const std::string dir = ProgramPath().substr(0, ProgramPath().find_last_of('\\') + 1);
    const std::string library = dir + "pnx3sidm.dll", empty = dir + "empty_bench.dll";
    std::vector<double> libraryUs, emptyUs;
    std::string libraryAdded, emptyAdded;
    for (int i = 0; i < samples; ++i) {
        const double e = Sample(empty, &emptyAdded);
        const double l = Sample(library, &libraryAdded);
        if (e < 0 || l < 0) {
            std::printf("a sample failed\n");
            return 1;
        }
        emptyUs.push_back(e);
        libraryUs.push_back(l);
    }
    const double l = Median(libraryUs), e = Median(emptyUs);
    std::printf("LoadLibrary + first PrGetStatus in a fresh console process, median of %d samples taking turns\n",
                samples);
    std::printf("  pnx3sidm.dll   %8.2f ms   loaded with it:%s\n", l / 1000, libraryAdded.c_str());
    std::printf("  empty DLL      %8.2f ms   loaded with it:%s\n", e / 1000, emptyAdded.c_str());
    std::printf("  ratio          %8.2fx\n", e > 0 ? l / e : 0.0);
    return 0;
}
