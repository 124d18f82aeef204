#include "window/icon_ctrl.h"

#include <cstring>
#include <new>
#include <utility>

#include "frame/module_state.h"
#include "window/dpi.h"
#include "window/subclass.h"

namespace pnx {

namespace {

constexpr UINT kSetIcon = 0x0170;  // STM_SETICON

LRESULT ForwardToClass(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    WNDPROC classProc = reinterpret_cast<WNDPROC>(GetClassLongPtrA(hWnd, GCLP_WNDPROC));
    if (classProc == nullptr) return DefWindowProcA(hWnd, message, wParam, lParam);
    return CallWindowProcA(classProc, hWnd, message, wParam, lParam);
}

}  // namespace

// The icons shown are the control's own: a window that outlives the object
// gets no icon rather than a destroyed one.
CIconCtrl::~CIconCtrl() {
    if (m_hWnd != nullptr && IsWindow(m_hWnd) && !m_loaded.empty()) SendMessageA(m_hWnd, kSetIcon, 0, 0);
    Detach();
}

bool CIconCtrl::Attach(HWND hWnd) {
    if (hWnd != nullptr && hWnd != m_hWnd) {
        Detach();
        m_hWnd = hWnd;
    }
    if (m_hWnd == nullptr || !IsWindow(m_hWnd)) return false;
    if (m_prevProc != nullptr) return true;  // already subclassed
    m_prevProc = SubclassControl(m_hWnd, this, &CIconCtrl::WindowProc);
    return m_prevProc != nullptr;
}

// Gives the window its own procedure back and forgets it (see CPictureCtrl).
void CIconCtrl::Detach() {
    if (m_hWnd != nullptr && IsWindow(m_hWnd)) {
        StopTimer();
        UnsubclassControl(m_hWnd, this, &CIconCtrl::WindowProc, m_prevProc);
    }
    m_timer = 0;
    m_prevProc = nullptr;
    m_hWnd = nullptr;
}

HMODULE CIconCtrl::Module() const { return m_hModule ? m_hModule : GetModuleState().m_hResInstance; }

void CIconCtrl::StopTimer() {
    if (m_timer != 0 && m_hWnd != nullptr) KillTimer(m_hWnd, kTimerID);
    m_timer = 0;
}

// Shows icon `index` of the list; an icon that does not load leaves the one
// shown before. Icons are loaded as icons of their own (not shared) and kept:
// loading a shared icon from a module loaded as a data file makes a new icon
// on every call, which the alternation would leak twice a second.
bool CIconCtrl::ShowIcon(DWORD index) {
    if (!m_icons || index >= m_dwIconCount || m_hWnd == nullptr) return false;
    const WORD id = LOWORD(m_icons[index]);
    HMODULE module = Module();
    if (module == nullptr) return false;
    HICON icon = nullptr;
    for (const LoadedIcon& entry : m_loaded)
        if (entry.module == module && entry.id == id && entry.size == m_nIconSize) icon = entry.icon->get();
    if (icon == nullptr) {
        // The image of the icon closest to the size is chosen and, where it
        // differs, stretched by the system.
        SharedIcon loaded = LoadSharedIcon(module, id, m_nIconSize, m_nIconSize);
        if (!loaded) return false;
        icon = loaded->get();
        m_loaded.push_back(LoadedIcon{module, id, m_nIconSize, std::move(loaded)});
    }
    SendMessageA(m_hWnd, kSetIcon, reinterpret_cast<WPARAM>(icon), 0);
    return true;
}

bool CIconCtrl::SetIcons(DWORD count, const DWORD* ids) {
    if (count == 0 || ids == nullptr) {
        // Nothing to show: the timer stops, the icon shown stays.
        StopTimer();
        return false;
    }
    std::unique_ptr<DWORD[]> copy(new (std::nothrow) DWORD[count]);
    if (!copy) return false;
    std::memcpy(copy.get(), ids, count * sizeof(DWORD));
    m_icons = std::move(copy);
    m_dwIconCount = count;

    StopTimer();
    if (count >= 2 && m_hWnd != nullptr) m_timer = SetTimer(m_hWnd, kTimerID, kTimerInterval, nullptr);
    m_dwIconIndex = 0;
    ShowIcon(0);
    return true;
}

void CIconCtrl::SetDpi(int dpi) {
    const int size = dpi > 0 ? SystemMetricForDpi(SM_CXICON, dpi) : 0;
    if (size == m_nIconSize) return;
    m_nIconSize = size;
    if (m_icons && m_dwIconIndex < m_dwIconCount) ShowIcon(m_dwIconIndex);
}

void CIconCtrl::OnTimer() {
    if (!m_icons || m_dwIconCount < 2) return;
    m_dwIconIndex = m_dwIconIndex + 1 < m_dwIconCount ? m_dwIconIndex + 1 : 0;
    // The set-icon message repaints the control itself; invalidating it as
    // well would paint every step twice.
    (void)ShowIcon(m_dwIconIndex);
}

LRESULT CALLBACK CIconCtrl::WindowProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<CIconCtrl*>(GetWindowLongPtrA(hWnd, GWLP_USERDATA));
    if (self == nullptr || self->m_hWnd != hWnd || self->m_prevProc == nullptr)
        return ForwardToClass(hWnd, message, wParam, lParam);
    return self->OnMessage(hWnd, message, wParam, lParam);
}

LRESULT CIconCtrl::OnMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    const WNDPROC prev = m_prevProc;
    if (message == WM_NCDESTROY) {
        Detach();
        return CallWindowProcA(prev, hWnd, message, wParam, lParam);
    }
    try {
        if (message == WM_TIMER && wParam == kTimerID && m_timer != 0) OnTimer();
    } catch (...) {
        // Nothing thrown leaves a window procedure; the message is passed on.
    }
    return CallWindowProcA(prev, hWnd, message, wParam, lParam);
}

}  // namespace pnx
