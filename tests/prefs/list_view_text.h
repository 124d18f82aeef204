// Reading a list view's texts in-process, as the preferences tests do (list
// views cannot be read from another process).
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <string>

namespace pnxtest {

// The text of one line's column.
inline std::string LineText(HWND list, int line, int column) {
    char text[260] = "";
    LVITEMA item = {};
    item.iSubItem = column;
    item.pszText = text;
    item.cchTextMax = sizeof(text);
    SendMessageA(list, LVM_GETITEMTEXTA, line, reinterpret_cast<LPARAM>(&item));
    return text;
}

// The header text of one column.
inline std::string HeaderText(HWND list, int column) {
    char text[64] = "";
    LVCOLUMNA col = {};
    col.mask = LVCF_TEXT;
    col.pszText = text;
    col.cchTextMax = sizeof(text);
    SendMessageA(list, LVM_GETCOLUMNA, column, reinterpret_cast<LPARAM>(&col));
    return text;
}

}  // namespace pnxtest
