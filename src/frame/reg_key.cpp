/*
 * Wraps one registry key handle and the reads and writes made through it. Create and Open first
 * close the key held before, so one object can serve several keys in turn, and the destructor
 * closes the last. The handle and m_bOpen change together, and the reads and writes test that flag
 * before they touch the registry. Nothing here is locked, so threads sharing an object must take
 * turns.
 */
#include "frame/reg_key.h"

#include <memory>
#include <vector>

namespace pnx {

// A failure is not reported here, so callers ask IsOpen afterwards. The root stays the caller's:
// only the key opened beneath it is closed by this object.
RegKey::RegKey(HKEY root, const char* subKey, BOOL create, REGSAM accessMask) {
    if (accessMask == 0) accessMask = create ? KEY_ALL_ACCESS : KEY_READ;
    if (create)
        Create(root, subKey, nullptr, accessMask);
    else
        Open(root, subKey, accessMask);
}

RegKey::~RegKey() { Close(); }

// Clearing the flag makes a second call harmless, which the destructor relies on after an explicit
// Close.
void RegKey::Close() {
    if (m_bOpen) RegCloseKey(m_hKey);
    m_hKey = nullptr;
    m_bOpen = FALSE;
}

int RegKey::Create(HKEY root, const char* subKey, const char* className, REGSAM accessMask) {
    Close();
    if (accessMask == 0) accessMask = KEY_ALL_ACCESS;
    m_accessMask = accessMask;
    if (subKey == nullptr) return 0;
    DWORD disposition = 0;
    // The handle goes into a local first, so a failed call leaves the object closed with a null
    // handle.
    HKEY key = nullptr;
    LONG rc = RegCreateKeyExA(root, subKey, 0, const_cast<char*>(className), REG_OPTION_NON_VOLATILE,
                              accessMask, nullptr, &key, &disposition);
    if (rc != ERROR_SUCCESS) return 0;
    m_hKey = key;
    m_bOpen = TRUE;
    return disposition == REG_CREATED_NEW_KEY ? 1 : 0;
}

void RegKey::Open(HKEY root, const char* subKey, REGSAM accessMask) {
    Close();
    if (accessMask == 0) accessMask = KEY_READ;
    m_accessMask = accessMask;
    if (subKey == nullptr) return;
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, subKey, 0, accessMask, &key) == ERROR_SUCCESS) {
        m_hKey = key;
        m_bOpen = TRUE;
    }
}

std::string RegKey::EnumSubKey(DWORD index, std::string* className) const {
    if (className) className->clear();
    if (!m_bOpen) return std::string();
    // Key names have at most 255 characters, so 256 bytes hold one with its NUL.
    char name[256] = {0};
    char cls[256] = {0};
    DWORD nameLen = sizeof(name);
    DWORD clsLen = sizeof(cls);
    FILETIME written;
    if (RegEnumKeyExA(m_hKey, index, name, &nameLen, nullptr, cls, &clsLen, &written) != ERROR_SUCCESS)
        return std::string();
    if (className) className->assign(cls, clsLen < sizeof(cls) ? clsLen : sizeof(cls) - 1);
    return std::string(name, nameLen < sizeof(name) ? nameLen : sizeof(name) - 1);
}

std::string RegKey::QueryString(const char* valueName, const char* defaultValue, DWORD bufferSize) const {
    std::string fallback = defaultValue ? defaultValue : "";
    if (!m_bOpen || bufferSize == 0) return fallback;
    // One byte more than asked for, so that the text is terminated even when
    // the stored data lacks its NUL.
    std::vector<char> buffer(bufferSize + 1, '\0');
    DWORD size = bufferSize;
    DWORD type = 0;
    if (RegQueryValueExA(m_hKey, valueName, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &size) !=
        ERROR_SUCCESS)
        return fallback;
    if (size > bufferSize) size = bufferSize;
    buffer[size] = '\0';
    // Built from the pointer, not from size, so the text ends at its first NUL and the stored
    // terminator is not counted in the string.
    return std::string(buffer.data());
}

DWORD RegKey::QueryDword(const char* valueName, DWORD defaultValue) const {
    if (!m_bOpen) return defaultValue;
    // The read goes to a local, and on an error defaultValue itself is returned, whatever the call
    // left in value.
    DWORD value = defaultValue;
    DWORD size = sizeof(value);
    DWORD type = 0;
    if (RegQueryValueExA(m_hKey, valueName, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) !=
        ERROR_SUCCESS)
        return defaultValue;
    return value;
}

// Needs a key opened with write access; under the KEY_READ default of Open the write is refused
// and gives 0.
int RegKey::SetDword(const char* valueName, DWORD value) {
    if (!m_bOpen) return 0;
    return RegSetValueExA(m_hKey, valueName, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                          sizeof(value)) == ERROR_SUCCESS
               ? 1
               : 0;
}

DWORD RegKey::QueryValueSize(const char* valueName) const {
    if (!m_bOpen) return 0;
    DWORD size = 0;
    DWORD type = 0;
    // The null data pointer asks for the size alone. The answer 0 stands for a missing value as
    // well as an empty one.
    if (RegQueryValueExA(m_hKey, valueName, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return 0;
    return size;
}

std::unique_ptr<BYTE[]> RegKey::QueryBinary(const char* valueName, DWORD* sizeOut) const {
    // Cleared first, so that the size reads 0 on each path that returns null.
    if (sizeOut) *sizeOut = 0;
    DWORD size = QueryValueSize(valueName);
    if (size == 0) return nullptr;
    std::unique_ptr<BYTE[]> data(new (std::nothrow) BYTE[size]);
    if (!data) return nullptr;
    DWORD got = size;
    DWORD type = 0;
    // The value may have changed between the two calls; a larger value now
    // fails with ERROR_MORE_DATA and gives null rather than a short read.
    if (RegQueryValueExA(m_hKey, valueName, nullptr, &type, data.get(), &got) != ERROR_SUCCESS) return nullptr;
    if (got == 0) return nullptr;
    // Reports what the second read delivered, since the value may have shrunk: with 28 bytes
    // announced and 12 read, the caller gets 12.
    if (sizeOut) *sizeOut = got;
    return data;
}

// A value written with size 0 is stored, but QueryBinary later answers null for it, as for a
// missing one.
int RegKey::SetBinary(const char* valueName, const void* data, DWORD size) {
    if (!m_bOpen) return 0;
    return RegSetValueExA(m_hKey, valueName, 0, REG_BINARY, static_cast<const BYTE*>(data), size) ==
                   ERROR_SUCCESS
               ? 1
               : 0;
}

}  // namespace pnx
