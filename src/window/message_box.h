// The message boxes of the status window go through one function that tests
// may replace, so that an in-process test never waits on a box nobody
// closes. Without a replacement the real MessageBoxA shows the box, which a
// test in another process finds by its caption and reads as a user would.
#pragma once

#include <windows.h>

#include <string>

namespace pnx {

using MessageBoxFunction = int (*)(HWND owner, const char* text, const char* caption, UINT type);

// Installs f (null: MessageBoxA again) and returns the previous one.
MessageBoxFunction SetMessageBoxFunction(MessageBoxFunction f);
int ShowMessageBox(HWND owner, const char* text, const char* caption, UINT type);

// String resource id of module, whole, empty when it has none.
std::string LoadResourceString(HMODULE module, UINT id);

}  // namespace pnx
