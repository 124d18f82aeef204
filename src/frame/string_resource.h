// A string of a module's string table, read with the kernel's resource
// functions alone: LoadStringA would bind the window library (user32), which
// the polling exports and the library's start do not need otherwise.
#pragma once

#include <windows.h>

namespace pnx {

// As LoadStringA: the string id of module (a module loaded as data works
// too), in the system code page, into buffer of size bytes with its
// terminator; the number of bytes copied without it, 0 when the module has no
// such string (buffer then empty). A string longer than the buffer is cut at
// a character boundary.
int LoadStringAnsi(HMODULE module, UINT id, char* buffer, int size);

}  // namespace pnx
