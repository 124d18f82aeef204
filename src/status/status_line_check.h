// Why a line of a language section is loaded as a STATUS line or not, and
// what in a loaded line is read otherwise than it is written. For
// diagnostics: the verdict follows ParseStatusLine, which stays the rule.
// Pure logic, no platform headers.
#pragma once

#include <string>

namespace pnx {

struct StatusLineCheck {
    enum Verdict {
        kNotStatus,  // blank, a comment, or a key that does not begin with "STATUS"
        kLoaded,     // ParseStatusLine takes it
        kRejected,   // meant as a STATUS line, but ParseStatusLine refuses it
    };
    Verdict verdict = kNotStatus;
    // kRejected: why. kLoaded: what is read otherwise than written, "; "
    // between remarks; empty when the line reads as written.
    std::string reason;
};

// Checks one line as the section scan hands it over (at most
// kMaxStatusLineChars characters); cut tells that the file's line was longer
// and lost its end.
StatusLineCheck CheckStatusLine(const char* line, bool cut = false);

}  // namespace pnx
