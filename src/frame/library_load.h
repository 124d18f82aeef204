// Loading code at run time from full paths only: never through the search
// path (which holds the current directory and PATH), and without changing
// the host process's DLL directories.
#pragma once

#include <windows.h>

#include <string>

namespace pnx {

// "<system directory>\fileName"; empty when the directory cannot be read or
// the path would not fit in MAX_PATH.
std::string SystemLibraryPath(const char* fileName);

// Loads a system library by the system directory's full path.
HMODULE LoadSystemLibrary(const char* fileName);

// Loads a library by its full path; the libraries it imports come from its
// own folder and the system directory. Anything but a full path is refused
// (null, ERROR_INVALID_PARAMETER). Where the loader lacks the restricted
// search flags, the full path is loaded with the altered search path, whose
// first folder is the library's own.
HMODULE LoadLibraryFromFullPath(const char* fullPath);

// The flags LoadLibraryFromFullPath passes to LoadLibraryExA.
DWORD FullPathLoadFlags();

// Whether the loader understands LOAD_LIBRARY_SEARCH_* (kernel32 exports
// AddDllDirectory). A test can force the answer: 1 yes, 0 no, -1 ask the
// system again.
bool LoaderHasSearchFlags();
void SetLoaderHasSearchFlagsForTest(int answer);

// The full path of this process's program file; empty when unknown.
std::string ProgramFilePath();

}  // namespace pnx
