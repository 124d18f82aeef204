/*
 * Finds the accounts behind processes. FindShellProcesses takes the shell's name from
 * GetShellName, compares it with a process snapshot through MatchesShellName and collects
 * identifiers, which a caller can hand to GetProcessAccountName. IsProcessUser deals with the
 * current process alone and, after the first successful lookup, answers from the copy kept under
 * g_processAccountLock.
 */
#include "frame/process_owner.h"

#include <tlhelp32.h>

#include <cctype>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "frame/account_text.h"
#include "frame/handles.h"
#include "frame/reg_key.h"

namespace pnx {

namespace {
const char kDefaultShell[] = "explorer.exe";

// The account of this process. Its token's user does not change while the
// process lives, so the account lookup is made once. g_processAccountLock
// guards the three values below; the lookup itself runs without it.
std::mutex g_processAccountLock;
bool g_haveProcessAccount = false;
std::string g_processUser, g_processDomain;

// Two threads may both find no copy and both do the lookup; they store the same account, so the
// order does not matter. A failed lookup stores nothing, and the next call tries again.
bool ProcessAccount(std::string& name, std::string& dom) {
    {
        std::lock_guard<std::mutex> lock(g_processAccountLock);
        if (g_haveProcessAccount) {
            name = g_processUser;
            dom = g_processDomain;
            return true;
        }
    }
    unique_handle token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_READ, token.put())) return false;
    std::vector<DWORD> buf;
    PSID sid = TokenUserSid(token.get(), buf);
    if (!sid || !LookupSidNames(sid, name, dom)) return false;
    std::lock_guard<std::mutex> lock(g_processAccountLock);
    g_processUser = name;
    g_processDomain = dom;
    // The flag goes up last: if copying a string throws on the first store, no half-filled pair is
    // handed out.
    g_haveProcessAccount = true;
    return true;
}
}  // namespace

int GetProcessAccountName(DWORD processId, char* user, DWORD userSize, char* domain, DWORD domainSize) {
    if (!user || !domain || userSize == 0 || domainSize == 0) return 0;
    // Querying the token needs no more than this right; asking for all rights
    // is refused for other accounts' processes without need.
    unique_handle process(OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, processId));
    if (!process) return 0;
    unique_handle token;
    if (!OpenProcessToken(process.get(), TOKEN_READ, token.put())) return 0;
    std::vector<DWORD> buf;
    PSID sid = TokenUserSid(token.get(), buf);
    if (!sid) return 0;
    // LookupAccountSidA overwrites the sizes it is given, so it gets copies; the real sizes are
    // needed below to place the terminators. A buffer that is too small makes the call fail and
    // gives 0.
    DWORD us = userSize;
    DWORD ds = domainSize;
    SID_NAME_USE use;
    if (!LookupAccountSidA(nullptr, sid, user, &us, domain, &ds, &use)) return 0;
    user[userSize - 1] = '\0';
    domain[domainSize - 1] = '\0';
    return 1;
}

int GetShellName(char* buffer, DWORD size) {
    RegKey key(HKEY_LOCAL_MACHINE, kWinlogonKey);
    if (!key.IsOpen()) return 0;
    // Without a buffer the call only tells whether the Winlogon key opens.
    if (buffer == nullptr || size == 0) return 1;
    std::vector<char> data(size + 1, '\0');
    DWORD got = size;
    DWORD type = 0;
    if (RegQueryValueExA(key.Handle(), "Shell", nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &got) ==
        ERROR_SUCCESS) {
        std::string value = BoundedText(data.data(), got < size ? got : size, size);
        // The text must be shorter than size to leave room for its NUL: with size 5, four
        // characters are copied and five leave the buffer untouched.
        if (value.size() < size) std::memcpy(buffer, value.c_str(), value.size() + 1);
    }
    return 1;
}

bool MatchesShellName(const char* exeFile, const char* shellName) {
    if (exeFile == nullptr || shellName == nullptr) return false;
    for (size_t i = 0; shellName[i] != '\0'; ++i) {
        if (exeFile[i] == '\0') return false;
        // The casts matter because std::tolower is undefined for negative char values, which
        // non-ASCII names can hold.
        if (std::tolower(static_cast<unsigned char>(exeFile[i])) !=
            std::tolower(static_cast<unsigned char>(shellName[i])))
            return false;
    }
    return true;
}

DWORD FindShellProcesses(DWORD* processIds, DWORD sizeBytes) {
    if (processIds == nullptr || sizeBytes < sizeof(DWORD)) return 0;
    // Rounds down to whole identifiers: 10 bytes hold 2.
    const DWORD capacity = sizeBytes / sizeof(DWORD);
    char shell[kNameBuf] = {0};
    if (!GetShellName(shell, kNameBuf)) std::memcpy(shell, kDefaultShell, sizeof(kDefaultShell));

    unique_hfile snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) return 0;
    PROCESSENTRY32 entry;
    std::memset(&entry, 0, sizeof(entry));
    // Process32First fails unless the structure's size is set beforehand.
    entry.dwSize = sizeof(entry);
    DWORD count = 0;
    for (BOOL more = Process32First(snapshot.get(), &entry); more && count < capacity;
         more = Process32Next(snapshot.get(), &entry)) {
        entry.szExeFile[sizeof(entry.szExeFile) - 1] = '\0';
        if (MatchesShellName(entry.szExeFile, shell)) processIds[count++] = entry.th32ProcessID;
    }
    return count;
}

int IsProcessUser(const char* user, const char* domain, const TraceScope* trace) {
    if (user == nullptr || domain == nullptr) return 0;
    std::string name, dom;
    try {
        if (!ProcessAccount(name, dom)) return 0;
    } catch (...) {
        return 0;
    }
    if (name != user || dom != domain) return 0;
    if (trace) trace->Printf("same logon user\n");
    return 1;
}

}  // namespace pnx
