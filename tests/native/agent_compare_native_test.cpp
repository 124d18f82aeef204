// The agent's version comparison built with the machine's own compiler: which
// copy is newer by the three version numbers, where the file times decide,
// and the trace line of each step.
#include <cstdio>
#include <string>

#include "companion/agent_compare.h"
#include "native_check.h"

namespace {

// Each row pairs two version texts with the result and the trace line they must give. The number
// in parentheses names the step that decided: for a newer file it is the position of the first
// differing number, so 1.2.3 against 1.10.0 ends at (2) because 2 is below 10. Equal versions give
// (2) when the texts match apart from case and (1) when only their three numbers match.
void Versions() {
    const struct {
        const char* v1;
        const char* v2;
        pnx::CompareResult result;
        const char* line;
    } cases[] = {
        {"1.2.3", "1.10.0", pnx::PNX3_COMP_FILE2_IS_NEW, "PNX3_COMP_FILE2_IS_NEW (2)"},  // integers, not text
        {"1.10.2", "1.9.5", pnx::PNX3_COMP_FILE1_IS_NEW, "PNX3_COMP_FILE1_IS_NEW (2)"},
        {"2.0.0", "1.99.99", pnx::PNX3_COMP_FILE1_IS_NEW, "PNX3_COMP_FILE1_IS_NEW (1)"},
        {"1.0.0", "3.0.0", pnx::PNX3_COMP_FILE2_IS_NEW, "PNX3_COMP_FILE2_IS_NEW (1)"},
        {"1.2.4", "1.2.3", pnx::PNX3_COMP_FILE1_IS_NEW, "PNX3_COMP_FILE1_IS_NEW (3)"},
        {"1, 2, 3", "1.2.9", pnx::PNX3_COMP_FILE2_IS_NEW, "PNX3_COMP_FILE2_IS_NEW (3)"},
        {"1,0,0,1", "1,0,0,2", pnx::PNX3_COMP_SAME, "PNX3_COMP_SAME (1)"},  // a fourth number does not count
        {"2.0", "2.0.0", pnx::PNX3_COMP_SAME, "PNX3_COMP_SAME (1)"},
        {"1.2.3 Beta", "1.2.3 beta", pnx::PNX3_COMP_SAME, "PNX3_COMP_SAME (2)"},
        {"", "", pnx::PNX3_COMP_SAME, "PNX3_COMP_SAME (2)"},
        {"-1.0.0", "0.0.0", pnx::PNX3_COMP_FILE2_IS_NEW, "PNX3_COMP_FILE2_IS_NEW (1)"},  // signed
        {"99999999999.0.0", "2147483647.0.0", pnx::PNX3_COMP_SAME, "PNX3_COMP_SAME (1)"},  // saturated
    };
    int row = 0;
    for (const auto& c : cases) {
        std::string line;
        const pnx::CompareResult got = pnx::CompareVersionTexts(c.v1, c.v2, &line);
        const std::string expected = std::string("CompareTimeStamp : ") + c.line + ".\r\n";
        CHECK(got == c.result, "row %d: %d", row, static_cast<int>(got));
        CHECK(line == expected, "row %d: \"%s\"", row, line.c_str());
        ++row;
    }
    // A null text counts like an empty one; only the result is checked here, not the trace line.
    std::string line;
    CHECK(pnx::CompareVersionTexts(nullptr, "", &line) == pnx::PNX3_COMP_SAME, "null");
}

void Times() {
    // One string serves all three calls, and each check compares it whole, so a call must replace
    // the earlier text and not append to it.
    std::string line;
    CHECK(pnx::CompareWriteTimes(5, 4, &line) == pnx::PNX3_COMP_FILE1_IS_NEW &&
              line == "CompareTimeStamp : PNX3_COMP_FILE1_IS_NEW (4).\r\n",
          "later first: %s", line.c_str());
    // The low 32 bits of the second time are zero, so comparing low words alone, or as signed
    // 64-bit values, would wrongly pick the first file.
    CHECK(pnx::CompareWriteTimes(4, 0xFFFFFFFF00000000ull, &line) == pnx::PNX3_COMP_FILE2_IS_NEW &&
              line == "CompareTimeStamp : PNX3_COMP_FILE2_IS_NEW (4).\r\n",
          "later second (high word): %s", line.c_str());
    CHECK(pnx::CompareWriteTimes(7, 7, &line) == pnx::PNX3_COMP_SAME &&
              line == "CompareTimeStamp : PNX3_COMP_SAME (3).\r\n",
          "equal: %s", line.c_str());
}

}  // namespace

int main() {
    Versions();
    Times();
    return nativetest::Finish("agent_compare_native_test");
}
