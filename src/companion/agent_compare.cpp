/*
 * Judges which of two files is newer from values the caller has already read: version texts in one
 * function, write times in the other. Each returns its result together with a trace line, and
 * neither keeps state or opens a file.
 */
#include "companion/agent_compare.h"

#include "frame/version_block.h"

namespace pnx {
namespace {

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The loop ends with the shorter text, so the last test is true only when both end together: "1.2"
// against "1.20" compares the terminator with '0' and fails.
bool SameTextIgnoringCase(const char* a, const char* b) {
    for (; *a != '\0' && *b != '\0'; ++a, ++b)
        if (LowerAscii(*a) != LowerAscii(*b)) return false;
    return *a == *b;
}

}  // namespace

CompareResult CompareVersionTexts(const char* version1, const char* version2, std::string* line) {
    // A null version counts as empty, so two missing versions are the same and the times decide.
    const char* v1 = version1 ? version1 : "";
    const char* v2 = version2 ? version2 : "";
    if (SameTextIgnoringCase(v1, v2)) {
        *line = "CompareTimeStamp : PNX3_COMP_SAME (2).\r\n";
        return PNX3_COMP_SAME;
    }
    const FileVersionNumbers n1 = ParseFileVersion(v1);
    const FileVersionNumbers n2 = ParseFileVersion(v2);
    const int parts1[] = {n1.major, n1.minor, n1.third};
    const int parts2[] = {n2.major, n2.minor, n2.third};
    // The first number that differs decides: 3, 10, 0 against 3, 9, 7 stops at i = 1 with file 1
    // newer and "(2)" in the line.
    for (int i = 0; i < 3; ++i) {
        if (parts1[i] == parts2[i]) continue;
        const bool first = parts1[i] > parts2[i];
        *line = std::string("CompareTimeStamp : ") + (first ? "PNX3_COMP_FILE1_IS_NEW" : "PNX3_COMP_FILE2_IS_NEW") +
                " (" + static_cast<char>('1' + i) + ").\r\n";
        return first ? PNX3_COMP_FILE1_IS_NEW : PNX3_COMP_FILE2_IS_NEW;
    }
    *line = "CompareTimeStamp : PNX3_COMP_SAME (1).\r\n";
    return PNX3_COMP_SAME;
}

CompareResult CompareWriteTimes(uint64_t time1, uint64_t time2, std::string* line) {
    if (time1 > time2) {
        *line = "CompareTimeStamp : PNX3_COMP_FILE1_IS_NEW (4).\r\n";
        return PNX3_COMP_FILE1_IS_NEW;
    }
    if (time2 > time1) {
        *line = "CompareTimeStamp : PNX3_COMP_FILE2_IS_NEW (4).\r\n";
        return PNX3_COMP_FILE2_IS_NEW;
    }
    *line = "CompareTimeStamp : PNX3_COMP_SAME (3).\r\n";
    return PNX3_COMP_SAME;
}

}  // namespace pnx
