#include "window/shell_open.h"

#include <shellapi.h>

#include <atomic>
#include "frame/system_calls.h"

namespace pnx {

namespace {
void CallShellExecuteA(HWND owner, const char* path) {
    sys::ShellExecuteA(owner, nullptr, path, nullptr, nullptr, SW_SHOWNORMAL);
}
// Read by every window thread, replaced by tests.
std::atomic<ShellOpenFunction> g_shellOpen{&CallShellExecuteA};
}  // namespace

ShellOpenFunction SetShellOpenFunction(ShellOpenFunction f) {
    return g_shellOpen.exchange(f ? f : &CallShellExecuteA);
}

void ShellOpen(HWND owner, const char* path) {
    if (path != nullptr) g_shellOpen.load()(owner, path);
}

}  // namespace pnx
