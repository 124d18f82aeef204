#include "status/status_language.h"

#include <windows.h>

#include <vector>

#if __has_include("install/language.h")
#include "install/language.h"
#define PNX_STATUS_HAVE_LANGUAGE 1
#else
#define PNX_STATUS_HAVE_LANGUAGE 0
#endif

namespace pnx {
namespace status_language {

namespace {

#if PNX_STATUS_HAVE_LANGUAGE

int SectionOf(char* out, DWORD* size, const char* datFile) { return GetLanguageSection(out, size, datFile); }
int IntOf(const char* key, int defaultValue, const char* datFile) {
    return GetLanguageProfileInt(key, defaultValue, datFile);
}
int StringOf(const char* key, char* out, DWORD size, const char* datFile) {
    return GetLanguageProfileString(key, out, size, datFile);
}

#else

// Stand-in until the installation subsystem provides the language choice:
// the entry of the user's language, else of its primary language, else
// English, else the first entry of the "Language" section.
int SectionOf(char* out, DWORD* size, const char* datFile) {
    if (!out || !size || !datFile || !*datFile) return -1;
    std::vector<char> list(260);
    for (;;) {
        DWORD n = GetPrivateProfileSectionA("Language", list.data(), static_cast<DWORD>(list.size()), datFile);
        if (n == 0) return -1;
        if (n < list.size() - 2) break;
        list.resize(list.size() + 260);
    }
    const LANGID lang = GetUserDefaultLangID();
    std::string exact, primary, english, first;
    for (const char* e = list.data(); *e; e += strlen(e) + 1) {
        std::string line(e);
        size_t eq = line.find('=');
        std::string name = line.substr(0, eq);
        std::string rest = eq == std::string::npos ? std::string() : line.substr(eq + 1);
        size_t comma = rest.find(',');
        unsigned p = strtoul(rest.substr(0, comma).c_str(), nullptr, 16);
        unsigned s = comma == std::string::npos ? 0 : strtoul(rest.substr(comma + 1).c_str(), nullptr, 16);
        if (first.empty()) first = name;
        if (p == (lang & 0x3FFu) && s == (lang >> 10u) && exact.empty()) exact = name;
        if (p == (lang & 0x3FFu) && primary.empty()) primary = name;
        if (p == 9 && english.empty()) english = name;
    }
    const std::string& chosen = !exact.empty() ? exact : !primary.empty() ? primary : !english.empty() ? english : first;
    if (chosen.size() + 1 > *size) {
        *size = static_cast<DWORD>(chosen.size() + 1);
        return -4;
    }
    memcpy(out, chosen.c_str(), chosen.size() + 1);
    return 0;
}
int IntOf(const char* key, int defaultValue, const char* datFile) {
    char section[260];
    DWORD size = sizeof(section);
    if (SectionOf(section, &size, datFile) < 0) return -1;
    return static_cast<int>(GetPrivateProfileIntA(section, key, defaultValue, datFile));
}
int StringOf(const char* key, char* out, DWORD size, const char* datFile) {
    char section[260];
    DWORD sectionSize = sizeof(section);
    if (SectionOf(section, &sectionSize, datFile) < 0) return -1;
    DWORD n = GetPrivateProfileStringA(section, key, "", out, size, datFile);
    return n == 0 ? -1 : 0;
}

#endif

}  // namespace

bool Section(const std::string& datFile, std::string* section) {
    char name[260] = {0};
    DWORD size = sizeof(name);
    if (datFile.empty() || SectionOf(name, &size, datFile.c_str()) < 0) return false;
    name[sizeof(name) - 1] = '\0';
    if (section) *section = name;
    return true;
}

int ProfileInt(const char* key, int defaultValue, const std::string& datFile) {
    if (datFile.empty()) return -1;
    return IntOf(key, defaultValue, datFile.c_str());
}

std::string ProfileString(const char* key, unsigned size, const std::string& datFile) {
    if (datFile.empty() || size == 0) return std::string();
    std::vector<char> buffer(size, '\0');
    if (StringOf(key, buffer.data(), size, datFile.c_str()) < 0) return std::string();
    buffer[size - 1] = '\0';
    return std::string(buffer.data());
}

}  // namespace status_language
}  // namespace pnx
