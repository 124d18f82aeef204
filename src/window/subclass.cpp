/*
 * Ties an object to a control's window procedure and unties it again. The object is stored before
 * proc is installed, so proc finds it from its first message on; removal puts the procedure back
 * before clearing the object.
 */
#include "window/subclass.h"

namespace pnx {

WNDPROC SubclassControl(HWND hWnd, void* object, WNDPROC proc) noexcept {
    SetWindowLongPtrA(hWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(object));
    WNDPROC previous =
        reinterpret_cast<WNDPROC>(SetWindowLongPtrA(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(proc)));
    if (previous == nullptr) SetWindowLongPtrA(hWnd, GWLP_USERDATA, 0);
    return previous;
}

void UnsubclassControl(HWND hWnd, const void* object, WNDPROC proc, WNDPROC previous) noexcept {
    if (hWnd == nullptr || !IsWindow(hWnd)) return;
    // User data that names another object belongs to a later owner, so nothing is touched.
    if (GetWindowLongPtrA(hWnd, GWLP_USERDATA) != reinterpret_cast<LONG_PTR>(object)) return;
    if (previous != nullptr && GetWindowLongPtrA(hWnd, GWLP_WNDPROC) == reinterpret_cast<LONG_PTR>(proc))
        SetWindowLongPtrA(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous));
    SetWindowLongPtrA(hWnd, GWLP_USERDATA, 0);
}

}  // namespace pnx
