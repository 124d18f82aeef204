// How two copies of the agent are told apart: by the three numbers of their
// file versions when both can be read and differ, else by their last-write
// times. Pure, no <windows.h>: the file side lives in agent.cpp.
#pragma once

#include <cstdint>
#include <string>

namespace pnx {

// Results of CompareTimeStamp (file 1, file 2).
enum CompareResult : int {
    PNX3_COMP_FILE1_IS_NEW = 0,
    PNX3_COMP_FILE2_IS_NEW = 1,
    PNX3_COMP_SAME = 2,
    PNX3_COMP_FILE1_NOTFOUND = 3,
    PNX3_COMP_FILE2_NOTFOUND = 4,
    PNX3_COMP_BOTH_NOTFOUND = 5,
};

// The version step: PNX3_COMP_FILE1_IS_NEW or PNX3_COMP_FILE2_IS_NEW when
// major, minor or third number decide, PNX3_COMP_SAME when the texts are
// equal (ignoring case) or their three numbers are, which leaves the decision
// to the times. *line receives the trace line of the step.
CompareResult CompareVersionTexts(const char* version1, const char* version2, std::string* line);

// The time step over two last-write times (any monotonic unit).
CompareResult CompareWriteTimes(uint64_t time1, uint64_t time2, std::string* line);

}  // namespace pnx
