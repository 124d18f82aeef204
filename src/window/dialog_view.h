// CDialogView: the presentation of the status window. It owns the status
// panel, which shows the status record, and decides how the window looks for
// the presentation type the host asked for: its title, the system-menu
// commands, its height (the window ends just below the panel), whether it is
// shown at all (type 4 never is) and how it comes to the front.
// Window thread only.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "window/status_panel.h"
#include "window/view_panel.h"

namespace pnx {

class CPrinterStatus;

class CDialogView {
public:
    // Presentation types: 0 none chosen yet, 4 hidden, any other the detail
    // presentation.
    static constexpr int kTypeNone = 0, kTypeDetail = 2, kTypeHidden = 4;
    static constexpr UINT kTitleString = 1100;  // start of the window title
    static constexpr std::size_t kPanelCount = 1;

    CDialogView();
    virtual ~CDialogView() = default;
    CDialogView(const CDialogView&) = delete;
    CDialogView& operator=(const CDialogView&) = delete;

    // Takes the window and the module of texts, pictures and icons, and sets
    // up every panel; false when a panel fails.
    bool Create(HWND hWnd, HMODULE hModule, const PanelStrings& strings);
    // SW_SHOW or SW_HIDE; a hidden-type view stays hidden.
    void Show(int showCommand);
    // Shows the record in every panel. Returns 1.
    int SetViewStatus(const CPrinterStatus& status);
    int GetDialogType() const { return m_nDialogType; }
    // Shows the window in front (type 0: the current type); type 4 hides it.
    // False while the view is hidden.
    bool BringToFront(int type);
    // Switches the presentation; returns the previous type.
    int ChangeDialogType(int type);
    // The same for a window that is being set up: where the window goes for
    // its new size comes from place, and it is sized and moved at once.
    int ChangeDialogType(int type, const std::function<POINT(SIZE)>& place);
    // The names the title shows, the window's own copies: a host call made
    // while the window runs may set up another printer in the module state.
    // Until they are set, the module state's printer is used.
    void SetPrinterNames(const std::string& printerName, const std::string& portName);
    // String 1100, " : ", and the printer's name (its port when it has none).
    std::string BuildTitle() const;
    // The title comes back after the window is restored.
    void OnSize(UINT sizeType);
    // Gives the window that caption unless it has it already.
    void SetTitle(const std::string& title);
    void Stop();
    // The window moved to a monitor of another DPI (a host aware of each
    // monitor's DPI): the panels remake their fonts and images, and the
    // window takes the size and place the system suggests, which the view
    // keeps from now on.
    void OnDpiChanged(int oldDpi, int newDpi, const RECT& suggested);
    void DrawItem(UINT controlID, const DRAWITEMSTRUCT* item);

    // The window size the view keeps (the status window holds it while dragged).
    int GetWidth() const { return m_nWidth; }
    int GetHeight() const { return m_nHeight; }
    bool IsVisible() const { return m_bVisible; }
    CStatusPanel& StatusPanel() { return m_statusPanel; }

private:
    bool m_bNamesSet = false;
    std::string m_printerName, m_portName;
    // Stacks the visible panels below the caption and cuts the window to them.
    void Resize(const std::function<POINT(SIZE)>* place);
    void HideControlsBelowTheCut();

    CStatusPanel m_statusPanel;
    CViewPanel* m_panels[kPanelCount];
    HWND m_hWnd = nullptr;
    HMODULE m_hModule = nullptr;
    bool m_bVisible = true;
    int m_nDialogType = kTypeNone;
    int m_nWidth = 0;
    int m_nHeight = 0;
};

}  // namespace pnx
