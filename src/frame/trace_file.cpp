#include "frame/trace_file.h"

#include <aclapi.h>

#include <vector>

#include "frame/account_text.h"
#include "frame/trace_file_rule.h"

namespace pnx {

namespace {

// A SID of the NT authority (SYSTEM, or Administrators below the built-in
// domain), freed with its owner.
class NtSid {
public:
    NtSid(BYTE count, DWORD first, DWORD second) {
        SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
        if (!AllocateAndInitializeSid(&nt, count, first, second, 0, 0, 0, 0, 0, 0, &m_sid)) m_sid = nullptr;
    }
    ~NtSid() {
        if (m_sid) FreeSid(m_sid);
    }
    NtSid(const NtSid&) = delete;
    NtSid& operator=(const NtSid&) = delete;
    PSID get() const { return m_sid; }

private:
    PSID m_sid = nullptr;
};

struct KnownSids {
    NtSid administrators{2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS};
    NtSid system{1, SECURITY_LOCAL_SYSTEM_RID, 0};
    std::vector<DWORD> userBuffer;
    PSID user = nullptr;  // the process's user
    KnownSids() {
        HANDLE token = nullptr;
        if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
            user = TokenUserSid(token, userBuffer);
            CloseHandle(token);
        }
    }
    bool ok() const { return administrators.get() && system.get() && user; }
};

TraceFileOwner ClassifyOwner(PSID owner, const KnownSids& sids) {
    if (owner == nullptr || !IsValidSid(owner)) return TraceFileOwner::kUnknown;
    if (sids.administrators.get() && EqualSid(owner, sids.administrators.get())) return TraceFileOwner::kAdministrators;
    if (sids.system.get() && EqualSid(owner, sids.system.get())) return TraceFileOwner::kSystem;
    if (sids.user && EqualSid(owner, sids.user)) return TraceFileOwner::kCurrentUser;
    return TraceFileOwner::kOther;
}

// What the rule needs to know, read from the open handle itself (not from
// the name, which may be pointed elsewhere in between).
TraceFileFacts ReadFacts(HANDLE file, const KnownSids& sids) {
    TraceFileFacts facts;
    BY_HANDLE_FILE_INFORMATION info = {};
    if (!GetFileInformationByHandle(file, &info)) {
        facts.owner = TraceFileOwner::kUnknown;
        return facts;
    }
    facts.reparsePoint = (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    facts.directory = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    facts.links = info.nNumberOfLinks;
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                        &descriptor) == ERROR_SUCCESS) {
        facts.owner = ClassifyOwner(owner, sids);
        LocalFree(descriptor);
    }
    return facts;
}

const DWORD kAccess = FILE_APPEND_DATA | READ_CONTROL | FILE_READ_ATTRIBUTES;
const DWORD kShare = FILE_SHARE_READ | FILE_SHARE_WRITE;
// A link in the log's place is opened itself, not followed.
const DWORD kFlags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT;

// Creates the file with an access list of its own: full access for the
// process's user, Administrators and SYSTEM, nothing inherited from the folder.
unique_hfile CreateProtected(const char* path, const KnownSids& sids) {
    if (!sids.ok()) return unique_hfile();
    PSID members[] = {sids.user, sids.administrators.get(), sids.system.get()};
    DWORD aclSize = sizeof(ACL);
    for (PSID sid : members) aclSize += sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + GetLengthSid(sid);
    std::vector<DWORD> aclBuffer(aclSize / sizeof(DWORD) + 1, 0);
    PACL acl = reinterpret_cast<PACL>(aclBuffer.data());
    if (!InitializeAcl(acl, aclSize, ACL_REVISION)) return unique_hfile();
    for (PSID sid : members)
        if (!AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, sid)) return unique_hfile();
    SECURITY_DESCRIPTOR descriptor;
    if (!InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) ||
        !SetSecurityDescriptorDacl(&descriptor, TRUE, acl, FALSE) ||
        !SetSecurityDescriptorControl(&descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED))
        return unique_hfile();
    SECURITY_ATTRIBUTES attributes = {sizeof(attributes), &descriptor, FALSE};
    return unique_hfile(CreateFileA(path, kAccess, kShare, &attributes, CREATE_NEW, kFlags, nullptr));
}

}  // namespace

unique_hfile OpenTraceFile(const char* path, TraceFileOpen* outcome) {
    *outcome = TraceFileOpen::kFailed;
    // Read once: the process's user does not change.
    static const KnownSids sids;
    // Two rounds: another process may create the file between our open and
    // our create.
    for (int round = 0; round < 2; ++round) {
        unique_hfile file(CreateFileA(path, kAccess, kShare, nullptr, OPEN_EXISTING, kFlags, nullptr));
        if (!file) {
            const DWORD error = GetLastError();
            if (error != ERROR_FILE_NOT_FOUND) return unique_hfile();
            unique_hfile created = CreateProtected(path, sids);
            if (created) {
                *outcome = TraceFileOpen::kOpened;
                return created;
            }
            if (GetLastError() == ERROR_FILE_EXISTS) continue;
            return unique_hfile();
        }
        if (!MayWriteTraceFile(ReadFacts(file.get(), sids))) {
            *outcome = TraceFileOpen::kRefused;
            return unique_hfile();
        }
        *outcome = TraceFileOpen::kOpened;
        return file;
    }
    return unique_hfile();
}

}  // namespace pnx
