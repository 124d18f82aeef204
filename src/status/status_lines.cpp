/*
 * Recognises STATUS lines, splits them into values, and tracks which lines of a file belong to the
 * chosen section. A reader feeds the lines to one StatusSectionScanner in file order and passes
 * those reported as kInside to ParseStatusLine, which checks the key, splits off seven values and
 * converts the five numeric ones.
 */
#include "status/status_lines.h"

#include <climits>
#include <cstring>

namespace pnx {

namespace {

char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool IsStatusKey(const char* line) noexcept {
    if (!line) return false;
    // The first 8 characters of the key with spaces and tabs removed.
    char key[8];
    std::size_t n = 0;
    for (const char* c = line; *c && *c != '=' && n < sizeof(key); ++c)
        if (!IsBlank(*c)) key[n++] = *c;
    // A shorter key is refused before its unset characters are compared. A longer one passes on
    // its first eight: both "Status 01" and "STATUS0123" count.
    if (n < sizeof(key)) return false;
    static const char kPrefix[] = "STATUS";
    for (std::size_t i = 0; i < 6; ++i)
        if (AsciiUpper(key[i]) != kPrefix[i]) return false;
    return IsDigit(key[6]) && IsDigit(key[7]);
}

// Quotes are dropped and only protect commas: "a,b", c gives a,b and c. At the end of the text c
// stays on the terminator, so the values left over become empty.
void SplitStatusValues(const char* text, std::string* values, std::size_t count) {
    const char* c = text ? text : "";
    for (std::size_t v = 0; v < count; ++v) {
        std::string& value = values[v];
        value.clear();
        while (IsBlank(*c)) ++c;
        bool quoted = false;
        for (; *c; ++c) {
            if (*c == '"') {
                quoted = !quoted;
                continue;
            }
            if (*c == ',' && !quoted) break;
            if (value.size() < kMaxStatusValueChars) value += *c;
        }
        if (*c == ',') ++c;
    }
}

int32_t ParseDecimal(const std::string& text) noexcept {
    const char* c = text.c_str();
    while (*c == ' ' || (*c >= '\t' && *c <= '\r')) ++c;
    bool negative = false;
    if (*c == '+' || *c == '-') negative = *c++ == '-';
    long long value = 0;
    for (; IsDigit(*c); ++c) {
        value = value * 10 + (*c - '0');
        // The cap is one above INT_MAX so that -2147483648 keeps its value; a positive result is
        // cut to INT_MAX below.
        if (value > static_cast<long long>(INT_MAX) + 1) value = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative) value = -value;
    if (value > INT_MAX) value = INT_MAX;
    return static_cast<int32_t>(value);
}

bool ParseStatusLine(const char* line, StatusLine& out) {
    if (!line) return false;
    const char* eq = std::strchr(line, '=');
    if (!eq || !IsStatusKey(line)) return false;
    std::string v[7];
    SplitStatusValues(eq + 1, v, 7);
    out.st = ParseDecimal(v[0]);
    out.er = ParseDecimal(v[1]);
    out.wr = ParseDecimal(v[2]);
    out.firstText = std::move(v[3]);
    out.secondText = std::move(v[4]);
    out.group = ParseDecimal(v[5]);
    out.flag = ParseDecimal(v[6]);
    return true;
}

StatusSectionScanner::Result StatusSectionScanner::Feed(const char* line) {
    if (m_done) return kDone;
    if (!line) return m_entered ? kInside : kOutside;
    if (line[0] == '[') {
        // The next header ends the section for good, even one with the same name, so only the
        // first occurrence is read.
        if (m_entered) {
            m_done = true;
            return kDone;
        }
        const std::size_t n = m_section.size();
        const char* name = line + 1;
        bool match = true;
        for (std::size_t i = 0; i < n && match; ++i)
            match = name[i] != '\0' && AsciiUpper(name[i]) == AsciiUpper(m_section[i]);
        // The bracket must follow at once: section English accepts [ENGLISH] but not [English2].
        if (match && name[n] == ']') m_entered = true;
        return kOutside;
    }
    return m_entered ? kInside : kOutside;
}

}  // namespace pnx
