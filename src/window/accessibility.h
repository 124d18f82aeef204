// What the library's windows tell assistive technology (screen readers):
// live regions on texts that change by themselves, names of controls that
// show a picture and no text, and the events that make a reader look again.
//
// Annotations go through the accessibility library's property service
// (IAccPropServices of oleacc.dll, loaded from the system directory by full
// path the first time a window needs it, never by a bare name, with the COM
// library of the same directory for its apartment); where the
// library or the service is missing the annotations are skipped and nothing
// else changes. Events go through NotifyWinEvent. Every request is also
// handed to a recorder when a test has installed one, since whether a reader
// announces anything cannot be seen here.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "frame/handles.h"

struct IAccPropServices;

namespace pnx {

// How a live region is announced when its text changes.
enum class LiveSetting { Off = 0, Polite = 1, Assertive = 2 };

// Not in every SDK's headers.
constexpr DWORD kEventObjectLiveRegionChanged = 0x8019;  // EVENT_OBJECT_LIVEREGIONCHANGED

// One request of a window, as the recorder sees it. call: "live" (value
// "off", "polite" or "assertive"), "name" (value the name), "clear", or
// "event" (value "liveregion", "alert" or the event number). applied: the
// platform took it (an annotation was stored, an event was raised).
struct AccessibilityNote {
    const char* call;
    HWND hwnd;
    std::string value;
    bool applied;
};
using AccessibilityRecorder = void (*)(const AccessibilityNote& note);

// Installs a recorder for the whole process (null: none); returns the
// previous one. The recorder runs on the window's thread.
AccessibilityRecorder SetAccessibilityRecorder(AccessibilityRecorder recorder);

// For tests: the file name looked for in the system directory (null: the
// real "oleacc.dll" again). A name that does not load stands for a system
// without the accessibility library.
void SetAccessibilityLibraryName(const char* fileName);

// Raises a WinEvent for the client object of hwnd.
void RaiseAccessibilityEvent(DWORD event, HWND hwnd);

// The annotations of one window's controls; window thread only. The service
// (and the COM apartment it needs on this thread, when the thread had none)
// is taken on first use and given back by Clear or the destructor, which
// also remove every annotation made here. The accessibility library itself,
// once loaded, stays for the process.
class CAccessibleAnnotations {
public:
    CAccessibleAnnotations() = default;
    ~CAccessibleAnnotations();
    CAccessibleAnnotations(const CAccessibleAnnotations&) = delete;
    CAccessibleAnnotations& operator=(const CAccessibleAnnotations&) = delete;

    bool SetLiveSetting(HWND hwnd, LiveSetting setting);
    // The accessible name of a control that shows no text of its own.
    bool SetName(HWND hwnd, const std::string& name);
    void Clear();

private:
    bool Service();
    // Balances the apartment and gives back both libraries.
    void ReleaseLibraries();

    HMODULE m_oleacc = nullptr;  // kept for the process (see the .cpp)
    unique_hmodule m_ole32;
    void* m_coUninitialize = nullptr;  // CoUninitialize of m_ole32
    IAccPropServices* m_services = nullptr;
    bool m_bTried = false;       // the service was looked for
    bool m_bComStarted = false;  // this object's CoInitializeEx is to be balanced
    std::vector<HWND> m_annotated;
};

}  // namespace pnx
