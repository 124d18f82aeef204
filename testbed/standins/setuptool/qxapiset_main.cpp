// Stand-in for the communication library's setup tool, qxapiset.exe.
//
//   qxapiset.exe /Act=Ch /QXP=A:NC /Ret=WM:<window>;<message> /Agt=On|Off
//
// (window and message in hexadecimal). It records its start and the
// switches it understood to PNX_STANDIN_LOG, then answers as the
// environment says:
//   PNX_SETUPTOOL_ANSWER   ok (default): writes AllowMonitoring (1 for On,
//                          0 for Off) under the HKLM key
//                          software\KIRVA\QXPrinter\SAgent2 and posts
//                          <message> with lParam 1;
//                          fail: posts lParam 0 and writes nothing;
//                          never: neither posts nor writes.
//   PNX_SETUPTOOL_DELAY_MS  milliseconds to wait before answering.
//   PNX_SETUPTOOL_STAY_MS   milliseconds to stay alive after answering.
// A window of 0 gets no message. Exit code 0 after an "ok", 1 after a
// "fail" or "never", 2 when the switches are not understood.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "standin_log.h"

namespace {

const char kName[] = "qxapiset";

std::string Env(const char* name) {
    char value[256] = "";
    const DWORD n = GetEnvironmentVariableA(name, value, sizeof(value));
    return n > 0 && n < sizeof(value) ? std::string(value) : std::string();
}

DWORD EnvMs(const char* name) {
    const std::string text = Env(name);
    return text.empty() ? 0 : static_cast<DWORD>(std::strtoul(text.c_str(), nullptr, 10));
}

// The words of the command line after the program (quoted or not).
std::vector<std::string> Arguments() {
    std::vector<std::string> words;
    const char* p = GetCommandLineA();
    bool first = true;
    while (*p) {
        while (*p == ' ' || *p == '\t') ++p;
        if (!*p) break;
        std::string word;
        bool quoted = false;
        while (*p && (quoted || (*p != ' ' && *p != '\t'))) {
            if (*p == '"') quoted = !quoted;
            else word += *p;
            ++p;
        }
        if (!first) words.push_back(word);
        first = false;
    }
    return words;
}

bool StartsWith(const std::string& s, const char* prefix) {
    return s.compare(0, std::strlen(prefix), prefix) == 0;
}

// "<hex>;<hex>" into window and message; false unless both are whole numbers.
bool ParseReturn(const std::string& text, unsigned long* window, unsigned long* message) {
    const size_t semicolon = text.find(';');
    if (semicolon == std::string::npos || semicolon == 0 || semicolon + 1 >= text.size()) return false;
    const std::string w = text.substr(0, semicolon), m = text.substr(semicolon + 1);
    char* end = nullptr;
    *window = std::strtoul(w.c_str(), &end, 16);
    if (*end) return false;
    *message = std::strtoul(m.c_str(), &end, 16);
    return *end == '\0';
}

}  // namespace

int main() {
    standin::RecordStart(kName);

    std::string act, qxp, agt;
    unsigned long window = 0, message = 0;
    bool haveReturn = false;
    for (const std::string& word : Arguments()) {
        if (StartsWith(word, "/Act=")) act = word.substr(5);
        else if (StartsWith(word, "/QXP=")) qxp = word.substr(5);
        else if (StartsWith(word, "/Agt=")) agt = word.substr(5);
        else if (StartsWith(word, "/Ret=WM:")) haveReturn = ParseReturn(word.substr(8), &window, &message);
    }
    char line[512];
    std::snprintf(line, sizeof(line), "parsed act=%s qxp=%s ret=%lx;%lx agt=%s", act.c_str(), qxp.c_str(), window,
                  message, agt.c_str());
    standin::RecordEvent(kName, line);
    if (act != "Ch" || !haveReturn || (agt != "On" && agt != "Off")) return 2;

    Sleep(EnvMs("PNX_SETUPTOOL_DELAY_MS"));
    std::string answer = Env("PNX_SETUPTOOL_ANSWER");
    if (answer.empty()) answer = "ok";
    int code = 1;
    if (answer == "ok") {
        HKEY key = nullptr;
        DWORD allow = agt == "On" ? 1 : 0;
        if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, "software\\KIRVA\\QXPrinter\\SAgent2", 0, nullptr, 0, KEY_SET_VALUE,
                            nullptr, &key, nullptr) == ERROR_SUCCESS) {
            RegSetValueExA(key, "AllowMonitoring", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&allow), sizeof(allow));
            RegCloseKey(key);
        }
        code = 0;
    }
    if ((answer == "ok" || answer == "fail") && window != 0) {
        const HWND target = reinterpret_cast<HWND>(static_cast<UINT_PTR>(window));
        const BOOL posted = PostMessageA(target, static_cast<UINT>(message), 0, answer == "ok" ? 1 : 0);
        standin::RecordEvent(kName, posted ? "answered" : "answer not posted");
    }
    Sleep(EnvMs("PNX_SETUPTOOL_STAY_MS"));
    return code;
}
