// Records what the context help asks of the help engines and answers its menu,
// in place of HTML Help, WinHelp and TrackPopupMenu. Each call is kept as one
// line, "<engine> <command> <window> <file> <data>", with the window as "dlg"
// (a top-level window), "#<control id>" or "null" and the identifier table as
// "table"; the last window type set is kept whole. The dialog's thread records,
// tests read after their SendMessage has returned or the dialog has ended.
#pragma once

#include <windows.h>
#include <htmlhelp.h>

#include <cstdio>
#include <string>
#include <vector>

#include "prefs/help_engines.h"
#include "prefs/help_rules.h"

namespace helptest {

struct MenuShown {
    int items = 0;
    UINT command = 0;
    std::string text;
    UINT flags = 0;
    POINT at = {0, 0};
    HWND owner = nullptr;
};

struct Recorder {
    std::vector<std::string> calls;
    std::vector<MenuShown> menus;
    BOOL menuAnswer = 0;  // what the menu answers: 243 chooses the item
    HH_WINTYPE lastType = {};
    std::string lastTypeName;
    HH_WINTYPE mainType = {};  // what HH_GET_WIN_TYPE hands out
    HWND getWinTypeAnswer = reinterpret_cast<HWND>(0x4321);

    static Recorder*& Current() {
        static Recorder* current = nullptr;
        return current;
    }

    static std::string Window(HWND w) {
        if (w == nullptr) return "null";
        if (!IsWindow(w)) return "other";
        if (GetWindowLongA(w, GWL_STYLE) & WS_CHILD) return "#" + std::to_string(GetDlgCtrlID(w));
        return "dlg";
    }
    static std::string Command(bool html, UINT command) {
        struct Name {
            UINT command;
            const char* name;
        };
        static const Name names[] = {
            {HH_DISPLAY_TOPIC, "HH_DISPLAY_TOPIC"}, {HH_SET_WIN_TYPE, "HH_SET_WIN_TYPE"},
            {HH_GET_WIN_TYPE, "HH_GET_WIN_TYPE"},   {HH_HELP_CONTEXT, "HH_HELP_CONTEXT"},
            {HH_TP_HELP_CONTEXTMENU, "HH_TP_HELP_CONTEXTMENU"}, {HH_TP_HELP_WM_HELP, "HH_TP_HELP_WM_HELP"},
            {HH_INITIALIZE, "HH_INITIALIZE"},       {HH_UNINITIALIZE, "HH_UNINITIALIZE"},
        };
        static const Name winNames[] = {
            {HELP_CONTEXT, "HELP_CONTEXT"}, {HELP_CONTEXTMENU, "HELP_CONTEXTMENU"}, {HELP_WM_HELP, "HELP_WM_HELP"}};
        if (html) {
            for (const Name& n : names)
                if (n.command == command) return n.name;
        } else {
            for (const Name& n : winNames)
                if (n.command == command) return n.name;
        }
        return "command " + std::to_string(command);
    }
    static std::string Data(DWORD_PTR data) {
        if (data == reinterpret_cast<DWORD_PTR>(pnx::preferences::kHelpIdTable)) return "table";
        char text[32];
        std::snprintf(text, sizeof(text), "%#lx", static_cast<unsigned long>(data));
        return text;
    }

    static HWND Html(HWND caller, const char* file, UINT command, DWORD_PTR data) {
        Recorder& r = *Current();
        std::string dataText = Data(data);
        HWND answer = nullptr;
        if (command == HH_INITIALIZE) {
            dataText = data ? "&cookie" : "null";
            if (data) *reinterpret_cast<DWORD_PTR*>(data) = 0x5A5A;
        } else if (command == HH_GET_WIN_TYPE) {
            dataText = data ? "&type" : "null";
            if (data) *reinterpret_cast<HH_WINTYPE**>(data) = &r.mainType;
            answer = r.getWinTypeAnswer;
        } else if (command == HH_SET_WIN_TYPE && data) {
            dataText = "type";
            r.lastType = *reinterpret_cast<const HH_WINTYPE*>(data);
            r.lastTypeName = r.lastType.pszType ? r.lastType.pszType : "";
        }
        r.calls.push_back("HH " + Command(true, command) + " " + Window(caller) + " " + (file ? file : "null") +
                          " " + dataText);
        return answer;
    }
    static BOOL WinHelp(HWND window, const char* file, UINT command, ULONG_PTR data) {
        Recorder& r = *Current();
        r.calls.push_back("WinHelp " + Command(false, command) + " " + Window(window) + " " +
                          (file ? file : "null") + " " + Data(data));
        return TRUE;
    }
    static BOOL Menu(HMENU menu, UINT flags, int x, int y, HWND owner) {
        Recorder& r = *Current();
        MenuShown shown;
        shown.items = GetMenuItemCount(menu);
        shown.command = GetMenuItemID(menu, 0);
        char text[128] = "";
        GetMenuStringA(menu, 0, text, sizeof(text), MF_BYPOSITION);
        shown.text = text;
        shown.flags = flags;
        shown.at = {x, y};
        shown.owner = owner;
        r.menus.push_back(shown);
        return r.menuAnswer;
    }

    // Puts the recorder in place of the engines and the menu; the destructor
    // restores the real ones.
    Recorder() {
        Current() = this;
        pnx::preferences::SetHtmlHelpHook(&Recorder::Html);
        pnx::preferences::SetWinHelpHook(&Recorder::WinHelp);
        pnx::preferences::SetHelpMenuHook(&Recorder::Menu);
    }
    ~Recorder() {
        pnx::preferences::SetHtmlHelpHook(nullptr);
        pnx::preferences::SetWinHelpHook(nullptr);
        pnx::preferences::SetHelpMenuHook(nullptr);
        Current() = nullptr;
    }
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    void Clear() {
        calls.clear();
        menus.clear();
    }
};

// The topic address as HTML Help receives it.
inline std::string TopicAddress(const std::string& file, unsigned topic) {
    char text[600];
    std::snprintf(text, sizeof(text), "%s::HTML\\0X%04X.htm>PnxHH_Context", file.c_str(), topic);
    return text;
}

}  // namespace helptest
