// The language section of a status data file: the section of the user's
// language whose resource module ("ResDll") exists beside the data file, and
// reads of its keys. All functions take the full path of the data file;
// results below 0 are failures.
#pragma once

#include <windows.h>

#include <string>

namespace pnx {

// out receives the chosen section name. 0: chosen (an empty name when no
// listed language has an existing resource module); -1: missing argument,
// empty data file path, or no usable "Language" section; -3: out of memory;
// -4: out (*size bytes) is too small, *size then holds the length needed.
// The choice is remembered for the data file while the file's size and time,
// its directory's time and the user's language stay the same.
[[nodiscard]] int GetLanguageSection(char* out, DWORD* size, const char* datFile);

// The choice itself, every time from the file: 0 with the section name (empty
// when no listed language has a resource module), -1 when there is no usable
// "Language" section. Throws std::bad_alloc.
[[nodiscard]] int ChooseLanguageSection(const char* datFile, LANGID langId, std::string* section);

// Forgets the remembered choices (ForgetDataFiles forgets them too).
void ForgetLanguageSections();

// 0: the key of the chosen section read into out (size bytes, non-empty,
// cut to fit); -1: no section or no value.
[[nodiscard]] int GetLanguageProfileString(const char* key, char* out, DWORD size, const char* datFile);

// The key's integer in the chosen section, defaultValue when missing; -1 when
// no section can be chosen.
int GetLanguageProfileInt(const char* key, int defaultValue, const char* datFile);

// 1 if resDll exists in the data file's directory (the path up to and
// including its last "\"; the name alone when the path has none).
[[nodiscard]] int ResDllExists(const char* resDll, const char* datFile);

// Source of the user's default language identifier; GetUserDefaultLangID
// unless replaced (tests). Null restores the default.
using UserLangIdSource = LANGID (*)();
void SetUserLangIdSource(UserLangIdSource source);

}  // namespace pnx
