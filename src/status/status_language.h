// Reads of the chosen language section of a status data file, as the status
// tables and the action lookup need them.
#pragma once

#include <string>

namespace pnx {
namespace status_language {

// The name of the language section of datFile; false when none can be chosen.
bool Section(const std::string& datFile, std::string* section);
// The integer key of the language section; -1 when no section can be chosen.
int ProfileInt(const char* key, int defaultValue, const std::string& datFile);
// The string key (at most size - 1 characters); empty when missing.
std::string ProfileString(const char* key, unsigned size, const std::string& datFile);

}  // namespace status_language
}  // namespace pnx
