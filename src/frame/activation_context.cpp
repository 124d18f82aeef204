#include "frame/activation_context.h"

#include <mutex>

#include "frame/module_state.h"

namespace pnx {

namespace {

// The context made from the DLL's manifest once per process; released when
// the library is unloaded. Activation contexts came with Windows XP: the
// entries are looked up.
class LibraryContext {
public:
    using CreateFn = HANDLE(WINAPI*)(const ACTCTXA*);
    using ReleaseFn = void(WINAPI*)(HANDLE);
    using ActivateFn = BOOL(WINAPI*)(HANDLE, ULONG_PTR*);
    using DeactivateFn = BOOL(WINAPI*)(DWORD, ULONG_PTR);

    ~LibraryContext() {
        if (m_context != INVALID_HANDLE_VALUE && m_release != nullptr) m_release(m_context);
    }

    bool Activate(ULONG_PTR* cookie) {
        {
            // Made once, as soon as the library's module is known.
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!m_tried && GetModuleState().m_hLibInstance != nullptr) {
                m_tried = true;
                Create();
            }
        }
        return m_context != INVALID_HANDLE_VALUE && m_activate(m_context, cookie) != FALSE;
    }
    void Deactivate(ULONG_PTR cookie) {
        if (m_deactivate != nullptr) m_deactivate(0, cookie);
    }

private:
    void Create() {
        HMODULE kernel = GetModuleHandleA("kernel32.dll");
        HMODULE library = GetModuleState().m_hLibInstance;
        if (kernel == nullptr || library == nullptr) return;
        auto create = reinterpret_cast<CreateFn>(reinterpret_cast<void*>(GetProcAddress(kernel, "CreateActCtxA")));
        m_release = reinterpret_cast<ReleaseFn>(reinterpret_cast<void*>(GetProcAddress(kernel, "ReleaseActCtx")));
        m_activate = reinterpret_cast<ActivateFn>(reinterpret_cast<void*>(GetProcAddress(kernel, "ActivateActCtx")));
        m_deactivate =
            reinterpret_cast<DeactivateFn>(reinterpret_cast<void*>(GetProcAddress(kernel, "DeactivateActCtx")));
        if (!create || !m_release || !m_activate || !m_deactivate) return;
        ACTCTXA context = {};
        context.cbSize = sizeof(context);
        context.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID | ACTCTX_FLAG_HMODULE_VALID;
        context.hModule = library;
        context.lpResourceName = MAKEINTRESOURCEA(3);  // ISOLATIONAWARE_NOSTATICIMPORT_MANIFEST_RESOURCE_ID
        // Inside the context the window manager finds the version 6
        // classes and loads their library itself when a control is made.
        m_context = create(&context);
    }

    std::mutex m_mutex;  // guards m_tried and the making of the context
    bool m_tried = false;
    HANDLE m_context = INVALID_HANDLE_VALUE;
    ReleaseFn m_release = nullptr;
    ActivateFn m_activate = nullptr;
    DeactivateFn m_deactivate = nullptr;
};

LibraryContext& Context() {
    static LibraryContext context;
    return context;
}

}  // namespace

CActivationScope::CActivationScope() { m_bActive = Context().Activate(&m_cookie); }

CActivationScope::~CActivationScope() {
    if (m_bActive) Context().Deactivate(m_cookie);
}

}  // namespace pnx
