// K_PX1IC2.EXE as a stand-in for the tray notifier: records its start, reads
// its switches with the library's launch parameter grammar, takes the
// parameter file it was given (a /F file is read and deleted, an /A file read
// and kept, both looked up in the temporary directory when bare), records
// what it learnt and ends:
//   K_PX1IC2 pid=<pid> read P="<printer>" O="<port>" M="<model>" R=<0|1> file="<file>"
// A command line that the grammar refuses is recorded as "refused".
#include <windows.h>

#include <cstdio>
#include <string>

#include "install/launch_files.h"
#include "standin_log.h"

int main() {
    standin::RecordStart("K_PX1IC2");
    const std::string line = GetCommandLineA();
    pnx::CLaunchParams params;
    std::string fFile, aFile;
    std::size_t pos = 0;
    for (;;) {
        pnx::CmdOption option;
        const pnx::OptionScan scan = pnx::ScanOption(line, &pos, &option);
        if (scan == pnx::OptionScan::kEnd) break;
        if (scan == pnx::OptionScan::kRefused || !params.SetParam(option.name, option.value)) {
            standin::RecordEvent("K_PX1IC2", "refused");
            return 2;
        }
        if (option.name == "F" || option.name == "f") fFile = option.value;
        if (option.name == "A" || option.name == "a") aFile = option.value;
    }
    const std::string file = !aFile.empty() ? aFile : fFile;
    if (!file.empty()) {
        params.m_paramFileName = file;
        const bool read = pnx::ReadParamFile(params);
        if (read && aFile.empty()) (void)pnx::DeleteParamFile(fFile);
        if (!read) standin::RecordEvent("K_PX1IC2", "file not read");
    }
    char text[1800];
    std::snprintf(text, sizeof(text), "read P=\"%s\" O=\"%s\" M=\"%s\" R=%u file=\"%s\"", params.m_printer.c_str(),
                  params.m_port.c_str(), params.m_model.c_str(), static_cast<unsigned>(params.m_R), file.c_str());
    standin::RecordEvent("K_PX1IC2", text);
    return 0;
}
