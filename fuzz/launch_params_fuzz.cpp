// Fuzz target of the launch parameter records: any bytes as a command line
// and as a parameter file. A command line that parses rebuilds into one that
// parses to the same options; a refused one leaves the record empty; a file
// that reads writes back to a text that reads and writes the same again.
// sources: install/launch_params.cpp
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "install/launch_params.h"

namespace {

bool Scan(const std::string& text, std::vector<pnx::CmdOption>* options) {
    std::size_t pos = 0;
    for (;;) {
        pnx::CmdOption o;
        const pnx::OptionScan scan = pnx::ScanOption(text, &pos, &o);
        if (scan == pnx::OptionScan::kRefused) return false;
        if (scan == pnx::OptionScan::kEnd) return true;
        FUZZ_CHECK(pos <= text.size());
        FUZZ_CHECK(o.value.size() <= pnx::kLaunchTextMax);
        options->push_back(o);
    }
}

bool Same(const std::vector<pnx::CmdOption>& a, const std::vector<pnx::CmdOption>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].name != b[i].name || a[i].value != b[i].value || a[i].hasValue != b[i].hasValue) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    std::vector<pnx::CmdOption> options;
    if (Scan(text, &options)) {
        std::string rebuilt;
        if (pnx::BuildCommandLine(options, &rebuilt)) {
            std::vector<pnx::CmdOption> again;
            FUZZ_CHECK(Scan(rebuilt, &again));
            FUZZ_CHECK(Same(options, again));
        }
    }

    pnx::CLaunchParams params;
    if (params.SetCommandLine(text)) {
        if (!params.ParseCommandLineOptions()) FUZZ_CHECK(params.m_printer.empty() && params.m_R == 0);
        pnx::CmdOption o;
        for (int i = 0; params.GetCmdOption(i, &o) >= 0 && i < 300; ++i) FUZZ_CHECK(o.value.size() < text.size());
    }

    pnx::CLaunchParams file;
    if (file.ReadParamText(text)) {
        std::string written;
        if (file.FormatParamFile(&written)) {
            pnx::CLaunchParams back;
            FUZZ_CHECK(back.ReadParamText(written));
            std::string again;
            FUZZ_CHECK(back.FormatParamFile(&again) && again == written);
        }
    }
    return 0;
}
