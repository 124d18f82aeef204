#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>

namespace pnxtest {

// Cuts the path of the running program after its last backslash: "C:\b\t.exe" gives "C:\b\". If
// the call fails, n is 0, no backslash is found and the current directory is used.
std::string BinDir() {
    char path[MAX_PATH] = {0};
    DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string s(path, n);
    size_t slash = s.find_last_of('\\');
    return slash == std::string::npos ? std::string(".\\") : s.substr(0, slash + 1);
}

// A folder that cannot be made fails the test that asked for it: an empty
// path would put the test's files into the current directory.
TempDir::TempDir() {
    char base[MAX_PATH] = {0};
    DWORD n = GetTempPathA(MAX_PATH, base);
    // When the buffer is too small the call returns the size it needs, so a result of MAX_PATH or
    // more means that base was not filled.
    if (n == 0 || n >= MAX_PATH) {
        ADD_FAILURE() << "no temporary folder (GetTempPathA: " << GetLastError() << ")";
        return;
    }
    // Shared by all TempDir objects of the process. Together with the process id it keeps names
    // apart between objects and between test programs running at the same time.
    static LONG counter = 0;
    DWORD lastError = 0;
    for (int attempt = 0; attempt < 1000; ++attempt) {
        char name[MAX_PATH];
        int len = snprintf(name, sizeof(name), "%spnxtest_%lu_%ld\\", base, GetCurrentProcessId(),
                           InterlockedIncrement(&counter));
        if (len < 0 || len >= static_cast<int>(sizeof(name))) break;
        // Creation fails on a folder that already exists, so success proves the folder is new and
        // empty. A leftover name only costs one attempt, as the next one takes a new number.
        if (CreateDirectoryA(name, nullptr)) {
            m_path = name;
            return;
        }
        lastError = GetLastError();
    }
    ADD_FAILURE() << "can't make a folder below " << base << " (last error " << lastError << ")";
}

namespace {
// Deletes the contents depth first, then dir itself. dir must end with a backslash, because the
// search pattern and the child paths are made by appending to it.
void RemoveTree(const std::string& dir) {
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA((dir + "*").c_str(), &fd);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            std::string name = fd.cFileName;
            if (name == "." || name == "..") continue;
            std::string full = dir + name;
            if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                RemoveTree(full + "\\");
            else {
                // DeleteFileA refuses read-only files, and one file left behind would keep the
                // folder from being removed.
                SetFileAttributesA(full.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileA(full.c_str());
            }
        } while (FindNextFileA(h, &fd));
        // The search handle keeps the directory in use, so it is closed before RemoveDirectoryA.
        FindClose(h);
    }
    RemoveDirectoryA(dir.c_str());
}
}  // namespace

TempDir::~TempDir() {
    // With an empty path RemoveTree would search for "*" and empty the current directory.
    if (!m_path.empty()) RemoveTree(m_path);
}

bool WriteTextFile(const std::string& path, const std::string& text) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = fwrite(text.data(), 1, text.size(), f) == text.size();
    // fclose writes out what is still buffered, so a full disk may show only here. It stands first
    // in the condition so that the file is closed even after a short write.
    return fclose(f) == 0 && ok;
}

std::string ReadTextFile(const std::string& path, bool* exists) {
    FILE* f = fopen(path.c_str(), "rb");
    if (exists) *exists = f != nullptr;
    if (!f) return std::string();
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0) out.append(buf, n);
    fclose(f);
    return out;
}

bool FileExists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// "a\r\n\nb\n" gives "a", "" and "b": empty lines are kept, but a final line break adds no empty
// line after it.
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        size_t stop = end;
        if (stop > start && text[stop - 1] == '\r') --stop;
        lines.push_back(text.substr(start, stop - start));
        start = end + 1;
    }
    return lines;
}

bool DeleteRegTree(HKEY root, const std::string& subKey) {
    HKEY key;
    if (RegOpenKeyExA(root, subKey.c_str(), 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS) {
        char name[256];
        for (;;) {
            DWORD len = sizeof(name);
            // Index 0 is asked for each time, because deleting a subkey moves the next one into
            // its place.
            if (RegEnumKeyExA(key, 0, name, &len, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
            // Without this exit a subkey that can't be deleted would be found at index 0 forever.
            // The parent's own deletion below then fails too, which reports the problem.
            if (!DeleteRegTree(key, name)) break;
        }
        RegCloseKey(key);
    }
    LONG rc = RegDeleteKeyA(root, subKey.c_str());
    return rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND;
}

RegistryOverride::RegistryOverride(HKEY predefined, const std::string& privateName)
    : m_predefined(predefined), m_privatePath("Software\\PnxTestOverride\\" + privateName) {
    // Clears what an interrupted run may have left under the same name, so that the test starts
    // with an empty key.
    DeleteRegTree(HKEY_CURRENT_USER, m_privatePath);
    HKEY key;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, m_privatePath.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return;
    m_ok = RegOverridePredefKey(predefined, key) == ERROR_SUCCESS;
    // The override keeps its own reference to the key, so this handle is no longer needed.
    RegCloseKey(key);
}

bool RegistryOverride::Reapply() {
    RegOverridePredefKey(m_predefined, nullptr);
    HKEY key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, m_privatePath.c_str(), 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS)
        return false;
    const bool ok = RegOverridePredefKey(m_predefined, key) == ERROR_SUCCESS;
    RegCloseKey(key);
    return ok;
}

RegistryOverride::~RegistryOverride() {
    // The redirection ends first, so that HKEY_CURRENT_USER in the next line means the real key
    // even if it was the one redirected.
    RegOverridePredefKey(m_predefined, nullptr);
    DeleteRegTree(HKEY_CURRENT_USER, m_privatePath);
}

int RunProcess(const std::string& commandLine, DWORD timeoutMs, const std::vector<std::string>& extraEnvironment) {
    std::string env;
    if (!extraEnvironment.empty()) {
        std::map<std::string, std::string> vars;
        char* block = GetEnvironmentStringsA();
        for (const char* p = block; p && *p; p += strlen(p) + 1) {
            std::string entry = p;
            // The search starts at 1 because Windows keeps entries such as "=C:=C:\dir", whose
            // name itself begins with "=".
            size_t eq = entry.find('=', 1);
            if (eq != std::string::npos) vars[entry.substr(0, eq)] = entry.substr(eq + 1);
        }
        if (block) FreeEnvironmentStringsA(block);
        for (const std::string& entry : extraEnvironment) {
            size_t eq = entry.find('=', 1);
            if (eq != std::string::npos) vars[entry.substr(0, eq)] = entry.substr(eq + 1);
        }
        // CreateProcessA wants one block: each string ends with a zero byte and one more zero ends
        // the list. The map supplies the strings sorted by name, with the extra values already in
        // place of inherited ones.
        for (const auto& kv : vars) {
            env += kv.first + "=" + kv.second;
            env += '\0';
        }
        env += '\0';
    }
    STARTUPINFOA si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    std::string cmd = commandLine;
    if (!CreateProcessA(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, env.empty() ? nullptr : &env[0], nullptr,
                        &si, &pi))
        return -1;
    CloseHandle(pi.hThread);
    int result = -1;
    if (WaitForSingleObject(pi.hProcess, timeoutMs) == WAIT_OBJECT_0) {
        DWORD code = 0;
        GetExitCodeProcess(pi.hProcess, &code);
        result = static_cast<int>(code);
    } else {
        // result stays -1, so the code 1 given to the killed process is not what the caller sees.
        TerminateProcess(pi.hProcess, 1);
    }
    CloseHandle(pi.hProcess);
    return result;
}

DWORD ProcessHandleCount() {
    DWORD count = 0;
    if (GetProcessHandleCount(GetCurrentProcess(), &count) && count != 0) return count;
    typedef LONG(WINAPI * QuerySystemInformationFn)(ULONG, PVOID, ULONG, PULONG);
    struct HandleEntry {
        ULONG ownerPid;
        BYTE objectType;
        BYTE flags;
        USHORT value;
        PVOID object;
        ULONG access;
    };
    const ULONG kSystemHandleInformation = 16;
    const LONG kInfoLengthMismatch = static_cast<LONG>(0xC0000004);
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    QuerySystemInformationFn query =
        ntdll ? reinterpret_cast<QuerySystemInformationFn>(GetProcAddress(ntdll, "NtQuerySystemInformation"))
              : nullptr;
    if (!query) return 0;
    std::vector<BYTE> buffer(1 << 16);
    for (;;) {
        ULONG needed = 0;
        LONG status = query(kSystemHandleInformation, buffer.data(), static_cast<ULONG>(buffer.size()), &needed);
        // Doubles the buffer from 64 KiB up to 64 MiB, since the list can grow between two calls.
        // At the limit the mismatch status falls through to the check below and gives 0.
        if (status == kInfoLengthMismatch && buffer.size() < (64u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (status != 0) return 0;
        break;
    }
    // A count, then the entries.
    const size_t header = sizeof(ULONG_PTR);
    ULONG entries = 0;
    std::memcpy(&entries, buffer.data(), sizeof(entries));
    const size_t fits = (buffer.size() - header) / sizeof(HandleEntry);
    if (entries > fits) entries = static_cast<ULONG>(fits);
    const DWORD pid = GetCurrentProcessId();
    for (ULONG i = 0; i < entries; ++i) {
        HandleEntry entry;
        std::memcpy(&entry, buffer.data() + header + i * sizeof(HandleEntry), sizeof(entry));
        if (entry.ownerPid == pid) ++count;
    }
    return count;
}

}  // namespace pnxtest
