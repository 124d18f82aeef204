/*
 * Loads UxTheme.dll at run time and uses it to give a dialog the themed background. The
 * constructor tries the load once, on Windows XP or later, and the object keeps the handle.
 * EnableDialogTexture looks its functions up through that handle on every call, and a missing
 * library or function ends in the return value 1.
 */
#include "window/dialog_theme.h"

#include <cstdio>
#include <vector>

#include "window/dialog_rules.h"

namespace pnx {

// Five 4-byte fields and 128 characters of text: 20 + 128 = 148.
static_assert(sizeof(OSVERSIONINFOA) == 148, "the version record of the ANSI query");

bool IsWindowsXPOrLater() {
    OSVERSIONINFOA info = {};
    info.dwOSVersionInfoSize = sizeof(info);
    if (!GetVersionExA(&info)) return false;
    return IsWindowsXPOrLaterVersion(info.dwPlatformId, info.dwMajorVersion, info.dwMinorVersion);
}

CDialogTheme::CDialogTheme() {
    if (!IsWindowsXPOrLater()) return;
    std::vector<char> dir(64);
    UINT length = GetSystemDirectoryA(dir.data(), static_cast<UINT>(dir.size()));
    // A buffer that is too small makes the call return the size it needs, so the second call has
    // room.
    if (length >= dir.size()) {
        dir.assign(length + 1, '\0');
        length = GetSystemDirectoryA(dir.data(), static_cast<UINT>(dir.size()));
    }
    if (length > 0 && length < dir.size()) {
        // The sizeof counts the terminator: a 19-character directory gives 19 + 13 = 32 bytes, and
        // snprintf returns 31.
        std::vector<char> path(length + sizeof("\\UxTheme.dll"));
        int n = std::snprintf(path.data(), path.size(), "%s\\UxTheme.dll", dir.data());
        if (n > 0 && static_cast<std::size_t>(n) < path.size()) m_hUxTheme.reset(LoadLibraryA(path.data()));
    }
    if (!m_hUxTheme) m_hUxTheme.reset(LoadLibraryA("UxTheme.dll"));
}

HRESULT CDialogTheme::EnableDialogTexture(HWND hWnd, DWORD flags) {
    // 1 is S_FALSE, which SUCCEEDED accepts; only a comparison with S_OK tells that the texture
    // was set.
    if (!m_hUxTheme) return 1;
    using IsThemeDialogTextureEnabledFn = BOOL(WINAPI*)(HWND);
    using IsThemeActiveFn = BOOL(WINAPI*)();
    using EnableThemeDialogTextureFn = HRESULT(WINAPI*)(HWND, DWORD);
    auto textureEnabled = reinterpret_cast<IsThemeDialogTextureEnabledFn>(
        GetProcAddress(m_hUxTheme.get(), "IsThemeDialogTextureEnabled"));
    auto themeActive = reinterpret_cast<IsThemeActiveFn>(GetProcAddress(m_hUxTheme.get(), "IsThemeActive"));
    if (textureEnabled == nullptr || !textureEnabled(hWnd)) return 1;
    if (themeActive == nullptr || !themeActive()) return 1;
    auto enable = reinterpret_cast<EnableThemeDialogTextureFn>(
        GetProcAddress(m_hUxTheme.get(), "EnableThemeDialogTexture"));
    if (enable == nullptr) return 1;
    return enable(hWnd, flags);
}

}  // namespace pnx
