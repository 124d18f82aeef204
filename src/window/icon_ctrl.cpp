#include "window/icon_ctrl.h"

namespace pnx {

CIconCtrl::~CIconCtrl() = default;
bool CIconCtrl::Attach(HWND hWnd) { m_hWnd = hWnd; return hWnd != nullptr; }
bool CIconCtrl::SetIcons(DWORD count, const DWORD* ids) { return count != 0 && ids != nullptr; }

}  // namespace pnx
