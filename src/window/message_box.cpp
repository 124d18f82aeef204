/*
 * Shows message boxes through a replaceable function pointer and loads string resources. The
 * pointer is atomic, so a swap on one thread is seen whole by a box opened on another.
 */
#include "window/message_box.h"

#include <atomic>

namespace pnx {

namespace {
// MessageBoxA has the WINAPI calling convention; this wrapper gives it the plain function type the
// pointer needs.
int CallMessageBoxA(HWND owner, const char* text, const char* caption, UINT type) {
    return MessageBoxA(owner, text, caption, type);
}
// Read by every window thread, replaced by tests.
std::atomic<MessageBoxFunction> g_messageBox{&CallMessageBoxA};
}  // namespace

MessageBoxFunction SetMessageBoxFunction(MessageBoxFunction f) {
    // The returned pointer is never null and can be passed back to restore the earlier function.
    return g_messageBox.exchange(f ? f : &CallMessageBoxA);
}

int ShowMessageBox(HWND owner, const char* text, const char* caption, UINT type) {
    return g_messageBox.load()(owner, text ? text : "", caption ? caption : "", type);
}

std::string LoadResourceString(HMODULE module, UINT id) {
    if (module == nullptr) return std::string();
    char text[1024] = "";
    int n = LoadStringA(module, id, text, sizeof(text));
    if (n <= 0) return std::string();
    if (n >= static_cast<int>(sizeof(text))) n = static_cast<int>(sizeof(text)) - 1;
    return std::string(text, static_cast<std::size_t>(n));
}

}  // namespace pnx
