// The folders that hold the agent's installed copy (common application data
// + "\KIRVA" + "\PNX3 SIDMAgent"), made and checked so that only
// administrators and the system can put anything into them. A folder that
// someone else made first, or may write, is refused; an elevated process
// makes it trusted first (new owner, new protected access list) and removes
// what was planted in the agent's folder. A junction or link in a folder's
// place is always refused.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "companion/folder_trust.h"

namespace pnx {

// Reads and writes the security of a directory. The system's own is used
// unless a test installs another: Wine keeps no security descriptors on its
// files, so tests play a file system that does.
class FolderSecurityAccess {
public:
    virtual ~FolderSecurityAccess() = default;
    // The attributes and the owner and access list (self-relative) of the
    // directory at path, read through one handle that does not follow a
    // junction or link. False when it cannot be read (last error set).
    virtual bool Read(const char* path, DWORD* attributes, std::vector<unsigned char>* descriptor) = 0;
    // Sets the owner and the protected access list of descriptor.
    virtual bool Write(const char* path, PSECURITY_DESCRIPTOR descriptor) = 0;
    // Creates the directory with descriptor; false (last error set) when it
    // was not created, also when it exists.
    virtual bool Create(const char* path, PSECURITY_DESCRIPTOR descriptor) = 0;
};

// Installs access (null: the system's own again) and returns the previous one.
FolderSecurityAccess* SetFolderSecurityAccess(FolderSecurityAccess* access);

// Whether the process may change machine-wide state directly: its token is
// elevated (Vista and later), or holds the Administrators group enabled
// (earlier systems). Tests replace the query to play an unelevated
// administrator or a standard user (null restores it).
[[nodiscard]] bool IsProcessElevated();
using ElevationQuery = bool (*)();
ElevationQuery SetElevationQuery(ElevationQuery query);

// The descriptor (self-relative) that the agent's folders are made with:
// owned by Administrators; administrators and the system full control,
// users read and run; nothing inherited from the parent.
std::vector<unsigned char> AgentFolderSecurityDescriptor();

// The owner, access list and kind of a descriptor and attributes, as the
// trust decision takes them; false when the descriptor is malformed.
[[nodiscard]] bool DescribeFolder(DWORD attributes, PSECURITY_DESCRIPTOR descriptor, FolderSecurity* folder);

enum class FolderState {
    kReady,    // exists (made now or before) and is trusted
    kMissing,  // does not exist and was not to be made
    kRefused,  // exists and is not trusted, and could not be made so
    kFailed,   // could not be made or read
};

// Checks (and, when create is set, makes) the directory at path. repaired
// is set when an untrusted folder was made trusted here.
FolderState PrepareFolder(const std::string& path, bool create, bool* repaired);

// Removes the files (not the subfolders) of a folder that was just made
// trusted: whatever someone put there before cannot be told from a program
// or library the agent would load.
void RemovePlantedFiles(const std::string& folder);

}  // namespace pnx
