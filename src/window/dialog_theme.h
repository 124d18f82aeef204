// The themed dialog background of the visual-styles library, which is loaded
// at run time (UxTheme.dll exists from Windows XP on).
#pragma once

#include <windows.h>

#include "frame/handles.h"

namespace pnx {

// Windows XP or later (NT family, version 5.1 and up); false when the
// version cannot be read.
bool IsWindowsXPOrLater();

class CDialogTheme {
public:
    // Loads the visual-styles library on Windows XP or later.
    CDialogTheme();
    virtual ~CDialogTheme() = default;
    CDialogTheme(const CDialogTheme&) = delete;
    CDialogTheme& operator=(const CDialogTheme&) = delete;

    // EnableThemeDialogTexture(hWnd, flags) when the library is loaded, a
    // theme is active and the window allows the texture; 1 otherwise.
    HRESULT EnableDialogTexture(HWND hWnd, DWORD flags);

    HMODULE Module() const { return m_hUxTheme.get(); }

private:
    unique_hmodule m_hUxTheme;
};

}  // namespace pnx
