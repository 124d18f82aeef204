#include "companion/folder_trust.h"

namespace pnx {

namespace {

bool TrustedAccount(TrustSid sid) {
    return sid == TrustSid::kAdministrators || sid == TrustSid::kSystem || sid == TrustSid::kTrustedInstaller;
}

}  // namespace

FolderVerdict JudgeFolder(const FolderSecurity& folder) {
    if (folder.isReparsePoint) return FolderVerdict::kReparsePoint;
    if (!folder.isDirectory) return FolderVerdict::kNotADirectory;
    if (!TrustedAccount(folder.owner)) return FolderVerdict::kUntrustedOwner;
    if (!folder.hasDacl) return FolderVerdict::kNoAccessList;
    for (const TrustAce& ace : folder.aces) {
        if (ace.kind != AceKind::kAllow) continue;
        // The creator and owner entries stand for whoever makes something
        // inside or owns the folder: someone who may already write here.
        if (TrustedAccount(ace.sid) || ace.sid == TrustSid::kCreatorOwner) continue;
        if ((ace.mask & kFolderChangingRights) != 0) return FolderVerdict::kOthersMayWrite;
    }
    return FolderVerdict::kTrusted;
}

bool VerdictCanBeRepaired(FolderVerdict verdict) {
    return verdict == FolderVerdict::kUntrustedOwner || verdict == FolderVerdict::kNoAccessList ||
           verdict == FolderVerdict::kOthersMayWrite;
}

const char* VerdictText(FolderVerdict verdict) {
    switch (verdict) {
    case FolderVerdict::kTrusted: return "trusted";
    case FolderVerdict::kNotADirectory: return "not a directory";
    case FolderVerdict::kReparsePoint: return "a junction or link";
    case FolderVerdict::kUntrustedOwner: return "owned by another account";
    case FolderVerdict::kNoAccessList: return "open to everyone";
    case FolderVerdict::kOthersMayWrite: return "writable by other accounts";
    }
    return "unknown";
}

}  // namespace pnx
