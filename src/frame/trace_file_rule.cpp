#include "frame/trace_file_rule.h"

namespace pnx {

bool MayWriteTraceFile(const TraceFileFacts& facts) {
    if (facts.reparsePoint || facts.directory) return false;
    // A second name may be another user's link to the file, or the log's
    // name linked to a file that is not the log.
    if (facts.links != 1) return false;
    switch (facts.owner) {
        case TraceFileOwner::kAdministrators:
        case TraceFileOwner::kSystem:
        case TraceFileOwner::kCurrentUser:
            return true;
        case TraceFileOwner::kOther:
        case TraceFileOwner::kUnknown:
            return false;
    }
    return false;
}

}  // namespace pnx
