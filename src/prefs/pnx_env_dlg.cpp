// CPnxEnvDlg: preparation, messages, the shared table, the agent state and
// OK. The settings behind the check boxes are in pnx_env_settings.cpp.
#include "prefs/pnx_env_dlg.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "companion/agent.h"
#include "companion/companion_steps.h"
#include "frame/os_version.h"
#include "frame/reg_key.h"
#include "frame/trace_log.h"
#include "install/install_paths.h"
#include "install/language.h"
#include "install/monitor_table.h"
#include "install/resource_module_path.h"
#include "frame/activation_context.h"
#include "window/dialog_theme.h"
#include "window/dpi.h"
#include "window/message_box.h"

namespace pnx {
namespace preferences {

const char kPreferencesProperty[] = "PNX3SIDM.PreferencesDialog";

namespace {

const char kSidmCommonKey[] = "software\\KIRVA\\PNX3\\SIDMCommon";
const char kAgentStateValue[] = "AGENTST2";
const char kDefaultHelpFile[] = "K_PXSTE2.HLP";
const char kNoModuleText[] = "Cannot link Resource Dll";
const char kNoModuleCaption[] = "KIRVA Pinnax 3";
// The language modules have no text for it: told in the library's own words.
const char kAgentFolderRefusedText[] =
    "The SIDM agent was not changed: its folder below the common application data can be changed by users "
    "other than administrators.\n\nRun this program as administrator to make the folder safe again, or have "
    "the folder removed.";
const DWORD kHelpContext = 0x3000;
// A window that another process names may hang: nothing sent to it waits longer.
const UINT kHandOverTimeoutMs = 2000;

// Copies s into a buffer of 260 when it fits (259 characters at most).
bool CopyName(char (&out)[260], const char* s) {
    const char* text = s ? s : "";
    const std::size_t n = std::strlen(text);
    if (n >= sizeof(out)) return false;
    std::memcpy(out, text, n + 1);
    return true;
}

// A live preferences dialog of this library (in any process): a dialog with
// the property the dialog sets before it registers. A handle from the shared
// table may be stale and reused by another window.
bool IsPreferencesDialog(HWND hWnd) {
    if (hWnd == nullptr || !IsWindow(hWnd)) return false;
    char className[16] = "";
    if (GetClassNameA(hWnd, className, sizeof(className)) <= 0) return false;
    className[sizeof(className) - 1] = '\0';
    if (std::strcmp(className, "#32770") != 0) return false;
    return reinterpret_cast<UINT_PTR>(GetPropA(hWnd, kPreferencesProperty)) == kPreferencesPropertyValue;
}

// The resource module's file: a plain name lies in the data file's directory
// (never found through the loader's search order); a full path is taken as
// the host gives it. Empty when it does not fit.
std::string ModuleFilePath(const char* name, const char* datFile) {
    return ResourceModulePath(name ? name : "", datFile ? datFile : "");
}

}  // namespace

// Built in: the language module holds no text for it.
const char kSaveFailedText[] =
    "The settings could not be saved. Check that the printer is still installed, then try again or press Cancel.";

CPnxEnvDlg::CPnxEnvDlg() = default;

// The bitmaps, icons and module go with their owners; the table entry went
// with the window.
CPnxEnvDlg::~CPnxEnvDlg() = default;

int CPnxEnvDlg::MessageBox(UINT textID, UINT type) {
    if (!m_hResModule) return 0;
    const std::string text = LoadResourceString(m_hResModule.get(), textID);
    const std::string caption = LoadResourceString(m_hResModule.get(), kCaptionString);
    // A message whose text or caption the module lacks is not shown.
    if (text.empty() || caption.empty()) return 0;
    return ShowMessageBox(m_hWnd, text.c_str(), caption.c_str(), type);
}

void CPnxEnvDlg::BuiltInMessageBox(const char* text, UINT type) {
    std::string caption = m_hResModule ? LoadResourceString(m_hResModule.get(), kCaptionString) : std::string();
    if (caption.empty()) caption = kNoModuleCaption;
    (void)ShowMessageBox(m_hWnd, text, caption.c_str(), type);
}

int CPnxEnvDlg::RunPreferences(const char* printerName, const char* driverName, const char* portName,
                               const char* modelID, const char* resDll) {
    if (!CopyName(m_szPrinterName, printerName) || !CopyName(m_szPortName, portName) ||
        !CopyName(m_szDriverName, driverName) || !CopyName(m_szModelID, modelID) || !CopyName(m_szResDll, resDll))
        return -1;
    if (!PrepareResources()) return -1;

    // The host may never have initialised the common controls.
    (void)InitListViewClasses();
    const WORD templateID = TemplateID();
    INT_PTR code = 0;
    {
        // Themed list views and buttons: the library's common controls.
        CActivationScope controls;
        code = DialogBoxParamA(m_hResModule.get(), MAKEINTRESOURCEA(templateID), nullptr,
                               &CPnxEnvDlg::SharedDialogProc, reinterpret_cast<LPARAM>(this));
    }
    m_hWnd = nullptr;
    if (code == IDOK) {
        CompanionSteps& steps = Companion();
        (void)steps.RegisterNotifierRun(m_dwTrayIconEnable, m_szPrinterName, m_szDriverName, m_szPortName,
                                        m_szModelID);
        (void)steps.LaunchNotifier(m_dwTrayIconEnable, m_szPrinterName, m_szDriverName, m_szPortName, m_szModelID);
        return 0;
    }
    if (code == IDCANCEL || code == kEndNothingSaved) return 1;
    return -3;
}

bool CPnxEnvDlg::PrepareResources() {
    OSVERSIONINFOA version = {};
    version.dwOSVersionInfoSize = sizeof(version);
    m_dwPlatformId = QueryOsVersion(&version) ? version.dwPlatformId : VER_PLATFORM_WIN32_NT;

    // The data file first: a plain module name is found beside it.
    char datFile[kPathBuf] = "";
    const bool haveDatFile =
        GetProfilePath(datFile, m_szDriverName, m_szModelID) == 1 && datFile[0] != '\0' && FileExists(datFile) == 1;
    if (haveDatFile) (void)CopyName(m_szDatFile, datFile);

    std::string name = m_szResDll;
    if (name.empty() && haveDatFile) {
        // No module named: the one the data file's language section names.
        char fromSection[kPathBuf] = "";
        if (GetLanguageProfileString("ResDll", fromSection, sizeof(fromSection), m_szDatFile) == 0) name = fromSection;
    }
    const std::string path = ModuleFilePath(name.c_str(), m_szDatFile);
    // Only resources are taken from the module: none of its code runs.
    if (!path.empty()) m_hResModule.reset(LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE));
    if (!m_hResModule) {
        (void)ShowMessageBox(nullptr, kNoModuleText, kNoModuleCaption, MB_OK | MB_ICONEXCLAMATION);
        return false;
    }
    (void)CopyName(m_szModulePath, path.c_str());
    if (!haveDatFile) {
        (void)MessageBox(kNoDataFileString, MB_OK | MB_ICONEXCLAMATION);
        return false;
    }
    const bool buzzerSound = FindResourceA(m_hResModule.get(), MAKEINTRESOURCEA(kBuzzerWave), "WAVE") != nullptr;
    const int buzzerKey = static_cast<int>(GetPrivateProfileIntA(m_szModelID, "BeepBuzzerEnable", -1, m_szDatFile));
    m_bBuzzerUnsupported = !(buzzerSound && buzzerKey >= 0);
    m_bReady = true;
    return true;
}

INT_PTR CALLBACK CPnxEnvDlg::SharedDialogProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // The system calls this procedure: nothing may unwind through it.
    try {
        CPnxEnvDlg* self = nullptr;
        if (message == WM_INITDIALOG) {
            self = reinterpret_cast<CPnxEnvDlg*>(lParam);
            SetWindowLongPtrA(hWnd, DWLP_USER, reinterpret_cast<LONG_PTR>(self));
        } else {
            self = reinterpret_cast<CPnxEnvDlg*>(GetWindowLongPtrA(hWnd, DWLP_USER));
        }
        if (self == nullptr) return FALSE;
        self->m_hWnd = hWnd;
        return self->DialogProc(hWnd, message, wParam, lParam);
    } catch (...) {
        if (message == WM_INITDIALOG) EndDialog(hWnd, -1);
        return FALSE;
    }
}

INT_PTR CPnxEnvDlg::DialogProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        m_trayList.Attach(GetDlgItem(hWnd, kTrayList));
        CentreWindow();
        return OnInitDialog();
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK: OnOK(); break;
        case IDCANCEL: EndDialog(hWnd, IDCANCEL); break;
        case kHelpButton: OnHelp(); break;
        case kSoundCheck:
        case kLoopCheck: SyncCheckBoxes(true); break;
        case kRestoreButton: RestoreDefaults(); break;
        case kTrayCheck: OnTrayIconEnable(); break;
        case kMonitoringCheck: OnAllowMonitoring(); break;
        case kAgentCheck: OnAgentEnable(); break;
        case kBuzzerCheck:
            SyncCheckBoxes(true);
            SyncCheckBoxes(false);
            break;
        default: break;
        }
        return TRUE;
    case WM_NOTIFY:
        if (lParam != 0) OnNotify(reinterpret_cast<const NMHDR*>(lParam));
        SetWindowLongPtrA(hWnd, DWLP_MSGRESULT, 0);
        return TRUE;
    case WM_CONTEXTMENU:
        OnContextMenu(reinterpret_cast<HWND>(wParam), static_cast<short>(LOWORD(lParam)),
                      static_cast<short>(HIWORD(lParam)));
        return TRUE;
    case WM_HELP:
        return OnHelpInfo(reinterpret_cast<const HELPINFO*>(lParam));
    case WM_SETUP_RESULT:
        OnSetupResult(lParam);
        return TRUE;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        BeginPaint(hWnd, &ps);
        EndPaint(hWnd, &ps);
        return TRUE;
    }
    case WM_DPICHANGED:
        OnDpiChanged(HIWORD(wParam), reinterpret_cast<const RECT*>(lParam));
        return TRUE;
    case WM_DESTROY:
        OnDestroy();
        return FALSE;
    default:
        return FALSE;
    }
}

void CPnxEnvDlg::CentreWindow() {
    RECT rc;
    if (!GetWindowRect(m_hWnd, &rc)) return;
    const int x = (GetSystemMetrics(SM_CXSCREEN) - (rc.right - rc.left)) / 2;
    const int y = (GetSystemMetrics(SM_CYSCREEN) - (rc.bottom - rc.top)) / 2;
    SetWindowPos(m_hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

bool CPnxEnvDlg::RegisterOrHandOver() {
    // Marked before it registers, so that a dialog that finds this one in
    // the table recognises it.
    SetPropA(m_hWnd, kPreferencesProperty, reinterpret_cast<HANDLE>(kPreferencesPropertyValue));
    for (int attempt = 0; attempt < 2; ++attempt) {
        HWND other = nullptr;
        HANDLE table = nullptr;
        const int answer =
            RegisterMonitorWindow(m_szPrinterName, m_szPortName, kMonitorKindPreferences, m_hWnd, &other, &table);
        m_hMonitorTable.reset(table);
        if (answer == kMonitorRegistered) {
            m_bRegistered = true;
            return true;
        }
        // A stale entry whose handle now names some other window is cleared
        // once; the printer would otherwise never get its preferences again.
        if (answer == kMonitorAlreadyOpen && other != nullptr && other != m_hWnd && !IsPreferencesDialog(other) &&
            attempt == 0 && m_hMonitorTable) {
            UnregisterMonitorWindow(m_hMonitorTable.get(), m_szPrinterName, m_szPortName, kMonitorKindPreferences,
                                    m_szPrinterName[0] == '\0' ? 1 : 0);
            m_hMonitorTable.reset();
            continue;
        }
        m_bDuplicate = true;
        m_hMonitorTable.reset();
        if (answer == kMonitorTableUnusable) {
            // Not the user's Cancel: the dialog cannot know whether another
            // one is open.
            (void)MessageBox(kNoTableString, MB_OK | MB_ICONEXCLAMATION);
            EndDialog(m_hWnd, kEndTableUnusable);
            return false;
        }
        if (IsPreferencesDialog(other)) {
            SetForegroundWindow(other);
            DWORD_PTR answered = 0;
            // A minimised dialog is shown again.
            if (IsIconic(other))
                SendMessageTimeoutA(other, WM_SYSCOMMAND, SC_RESTORE, 0, SMTO_ABORTIFHUNG | SMTO_BLOCK,
                                    kHandOverTimeoutMs, &answered);
        }
        // Closed as Cancel before it is ever shown.
        EndDialog(m_hWnd, IDCANCEL);
        return false;
    }
    m_bDuplicate = true;
    EndDialog(m_hWnd, IDCANCEL);
    return false;
}

BOOL CPnxEnvDlg::OnInitDialog() {
    TraceScope scope("CPnxEnvDlg::OnInitDialog");
    if (!RegisterOrHandOver()) {
        scope.Printf("Dialog has already opened.\n");
        return TRUE;
    }
    if (IsWindowsXPOrLater()) {
        CDialogTheme theme;
        (void)theme.EnableDialogTexture(m_hWnd, 6);
    }

    // The help file lies in the installation directory.
    char installDir[kPathBuf] = "";
    if (GetInstallDir(installDir, m_szDriverName, m_szModelID) != 1) installDir[0] = '\0';
    char helpFile[kPathBuf] = "";
    if (GetLanguageProfileString("HelpFile", helpFile, sizeof(helpFile), m_szDatFile) != 0)
        snprintf(helpFile, sizeof(helpFile), "%s", kDefaultHelpFile);
    const int helpLength = snprintf(m_szHelpPath, sizeof(m_szHelpPath), "%s%s", installDir, helpFile);
    if (helpLength < 0 || helpLength >= static_cast<int>(sizeof(m_szHelpPath))) {
        m_szHelpPath[0] = '\0';
        scope.Printf("help file path too long\n");
        return TRUE;
    }

    SetWindowLongPtrA(m_hWnd, GWL_EXSTYLE, GetWindowLongPtrA(m_hWnd, GWL_EXSTYLE) | WS_EX_CONTEXTHELP);
    SetWindowContextHelpId(m_hWnd, kHelpContext);

    const std::string prefix = LoadResourceString(m_hResModule.get(), kCaptionPrefixString);
    char caption[260] = "";
    const int captionLength = snprintf(caption, sizeof(caption), "%s : %s", prefix.c_str(), m_szPrinterName);
    if (captionLength < 0 || captionLength >= static_cast<int>(sizeof(caption))) {
        scope.Printf("caption too long\n");
        return TRUE;
    }
    SetWindowTextA(m_hWnd, caption);

    const int sound = GetLanguageProfileInt("SOUND", 0, m_szDatFile);
    m_bSoundUnavailable = sound <= 0 || !m_bBuzzerUnsupported;

    LoadSettings();

    m_notifyList.Attach(GetDlgItem(m_hWnd, kNotifyList));
    m_notifyList.Setup(m_hResModule.get());
    // Without a resolved target key the list shows the data file's states
    // and nothing is written.
    if (m_notifyList.Fill(m_hResModule.get(), m_bSettingsLoaded ? m_szTargetKey : "", m_szModelID, m_szDatFile,
                          &m_items) == 0) {
        m_bSettingsLoaded = false;
        scope.Printf("notification list not filled\n");
        return TRUE;
    }
    m_notifyList.FitColumns();
    m_notifyList.SelectFirstLine();

    m_trayList.SetState(m_dwTrayIconEnable == 1, SelectedIcon());
    SyncCheckBoxes(false);
    m_trayList.LoadIcons(m_hResModule.get());

    m_nDpi = WindowDpi(m_hWnd);
    LoadImages(m_nDpi);

    if (m_bSoundUnavailable) {
        ShowWindow(GetDlgItem(m_hWnd, kSoundCheck), SW_HIDE);
        ShowWindow(GetDlgItem(m_hWnd, kSoundIcon), SW_HIDE);
    } else {
        SendDlgItemMessageA(m_hWnd, kSoundIcon, STM_SETICON, reinterpret_cast<WPARAM>(m_hSoundStaticIcon.get()), 0);
    }
    if (m_bBuzzerUnsupported) {
        ShowWindow(GetDlgItem(m_hWnd, kBuzzerCheck), SW_HIDE);
        ShowWindow(GetDlgItem(m_hWnd, kLoopCheck), SW_HIDE);
        if (m_bSoundUnavailable) ShowWindow(GetDlgItem(m_hWnd, kSoundIcon), SW_HIDE);
    } else {
        SendDlgItemMessageA(m_hWnd, kSoundIcon, STM_SETICON, reinterpret_cast<WPARAM>(m_hSoundStaticIcon.get()), 0);
        ShowWindow(GetDlgItem(m_hWnd, kSoundIcon), SW_SHOW);
    }

    InitAgentState();
    (void)m_help.Initialize(m_hWnd, m_szHelpPath, m_hResModule.get(), scope);
    SyncCheckBoxes(false);
    // The dialog opens in the notification list, on its first line.
    if (HWND list = GetDlgItem(m_hWnd, kNotifyList)) {
        SendMessageA(m_hWnd, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(list), TRUE);
        return FALSE;
    }
    return TRUE;
}

void CPnxEnvDlg::InitAgentState() {
    TraceScope scope("CPnxEnvDlg::InitAgentState");
    CompanionSteps& steps = Companion();
    bool blocked = false;
    m_bAdmin = true;
    if (!IsWin9x()) {
        m_bAdmin = steps.IsAdminUser();
        // An administrator whose host runs unelevated keeps the monitoring
        // box (the setup tool asks for elevation itself) but not the agent's:
        // its folder and keys could not be changed from here.
        m_bElevated = m_bAdmin && steps.IsElevated();
        if (!m_bAdmin) EnableWindow(GetDlgItem(m_hWnd, kMonitoringCheck), FALSE);
        if (!MayChangeAgent()) EnableWindow(GetDlgItem(m_hWnd, kAgentCheck), FALSE);
    } else {
        blocked = steps.IsNwlinkWithoutQxapi(m_nQxApiGeneration) == 1;
        // Monitoring cannot stay on: the box shows it off, and OK has the
        // setup tool switch it off (it differs from the state as loaded).
        if (m_dwAllowMonitoring == 1 && blocked) {
            (void)MessageBox(kNwlinkMonitoringString, MB_OK | MB_ICONINFORMATION);
            m_dwAllowMonitoring = 0;
        }
    }

    // Only read here: the agent is updated, started or stopped on OK.
    m_bAgentWindowAtOpen = steps.AgentWindowExists();
    m_bDeleteAgentState = false;
    if (m_bAgentWindowAtOpen) {
        if (blocked) (void)MessageBox(kNwlinkAgentString, MB_OK | MB_ICONINFORMATION);
        m_dwAgentEnable = blocked ? 0 : 1;
    } else {
        m_dwAgentEnable = 0;
        RegKey common(HKEY_LOCAL_MACHINE, kSidmCommonKey, FALSE, KEY_READ);
        if (common.IsOpen()) {
            const DWORD state = common.QueryDword(kAgentStateValue, 0xFFFFFFFF);
            if (state != 0xFFFFFFFF) {
                if (state >= 1 && !blocked) {
                    m_dwAgentEnable = 1;
                } else {
                    if (blocked) (void)MessageBox(kNwlinkAgentString, MB_OK | MB_ICONINFORMATION);
                    m_bDeleteAgentState = true;
                }
            }
        }
    }
    scope.Printf("agent window : %d, AGENTST2 to delete : %d, admin : %d, elevated : %d\n",
                 m_bAgentWindowAtOpen ? 1 : 0, m_bDeleteAgentState ? 1 : 0, m_bAdmin ? 1 : 0, m_bElevated ? 1 : 0);
    m_bAgentStateRead = true;
}

// The preview bitmaps (smoothly stretched) and the small icons at the sizes
// of dpi. The controls get the new images before the old ones go.
void CPnxEnvDlg::LoadImages(int dpi) {
    const UINT previews[4] = {kFirstPreviewBitmap, kFirstPreviewBitmap + 1, kFirstPreviewBitmap + 2,
                              kPreviewOffBitmap};
    unique_hbitmap old[4];
    for (int i = 0; i < 4; ++i) {
        unique_hbitmap bitmap(static_cast<HBITMAP>(
            LoadImageA(m_hResModule.get(), MAKEINTRESOURCEA(previews[i]), IMAGE_BITMAP, 0, 0, 0)));
        if (HBITMAP scaled = ScaleBitmapToDpi(bitmap.get(), dpi)) bitmap.reset(scaled);
        old[i] = std::move(m_hPreview[i]);
        m_hPreview[i] = std::move(bitmap);
    }
    ShowPreview();

    const int smallIcon = SystemMetricForDpi(SM_CXSMICON, dpi);
    unique_hicon tray(static_cast<HICON>(
        LoadImageA(m_hResModule.get(), MAKEINTRESOURCEA(kTrayStaticIcon), IMAGE_ICON, smallIcon, smallIcon, 0)));
    unique_hicon sound(static_cast<HICON>(
        LoadImageA(m_hResModule.get(), MAKEINTRESOURCEA(kSoundStaticIcon), IMAGE_ICON, smallIcon, smallIcon, 0)));
    SendDlgItemMessageA(m_hWnd, kTrayIcon, STM_SETICON, reinterpret_cast<WPARAM>(tray.get()), 0);
    // The sound icon is shown only for some models (OnInitDialog); a control
    // that already shows the old one gets the new one.
    if (m_hSoundStaticIcon &&
        reinterpret_cast<HICON>(SendDlgItemMessageA(m_hWnd, kSoundIcon, STM_GETICON, 0, 0)) == m_hSoundStaticIcon.get())
        SendDlgItemMessageA(m_hWnd, kSoundIcon, STM_SETICON, reinterpret_cast<WPARAM>(sound.get()), 0);
    m_hTrayStaticIcon = std::move(tray);
    m_hSoundStaticIcon = std::move(sound);
}

// The dialog moved to a monitor of another DPI (a host aware of each
// monitor's DPI): where the system does not scale the dialog itself, its
// controls and font are scaled; the images are made again for the new DPI,
// and the dialog takes the place and size the system suggests.
void CPnxEnvDlg::OnDpiChanged(int dpi, const RECT* suggested) {
    if (dpi <= 0 || m_nDpi <= 0 || dpi == m_nDpi) return;
    if (!SystemScalesDialog(m_hWnd)) ScaleDialogLayout(m_hWnd, m_nDpi, dpi, nullptr, m_hDpiFont);
    m_nDpi = dpi;
    if (m_hResModule) {
        LoadImages(dpi);
        m_trayList.LoadIcons(m_hResModule.get(), dpi);
    }
    if (suggested != nullptr)
        SetWindowPos(m_hWnd, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
    InvalidateRect(m_hWnd, nullptr, TRUE);
}

void CPnxEnvDlg::ShowPreview() {
    const int index = m_dwTrayIconEnable == 1 ? SelectedIcon() : 3;
    SendDlgItemMessageA(m_hWnd, kPreview, STM_SETIMAGE, IMAGE_BITMAP,
                        reinterpret_cast<LPARAM>(m_hPreview[index].get()));
}

void CPnxEnvDlg::OnTrayIconEnable() {
    SyncCheckBoxes(true);
    m_trayList.SetState(m_dwTrayIconEnable == 1, SelectedIcon());
    ShowPreview();
    if (m_dwTrayIconEnable == 1) m_trayList.Populate();
    else m_trayList.Empty();
    SyncCheckBoxes(false);
    InvalidateRect(m_hWnd, nullptr, TRUE);
}

void CPnxEnvDlg::OnAllowMonitoring() {
    SyncCheckBoxes(true);
    if (m_dwAllowMonitoring == 1 && IsWin9x() && Companion().IsNwlinkWithoutQxapi(m_nQxApiGeneration) == 1) {
        (void)MessageBox(kNwlinkMonitoringString, MB_OK | MB_ICONINFORMATION);
        m_dwAllowMonitoring = 0;
    }
    SyncCheckBoxes(false);
}

void CPnxEnvDlg::OnAgentEnable() {
    SyncCheckBoxes(true);
    if (m_dwAgentEnable == 1 && IsWin9x() && Companion().IsNwlinkWithoutQxapi(m_nQxApiGeneration) == 1) {
        (void)MessageBox(kNwlinkAgentString, MB_OK | MB_ICONINFORMATION);
        m_dwAgentEnable = 0;
    }
    SyncCheckBoxes(false);
}

void CPnxEnvDlg::OnIconChanged(const NMLISTVIEW* change) {
    const int icon = m_trayList.SelectionFromChange(change);
    if (icon < 0 || icon > 2) return;
    SyncCheckBoxes(true);
    m_dwTrayIconSelected = static_cast<DWORD>(icon);
    ShowPreview();
    m_trayList.SetState(m_dwTrayIconEnable == 1, SelectedIcon());
    SyncCheckBoxes(false);
}

void CPnxEnvDlg::OnNotify(const NMHDR* header) {
    if (header->idFrom == static_cast<UINT_PTR>(kNotifyList)) {
        (void)m_notifyList.OnNotify(header);
    } else if (header->idFrom == static_cast<UINT_PTR>(kTrayList)) {
        if (header->code == static_cast<UINT>(LVN_ITEMCHANGED))
            OnIconChanged(reinterpret_cast<const NMLISTVIEW*>(header));
        else
            (void)m_trayList.OnNotify(header);
    }
}

void CPnxEnvDlg::OnOK() {
    TraceScope scope("CPnxEnvDlg::OnOK");
    SyncCheckBoxes(true);
    // A dialog that stopped setting itself up has no settings of the
    // printer to save and no known state of the machine to change.
    if (!m_bSettingsLoaded) {
        scope.Printf("nothing loaded, nothing saved\n");
        EndDialog(m_hWnd, kEndNothingSaved);
        return;
    }
    if (!SaveSettings()) {
        // The user is told, and the dialog stays open: OK tries again, Cancel
        // leaves the settings as they were (PrStartPreference then answers 1).
        scope.Printf("the settings could not be saved\n");
        const std::string caption = m_hResModule ? LoadResourceString(m_hResModule.get(), kCaptionString) : "";
        (void)ShowMessageBox(m_hWnd, kSaveFailedText, caption.c_str(), MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    CompanionSteps& steps = Companion();
    if (m_bAgentStateRead && MayChangeMachine()) {
        if (m_dwAllowMonitoring != m_dwAllowMonitoringLoaded)
            (void)steps.RunSetupTool(m_szModulePath, m_hWnd, static_cast<int>(m_dwAllowMonitoring));
    }
    if (m_bAgentStateRead && MayChangeAgent()) {
        // A checked box brings the agent up to date and starts it (a running
        // agent is brought up to date as well); an unchecked one stops it.
        int agent = 1;
        if (m_dwAgentEnable == 1) {
            agent = steps.SetSIDMAgent(1);
        } else if (steps.AgentWindowExists()) {
            agent = steps.SetSIDMAgent(0);
        }
        if (agent == kAgentRefused) BuiltInMessageBox(kAgentFolderRefusedText, MB_OK | MB_ICONEXCLAMATION);
        if (m_bDeleteAgentState) {
            RegKey common(HKEY_LOCAL_MACHINE, kSidmCommonKey, FALSE, KEY_SET_VALUE);
            if (common.IsOpen()) RegDeleteValueA(common.Handle(), kAgentStateValue);
        }
    }
    EndDialog(m_hWnd, IDOK);
}

void CPnxEnvDlg::OnSetupResult(LPARAM lParam) {
    if ((lParam & 1) == 0 && m_hResModule) (void)MessageBox(kSetupFailedString, MB_OK | MB_ICONEXCLAMATION);
}

void CPnxEnvDlg::OnDestroy() {
    m_help.Uninitialize();
    m_items.clear();
    if (m_bRegistered && !m_bDuplicate)
        UnregisterMonitorWindow(m_hMonitorTable.get(), m_szPrinterName, m_szPortName, kMonitorKindPreferences,
                                m_szPrinterName[0] == '\0' ? 1 : 0);
    m_bRegistered = false;
    m_hMonitorTable.reset();
    if (m_hWnd) RemovePropA(m_hWnd, kPreferencesProperty);
}

void CPnxEnvDlg::OnHelp() { m_help.OnHelp(); }

void CPnxEnvDlg::OnContextMenu(HWND hWnd, int x, int y) { m_help.OnContextMenu(hWnd, x, y); }

BOOL CPnxEnvDlg::OnHelpInfo(const HELPINFO* info) { return m_help.OnHelpInfo(info); }

}  // namespace preferences
}  // namespace pnx
