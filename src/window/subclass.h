// Subclassing of a control by an object: the object stands in the window's
// user data, its procedure in the window-procedure slot.
#pragma once

#include <windows.h>

namespace pnx {

// Installs proc over the control's procedure with object in the user data;
// the previous procedure, or null (nothing changed) when it fails.
WNDPROC SubclassControl(HWND hWnd, void* object, WNDPROC proc) noexcept;

// Undoes SubclassControl for object: the previous procedure goes back when
// proc is still the installed one, and the user data is cleared while it
// names object. When another procedure was installed over proc, proc stays
// in the chain and, finding no object, forwards to the class procedure.
void UnsubclassControl(HWND hWnd, const void* object, WNDPROC proc, WNDPROC previous) noexcept;

}  // namespace pnx
