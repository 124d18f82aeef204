// STATUS lines of a status data file's language section:
//   STATUSnn = ST, ER, WR, first text, second text, group, flag
// Key rule, value splitting and the section scan. Pure logic, no platform
// headers; reading the file is done elsewhere, line by line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace pnx {

// Longest line, and longest value, that is kept; the rest is dropped.
constexpr std::size_t kMaxStatusLineChars = 519;
constexpr std::size_t kMaxStatusValueChars = 519;

// One parsed STATUS line.
struct StatusLine {
    int32_t st = 0;
    int32_t er = 0;
    int32_t wr = 0;
    std::string firstText;
    std::string secondText;
    int32_t group = 0;
    int32_t flag = 0;
};

// True when the key (the text before the first "=", spaces and tabs removed)
// is "STATUS" and two decimal digits, ignoring case, on its first 8 characters.
bool IsStatusKey(const char* line) noexcept;

// Splits the text after the first "=" into count values: leading spaces and
// tabs skipped, a value ends at an unquoted ",", at the end of the text;
// double quotes are dropped, and at most kMaxStatusValueChars characters are
// kept (the rest of that value is skipped). Missing values are empty.
void SplitStatusValues(const char* text, std::string* values, std::size_t count);

// Decimal conversion as the data files need it: leading white space, an
// optional sign, digits; it stops at the first other character. Empty or
// malformed text is 0; values beyond the 32-bit range saturate.
int32_t ParseDecimal(const std::string& text) noexcept;

// Parses a STATUS line; false (and out untouched) when the line has no "="
// or its key is not a STATUS key.
bool ParseStatusLine(const char* line, StatusLine& out);

// Follows the lines of a data file to the lines of one section. Feed each
// line (without its line end); the answer says what to do with it.
class StatusSectionScanner {
public:
    enum Result {
        kOutside,  // before the section: ignore
        kInside,   // a line of the section
        kDone,     // the section has ended: stop reading
    };
    explicit StatusSectionScanner(std::string sectionName) : m_section(std::move(sectionName)) {}
    Result Feed(const char* line);

private:
    std::string m_section;
    bool m_entered = false;
    bool m_done = false;
};

}  // namespace pnx
