// The user's entry in the machine's profile list.
#pragma once

#include <string>

namespace pnx {

// Name of the ProfileList subkey whose "Sid" belongs to the user; 1 if found.
[[nodiscard]] int FindUserProfileKey(const char* user, const char* domain, std::string& profileKey);

}  // namespace pnx
