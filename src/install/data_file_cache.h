// What is read from a status data file, kept while the file is unchanged: a
// host asks the same keys of the same file on every status query, and each
// private-profile read opens and scans the file again.
#pragma once

#include <windows.h>

#include <string>

namespace pnx {

// What says that a file and its directory are as they were: the file's size
// and time of last change, and the time of last change of the directory it
// is in (a file created, deleted or renamed beside it, such as a resource
// module, moves that on).
struct FileStamp {
    bool valid = false;
    DWORD sizeHigh = 0, sizeLow = 0;
    FILETIME written{0, 0};
    FILETIME dirWritten{0, 0};
    bool operator==(const FileStamp& o) const;
};

// The stamp of a file; not valid when the file or its directory cannot be
// asked.
FileStamp StampOfFile(const char* path);

// GetPrivateProfileIntA, answered from memory while the file's stamp is the
// one of the read remembered for the same section, key and default.
int CachedProfileInt(const char* section, const char* key, int defaultValue, const char* file);

// GetPrivateProfileStringA with an empty default into out (size bytes): the
// number of characters stored, answered from memory like CachedProfileInt.
DWORD CachedProfileString(const char* section, const char* key, char* out, DWORD size, const char* file);

// Forgets every value and language section remembered from data files
// (tests, benchmarks).
void ForgetDataFiles();

}  // namespace pnx
