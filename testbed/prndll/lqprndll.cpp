// A model's printer library as the target key maintenance meets it: it
// exports PrSetRegDefaultValue and, instead of writing defaults, records each
// call so that a test can assert it.
//
//   LQPRNDLL_LOG     file to which each call appends one line:
//                    printer|driver|port|model|datfile|extra1|extra2
//                    ("(null)" for null; the two extra arguments, which the
//                    library passes as null, are logged as "(null)" or
//                    "(set)" and never read)
//   LQPRNDLL_RESULT  decimal result of the call (default 0)
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string Env(const char* name) {
    char value[1024] = {0};
    DWORD n = GetEnvironmentVariableA(name, value, sizeof(value));
    if (n == 0 || n >= sizeof(value)) return std::string();
    return std::string(value, n);
}

const char* Text(const char* s) { return s ? s : "(null)"; }

}  // namespace

extern "C" int __cdecl PrSetRegDefaultValue(const char* printerName, const char* driverName, const char* portName,
                                            const char* modelID, const char* datFileName, const void* extra1,
                                            const void* extra2) {
    std::string log = Env("LQPRNDLL_LOG");
    if (!log.empty()) {
        FILE* f = std::fopen(log.c_str(), "ab");
        if (f) {
            std::fprintf(f, "%s|%s|%s|%s|%s|%s|%s\n", Text(printerName), Text(driverName), Text(portName),
                         Text(modelID), Text(datFileName), extra1 ? "(set)" : "(null)", extra2 ? "(set)" : "(null)");
            std::fclose(f);
        }
    }
    std::string result = Env("LQPRNDLL_RESULT");
    return result.empty() ? 0 : std::atoi(result.c_str());
}
