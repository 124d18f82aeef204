// Opening a log file for appending without handing its lines to another
// user: a new file is created readable by its creator, Administrators and
// SYSTEM only; an existing one is written only when MayWriteTraceFile
// (trace_file_rule.h) allows it.
#pragma once

#include <windows.h>

#include "frame/handles.h"

namespace pnx {

enum class TraceFileOpen {
    kOpened,
    kRefused,  // the file there is not one the trace may write into
    kFailed,   // it could not be opened or created (access, sharing, memory)
};

// The open file (positioned for appending) when outcome is kOpened.
unique_hfile OpenTraceFile(const char* path, TraceFileOpen* outcome);

}  // namespace pnx
