/*
 * Wraps the language section functions for a std::string file name, so that an empty name or a
 * file without a usable section comes back as false, -1 or an empty string.
 */
#include "status/status_language.h"

#include <windows.h>

#include <vector>

#include "install/language.h"

namespace pnx {
namespace status_language {

bool Section(const std::string& datFile, std::string* section) {
    char name[MAX_PATH] = {0};
    DWORD size = sizeof(name);
    if (datFile.empty() || GetLanguageSection(name, &size, datFile.c_str()) < 0) return false;
    name[sizeof(name) - 1] = '\0';
    if (section) *section = name;
    return true;
}

int ProfileInt(const char* key, int defaultValue, const std::string& datFile) {
    if (datFile.empty()) return -1;
    return GetLanguageProfileInt(key, defaultValue, datFile.c_str());
}

std::string ProfileString(const char* key, unsigned size, const std::string& datFile) {
    // A size of 0 has to be refused here, because the last element of the buffer is written below.
    if (datFile.empty() || size == 0) return std::string();
    std::vector<char> buffer(size, '\0');
    if (GetLanguageProfileString(key, buffer.data(), size, datFile.c_str()) < 0) return std::string();
    buffer[size - 1] = '\0';
    return std::string(buffer.data());
}

}  // namespace status_language
}  // namespace pnx
