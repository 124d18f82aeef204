// Fuzz target of decimal parsing: any text through the decimal prefix of the
// string resources and registry texts, and through the data files' decimal
// conversion, each compared with the C library's strtol clamped to 32 bits.
// sources: frame/decimal.cpp status/status_lines.cpp
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "frame/decimal.h"
#include "fuzz_support.h"
#include "status/status_lines.h"

namespace {

int Clamped(const char* text) {
    errno = 0;
    const long long v = std::strtoll(text, nullptr, 10);
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    // The prefix skips blanks and tabs only; strtoll skips every space.
    const char* p = text.c_str();
    while (*p == ' ' || *p == '\t') ++p;
    const int expectedPrefix = std::isspace(static_cast<unsigned char>(*p)) ? 0 : Clamped(p);
    FUZZ_CHECK(pnx::ParseDecimalPrefix(text.c_str()) == expectedPrefix);

    FUZZ_CHECK(pnx::ParseDecimal(text) == Clamped(text.c_str()));
    return 0;
}
