#include "window/accessibility.h"

#include <oleacc.h>
#include <objbase.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "frame/library_load.h"

namespace pnx {

namespace {

// The property service's class and interface, and the properties set here
// (the live setting is a UI Automation property the service also carries).
const CLSID kClsidAccPropServices = {0xb5f8350b, 0x0548, 0x48b1, {0xa6, 0xee, 0x88, 0xbd, 0x00, 0xb4, 0xa5, 0xe7}};
const IID kIidAccPropServices = {0x6e26e776, 0x04f0, 0x495d, {0x80, 0xe4, 0x33, 0x30, 0x35, 0x2e, 0x31, 0x69}};
const IID kIidClassFactory = {0x00000001, 0x0000, 0x0000, {0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const GUID kPropName = {0x608d3df8, 0x8128, 0x4aa7, {0xa4, 0x28, 0xf5, 0x5e, 0x49, 0x26, 0x72, 0x91}};
const GUID kPropLiveSetting = {0xc12bcd8e, 0x2a8e, 0x4950, {0x8a, 0xe7, 0x36, 0x25, 0x11, 0x1d, 0x58, 0xeb}};

std::atomic<AccessibilityRecorder> g_recorder{nullptr};

// The library's file name; tests change it. g_libraryLock guards it.
std::mutex g_libraryLock;
char g_libraryName[MAX_PATH] = "oleacc.dll";

void Note(const char* call, HWND hwnd, const std::string& value, bool applied) {
    if (AccessibilityRecorder recorder = g_recorder.load()) recorder(AccessibilityNote{call, hwnd, value, applied});
}

const char* LiveSettingName(LiveSetting setting) {
    switch (setting) {
    case LiveSetting::Off: return "off";
    case LiveSetting::Polite: return "polite";
    case LiveSetting::Assertive: return "assertive";
    }
    return "off";
}

// The accessibility library in the system directory, by full path; null
// when it does not load. A library once loaded stays for the process, with
// what it answered for the property service: every window would otherwise
// load it again (it brings the OLE automation library), and an annotation
// service that may still be in use is never unloaded under it. A library
// without the service's class object is not asked again.
struct AccessibilityLibrary {
    std::string name;
    HMODULE module = nullptr;
    bool noService = false;
};
std::vector<AccessibilityLibrary>& LoadedLibraries() {  // guarded by g_libraryLock
    static std::vector<AccessibilityLibrary>* libraries = new std::vector<AccessibilityLibrary>();
    return *libraries;
}

HMODULE LoadAccessibilityLibrary() {
    std::lock_guard<std::mutex> lock(g_libraryLock);
    for (const AccessibilityLibrary& library : LoadedLibraries())
        if (library.name == g_libraryName) return library.noService ? nullptr : library.module;
    HMODULE module = LoadSystemLibrary(g_libraryName);
    if (module != nullptr) LoadedLibraries().push_back(AccessibilityLibrary{g_libraryName, module, false});
    return module;
}

// Remembers that this library has no class object for the service.
void NoteNoService(HMODULE module) {
    std::lock_guard<std::mutex> lock(g_libraryLock);
    for (AccessibilityLibrary& library : LoadedLibraries())
        if (library.module == module) library.noService = true;
}

std::wstring Wide(const std::string& text) {
    if (text.empty()) return std::wstring();
    const int n = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (n <= 0) return std::wstring();
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), &wide[0], n);
    return wide;
}

}  // namespace

AccessibilityRecorder SetAccessibilityRecorder(AccessibilityRecorder recorder) { return g_recorder.exchange(recorder); }

void SetAccessibilityLibraryName(const char* fileName) {
    std::lock_guard<std::mutex> lock(g_libraryLock);
    std::snprintf(g_libraryName, sizeof(g_libraryName), "%s", fileName ? fileName : "oleacc.dll");
}

void RaiseAccessibilityEvent(DWORD event, HWND hwnd) {
    if (hwnd == nullptr) return;
    NotifyWinEvent(event, hwnd, OBJID_CLIENT, CHILDID_SELF);
    const char* name = event == kEventObjectLiveRegionChanged ? "liveregion" : event == EVENT_SYSTEM_ALERT ? "alert" : nullptr;
    Note("event", hwnd, name ? std::string(name) : std::to_string(event), true);
}

CAccessibleAnnotations::~CAccessibleAnnotations() { Clear(); }

bool CAccessibleAnnotations::Service() {
    if (m_services != nullptr) return true;
    if (m_bTried) return false;
    m_bTried = true;
    m_oleacc = LoadAccessibilityLibrary();
    if (m_oleacc == nullptr) return false;
    using GetClassObjectFn = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
    auto getClassObject = reinterpret_cast<GetClassObjectFn>(GetProcAddress(m_oleacc, "DllGetClassObject"));
    if (getClassObject == nullptr) {
        NoteNoService(m_oleacc);
        m_oleacc = nullptr;
        return false;
    }
    // The service is taken from the library's own class object, not through
    // the class registry; a library that has no such class is not asked
    // again. The service lives in a COM apartment: a thread without one gets
    // one for as long as the annotations last. The COM library, like this
    // one, is loaded only by a window that annotates.
    IClassFactory* factory = nullptr;
    const HRESULT found = getClassObject(kClsidAccPropServices, kIidClassFactory, reinterpret_cast<void**>(&factory));
    if (FAILED(found) || factory == nullptr) {
        if (found == CLASS_E_CLASSNOTAVAILABLE) NoteNoService(m_oleacc);
        m_oleacc = nullptr;
        return false;
    }
    m_ole32.reset(LoadSystemLibrary("ole32.dll"));
    using CoInitializeExFn = HRESULT(STDAPICALLTYPE*)(void*, DWORD);
    auto coInitializeEx =
        m_ole32 ? reinterpret_cast<CoInitializeExFn>(GetProcAddress(m_ole32.get(), "CoInitializeEx")) : nullptr;
    m_coUninitialize =
        m_ole32 ? reinterpret_cast<void*>(GetProcAddress(m_ole32.get(), "CoUninitialize")) : nullptr;
    const HRESULT init =
        coInitializeEx && m_coUninitialize ? coInitializeEx(nullptr, COINIT_APARTMENTTHREADED) : E_NOTIMPL;
    m_bComStarted = init == S_OK || init == S_FALSE;
    void* services = nullptr;
    const HRESULT made = factory->CreateInstance(nullptr, kIidAccPropServices, &services);
    if (SUCCEEDED(made) && services != nullptr) m_services = static_cast<IAccPropServices*>(services);
    factory->Release();
    if (m_services == nullptr) ReleaseLibraries();
    return m_services != nullptr;
}

bool CAccessibleAnnotations::SetLiveSetting(HWND hwnd, LiveSetting setting) {
    if (hwnd == nullptr) return false;
    bool applied = false;
    if (Service()) {
        VARIANT value;
        value.vt = VT_I4;
        value.lVal = static_cast<LONG>(setting);
        applied = SUCCEEDED(m_services->SetHwndProp(hwnd, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF,
                                                    kPropLiveSetting, value));
        if (applied && std::find(m_annotated.begin(), m_annotated.end(), hwnd) == m_annotated.end())
            m_annotated.push_back(hwnd);
    }
    Note("live", hwnd, LiveSettingName(setting), applied);
    return applied;
}

bool CAccessibleAnnotations::SetName(HWND hwnd, const std::string& name) {
    if (hwnd == nullptr) return false;
    bool applied = false;
    if (Service()) {
        const std::wstring wide = Wide(name);
        applied = SUCCEEDED(m_services->SetHwndPropStr(hwnd, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF, kPropName,
                                                       wide.c_str()));
        if (applied && std::find(m_annotated.begin(), m_annotated.end(), hwnd) == m_annotated.end())
            m_annotated.push_back(hwnd);
    }
    Note("name", hwnd, name, applied);
    return applied;
}

void CAccessibleAnnotations::Clear() {
    if (m_services != nullptr) {
        const MSAAPROPID props[] = {kPropName, kPropLiveSetting};
        for (HWND hwnd : m_annotated) {
            const bool applied = SUCCEEDED(m_services->ClearHwndProps(hwnd, static_cast<DWORD>(OBJID_CLIENT),
                                                                      CHILDID_SELF, props, 2));
            Note("clear", hwnd, std::string(), applied);
        }
        m_services->Release();
        m_services = nullptr;
    }
    m_annotated.clear();
    ReleaseLibraries();
    m_bTried = false;
}

void CAccessibleAnnotations::ReleaseLibraries() {
    using CoUninitializeFn = void(STDAPICALLTYPE*)();
    if (m_bComStarted && m_coUninitialize != nullptr) reinterpret_cast<CoUninitializeFn>(m_coUninitialize)();
    m_bComStarted = false;
    m_coUninitialize = nullptr;
    m_oleacc = nullptr;
    m_ole32.reset();
}

}  // namespace pnx
