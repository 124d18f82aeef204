// CGuideDlg: the step-by-step guide that comes with some statuses. It shows
// the pages of a guide resource of the language module one at a time, each
// with its text and its pictures (one standing still, several cycling), and
// offers Back, Next, a close button and OK on the finish page as the page's
// flags say. It runs in a loop of its own (CDialogBase), which also
// dispatches the status window's messages, so that the status window keeps
// working behind it. Window thread only.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "window/accessibility.h"
#include "window/dialog_base.h"
#include "window/guide_resource.h"
#include "window/picture_ctrl.h"

namespace pnx {

class CGuideDlg : public CDialogBase {
public:
    static constexpr WORD kTemplateID = 103;
    static constexpr int kPictureCtrl = 230, kPageText = 231, kBackButton = 232, kNextButton = 233,
                         kCloseButton = 234;
    static constexpr int kPictureWidth = 160, kPictureHeight = 120;

    // The status window passes no parent, so that it stays usable.
    explicit CGuideDlg(HWND parent = nullptr);
    ~CGuideDlg() override;

    // The module that holds the guide resource, the template, the page texts
    // and the pictures; without one, the module state's resource instance.
    void SetModule(HMODULE module) { m_hInstance = module; }

    // Runs the guide of that RT_RCDATA resource of the module and returns the
    // exit code: 1 when OK or the close button ended it, or at once when the
    // guide cannot be loaded or is broken; 2 when it was closed because an
    // outer dialog or the host ended the loop; -1 when no dialog was made.
    virtual int RunGuide(HRSRC guide);

    INT_PTR DialogProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnAttach(HWND hWnd) override;
    virtual void OnOK();
    virtual BOOL OnInitDialog();

    // Shows the page at the page index: its text, its pictures and the
    // buttons its flags ask for.
    void ShowPage();

    int GetPageIndex() const { return m_nPageIndex; }
    DWORD GetPageCount() const { return m_nPageCount; }
    const CPictureCtrl& GetPicture() const { return m_picture; }

private:
    // Back and Next move only to an existing page, and only while their
    // button is shown and enabled (Enter reaches the default button even
    // when its page does not offer it).
    void Step(int delta, HWND button);

    CPictureCtrl m_picture;
    HWND m_hClose = nullptr;
    HWND m_hBack = nullptr;
    HWND m_hNext = nullptr;
    HWND m_hOK = nullptr;
    HRSRC m_hGuide = nullptr;
    DWORD m_nPageCount = 0;
    std::string m_title;
    std::vector<GuidePage> m_pages;  // copied from the resource once it passed the checks
    int m_nPageIndex = 0;
    CAccessibleAnnotations m_access;  // the picture's name, for screen readers
};

}  // namespace pnx
