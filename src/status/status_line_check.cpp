/*
 * Explains for diagnostics how the STATUS parser treats a line. CheckStatusLine sorts out lines
 * whose key does not begin with STATUS, lets ParseStatusLine decide on the rest, and then splits
 * an accepted line again with the parser's own helpers to note where the values read differ from
 * the text. CountValues and NumberProblem repeat the scanning rules of SplitStatusValues and
 * ParseDecimal, so a change to those rules has to be made here as well.
 */
#include "status/status_line_check.h"

#include <cstdint>
#include <cstring>

#include "status/status_lines.h"

namespace pnx {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// The key with spaces and tabs removed: the text before the first "=", or
// the whole line without one.
std::string CompactKey(const char* line) {
    std::string key;
    for (const char* c = line; *c && *c != '='; ++c)
        if (!IsBlank(*c)) key += *c;
    return key;
}

bool BeginsWithStatus(const std::string& key) {
    static const char kPrefix[] = "STATUS";
    if (key.size() < 6) return false;
    for (std::size_t i = 0; i < 6; ++i)
        if (AsciiUpper(key[i]) != kPrefix[i]) return false;
    return true;
}

// Values after the "=", counted as SplitStatusValues separates them.
std::size_t CountValues(const char* text) {
    // Counting starts at 1 because even an empty text is one value; 1,"a,b",2 counts as 3, since
    // the quoted comma does not separate.
    std::size_t count = 1;
    bool quoted = false;
    for (const char* c = text; *c; ++c) {
        if (*c == '"') quoted = !quoted;
        else if (*c == ',' && !quoted) ++count;
    }
    return count;
}

// Empty when the value is a decimal number that ParseDecimal reads whole,
// else what is wrong with it.
std::string NumberProblem(const std::string& value) {
    std::size_t i = 0;
    while (i < value.size() && (value[i] == ' ' || (value[i] >= '\t' && value[i] <= '\r'))) ++i;
    if (i == value.size()) return "is empty";
    if (value[i] == '+' || value[i] == '-') ++i;
    const std::size_t digits = i;
    while (i < value.size() && IsDigit(value[i])) ++i;
    if (i == digits) return "is not a decimal number";
    // SplitStatusValues leaves blanks before a comma in the value, so "12 " still passes as a
    // whole number.
    std::size_t end = i;
    while (end < value.size() && IsBlank(value[end])) ++end;
    if (end != value.size()) return "is not a decimal number";
    // ParseDecimal saturates at the ends of the 32-bit range.
    long long magnitude = 0;
    for (std::size_t d = digits; d < i; ++d) {
        magnitude = magnitude * 10 + (value[d] - '0');
        // The cap stops a long row of digits from overflowing and still lies outside the 32-bit
        // range, so the check below reports it.
        if (magnitude > (1LL << 32)) magnitude = 1LL << 32;
    }
    const long long signedValue = digits > 0 && value[digits - 1] == '-' ? -magnitude : magnitude;
    if (signedValue > INT32_MAX || signedValue < INT32_MIN) return "is beyond the 32-bit range";
    return std::string();
}

void AddRemark(std::string& reason, const std::string& remark) {
    if (!reason.empty()) reason += "; ";
    reason += remark;
}

}  // namespace

StatusLineCheck CheckStatusLine(const char* line, bool cut) {
    StatusLineCheck check;
    if (!line) return check;
    const std::string key = CompactKey(line);
    // A looser test than the parser's: "STATUS7=1" gets past it and is reported as rejected
    // instead of being passed over.
    if (!BeginsWithStatus(key)) return check;

    StatusLine parsed;
    if (!ParseStatusLine(line, parsed)) {
        check.verdict = StatusLineCheck::kRejected;
        if (!std::strchr(line, '='))
            check.reason = "no \"=\" after the key";
        else
            check.reason = "the key \"" + key + "\" is not STATUS and two digits";
        return check;
    }

    check.verdict = StatusLineCheck::kLoaded;
    if (cut) AddRemark(check.reason, "longer than " + std::to_string(kMaxStatusLineChars) +
                                         " characters: the rest of the line is dropped");
    // A line that ParseStatusLine accepted has an "=", so strchr does not return null here.
    const char* text = std::strchr(line, '=') + 1;
    const std::size_t count = CountValues(text);
    if (count < 7) AddRemark(check.reason, std::to_string(count) + " of 7 values: the missing ones read as 0 or empty");
    if (count > 7) AddRemark(check.reason, "more than 7 values: the rest is ignored");

    // Values 3 and 4 are the texts and are not checked as numbers.
    static const struct {
        std::size_t index;
        const char* name;
    } kNumbers[] = {{0, "ST"}, {1, "ER"}, {2, "WR"}, {5, "group"}, {6, "flag"}};
    std::string values[7];
    SplitStatusValues(text, values, 7);
    for (const auto& number : kNumbers) {
        if (number.index >= count) continue;  // already said: the value is missing
        const std::string problem = NumberProblem(values[number.index]);
        if (problem.empty()) continue;
        // For a second value of 12x this adds: ER "12x" is not a decimal number: read as 12.
        AddRemark(check.reason, std::string(number.name) + " \"" + values[number.index] + "\" " + problem +
                                    ": read as " + std::to_string(ParseDecimal(values[number.index])));
    }
    return check;
}

}  // namespace pnx
