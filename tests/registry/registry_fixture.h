// Helpers of the registry tests: small registry writers, the version seam,
// environment variables and the account this test runs as.
#pragma once

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "frame/identity.h"
#include "test_support.h"

namespace regtest {

// Writes and reads registry keys for the tests and sets up what the code under test looks at:
// platform version, environment, machine keys and account. The plain functions open a key, do one
// job and close it again, and report failure as false, as a marker text or as empty data, so that
// tests can put them straight into assertions. The classes change state of the whole process in
// their constructors; FakeVersion and EnvVar undo it in their destructors and are therefore held
// as locals or fixture members. MachineOverride depends on the order of its members, since it
// needs the real machine keys before it redirects them.
inline bool SetString(HKEY root, const std::string& path, const char* name, const std::string& value) {
    HKEY key;
    if (RegCreateKeyExA(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return false;
    // The size counts the terminating null, which belongs to REG_SZ data: "Printer A" is stored as
    // ten bytes.
    LONG rc = RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                             static_cast<DWORD>(value.size() + 1));
    RegCloseKey(key);
    return rc == ERROR_SUCCESS;
}

// Stores the bytes unchanged under the given type, so that a test can also make a "Name" that is
// no string. RegCreateKeyExA opens a key that exists and creates missing parents, so callers need
// no base key first.
inline bool SetValue(HKEY root, const std::string& path, const char* name, DWORD type, const void* data,
                     DWORD size) {
    HKEY key;
    if (RegCreateKeyExA(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return false;
    LONG rc = RegSetValueExA(key, name, 0, type, static_cast<const BYTE*>(data), size);
    RegCloseKey(key);
    return rc == ERROR_SUCCESS;
}

inline bool SetDword(HKEY root, const std::string& path, const char* name, DWORD value) {
    return SetValue(root, path, name, REG_DWORD, &value, sizeof(value));
}

// A key that exists but cannot be opened for reading counts as missing too.
inline bool KeyExists(HKEY root, const std::string& path) {
    HKEY key;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

// The value as text (REG_SZ) or as a decimal number (REG_DWORD); "<missing>"
// when it cannot be read.
inline std::string Value(HKEY root, const std::string& path, const char* name) {
    HKEY key;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return "<missing>";
    BYTE data[1024] = {0};
    // The zeroed last byte is held back, so the text ends there even if the stored data has no
    // null. A value longer than 1023 bytes fails the query and reads as "<missing>".
    DWORD size = sizeof(data) - 1;
    DWORD type = 0;
    LONG rc = RegQueryValueExA(key, name, nullptr, &type, data, &size);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS) return "<missing>";
    if (type == REG_DWORD) {
        DWORD v;
        memcpy(&v, data, sizeof(v));
        return std::to_string(v);
    }
    return std::string(reinterpret_cast<char*>(data));
}

// "<base>\P" + sixteen digits.
inline std::string TargetPath(const std::string& base, int number) {
    char buf[300];
    // The zero padding keeps the names in number order when they are sorted as text.
    snprintf(buf, sizeof(buf), "%s\\P%016d", base.c_str(), number);
    return buf;
}

// A target key as the library creates it.
inline bool MakeTarget(HKEY root, const std::string& base, int number, const std::string& name) {
    std::string path = TargetPath(base, number);
    return SetString(root, path, "Name", name) && SetDword(root, path, "Setting", 0);
}

// The version the identity functions see, for the life of the object.
class FakeVersion {
public:
    // The values are static because the hooks are plain functions without an argument for an
    // object. Two objects alive at once would share them, and the first to end would take both
    // hooks out. The count of suite questions starts again with each object.
    FakeVersion(DWORD platform, DWORD major, DWORD minor, int suiteAnswer = 0) {
        s_platform = platform;
        s_major = major;
        s_minor = minor;
        s_suiteAnswer = suiteAnswer;
        s_suiteAsked = 0;
        pnx::SetVersionQuery(&Query);
        pnx::SetTerminalSuiteQuery(&Suite);
    }
    ~FakeVersion() {
        pnx::SetVersionQuery(nullptr);
        pnx::SetTerminalSuiteQuery(nullptr);
    }
    FakeVersion(const FakeVersion&) = delete;
    FakeVersion& operator=(const FakeVersion&) = delete;
    static int suiteAsked() { return s_suiteAsked; }

private:
    // Sets only the three fields the tests vary; the rest of the structure stays as the caller
    // passed it.
    static BOOL Query(OSVERSIONINFOA* info) {
        info->dwPlatformId = s_platform;
        info->dwMajorVersion = s_major;
        info->dwMinorVersion = s_minor;
        return TRUE;
    }
    // Counts the question whatever the mask is; the configured answer is given for 0x0010 alone,
    // and other masks get 0.
    static int Suite(WORD mask) {
        ++s_suiteAsked;
        return mask == 0x0010 ? s_suiteAnswer : 0;
    }
    // Inline lets the header define these, with one copy shared by all sources that include it.
    static inline DWORD s_platform = 0, s_major = 0, s_minor = 0;
    static inline int s_suiteAnswer = 0, s_suiteAsked = 0;
};

// An environment variable of this process for the life of the object.
class EnvVar {
public:
    EnvVar(const char* name, const std::string& value) : m_name(name) {
        char old[2048];
        DWORD n = GetEnvironmentVariableA(name, old, sizeof(old));
        // On success n is the length without the null, for a missing variable 0, and for a buffer
        // too small the size needed. So n below 2048 means that old holds the whole value.
        m_had = n > 0 && n < sizeof(old);
        if (m_had) m_old.assign(old, n);
        SetEnvironmentVariableA(name, value.c_str());
    }
    // A null value removes the variable, which is the state before when there was nothing to
    // remember.
    ~EnvVar() { SetEnvironmentVariableA(m_name.c_str(), m_had ? m_old.c_str() : nullptr); }
    EnvVar(const EnvVar&) = delete;
    EnvVar& operator=(const EnvVar&) = delete;

private:
    std::string m_name, m_old;
    bool m_had = false;
};

// The token user of this process: its security identifier and names.
struct Account {
    std::vector<BYTE> sid;
    std::string user, domain;
};

// Fields that cannot be found out stay empty; the identifier can be set while the names are not.
inline Account ThisAccount() {
    Account a;
    HANDLE token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_READ, &token)) return a;
    DWORD buf[256];
    DWORD len = 0;
    if (GetTokenInformation(token, TokenUser, buf, sizeof(buf), &len)) {
        // User.Sid points into buf, so the bytes are copied before the function returns.
        PSID sid = reinterpret_cast<TOKEN_USER*>(buf)->User.Sid;
        const BYTE* p = static_cast<const BYTE*>(sid);
        a.sid.assign(p, p + GetLengthSid(sid));
        char u[260], d[260];
        DWORD us = 260, ds = 260;
        SID_NAME_USE use;
        if (LookupAccountSidA(nullptr, sid, u, &us, d, &ds, &use)) {
            a.user = u;
            a.domain = d;
        }
    }
    CloseHandle(token);
    return a;
}

// S-1-5-18, the local system account.
inline std::vector<BYTE> SystemSid() {
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID sid = nullptr;
    std::vector<BYTE> out;
    // The vector stays empty if this fails. The bytes are copied out before FreeSid releases them.
    if (AllocateAndInitializeSid(&nt, 1, SECURITY_LOCAL_SYSTEM_RID, 0, 0, 0, 0, 0, 0, 0, &sid)) {
        const BYTE* p = static_cast<const BYTE*>(sid);
        out.assign(p, p + GetLengthSid(sid));
        FreeSid(sid);
    }
    return out;
}

// File name of the running test program.
inline std::string ProgramFileName() {
    char path[MAX_PATH] = {0};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string s = path;
    size_t slash = s.find_last_of('\\');
    return slash == std::string::npos ? s : s.substr(slash + 1);
}

// HKEY_LOCAL_MACHINE redirected to a private key that holds the computer's
// name, which account lookups read from the machine keys.
class MachineOverride {
public:
    explicit MachineOverride(const std::string& privateName)
        : m_name(ComputerName()), m_override(HKEY_LOCAL_MACHINE, privateName) {
        // The && chain keeps SetString from running unless the redirection works; otherwise it
        // would write to the real HKEY_LOCAL_MACHINE.
        m_ok = m_override.ok() && !m_name.empty() &&
               SetString(HKEY_LOCAL_MACHINE,
                         "System\\CurrentControlSet\\Control\\ComputerName\\ActiveComputerName", "ComputerName",
                         m_name);
    }
    bool ok() const { return m_ok; }

private:
    static std::string ComputerName() {
        char name[MAX_COMPUTERNAME_LENGTH + 1] = {0};
        DWORD size = sizeof(name);
        return GetComputerNameA(name, &size) ? std::string(name) : std::string();
    }
    // Has to stay declared before m_override: members are initialised in this order, and the name
    // is read while the machine keys are still the real ones.
    std::string m_name;
    pnxtest::RegistryOverride m_override;
    bool m_ok = false;
};

const char kWinlogon[] = "software\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon";
const char kProfileList[] = "software\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList";
const char kProductOptions[] = "System\\CurrentControlSet\\Control\\ProductOptions";

}  // namespace regtest
