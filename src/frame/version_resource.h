// Strings of a file's version resource, read with the version functions and
// looked up by the checked reader of version_block.h.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>

#include "frame/version_block.h"

namespace pnx {

// The string `name` ("ProductVersion", "FileVersion", ...) of the first
// language and code page of the file's version resource, as ANSI text into
// out (outSize bytes), converted to the system's code page as the ANSI
// version query converts it. Not found when the file has no version resource, the
// resource is malformed, the string is missing or it does not fit; out is
// then empty.
[[nodiscard]] VersionLookup ReadVersionString(const char* path, const char* name, char* out, std::size_t outSize);

// The product version of a file; false when it has none.
[[nodiscard]] bool GetProductVersion(const char* path, std::string* version);

// The file version string into buffer (size bytes, the terminator included):
// 1 when found and it fits, else 0 with the buffer empty.
[[nodiscard]] int GetFileVersionString(const char* file, char* buffer, int size);

}  // namespace pnx
