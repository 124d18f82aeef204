// RegKey: a registry key opened or created for the span of one operation.
// Reads never fail: a key that did not open, or a value that is missing or
// does not fit, answers with the caller's default. Writes to a key that is not
// open answer 0.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

namespace pnx {

class RegKey {
public:
    // accessMask 0: KEY_ALL_ACCESS when creating, KEY_READ when opening.
    RegKey(HKEY root, const char* subKey, BOOL create = FALSE, REGSAM accessMask = 0);
    RegKey() = default;
    virtual ~RegKey();

    RegKey(const RegKey&) = delete;
    RegKey& operator=(const RegKey&) = delete;

    // Creates or opens the key; 1 when a new key was created, 0 when an
    // existing key was opened or the call failed (see IsOpen).
    int Create(HKEY root, const char* subKey, const char* className = nullptr, REGSAM accessMask = 0);
    // Opens an existing key (accessMask 0 means KEY_READ).
    void Open(HKEY root, const char* subKey, REGSAM accessMask = 0);
    void Close();

    [[nodiscard]] bool IsOpen() const { return m_bOpen != FALSE; }
    HKEY Handle() const { return m_hKey; }

    // Name of the subkey at index, empty when there is none or the key is not open.
    [[nodiscard]] std::string EnumSubKey(DWORD index, std::string* className = nullptr) const;
    // The value as a string if it fits into bufferSize bytes, else the default.
    [[nodiscard]] std::string QueryString(const char* valueName, const char* defaultValue, DWORD bufferSize) const;
    [[nodiscard]] DWORD QueryDword(const char* valueName, DWORD defaultValue) const;
    DWORD QueryDwordOrNone(const char* valueName) const { return QueryDword(valueName, 0xFFFFFFFF); }
    [[nodiscard]] int SetDword(const char* valueName, DWORD value);
    [[nodiscard]] DWORD QueryValueSize(const char* valueName) const;
    // A new buffer with the value's data, or null when the key is not open,
    // the value is missing or of size 0. *size (if given) receives the number
    // of bytes.
    [[nodiscard]] std::unique_ptr<BYTE[]> QueryBinary(const char* valueName, DWORD* size = nullptr) const;
    [[nodiscard]] int SetBinary(const char* valueName, const void* data, DWORD size);

private:
    HKEY m_hKey = nullptr;
    BOOL m_bOpen = FALSE;
    REGSAM m_accessMask = 0;
};

}  // namespace pnx
