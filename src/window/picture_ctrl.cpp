#include "window/picture_ctrl.h"

namespace pnx {

CPictureCtrl::~CPictureCtrl() = default;
bool CPictureCtrl::Attach(HWND hWnd) { m_hWnd = hWnd; return hWnd != nullptr; }
void CPictureCtrl::SetFileNames(const char*, const char*, const char*) {}
bool CPictureCtrl::SetBitmap(DWORD id) { m_dwPictureID = id; return true; }
bool CPictureCtrl::SetFrames(DWORD count, const DWORD* ids) { return count != 0 && ids != nullptr; }
bool CPictureCtrl::SetBlinkIcon(DWORD iconID, bool) { m_dwBlinkIconID = iconID; return true; }
void CPictureCtrl::Stop() {}

}  // namespace pnx
