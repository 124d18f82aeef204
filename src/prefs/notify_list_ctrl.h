// The preferences dialog's notification list: one check-box line per
// notifiable status, its state (off or on) shown by the line's image and its
// state text. States change in the list only and reach the printer's
// "Notify" subkey when the dialog saves.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <vector>

#include "frame/handles.h"

namespace pnx {
namespace preferences {

// Makes sure the list-view class exists: the host may never have
// initialised the common controls. Call before creating a dialog with list
// views.
[[nodiscard]] bool InitListViewClasses() noexcept;

// One line of the list and the registry value behind it.
struct NotifyItem {
    virtual ~NotifyItem() = default;
    int statusNumber = 0;  // also the line's item data
    DWORD state = 0;       // 0 off, 1 on
    char valueName[260] = "";
    char text[260] = "";
};

// A list position's resource string and status number.
struct NotifyItemDef {
    int stringId;
    int statusNumber;
};
// The fixed positions; a position outside it has no status number of its own.
[[nodiscard]] bool NotifyItemAt(int position, NotifyItemDef* def) noexcept;
// The number of fixed positions.
[[nodiscard]] int NotifyItemTableSize() noexcept;
// String 1000 of the resource module as a count, held to 0 .. the table's
// size: positions past the table would all share one value name.
[[nodiscard]] int NotifyItemCount(HMODULE resourceModule) noexcept;

class CNotifyListCtrl {
public:
    CNotifyListCtrl() = default;
    virtual ~CNotifyListCtrl();
    CNotifyListCtrl(const CNotifyListCtrl&) = delete;
    CNotifyListCtrl& operator=(const CNotifyListCtrl&) = delete;

    void Attach(HWND hWnd) noexcept { m_hWnd = hWnd; }
    HWND Window() const noexcept { return m_hWnd; }

    // State texts, state images, report style and the two columns.
    void Setup(HMODULE resourceModule) noexcept;
    // Seeds and reads the "Notify" values below the target key and adds one
    // line per item into items: 1, or 0 when a key path or value name does
    // not fit. An empty target key reads and writes nothing.
    [[nodiscard]] int Fill(HMODULE resourceModule, const char* targetKey, const char* modelSection,
                           const char* datFile, std::vector<NotifyItem>* items) noexcept;
    void FitColumns() noexcept;
    void AddItem(const char* text, DWORD state, int statusNumber) noexcept;
    void Toggle(int index) noexcept;
    // Makes the first line the focused and selected one, so that the list
    // shows where the keyboard is and the space bar toggles that line.
    void SelectFirstLine() noexcept;
    // NM_CLICK: toggles the line under the click point (client coordinates)
    // when the point is on its icon, label or state icon.
    void OnClick(POINT clientPoint) noexcept;
    // LVN_KEYDOWN: the space bar toggles every selected line.
    void OnKeyDown(WORD virtualKey) noexcept;
    // Routes the list's NM_CLICK and LVN_KEYDOWN; true when it was one of them.
    bool OnNotify(const NMHDR* header) noexcept;
    // Writes every line's state into its item and under its value name.
    void Save(HKEY notifyKey, std::vector<NotifyItem>* items) noexcept;
    // Every line back to the data file's state; nothing is written.
    void RestoreDefaults(const char* modelSection, const char* datFile) noexcept;

    // The line's state (its image index), -1 when there is no such line.
    [[nodiscard]] int LineState(int index) const noexcept;
    [[nodiscard]] const char* StateText(DWORD state) const noexcept { return m_stateText[state ? 1 : 0]; }

private:
    void SetLineState(int index, int state) noexcept;

    HIMAGELIST m_stateImages = nullptr;
    HWND m_hWnd = nullptr;
    HMODULE m_resourceModule = nullptr;
    char m_stateText[2][260] = {"", ""};
};

}  // namespace preferences
}  // namespace pnx
