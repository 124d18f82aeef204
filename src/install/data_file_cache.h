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

// A text looked up for a data file (a value of the installation's keys, the
// check of a file association), remembered while the data file keeps the
// stamp it had at the lookup: lookup(key) runs again when the file has
// changed, when its stamp cannot be taken, or for a new what and key.
std::string CachedLookup(const char* what, const std::string& key, const char* datFile,
                         std::string (*lookup)(const std::string& key));

// GetProfilePath, remembered for the driver and model while the file it
// found keeps its stamp.
[[nodiscard]] int CachedProfilePath(char* out, const char* driverName, const char* modelID);

// Forgets the lookups of CachedLookup and CachedProfilePath: a new monitoring
// session looks the installation up afresh.
void ForgetInstallLookups();

// Forgets every value, lookup and language section remembered from data
// files (tests, benchmarks).
void ForgetDataFiles();

// The file work of one status query (PrGetStatus, one poll of a status
// window): while an object of this class lives on a thread, StampOfFile
// takes each file's stamp once and answers from memory for the rest of the
// query. An object made while another lives on the same thread adds nothing.
class FileStampScope {
public:
    FileStampScope();
    ~FileStampScope();
    FileStampScope(const FileStampScope&) = delete;
    FileStampScope& operator=(const FileStampScope&) = delete;

    // What the query answered from memory so far: stamps taken before in
    // this scope, and the names of the lookups remembered from earlier
    // queries (", " between them).
    int StampsReused() const;
    std::string LookupsReused() const;

private:
    bool m_owner = false;
};

}  // namespace pnx
