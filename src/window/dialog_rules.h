// Small rules of the dialog framework that need no window. Pure, no <windows.h>.
#pragma once

namespace pnx {

constexpr unsigned long kPlatformWin32NT = 2;  // VER_PLATFORM_WIN32_NT

// Windows XP or later: the NT family, version 5.1 and up.
constexpr bool IsWindowsXPOrLaterVersion(unsigned long platformId, unsigned long major, unsigned long minor) noexcept {
    if (platformId != kPlatformWin32NT) return false;
    return major > 5 || (major == 5 && minor != 0);
}

// Origin that centres a window of `window` pixels on a screen of `screen`
// pixels; the division truncates toward zero (a window wider than the screen
// gets a negative origin).
constexpr int CenteredOrigin(int screen, int window) noexcept {
    return (screen - window) / 2;
}

}  // namespace pnx
