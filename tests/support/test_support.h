// Shared helpers of the test programs.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace pnxtest {

// Directory of the build's runtime artefacts (library, test bed), as a
// Windows path with a final backslash.
std::string BinDir();
// A fresh, empty directory below the temporary folder; removed by the destructor.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return m_path; }  // with a final backslash
    std::string file(const std::string& name) const { return m_path + name; }

private:
    std::string m_path;
};

bool WriteTextFile(const std::string& path, const std::string& text);
// The whole file; empty when it cannot be read. *exists tells the two apart.
std::string ReadTextFile(const std::string& path, bool* exists = nullptr);
bool FileExists(const std::string& path);
std::vector<std::string> SplitLines(const std::string& text);  // at "\r\n" or "\n"

// Deletes a registry key with all its subkeys; true when it is gone.
bool DeleteRegTree(HKEY root, const std::string& subKey);

// Redirects HKEY_LOCAL_MACHINE (or another predefined key) of this process to
// a private key below HKEY_CURRENT_USER for the life of the object, so that a
// test sees machine keys of its own. The private key is removed afterwards.
class RegistryOverride {
public:
    explicit RegistryOverride(HKEY predefined, const std::string& privateName);
    ~RegistryOverride();
    RegistryOverride(const RegistryOverride&) = delete;
    RegistryOverride& operator=(const RegistryOverride&) = delete;
    bool ok() const { return m_ok; }
    // Points the predefined key at the private key again: the end of a
    // redirection made inside this one points it at the real key.
    bool Reapply();

private:
    HKEY m_predefined;
    std::string m_privatePath;
    bool m_ok = false;
};

// Runs a command line, waits (up to timeoutMs) and returns its exit code, or
// -1 when it could not be started or did not end in time. The environment
// block, when not empty, is "NAME=value" strings.
int RunProcess(const std::string& commandLine, DWORD timeoutMs = 60000,
               const std::vector<std::string>& extraEnvironment = {});

// The number of handles this process holds: GetProcessHandleCount, or, where
// that answers 0 (Wine), this process's entries in the system handle list.
// 0 when neither can be read.
DWORD ProcessHandleCount();

}  // namespace pnxtest
