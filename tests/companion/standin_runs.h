// The stand-ins' log as a test reads it: lines "<name> pid=<pid> <rest>",
// waiting for a line to appear, and every stand-in that was started ended by
// its pid.
#pragma once

#include <windows.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "test_support.h"

namespace standintest {

struct LogLine {
    std::string name;
    DWORD pid = 0;
    std::string rest;  // "cmd=..." for a start, else the event
};

inline std::vector<LogLine> ReadLog(const std::string& path) {
    std::vector<LogLine> lines;
    for (const std::string& text : pnxtest::SplitLines(pnxtest::ReadTextFile(path))) {
        const std::size_t space = text.find(" pid=");
        if (space == std::string::npos) continue;
        LogLine line;
        line.name = text.substr(0, space);
        line.pid = static_cast<DWORD>(std::strtoul(text.c_str() + space + 5, nullptr, 10));
        const std::size_t rest = text.find(' ', space + 5);
        line.rest = rest == std::string::npos ? std::string() : text.substr(rest + 1);
        lines.push_back(line);
    }
    return lines;
}

// The lines of name whose rest starts with prefix.
inline std::vector<LogLine> Lines(const std::string& path, const std::string& name, const std::string& prefix) {
    std::vector<LogLine> found;
    for (const LogLine& line : ReadLog(path))
        if (line.name == name && line.rest.compare(0, prefix.size(), prefix) == 0) found.push_back(line);
    return found;
}

// Waits up to timeoutMs for at least count such lines.
inline std::vector<LogLine> WaitForLines(const std::string& path, const std::string& name, const std::string& prefix,
                                         std::size_t count = 1, DWORD timeoutMs = 20000) {
    const DWORD start = GetTickCount();
    for (;;) {
        std::vector<LogLine> found = Lines(path, name, prefix);
        if (found.size() >= count || GetTickCount() - start > timeoutMs) return found;
        Sleep(50);
    }
}

inline bool WaitUntil(const std::function<bool()>& condition, DWORD timeoutMs = 20000) {
    const DWORD start = GetTickCount();
    while (!condition()) {
        if (GetTickCount() - start > timeoutMs) return false;
        Sleep(50);
    }
    return true;
}

// The process runs the stand-in's image "<name>.EXE" (a pid may have been
// given to another process since the stand-in ended).
inline bool RunsImage(HANDLE process, const std::string& name) {
    using QueryImage = BOOL(WINAPI*)(HANDLE, DWORD, LPSTR, PDWORD);
    auto query = reinterpret_cast<QueryImage>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "QueryFullProcessImageNameA")));
    char image[MAX_PATH] = "";
    DWORD size = sizeof(image);
    if (query == nullptr || !query(process, 0, image, &size)) return false;
    const std::string file = "\\" + name + ".EXE";
    const std::string got(image, size);
    return got.size() >= file.size() && lstrcmpiA(got.c_str() + got.size() - file.size(), file.c_str()) == 0;
}

// Ends every stand-in that the log names (its starts) and waits for it.
inline void EndAll(const std::string& path) {
    for (const LogLine& line : ReadLog(path)) {
        if (line.rest.compare(0, 4, "cmd=") != 0) continue;
        HANDLE process =
            OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, line.pid);
        if (process == nullptr) continue;
        if (WaitForSingleObject(process, 0) == WAIT_TIMEOUT && RunsImage(process, line.name)) {
            TerminateProcess(process, 1);
            WaitForSingleObject(process, 5000);
        }
        CloseHandle(process);
    }
}

}  // namespace standintest
