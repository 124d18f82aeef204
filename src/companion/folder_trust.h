// Whether a folder may hold a program that an administrator runs: the
// decision over the folder's owner, its access list and its kind, apart from
// how they are read. Pure, no <windows.h>: the Win32 side lives in
// agent_folder.cpp.
//
// A folder is trusted when it is a real directory (no junction or link), its
// owner is Administrators, SYSTEM or TrustedInstaller, and no one else is
// allowed to add, change or delete anything in it or to change its
// permissions. Anyone who may do one of these could put a program or a
// library of their own beside the agent, or give themselves the right again.
#pragma once

#include <cstdint>
#include <vector>

namespace pnx {

// The accounts an access control entry or an owner can name, as far as the
// decision tells them apart.
enum class TrustSid {
    kAdministrators,    // S-1-5-32-544
    kSystem,            // S-1-5-18
    kTrustedInstaller,  // S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464
    kCreatorOwner,      // S-1-3-0, S-1-3-1 and S-1-3-4: stand for the creator or owner
    kOther,             // anyone else: users, everyone, a user's own SID
};

enum class AceKind { kAllow, kDeny, kOther };

struct TrustAce {
    AceKind kind = AceKind::kAllow;
    TrustSid sid = TrustSid::kOther;
    uint32_t mask = 0;
};

struct FolderSecurity {
    bool isDirectory = false;
    bool isReparsePoint = false;  // a junction, a symbolic link or another reparse point
    TrustSid owner = TrustSid::kOther;
    bool hasDacl = false;  // false: no access list at all, which lets everyone in
    std::vector<TrustAce> aces;
};

enum class FolderVerdict {
    kTrusted,
    kNotADirectory,   // a file, or nothing readable, stands in its place
    kReparsePoint,    // a junction or link: never followed, never repaired
    kUntrustedOwner,  // owned by someone who could grant themselves anything
    kNoAccessList,    // a null access list: everyone has every right
    kOthersMayWrite,  // someone else may add, change, delete or re-permit
};

// The rights that let their holder change what the folder holds or who may:
// add a file or folder, write extended attributes or attributes, delete a
// child or the folder, change its permissions or owner, and the generic and
// maximum rights that include them.
constexpr uint32_t kFolderChangingRights = 0x00000002u    // FILE_ADD_FILE
                                         | 0x00000004u    // FILE_ADD_SUBDIRECTORY
                                         | 0x00000010u    // FILE_WRITE_EA
                                         | 0x00000040u    // FILE_DELETE_CHILD
                                         | 0x00000100u    // FILE_WRITE_ATTRIBUTES
                                         | 0x00010000u    // DELETE
                                         | 0x00040000u    // WRITE_DAC
                                         | 0x00080000u    // WRITE_OWNER
                                         | 0x02000000u    // MAXIMUM_ALLOWED
                                         | 0x10000000u    // GENERIC_ALL
                                         | 0x40000000u;   // GENERIC_WRITE

// The decision. Every allowing entry counts, whatever its inheritance flags:
// one that applies only to what is made inside still lets its holder write
// the copy made there. Denying entries are not counted in the folder's
// favour (their order could let an earlier grant pass).
[[nodiscard]] FolderVerdict JudgeFolder(const FolderSecurity& folder);

// A folder that failed only on its owner or its access list can be made
// trusted by an administrator (new owner, new protected access list); a
// junction, a link or a file in its place cannot.
[[nodiscard]] bool VerdictCanBeRepaired(FolderVerdict verdict);

// The verdict as a short text for trace lines.
const char* VerdictText(FolderVerdict verdict);

}  // namespace pnx
