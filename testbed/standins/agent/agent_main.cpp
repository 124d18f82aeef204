// K_SDA102.EXE as a stand-in for the SIDM agent: records its start, then
// owns a (hidden) top-level window titled "KIRVA PNX3 Agent Module2" and runs
// its message loop until the window is closed. Started with /R it posts
// WM_CLOSE to the running agent's window and ends at once. Events:
//   K_SDA102 pid=<pid> running | closed | stop posted | stop: none running
#include <windows.h>

#include <cstring>

#include "standin_log.h"

namespace {

const char kTitle[] = "KIRVA PNX3 Agent Module2";

LRESULT CALLBACK AgentProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

// The switch /R after the program path (quoted or not).
bool HasStopSwitch(const char* line) {
    if (*line == '"') {
        line = std::strchr(line + 1, '"');
        if (line == nullptr) return false;
        ++line;
    } else {
        while (*line != '\0' && *line != ' ') ++line;
    }
    for (; *line != '\0'; ++line) {
        if (line[0] == '/' && (line[1] == 'R' || line[1] == 'r') && (line[2] == '\0' || line[2] == ' ')) return true;
    }
    return false;
}

}  // namespace

int main() {
    standin::RecordStart("K_SDA102");
    if (HasStopSwitch(GetCommandLineA())) {
        HWND running = FindWindowA(nullptr, kTitle);
        if (running != nullptr) PostMessageA(running, WM_CLOSE, 0, 0);
        standin::RecordEvent("K_SDA102", running ? "stop posted" : "stop: none running");
        return 0;
    }
    WNDCLASSA wc{};
    wc.lpfnWndProc = AgentProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "PnxStandinAgent";
    if (!RegisterClassA(&wc)) return 1;
    HWND window = CreateWindowA(wc.lpszClassName, kTitle, WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                                wc.hInstance, nullptr);
    if (window == nullptr) return 1;
    standin::RecordEvent("K_SDA102", "running");
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    standin::RecordEvent("K_SDA102", "closed");
    return 0;
}
