// Which agent folders an administrator may run a program from, built with
// the machine's own compiler: owners, access lists and the kind of folder in
// one table, the repairable verdicts beside it.
#include <cstdio>

#include "companion/folder_trust.h"
#include "native_check.h"

namespace {

using pnx::AceKind;
using pnx::FolderVerdict;
using pnx::TrustSid;

constexpr uint32_t kFullControl = 0x001F01FF;
constexpr uint32_t kReadAndRun = 0x001200A9;

pnx::FolderSecurity Folder(TrustSid owner, std::vector<pnx::TrustAce> aces) {
    pnx::FolderSecurity folder;
    folder.isDirectory = true;
    folder.owner = owner;
    folder.hasDacl = true;
    folder.aces = std::move(aces);
    return folder;
}

// The list the library gives the folders it makes.
std::vector<pnx::TrustAce> AgentList() {
    return {{AceKind::kAllow, TrustSid::kAdministrators, kFullControl},
            {AceKind::kAllow, TrustSid::kSystem, kFullControl},
            {AceKind::kAllow, TrustSid::kOther, kReadAndRun}};
}

void Verdicts() {
    pnx::FolderSecurity noDacl = Folder(TrustSid::kAdministrators, {});
    noDacl.hasDacl = false;
    pnx::FolderSecurity junction = Folder(TrustSid::kAdministrators, AgentList());
    junction.isReparsePoint = true;
    pnx::FolderSecurity file = Folder(TrustSid::kAdministrators, AgentList());
    file.isDirectory = false;
    std::vector<pnx::TrustAce> withAdd = AgentList();
    withAdd.push_back({AceKind::kAllow, TrustSid::kOther, 0x00000002});

    const struct {
        const char* what;
        pnx::FolderSecurity folder;
        FolderVerdict verdict;
    } cases[] = {
        {"made by the library", Folder(TrustSid::kAdministrators, AgentList()), FolderVerdict::kTrusted},
        {"owned by the system", Folder(TrustSid::kSystem, AgentList()), FolderVerdict::kTrusted},
        {"owned by the installer service", Folder(TrustSid::kTrustedInstaller, AgentList()), FolderVerdict::kTrusted},
        {"empty access list: nobody in", Folder(TrustSid::kAdministrators, {}), FolderVerdict::kTrusted},
        {"made first by a user", Folder(TrustSid::kOther, AgentList()), FolderVerdict::kUntrustedOwner},
        {"owned by the creator-owner placeholder", Folder(TrustSid::kCreatorOwner, AgentList()),
         FolderVerdict::kUntrustedOwner},
        {"null access list", noDacl, FolderVerdict::kNoAccessList},
        {"users may add files", Folder(TrustSid::kAdministrators, withAdd), FolderVerdict::kOthersMayWrite},
        {"a junction, even with the right list", junction, FolderVerdict::kReparsePoint},
        {"a file in the folder's place", file, FolderVerdict::kNotADirectory},
        {"creator owner full control (inherited by what admins make)",
         Folder(TrustSid::kAdministrators, {{AceKind::kAllow, TrustSid::kCreatorOwner, kFullControl}}),
         FolderVerdict::kTrusted},
        {"a deny entry before a grant does not count in its favour",
         Folder(TrustSid::kAdministrators,
                {{AceKind::kDeny, TrustSid::kOther, kFullControl}, {AceKind::kAllow, TrustSid::kOther, 0x00040000}}),
         FolderVerdict::kOthersMayWrite},
        {"an unknown entry type is ignored",
         Folder(TrustSid::kAdministrators, {{AceKind::kOther, TrustSid::kOther, kFullControl}}), FolderVerdict::kTrusted},
    };
    int row = 0;
    for (const auto& c : cases) {
        const FolderVerdict got = pnx::JudgeFolder(c.folder);
        CHECK(got == c.verdict, "row %d (%s): %s", row, c.what, pnx::VerdictText(got));
        ++row;
    }
}

// Each right that lets another account change the folder, alone, fails it;
// the rights of reading and running do not.
void EachChangingRight() {
    const struct {
        uint32_t mask;
        bool changes;
    } rights[] = {
        {0x00000001, false},  // list / read data
        {0x00000002, true},   // add file
        {0x00000004, true},   // add subdirectory
        {0x00000008, false},  // read extended attributes
        {0x00000010, true},   // write extended attributes
        {0x00000020, false},  // traverse / execute
        {0x00000040, true},   // delete child
        {0x00000080, false},  // read attributes
        {0x00000100, true},   // write attributes
        {0x00010000, true},   // delete
        {0x00020000, false},  // read control
        {0x00040000, true},   // change permissions
        {0x00080000, true},   // take ownership
        {0x00100000, false},  // synchronize
        {0x02000000, true},   // maximum allowed
        {0x10000000, true},   // generic all
        {0x20000000, false},  // generic execute
        {0x40000000, true},   // generic write
        {0x80000000, false},  // generic read
    };
    for (const auto& r : rights) {
        const FolderVerdict other =
            pnx::JudgeFolder(Folder(TrustSid::kAdministrators, {{AceKind::kAllow, TrustSid::kOther, r.mask}}));
        CHECK((other == FolderVerdict::kOthersMayWrite) == r.changes, "right %#x: %s", r.mask, pnx::VerdictText(other));
        // The same right held by administrators or the system is theirs to hold.
        for (TrustSid who : {TrustSid::kAdministrators, TrustSid::kSystem, TrustSid::kTrustedInstaller}) {
            const FolderVerdict got = pnx::JudgeFolder(Folder(TrustSid::kSystem, {{AceKind::kAllow, who, r.mask}}));
            CHECK(got == FolderVerdict::kTrusted, "right %#x of a trusted account: %s", r.mask, pnx::VerdictText(got));
        }
    }
}

void Repairable() {
    const struct {
        FolderVerdict verdict;
        bool repairable;
    } cases[] = {
        {FolderVerdict::kTrusted, false},       {FolderVerdict::kNotADirectory, false},
        {FolderVerdict::kReparsePoint, false},  {FolderVerdict::kUntrustedOwner, true},
        {FolderVerdict::kNoAccessList, true},   {FolderVerdict::kOthersMayWrite, true},
    };
    for (const auto& c : cases)
        CHECK(pnx::VerdictCanBeRepaired(c.verdict) == c.repairable, "%s", pnx::VerdictText(c.verdict));
}

}  // namespace

int main() {
    Verdicts();
    EachChangingRight();
    Repairable();
    return nativetest::Finish("folder_trust_native_test");
}
