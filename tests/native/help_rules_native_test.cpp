// The context help's decisions built with the machine's own compiler: the
// help engine by file name, the identifier table, the topic address at the
// edge of its buffer, and the help window beside the cursor at every edge.
#include <cstdio>
#include <cstring>
#include <string>

#include "native_check.h"
#include "prefs/help_rules.h"

namespace {

using namespace pnx::preferences;

void HtmlHelpFiles() {
    struct Case {
        const char* path;
        bool html;
    };
    const Case cases[] = {
        {"C:\\Drv\\K_PXSTE2.HLP", false},
        {"C:\\Drv\\help.chm", true},
        {"C:\\Drv\\HELP.CHM", true},
        {"C:\\Drv\\help.ChM", true},
        {"help.chm.bak", false},   // the last extension counts
        {"help.bak.chm", true},
        {"help.chmx", false},      // ".chm" must be the whole extension
        {"help.ch", false},
        {"C:\\dir.chm\\help", false},  // a dot in a folder is no extension
        {"C:\\Drv\\helpchm", false},   // no dot
        {".chm", true},
        {".", false},
        {"", false},
        {nullptr, false},
    };
    for (const Case& c : cases)
        CHECK(IsHtmlHelpFile(c.path) == c.html, "\"%s\"", c.path ? c.path : "(null)");
}

void IdTable() {
    struct Case {
        int control;
        unsigned long topic;
    };
    const Case cases[] = {
        {100, 0x3000}, {110, 0x3000}, {220, 0x3005}, {200, 0x3005}, {201, 0x3005}, {202, 0x3005},
        {392, 0x3005}, {393, 0x3005}, {203, 0x3005}, {221, 0x3010}, {204, 0x3010}, {206, 0x3010},
        {205, 0x3010}, {207, 0x3010}, {222, 0x3010}, {223, 0x3010}, {209, 0x3020}, {208, 0x3015},
    };
    static_assert(sizeof(cases) / sizeof(cases[0]) == kHelpIdTableRows, "one case per row");
    // The rows in their order, as the engines read them, and the closing pair of zeros.
    for (std::size_t row = 0; row < kHelpIdTableRows; ++row) {
        CHECK(kHelpIdTable[row * 2] == static_cast<unsigned long>(cases[row].control) &&
                  kHelpIdTable[row * 2 + 1] == cases[row].topic,
              "row %zu: %lu -> %#lx", row, kHelpIdTable[row * 2], kHelpIdTable[row * 2 + 1]);
        CHECK(HelpTopicOfControl(cases[row].control) == cases[row].topic, "control %d", cases[row].control);
    }
    CHECK(kHelpIdTable[kHelpIdTableRows * 2] == 0 && kHelpIdTable[kHelpIdTableRows * 2 + 1] == 0, "terminator");
    // Controls without a row, and 0, which must not match the terminator.
    for (int control : {0, 1, 2, 9, 210, 224, 391, 394, -1})
        CHECK(HelpTopicOfControl(control) == 0, "control %d has no topic", control);
}

void TopicAddresses() {
    char out[kHelpAddressBuffer];
    CHECK(BuildTopicAddress(out, sizeof(out), "C:\\Drv\\help.chm", 0x3005, kHelpWindowTypeName), "short address");
    CHECK(std::strcmp(out, "C:\\Drv\\help.chm::HTML\\0X3005.htm>PnxHH_Context") == 0, "%s", out);
    CHECK(BuildTopicAddress(out, sizeof(out), "h.chm", 0x15, kHelpWindowTypeName), "small topic");
    CHECK(std::strcmp(out, "h.chm::HTML\\0X0015.htm>PnxHH_Context") == 0, "%s", out);

    // The fixed part after the file: "::HTML\0X3015.htm>PnxHH_Context".
    const std::size_t fixed = std::strlen("::HTML\\0X3015.htm>PnxHH_Context");
    struct Case {
        std::size_t total;  // length of the whole address
        bool fits;
    };
    for (const Case c : {Case{518, true}, Case{519, true}, Case{520, false}, Case{700, false}}) {
        const std::string file(c.total - fixed, 'f');
        const std::string full = file + "::HTML\\0X3015.htm>PnxHH_Context";
        // The buffer with canary bytes behind the 520 that are handed over.
        char guarded[kHelpAddressBuffer + 4];
        std::memset(guarded, 'x', sizeof(guarded));
        const bool fits = BuildTopicAddress(guarded, kHelpAddressBuffer, file.c_str(), 0x3015, kHelpWindowTypeName);
        CHECK(fits == c.fits, "address of %zu characters: fits %d", c.total, fits);
        // A cut address is the first 519 characters of the whole one.
        const std::size_t kept = c.fits ? c.total : kHelpAddressMax;
        CHECK(std::strlen(guarded) == kept && full.compare(0, kept, guarded) == 0,
              "address of %zu characters kept %zu", c.total, std::strlen(guarded));
        CHECK(std::memcmp(guarded + kHelpAddressBuffer, "xxxx", 4) == 0, "written past 520 bytes");
    }

    char small[8];
    CHECK(!BuildMainWindowTypeName(small, sizeof(small), "ab.chm"), "\"ab.chm>main\" in 8 bytes");
    CHECK(std::strcmp(small, "ab.chm>") == 0, "%s", small);
    CHECK(BuildMainWindowTypeName(out, sizeof(out), "C:\\h.chm") && std::strcmp(out, "C:\\h.chm>main") == 0, "%s",
          out);
    CHECK(!BuildTopicAddress(out, 0, "a", 1, "b") && !BuildTopicAddress(nullptr, 10, "a", 1, "b"), "no buffer");
}

void WindowPositions() {
    // Screen 1024 x 768: the window is 256 x 192.
    struct Case {
        int x, y;
        HelpWindowRect expected;
    };
    const Case cases[] = {
        {0, 0, {0, 0, 256, 192}},
        {100, 100, {100, 100, 356, 292}},
        {768, 576, {768, 576, 1024, 768}},   // ends exactly on the edges: still right and below
        {769, 577, {513, 385, 769, 577}},    // one further: left and above
        {1023, 100, {767, 100, 1023, 292}},  // right edge only
        {100, 767, {100, 575, 356, 767}},    // bottom edge only
        {1023, 767, {767, 575, 1023, 767}},  // the corner
    };
    for (const Case& c : cases) {
        const HelpWindowRect r = HelpWindowPosition(c.x, c.y, 1024, 768);
        CHECK(r.left == c.expected.left && r.top == c.expected.top && r.right == c.expected.right &&
                  r.bottom == c.expected.bottom,
              "cursor (%d, %d): [%d, %d, %d, %d]", c.x, c.y, r.left, r.top, r.right, r.bottom);
    }
    // Sizes by integer division.
    const HelpWindowRect odd = HelpWindowPosition(0, 0, 1023, 767);
    CHECK(odd.right == 255 && odd.bottom == 191, "1023 x 767: %d x %d", odd.right, odd.bottom);
}

void TabOrder() {
    std::uint8_t order[kHelpTabOrderSize];
    std::memset(order, 0xAA, sizeof(order));
    FillHelpTabOrder(order);
    for (std::size_t i = 0; i < kHelpTabOrderSize; ++i) {
        const unsigned expected = (i >= 5 && i <= 10) ? 255 : static_cast<unsigned>(i);
        CHECK(order[i] == expected, "byte %zu is %u", i, order[i]);
    }
}

}  // namespace

int main() {
    HtmlHelpFiles();
    IdTable();
    TopicAddresses();
    WindowPositions();
    TabOrder();
    return nativetest::Finish("help_rules_native_test");
}
