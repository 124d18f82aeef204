#include "window/message_box.h"

#include <algorithm>
#include <atomic>
#include <vector>

#include "frame/activation_context.h"

namespace pnx {

namespace {
// Twice the longest string a string table can hold, and the terminator.
constexpr std::size_t kMaxStringBytes = 2 * 65536;

int CallMessageBoxA(HWND owner, const char* text, const char* caption, UINT type) {
    CActivationScope controls;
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
    // No length limit: the buffer doubles while the text fills it. A string
    // resource holds at most 65,535 UTF-16 units, two bytes each at most in
    // the ANSI code page, so the doubling ends.
    std::vector<char> text(1024);
    for (;;) {
        const int n = LoadStringA(module, id, text.data(), static_cast<int>(text.size()));
        if (n <= 0) return std::string();
        if (n + 1 < static_cast<int>(text.size()) || text.size() >= kMaxStringBytes)
            return std::string(text.data(), static_cast<std::size_t>(std::min(n, static_cast<int>(text.size()) - 1)));
        text.resize(text.size() * 2);
    }
}

}  // namespace pnx
