// The stand-in companion programs record how they were started: one line per
// start, appended to the file named by the environment variable
// PNX_STANDIN_LOG (nothing is written when it is unset):
//   <name> pid=<process id> cmd=<command line as received>
//   <name> pid=<process id> cwd=<current directory at the start>
// A test reads the lines back, and ends every stand-in it started by its pid.
#pragma once

#include <windows.h>

#include <cstdio>
#include <cstring>

namespace standin {

inline void AppendLogLine(const char* line) {
    char path[MAX_PATH] = "";
    const DWORD n = GetEnvironmentVariableA("PNX_STANDIN_LOG", path, sizeof(path));
    if (n == 0 || n >= sizeof(path)) return;
    // Several stand-ins may write at once: open with retries, write one line.
    for (int attempt = 0; attempt < 50; ++attempt) {
        HANDLE file = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            DWORD written = 0;
            WriteFile(file, line, static_cast<DWORD>(std::strlen(line)), &written, nullptr);
            CloseHandle(file);
            return;
        }
        Sleep(20);
    }
}

// Records this start: "<name> pid=<pid> cmd=<command line>", then
// "<name> pid=<pid> cwd=<current directory>".
inline void RecordStart(const char* name) {
    char line[2048];
    std::snprintf(line, sizeof(line), "%s pid=%lu cmd=%s\r\n", name, static_cast<unsigned long>(GetCurrentProcessId()),
                  GetCommandLineA());
    AppendLogLine(line);
    char dir[MAX_PATH + 1] = "";
    const DWORD n = GetCurrentDirectoryA(sizeof(dir), dir);
    if (n == 0 || n >= sizeof(dir)) dir[0] = '\0';
    std::snprintf(line, sizeof(line), "%s pid=%lu cwd=%s\r\n", name, static_cast<unsigned long>(GetCurrentProcessId()),
                  dir);
    AppendLogLine(line);
}

// Records a free-form event line "<name> pid=<pid> <text>".
inline void RecordEvent(const char* name, const char* text) {
    char line[2048];
    std::snprintf(line, sizeof(line), "%s pid=%lu %s\r\n", name, static_cast<unsigned long>(GetCurrentProcessId()), text);
    AppendLogLine(line);
}

}  // namespace standin
