// The checks of the native test programs: a failing condition prints its
// place and a formatted note and counts; Finish reports and gives the exit
// code.
#pragma once

#include <cstdio>

namespace nativetest {

inline int& Failures() {
    static int failures = 0;
    return failures;
}

inline int Finish(const char* what) {
    if (Failures() != 0) {
        std::printf("%s: %d failures\n", what, Failures());
        return 1;
    }
    std::printf("%s: all native checks passed\n", what);
    return 0;
}

}  // namespace nativetest

#define CHECK(cond, ...)                                                  \
    do {                                                                  \
        if (!(cond)) {                                                    \
            ++nativetest::Failures();                                     \
            std::printf("FAILED %s:%d: %s: ", __FILE__, __LINE__, #cond); \
            std::printf(__VA_ARGS__);                                     \
            std::printf("\n");                                            \
        }                                                                 \
    } while (0)
