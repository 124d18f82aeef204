// Fuzz target of what the library reads back from a notifier's Run value:
// any bytes as the value's text, and as a path and folder for the test that
// a parameter file is one of ours. The file named comes from the text and
// fits a command line; a path taken for one of ours lies directly in the
// folder and is named "K_S", hexadecimal digits, ".tmp".
// sources: install/launch_params.cpp
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "install/launch_params.h"

namespace {

bool EqualsIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string named = pnx::RunValueParamFile(text);
    FUZZ_CHECK(named.size() <= pnx::kLaunchTextMax);
    if (!named.empty()) FUZZ_CHECK(text.find(named) != std::string::npos);

    // The first byte splits the rest into a folder and a path.
    if (size == 0) return 0;
    const size_t split = data[0] % size;
    const std::string dir = text.substr(1, split);
    const std::string path = text.substr(1 + split);
    if (!pnx::IsParamFileIn(path, dir)) return 0;
    FUZZ_CHECK(!dir.empty() && path.size() > dir.size());
    FUZZ_CHECK(EqualsIgnoringCase(path.substr(0, dir.size()), dir));
    const std::string name = path.substr(dir.size());
    FUZZ_CHECK(name.find_first_of("\\/:") == std::string::npos);
    FUZZ_CHECK(name.size() > 7 && EqualsIgnoringCase(name.substr(0, 3), "K_S") &&
               EqualsIgnoringCase(name.substr(name.size() - 4), ".tmp"));
    for (size_t i = 3; i + 4 < name.size(); ++i) FUZZ_CHECK(std::isxdigit(static_cast<unsigned char>(name[i])));
    return 0;
}
