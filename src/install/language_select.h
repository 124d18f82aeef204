// The "Language" section of a status data file and the choice of the user's
// language from it. Pure logic, no <windows.h>.
//
// Each line of the section reads name=primary,sub: name is the language's
// section, primary and sub are hexadecimal numbers that make up a Windows
// language identifier (primary in the low 10 bits, sublanguage above).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pnx {

struct LanguageEntry {
    std::string section;
    std::string primary;  // text between "=" and the first ","
    std::string sub;      // text between the first and second ","
};

// The hexadecimal digits of text, every other character skipped; only the low
// 16 bits count. Empty or digit-free text gives 0.
std::uint16_t ParseLanguageNumber(const std::string& text);

// The entries of a section as the private-profile section read returns it:
// NUL-separated lines within size bytes (empty lines are skipped). A line is
// split at its first "=" (a line without one is all name), the rest at the
// next two commas; text after a second comma is ignored. Blanks around the
// name are dropped.
std::vector<LanguageEntry> ParseLanguageList(const char* data, std::size_t size);

// Index of the entry for language identifier langId, -1 when there are none:
// the first entry that matches primary and sublanguage; else the first with
// the same primary language; else the first English (primary 9) entry; else
// the first entry.
int SelectLanguageIndex(const std::vector<LanguageEntry>& entries, std::uint16_t langId);
// The section name of that entry; empty when there are no entries.
std::string SelectLanguage(const std::vector<LanguageEntry>& entries, std::uint16_t langId);

}  // namespace pnx
