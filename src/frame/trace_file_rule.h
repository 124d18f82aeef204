// Whether the trace may write into a log file that is already there. The
// logs lie in folders every user may create files in, so a user could put a
// file of their own (readable by them) or a link in the log's place first and
// read what other users' and administrators' processes trace. The trace
// writes only into a plain file with one name, owned by Administrators,
// SYSTEM or the process's own user. Pure, no <windows.h>.
#pragma once

namespace pnx {

enum class TraceFileOwner {
    kAdministrators,
    kSystem,
    kCurrentUser,
    kOther,    // anyone else
    kUnknown,  // the owner could not be read
};

struct TraceFileFacts {
    TraceFileOwner owner = TraceFileOwner::kUnknown;
    bool reparsePoint = false;  // a symbolic link, junction or other reparse point
    bool directory = false;
    unsigned long links = 1;    // names of the file (hard links)
};

bool MayWriteTraceFile(const TraceFileFacts& facts);

}  // namespace pnx
