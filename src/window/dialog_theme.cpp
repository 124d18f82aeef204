#include "window/dialog_theme.h"

#include "frame/library_load.h"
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
    // From the system directory only: a theme library elsewhere on the search
    // path is not the system's.
    m_hUxTheme.reset(LoadSystemLibrary("UxTheme.dll"));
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
