// The explanation of STATUS lines: its verdict always agrees with the parser,
// and it names what a line loses or what keeps it out.
#include <gtest/gtest.h>

#include <string>

#include "status/status_line_check.h"
#include "status/status_lines.h"

namespace {

using pnx::StatusLineCheck;

struct LineCase {
    const char* line;
    bool cut;
    StatusLineCheck::Verdict verdict;
    const char* reason;  // the whole reason; null: any text
};

const LineCase kLineCases[] = {
    // Not STATUS lines at all: passed over without a word.
    {"", false, StatusLineCheck::kNotStatus, ""},
    {"; STATUS00=0,16,-2,a,b,2,1", false, StatusLineCheck::kNotStatus, ""},
    {"ResDll=LQTESTUS.DLL", false, StatusLineCheck::kNotStatus, ""},
    {"STATU=1", false, StatusLineCheck::kNotStatus, ""},
    // Loaded as written.
    {"STATUS00=0,16,-2,\"Close it, then press Online.\",Cover open,2,1", false, StatusLineCheck::kLoaded, ""},
    {"status07 = \"5\", -2147483648, 2147483647, a, b, 0, 0", false, StatusLineCheck::kLoaded, ""},
    {" STATUS 0 1 =0,1,2,a,b,3,4", false, StatusLineCheck::kLoaded, ""},
    {"STATUS123=0,1,2,a,b,3,4", false, StatusLineCheck::kLoaded, ""},  // the first 8 characters count
    {"STATUS02=-2,-2,-2,End of list,,0,0", false, StatusLineCheck::kLoaded, ""},
    // Loaded, but read otherwise than written.
    {"STATUS04=0,x1,-2,a,b,2,1", false, StatusLineCheck::kLoaded, "ER \"x1\" is not a decimal number: read as 0"},
    {"STATUS04=0,12abc,-2,a,b,2,1", false, StatusLineCheck::kLoaded,
     "ER \"12abc\" is not a decimal number: read as 12"},
    {"STATUS04=0,,-2,a,b,2,1", false, StatusLineCheck::kLoaded, "ER \"\" is empty: read as 0"},
    {"STATUS04=2147483648,0,-2,a,b,2,1", false, StatusLineCheck::kLoaded,
     "ST \"2147483648\" is beyond the 32-bit range: read as 2147483647"},
    {"STATUS04=0,-99999999999,-2,a,b,2,1", false, StatusLineCheck::kLoaded,
     "ER \"-99999999999\" is beyond the 32-bit range: read as -2147483648"},
    {"STATUS05=0,20,-2,Too few", false, StatusLineCheck::kLoaded,
     "4 of 7 values: the missing ones read as 0 or empty"},
    {"STATUS05=0,20,-2,a,b,2,1,extra", false, StatusLineCheck::kLoaded, "more than 7 values: the rest is ignored"},
    {"STATUS06=0,20,-2,a,b,two,1", false, StatusLineCheck::kLoaded,
     "group \"two\" is not a decimal number: read as 0"},
    {"STATUS06=0,20,-2,a,b,2,1", true, StatusLineCheck::kLoaded,
     "longer than 519 characters: the rest of the line is dropped"},
    {"STATUS08=x,0", false, StatusLineCheck::kLoaded,
     "2 of 7 values: the missing ones read as 0 or empty; ST \"x\" is not a decimal number: read as 0"},
    // Refused by the parser.
    {"STATUS1=0,18,-2,a,b,2,1", false, StatusLineCheck::kRejected,
     "the key \"STATUS1\" is not STATUS and two digits"},
    {"STATUSAB=0,18,-2,a,b,2,1", false, StatusLineCheck::kRejected,
     "the key \"STATUSAB\" is not STATUS and two digits"},
    {"STATUS=0,18", false, StatusLineCheck::kRejected, "the key \"STATUS\" is not STATUS and two digits"},
    {"STATUS03 0,19,-2,a,b,2,1", false, StatusLineCheck::kRejected, "no \"=\" after the key"},
};

TEST(StatusLineCheckTest, VerdictAndReason) {
    for (size_t i = 0; i < sizeof(kLineCases) / sizeof(kLineCases[0]); ++i) {
        const LineCase& c = kLineCases[i];
        SCOPED_TRACE("row " + std::to_string(i) + ": " + c.line);
        const StatusLineCheck check = pnx::CheckStatusLine(c.line, c.cut);
        EXPECT_EQ(c.verdict, check.verdict);
        if (c.reason) {
            EXPECT_EQ(c.reason, check.reason);
        }
        // The parser stays the rule: loaded exactly when it takes the line.
        pnx::StatusLine parsed;
        EXPECT_EQ(pnx::ParseStatusLine(c.line, parsed), check.verdict == StatusLineCheck::kLoaded);
    }
    EXPECT_EQ(StatusLineCheck::kNotStatus, pnx::CheckStatusLine(nullptr).verdict);
}

}  // namespace
