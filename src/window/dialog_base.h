// The base of the library's dialogs. A dialog is created modeless from a
// template of the resource module and runs in a message loop of its own on
// the calling thread, so that DoModal returns only when the dialog has ended;
// the parent is disabled meanwhile. A derived dialog ends itself with
// EndModal(code) (EndDialog followed by PostQuitMessage with the same code);
// DoModal returns that code (1 OK, 2 closed or cancelled, -1 the dialog could
// not be made). EndDialog + PostQuitMessage called directly work as well.
//
// Dialogs nest: a dialog opened from a dialog runs a loop inside the outer
// one's, and the thread has one quit message for all of them. A loop that
// takes a quit its own dialog did not cause (an outer dialog ended, or the
// host posted it) ends its own dialog as closed (code 2) and posts the quit
// again, so that every loop ends with its own dialog's code and the host's
// loop still sees a quit that was meant for it.
#pragma once

#include <windows.h>

#include <string>

#include "frame/handles.h"

namespace pnx {

class CDialogBase {
public:
    // parent may be null. The template comes from the module state's resource
    // instance unless m_hInstance is set before DoModal.
    CDialogBase(WORD templateID, HWND parent);
    virtual ~CDialogBase();
    CDialogBase(const CDialogBase&) = delete;
    CDialogBase& operator=(const CDialogBase&) = delete;

    // Creates the dialog, runs its loop and returns the exit code; -1 when
    // the template ID is 0, no module is known or the dialog cannot be
    // created from the template. The window is destroyed before it returns.
    virtual int DoModal();
    // The derived dialog's procedure; the base handles nothing and returns 0.
    virtual INT_PTR DialogProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
    // Called once with the new window before DialogProc sees WM_INITDIALOG.
    virtual void OnAttach(HWND hWnd);
    // A dialog that gives itself its place in WM_INITDIALOG is not centred
    // first: each move is a trip through the window system.
    virtual bool PlacesItself() const { return false; }
    // Called for every message the loop takes; true consumes it.
    virtual bool PreTranslateMessage(MSG* pMsg);

    // The text of the dialog window, whatever its length.
    std::string GetWindowTextString() const;

    HWND GetHwnd() const { return m_hWnd; }

    // Ends the running dialog with code: EndDialog and PostQuitMessage, and
    // the code is kept for DoModal. Does nothing when there is no window.
    void EndModal(int code);
    HFONT GetDialogFont() const { return m_hFont.get(); }

protected:
    HWND m_hWnd = nullptr;           // from WM_INITDIALOG until the window is destroyed
    HINSTANCE m_hInstance = nullptr;  // module of the template
    HWND m_hParent = nullptr;
    WORD m_nTemplateID = 0;
    unique_hfont m_hFont;             // made by the font correction

private:
    // Marks the dialog as ended by itself; a code of its own when known
    // (EndModal), else the quit message's code will be taken.
    void MarkEnded(bool codeKnown, int code);
    // Ends the dialog of this loop as closed because of a quit it did not cause.
    void EndAsClosed();
    // The exit code of a loop that took the quit message (see above).
    int TakeQuit(int quitCode);

    bool m_bEnded = false;          // the dialog has ended itself
    bool m_bEndCodeKnown = false;   // m_nEndCode holds its code (EndModal)
    int m_nEndCode = 0;
    CDialogBase* m_pOuterLoop = nullptr;  // the loop this one runs inside

    static INT_PTR CALLBACK SharedDialogProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
    static INT_PTR DispatchDialogMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
};

// The text of any window, read into a buffer that grows by 64 characters
// until the text fits.
std::string GetWindowTextString(HWND hWnd);

// Font correction of a dialog on a double-byte system: a dialog in 8-point
// "MS Sans Serif" or "Helv" gets the default GUI font at that font's own
// height, other sizes get the default GUI font at their point size; where the
// stock font resolves to a fixed-pitch face, a proportional UI face of its
// character set is used instead. Sends the
// new font to the dialog (not to its children) and returns it, the caller's
// to delete; null when the dialog keeps its font. The double-byte check is
// the caller's (SM_DBCSENABLED).
HFONT CreateCorrectedDialogFont(HWND hDlg);

}  // namespace pnx
