// Fuzz target of the language list: any bytes as the "Language" section that
// the private-profile section read returns, then the choice of a language for
// a few user languages and one taken from the input's last two bytes.
// sources: install/language_select.cpp
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "install/language_select.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<pnx::LanguageEntry> entries =
        pnx::ParseLanguageList(reinterpret_cast<const char*>(data), size);
    size_t lines = 0;
    for (size_t i = 0; i < size; ++i)
        if (data[i] != '\0' && (i + 1 == size || data[i + 1] == '\0')) ++lines;
    FUZZ_CHECK(entries.size() == lines);
    for (const pnx::LanguageEntry& e : entries)
        FUZZ_CHECK(e.section.find('\0') == std::string::npos && e.primary.find('\0') == std::string::npos &&
                   e.sub.find('\0') == std::string::npos);

    const uint16_t fromInput = size >= 2 ? static_cast<uint16_t>(data[size - 2] | data[size - 1] << 8) : 0;
    const uint16_t langIds[] = {0x0409, 0x0411, 0x0000, 0xFFFF, fromInput};
    for (uint16_t langId : langIds) {
        const int index = pnx::SelectLanguageIndex(entries, langId);
        if (entries.empty()) {
            FUZZ_CHECK(index == -1 && pnx::SelectLanguage(entries, langId).empty());
            continue;
        }
        FUZZ_CHECK(index >= 0 && static_cast<size_t>(index) < entries.size());
        FUZZ_CHECK(pnx::SelectLanguage(entries, langId) == entries[static_cast<size_t>(index)].section);
        // An entry of exactly this language wins, and the first one of them.
        for (size_t i = 0; i < entries.size(); ++i) {
            const unsigned primary = pnx::ParseLanguageNumber(entries[i].primary);
            const unsigned sub = pnx::ParseLanguageNumber(entries[i].sub);
            if (primary == (langId & 0x3FFu) && sub == (langId >> 10u)) {
                FUZZ_CHECK(static_cast<size_t>(index) == i);
                break;
            }
        }
    }
    return 0;
}
