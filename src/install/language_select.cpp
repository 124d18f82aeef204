/*
 * Turns the raw "Language" section into entries and picks the one that suits a language identifier
 * best, working on memory only. ParseLanguageList cuts the block at its null characters and
 * ParseLine splits each piece; the numbers stay text until SelectLanguageIndex compares them.
 */
#include "install/language_select.h"

namespace pnx {

namespace {

const unsigned kPrimaryEnglish = 0x09;

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string TrimBlanks(const std::string& s) {
    size_t begin = s.find_first_not_of(" \t");
    if (begin == std::string::npos) return std::string();
    size_t end = s.find_last_not_of(" \t");
    return s.substr(begin, end - begin + 1);
}

// "French=0c,01" gives section "French", primary "0c" and sub "01"; anything after a second comma
// is dropped. Parts that are absent stay empty and later count as 0.
LanguageEntry ParseLine(const std::string& line) {
    LanguageEntry entry;
    size_t eq = line.find('=');
    entry.section = TrimBlanks(line.substr(0, eq));
    if (eq == std::string::npos) return entry;
    std::string rest = line.substr(eq + 1);
    size_t comma = rest.find(',');
    entry.primary = rest.substr(0, comma);
    if (comma == std::string::npos) return entry;
    rest = rest.substr(comma + 1);
    entry.sub = rest.substr(0, rest.find(','));
    return entry;
}

}  // namespace

std::uint16_t ParseLanguageNumber(const std::string& text) {
    std::uint16_t value = 0;
    for (char c : text) {
        int digit = HexDigit(c);
        // Characters that are not hex digits are skipped, so "0x0c" gives 0x0c. Only the last four
        // digits survive the 16 bits: "10409" gives 0x0409.
        if (digit >= 0) value = static_cast<std::uint16_t>((value << 4) | digit);
    }
    return value;
}

std::vector<LanguageEntry> ParseLanguageList(const char* data, std::size_t size) {
    std::vector<LanguageEntry> entries;
    if (data == nullptr) return entries;
    std::size_t pos = 0;
    while (pos < size) {
        std::size_t end = pos;
        while (end < size && data[end] != '\0') ++end;
        // Empty pieces are skipped, so a doubled terminator adds no entry.
        if (end > pos) entries.push_back(ParseLine(std::string(data + pos, end - pos)));
        pos = end + 1;
    }
    return entries;
}

int SelectLanguageIndex(const std::vector<LanguageEntry>& entries, std::uint16_t langId) {
    // The low 10 bits are the primary language, the rest the sublanguage: 0x0409 splits into 0x09
    // and 1.
    const unsigned primary = langId & 0x3FFu;
    const unsigned sub = langId >> 10;
    int remembered = -1;
    int score = 0;  // 2: same primary language, 1: English
    for (std::size_t i = 0; i < entries.size(); ++i) {
        unsigned entryPrimary = ParseLanguageNumber(entries[i].primary);
        unsigned entrySub = ParseLanguageNumber(entries[i].sub);
        if (entryPrimary == primary && entrySub == sub) return static_cast<int>(i);
        // The first entry of the same primary language is kept against later ones, but it replaces
        // an English entry remembered earlier.
        if (entryPrimary == primary && score < 2) {
            remembered = static_cast<int>(i);
            score = 2;
        } else if (entryPrimary == kPrimaryEnglish && score == 0) {
            remembered = static_cast<int>(i);
            score = 1;
        }
    }
    if (remembered >= 0) return remembered;
    // Without a match the first entry is taken, so -1 means an empty list.
    return entries.empty() ? -1 : 0;
}

std::string SelectLanguage(const std::vector<LanguageEntry>& entries, std::uint16_t langId) {
    int index = SelectLanguageIndex(entries, langId);
    return index < 0 ? std::string() : entries[static_cast<std::size_t>(index)].section;
}

}  // namespace pnx
