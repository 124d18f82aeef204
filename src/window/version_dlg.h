// CVersionDlg: the versions of the software that watches the printer, opened
// from the status window's system menu: the model's data file, the runner,
// this library, the communication library and the driver's status component.
// Controls 294 and 295 hold a note that shows only when the communication
// library is installed in neither of the expected ways. A version that cannot
// be found leaves its control with the template's text.
#pragma once

#include <windows.h>

#include <string>

#include "window/dialog_base.h"

namespace pnx {

class CVersionDlg : public CDialogBase {
public:
    static constexpr WORD kTemplateID = 104;
    static constexpr int kDataFileVersion = 289;
    static constexpr int kRunnerVersion = 290;
    static constexpr int kLibraryVersion = 291;
    static constexpr int kCommVersion = 292;
    static constexpr int kComponentVersion = 293;
    static constexpr int kNoteFirst = 294;
    static constexpr int kNoteSecond = 295;

    CVersionDlg();
    ~CVersionDlg() override = default;

    // The window the dialog is modal over; set before DoModal.
    void SetParent(HWND parent) { m_hParent = parent; }

    INT_PTR DialogProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnAttach(HWND hWnd) override;
    BOOL OnInitDialog();

private:
    // "Ver. " + version into the control, when there is a version.
    static void ShowVersion(HWND control, const std::string& version);

    HWND m_hDataFileVersion = nullptr;
    HWND m_hRunnerVersion = nullptr;
    HWND m_hLibraryVersion = nullptr;
    HWND m_hCommVersion = nullptr;
    HWND m_hComponentVersion = nullptr;
    HWND m_hNoteFirst = nullptr;
    HWND m_hNoteSecond = nullptr;
};

}  // namespace pnx
