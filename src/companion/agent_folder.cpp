#include "companion/agent_folder.h"

#include <aclapi.h>
#include <sddl.h>

#include <atomic>
#include <cstring>

#include "frame/handles.h"
#include "frame/os_version.h"
#include "frame/trace_log.h"

namespace pnx {
namespace {

// Owned by Administrators; administrators and the system full control,
// users read and run; inherited by what is made inside; nothing inherited
// from the parent ("P").
const char kAgentFolderSddl[] = "O:BAD:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;0x1200a9;;;BU)";
const char kTrustedInstallerSid[] = "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";

inline void local_free(PSECURITY_DESCRIPTOR p) noexcept { LocalFree(p); }
using unique_local_sd = unique_any<PSECURITY_DESCRIPTOR, null_traits<PSECURITY_DESCRIPTOR, local_free>>;
inline void local_free_sid(PSID p) noexcept { LocalFree(p); }
using unique_local_sid = unique_any<PSID, null_traits<PSID, local_free_sid>>;
struct find_traits {
    static HANDLE invalid() noexcept { return INVALID_HANDLE_VALUE; }
    static void close(HANDLE h) noexcept { FindClose(h); }
};
using unique_find = unique_any<HANDLE, find_traits>;

constexpr DWORD kOpenDirectoryFlags = FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT;
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

unique_hfile OpenDirectory(const char* path, DWORD access) {
    return unique_hfile(CreateFileA(path, access, kShareAll, nullptr, OPEN_EXISTING, kOpenDirectoryFlags, nullptr));
}

bool SetOwnerAndList(HANDLE directory, PSECURITY_DESCRIPTOR descriptor, SECURITY_INFORMATION what) {
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    PSID owner = nullptr;
    if (!GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted) || !present) return false;
    if (!GetSecurityDescriptorOwner(descriptor, &owner, &defaulted) || owner == nullptr) return false;
    const DWORD error = SetSecurityInfo(directory, SE_FILE_OBJECT, what, (what & OWNER_SECURITY_INFORMATION) ? owner : nullptr,
                                        nullptr, (what & DACL_SECURITY_INFORMATION) ? dacl : nullptr, nullptr);
    SetLastError(error);
    return error == ERROR_SUCCESS;
}

// Takes the ownership of a directory that another account owns and whose
// list does not let administrators change its owner: the privilege is
// enabled on a copy of the process token for this thread only, never for
// the host's whole process. A thread that impersonates already is left as
// it is.
bool TakeOwnership(const char* path, PSECURITY_DESCRIPTOR descriptor) {
    HANDLE existing = nullptr;
    if (OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &existing)) {
        CloseHandle(existing);
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    if (!ImpersonateSelf(SecurityImpersonation)) return false;
    bool done = false;
    HANDLE raw = nullptr;
    if (OpenThreadToken(GetCurrentThread(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, TRUE, &raw)) {
        unique_handle token(raw);
        TOKEN_PRIVILEGES privileges{};
        privileges.PrivilegeCount = 1;
        privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
        if (LookupPrivilegeValueA(nullptr, "SeTakeOwnershipPrivilege", &privileges.Privileges[0].Luid) &&
            AdjustTokenPrivileges(token.get(), FALSE, &privileges, 0, nullptr, nullptr) &&
            GetLastError() == ERROR_SUCCESS) {
            const unique_hfile directory = OpenDirectory(path, WRITE_OWNER);
            done = directory && SetOwnerAndList(directory.get(), descriptor, OWNER_SECURITY_INFORMATION);
        }
    }
    const DWORD error = GetLastError();
    RevertToSelf();
    SetLastError(error);
    return done;
}

class SystemFolderSecurity : public FolderSecurityAccess {
public:
    bool Read(const char* path, DWORD* attributes, std::vector<unsigned char>* descriptor) override {
        descriptor->clear();
        const unique_hfile directory = OpenDirectory(path, READ_CONTROL | FILE_READ_ATTRIBUTES);
        if (!directory) return false;
        BY_HANDLE_FILE_INFORMATION info{};
        if (!GetFileInformationByHandle(directory.get(), &info)) return false;
        *attributes = info.dwFileAttributes;
        PSECURITY_DESCRIPTOR raw = nullptr;
        const DWORD error = GetSecurityInfo(directory.get(), SE_FILE_OBJECT,
                                            OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                            nullptr, nullptr, &raw);
        unique_local_sd sd(raw);
        if (error != ERROR_SUCCESS || !sd) {
            SetLastError(error);
            return false;
        }
        const DWORD size = GetSecurityDescriptorLength(sd.get());
        const unsigned char* bytes = static_cast<const unsigned char*>(sd.get());
        descriptor->assign(bytes, bytes + size);
        return true;
    }
    bool Write(const char* path, PSECURITY_DESCRIPTOR descriptor) override {
        const SECURITY_INFORMATION all =
            OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION;
        {
            const unique_hfile directory = OpenDirectory(path, WRITE_OWNER | WRITE_DAC);
            if (directory) return SetOwnerAndList(directory.get(), descriptor, all);
        }
        if (GetLastError() != ERROR_ACCESS_DENIED || !TakeOwnership(path, descriptor)) return false;
        // The new owner may change the list.
        const unique_hfile directory = OpenDirectory(path, WRITE_DAC);
        return directory &&
               SetOwnerAndList(directory.get(), descriptor, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION);
    }
    bool Create(const char* path, PSECURITY_DESCRIPTOR descriptor) override {
        SECURITY_ATTRIBUTES attributes{};
        attributes.nLength = sizeof(attributes);
        attributes.lpSecurityDescriptor = descriptor;
        return CreateDirectoryA(path, &attributes) != FALSE;
    }
};

SystemFolderSecurity g_systemAccess;
std::atomic<FolderSecurityAccess*> g_access{&g_systemAccess};

bool QueryElevation() {
    if (IsVistaOrLater()) {
        HANDLE raw = nullptr;
        if (!OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &raw) &&
            (GetLastError() != ERROR_NO_TOKEN || !OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)))
            return false;
        unique_handle token(raw);
        TOKEN_ELEVATION elevation{};
        DWORD size = 0;
        return GetTokenInformation(token.get(), TokenElevation, &elevation, sizeof(elevation), &size) &&
               size == sizeof(elevation) && elevation.TokenIsElevated != 0;
    }
    // Before Vista a token either holds the group enabled or it does not
    // (a restricted token holds it for denying only).
    BYTE sid[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof(sid);
    BOOL member = FALSE;
    return CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, sid, &size) &&
           CheckTokenMembership(nullptr, sid, &member) && member;
}

std::atomic<ElevationQuery> g_elevation{&QueryElevation};

bool SidIs(PSID sid, WELL_KNOWN_SID_TYPE type) {
    BYTE known[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof(known);
    return CreateWellKnownSid(type, nullptr, known, &size) && EqualSid(sid, known);
}

bool SidIsText(PSID sid, const char* text) {
    PSID raw = nullptr;
    if (!ConvertStringSidToSidA(text, &raw)) return false;
    const unique_local_sid known(raw);
    return EqualSid(sid, known.get()) != FALSE;
}

TrustSid Classify(PSID sid) {
    if (SidIs(sid, WinBuiltinAdministratorsSid)) return TrustSid::kAdministrators;
    if (SidIs(sid, WinLocalSystemSid)) return TrustSid::kSystem;
    if (SidIsText(sid, kTrustedInstallerSid)) return TrustSid::kTrustedInstaller;
    if (SidIs(sid, WinCreatorOwnerSid) || SidIs(sid, WinCreatorGroupSid) || SidIsText(sid, "S-1-3-4"))
        return TrustSid::kCreatorOwner;
    return TrustSid::kOther;
}

// A SID that lies whole inside the given room.
bool SidFits(PSID sid, std::size_t room) {
    if (room < 8) return false;
    const BYTE* p = static_cast<const BYTE*>(sid);
    return room >= 8u + 4u * p[1] && IsValidSid(sid);
}

// Creates the folder, or checks what stands in its place.
FolderState PrepareOne(FolderSecurityAccess& access, const std::string& path, bool create, bool* repaired,
                       const TraceScope& scope) {
    const std::vector<unsigned char> ours = AgentFolderSecurityDescriptor();
    if (ours.empty()) return FolderState::kFailed;
    PSECURITY_DESCRIPTOR sd = const_cast<unsigned char*>(ours.data());
    if (create && access.Create(path.c_str(), sd)) {
        scope.Printf("%s made\n", path.c_str());
    } else if (create && GetLastError() != ERROR_ALREADY_EXISTS) {
        scope.Printf("%s not made: %lu\n", path.c_str(), static_cast<unsigned long>(GetLastError()));
        return FolderState::kFailed;
    }
    for (int attempt = 0;; ++attempt) {
        DWORD attributes = 0;
        std::vector<unsigned char> descriptor;
        if (!access.Read(path.c_str(), &attributes, &descriptor)) {
            const DWORD error = GetLastError();
            if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return FolderState::kMissing;
            scope.Printf("%s not readable: %lu\n", path.c_str(), static_cast<unsigned long>(error));
            return FolderState::kFailed;
        }
        FolderSecurity folder;
        const FolderVerdict verdict = DescribeFolder(attributes, descriptor.data(), &folder)
                                          ? JudgeFolder(folder)
                                          : FolderVerdict::kUntrustedOwner;
        if (verdict == FolderVerdict::kTrusted) return FolderState::kReady;
        scope.Printf("%s refused: %s\n", path.c_str(), VerdictText(verdict));
        if (attempt > 0 || !VerdictCanBeRepaired(verdict)) return FolderState::kRefused;
        if (!IsProcessElevated()) {
            scope.Printf("not elevated: %s left as it is\n", path.c_str());
            return FolderState::kRefused;
        }
        if (!access.Write(path.c_str(), sd)) {
            scope.Printf("%s not made trusted: %lu\n", path.c_str(), static_cast<unsigned long>(GetLastError()));
            return FolderState::kRefused;
        }
        scope.Printf("%s made trusted\n", path.c_str());
        *repaired = true;
    }
}

}  // namespace

FolderSecurityAccess* SetFolderSecurityAccess(FolderSecurityAccess* access) {
    return g_access.exchange(access ? access : &g_systemAccess);
}

bool IsProcessElevated() { return g_elevation.load()(); }

ElevationQuery SetElevationQuery(ElevationQuery query) {
    return g_elevation.exchange(query ? query : &QueryElevation);
}

std::vector<unsigned char> AgentFolderSecurityDescriptor() {
    PSECURITY_DESCRIPTOR raw = nullptr;
    ULONG size = 0;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(kAgentFolderSddl, SDDL_REVISION_1, &raw, &size))
        return {};
    const unique_local_sd sd(raw);
    const unsigned char* bytes = static_cast<const unsigned char*>(sd.get());
    return std::vector<unsigned char>(bytes, bytes + size);
}

bool DescribeFolder(DWORD attributes, PSECURITY_DESCRIPTOR descriptor, FolderSecurity* folder) {
    *folder = FolderSecurity();
    folder->isDirectory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    folder->isReparsePoint = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    if (descriptor == nullptr || !IsValidSecurityDescriptor(descriptor)) return false;
    PSID owner = nullptr;
    BOOL defaulted = FALSE;
    if (!GetSecurityDescriptorOwner(descriptor, &owner, &defaulted) || owner == nullptr || !IsValidSid(owner))
        return false;
    folder->owner = Classify(owner);
    BOOL present = FALSE;
    PACL dacl = nullptr;
    if (!GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted)) return false;
    folder->hasDacl = present && dacl != nullptr;
    if (!folder->hasDacl) return true;
    ACL_SIZE_INFORMATION sizes{};
    if (!IsValidAcl(dacl) || !GetAclInformation(dacl, &sizes, sizeof(sizes), AclSizeInformation)) return false;
    for (DWORD i = 0; i < sizes.AceCount; ++i) {
        ACE_HEADER* header = nullptr;
        if (!GetAce(dacl, i, reinterpret_cast<void**>(&header)) || header == nullptr) return false;
        TrustAce ace;
        switch (header->AceType) {
        case ACCESS_ALLOWED_ACE_TYPE:
        case ACCESS_ALLOWED_CALLBACK_ACE_TYPE:
            ace.kind = AceKind::kAllow;
            break;
        case ACCESS_ALLOWED_OBJECT_ACE_TYPE:
        case ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE:
            // Its SID lies behind optional object types: counted as granted
            // to someone else.
            ace.kind = AceKind::kAllow;
            break;
        case ACCESS_DENIED_ACE_TYPE:
        case ACCESS_DENIED_OBJECT_ACE_TYPE:
        case ACCESS_DENIED_CALLBACK_ACE_TYPE:
        case ACCESS_DENIED_CALLBACK_OBJECT_ACE_TYPE:
            ace.kind = AceKind::kDeny;
            break;
        default:
            ace.kind = AceKind::kOther;
            break;
        }
        const std::size_t fixed = sizeof(ACE_HEADER) + sizeof(ACCESS_MASK);
        if (header->AceSize < fixed) return false;
        ace.mask = reinterpret_cast<const ACCESS_ALLOWED_ACE*>(header)->Mask;
        if (header->AceType == ACCESS_ALLOWED_ACE_TYPE || header->AceType == ACCESS_ALLOWED_CALLBACK_ACE_TYPE ||
            header->AceType == ACCESS_DENIED_ACE_TYPE || header->AceType == ACCESS_DENIED_CALLBACK_ACE_TYPE) {
            PSID sid = &reinterpret_cast<ACCESS_ALLOWED_ACE*>(header)->SidStart;
            if (!SidFits(sid, header->AceSize - fixed)) return false;
            ace.sid = Classify(sid);
        }
        folder->aces.push_back(ace);
    }
    return true;
}

FolderState PrepareFolder(const std::string& path, bool create, bool* repaired) {
    TraceScope scope("PrepareFolder");
    *repaired = false;
    return PrepareOne(*g_access.load(), path, create, repaired, scope);
}

void RemovePlantedFiles(const std::string& folder) {
    TraceScope scope("RemovePlantedFiles");
    WIN32_FIND_DATAA found{};
    const std::string pattern = folder + "\\*";
    HANDLE raw = FindFirstFileA(pattern.c_str(), &found);
    if (raw == INVALID_HANDLE_VALUE) return;
    unique_find search(raw);
    do {
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
        const std::string file = folder + "\\" + found.cFileName;
        SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_NORMAL);
        if (DeleteFileA(file.c_str())) {
            scope.Printf("removed %s\n", file.c_str());
        } else {
            scope.Printf("%s not removed: %lu\n", file.c_str(), static_cast<unsigned long>(GetLastError()));
        }
    } while (FindNextFileA(search.get(), &found));
}

}  // namespace pnx
