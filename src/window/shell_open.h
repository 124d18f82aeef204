// The status window opens an action's page with the shell through one
// function that tests may replace: the page would otherwise start a browser.
#pragma once

#include <windows.h>

namespace pnx {

using ShellOpenFunction = void (*)(HWND owner, const char* path);

// Installs f (null: ShellExecuteA with the default verb again) and returns
// the previous one.
ShellOpenFunction SetShellOpenFunction(ShellOpenFunction f);
// Opens path with the shell's default verb, SW_SHOWNORMAL.
void ShellOpen(HWND owner, const char* path);

}  // namespace pnx
