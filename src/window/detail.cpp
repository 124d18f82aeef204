// CDetail: start-up, messages, hand-over, position and actions of the
// status window. The status processing is in detail_status.cpp.
#include "window/detail.h"

#include <winspool.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "frame/decimal.h"
#include "frame/module_state.h"
#include "frame/printer_open.h"
#include "frame/reg_key.h"
#include "frame/trace_log.h"
#include "install/install_paths.h"
#include "install/monitor_table.h"
#include "registry/target_keys.h"
#include "window/accessibility.h"
#include "window/detail_rules.h"
#include "window/dialog_theme.h"
#include "window/dpi.h"
#include "window/guide_dlg.h"
#include "window/message_box.h"
#include "window/shell_open.h"
#include "window/version_dlg.h"
#include "frame/system_calls.h"

namespace pnx {

const char kStatusWindowProperty[] = "PNX3SIDM.StatusWindow";

namespace {

const DWORD kNoStoredPosition = 0x70000000;
// A window that another process names may hang or belong to someone else:
// nothing sent to it waits longer than this.
const UINT kHandOverTimeoutMs = 2000;

// True for a live status window of this library (in any process): a dialog
// that carries the property the status window sets before it registers.
// A handle from the shared table may be stale and reused by another window.
bool IsStatusWindow(HWND hWnd) {
    if (hWnd == nullptr || !IsWindow(hWnd)) return false;
    char className[16] = "";
    if (GetClassNameA(hWnd, className, sizeof(className)) <= 0) return false;
    className[sizeof(className) - 1] = '\0';
    if (std::string(className) != "#32770") return false;
    return reinterpret_cast<UINT_PTR>(GetPropA(hWnd, kStatusWindowProperty)) == kStatusWindowPropertyValue;
}

void SendBounded(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    DWORD_PTR answer = 0;
    SendMessageTimeoutA(hWnd, message, wParam, lParam, SMTO_ABORTIFHUNG | SMTO_BLOCK, kHandOverTimeoutMs, &answer);
}

// The driver name of a spooler printer, empty when it cannot be opened or read.
// The text at name when it ends inside the buffer the spooler filled; empty
// otherwise.
std::string NameInBuffer(const char* name, const std::vector<BYTE>& buffer) {
    const char* begin = name;
    const char* first = reinterpret_cast<const char*>(buffer.data());
    const char* end = first + buffer.size();
    if (begin == nullptr || begin < first || begin >= end) return std::string();
    std::size_t n = 0;
    while (begin + n < end && begin[n] != '\0') ++n;
    if (begin + n == end) return std::string();
    return std::string(begin, n);
}

// The printer's driver as the spooler knows it. The driver's own record
// (level 1) gives its name without the printer's whole description, whose
// device settings the spooler has the driver make; level 2 is asked when
// the driver record cannot be read.
std::string SpoolerDriverName(const std::string& printerName) {
    if (printerName.empty()) return std::string();
    HANDLE raw = nullptr;
    if (!OpenPrinterAny(printerName.c_str(), &raw, nullptr) || raw == nullptr) return std::string();
    unique_hprinter printer(raw);
    DWORD needed = 0;
    sys::GetPrinterDriverA(printer.get(), nullptr, 1, nullptr, 0, &needed);
    if (needed >= sizeof(DRIVER_INFO_1A) && needed <= 64 * 1024) {
        std::vector<BYTE> buffer(needed);
        if (sys::GetPrinterDriverA(printer.get(), nullptr, 1, buffer.data(), needed, &needed)) {
            const std::string name =
                NameInBuffer(reinterpret_cast<const DRIVER_INFO_1A*>(buffer.data())->pName, buffer);
            if (!name.empty()) return name;
        }
    }
    needed = 0;
    sys::GetPrinterA(printer.get(), 2, nullptr, 0, &needed);
    if (needed < sizeof(PRINTER_INFO_2A) || needed > 64 * 1024) return std::string();
    std::vector<BYTE> buffer(needed);
    if (!sys::GetPrinterA(printer.get(), 2, buffer.data(), needed, &needed)) return std::string();
    return NameInBuffer(reinterpret_cast<const PRINTER_INFO_2A*>(buffer.data())->pDriverName, buffer);
}

std::string FullPath(const std::string& path) {
    char full[MAX_PATH + 1] = "";
    DWORD n = GetFullPathNameA(path.c_str(), sizeof(full), full, nullptr);
    if (n == 0 || n >= sizeof(full)) return std::string();
    return std::string(full, n);
}

}  // namespace

CDetail::CDetail() : CDialogBase(kTemplateID, nullptr) {}

CDetail::~CDetail() {
    if (m_preparing.joinable()) m_preparing.join();
    // A window that never ran Terminate (DoModal failed) still ends its poller.
    if (m_pPoller) (void)m_pPoller->EndStatusThread(kPollerStopBoundMs);
}

int CDetail::MessageBox(HWND owner, UINT textID, UINT type) {
    m_bShowedSomething = true;
    const std::string text = LoadResourceString(m_hResModule, textID);
    const std::string caption = LoadResourceString(m_hResModule, kCaptionString);
    return ShowMessageBox(owner, text.c_str(), caption.c_str(), type);
}

int CDetail::Start(const DetailPrinter& printer) {
    SetPrinter(printer);
    m_hInstance = m_hResModule;
    // The lookups are made while the dialog's controls are made, and found
    // ready when it is set up. With the trace on they come first, so that
    // their lines keep their place before the dialog's.
    if (TraceOn() || !StartPreparing()) {
        Preparation prepared = Prepare();
        if (!ApplyPreparation(prepared)) return kNotCreated;
    }
    const int code = DoModal();
    // A dialog that was never made did not take the preparation over.
    if (m_preparing.joinable()) m_preparing.join();
    m_bPreparing = false;
    m_prepared.poller.reset();

    m_sounds.Reset();
    m_pPoller.reset();
    m_pPrinterStatus.reset();
    return code;
}

void CDetail::SetPrinter(const DetailPrinter& printer) {
    m_printerName = printer.printerName;
    m_driverName = printer.driverName;
    m_portName = printer.portName;
    m_modelID = printer.modelID;
    m_datFileName = printer.datFileName;
    m_bPortMode = m_printerName.empty();
}

bool CDetail::StartPreparing() {
    try {
        m_preparing = std::thread([this] {
            try {
                m_prepared = Prepare();
            } catch (...) {
                m_prepared = Preparation();
                m_prepared.failed = true;
                return;
            }
            // The sounds too: the window's thread does not touch them
            // before it has joined this one.
            try {
                m_sounds.Create(m_hResModule, m_printerName, m_driverName, m_modelID, m_datFileName);
                m_prepared.soundsMade = true;
            } catch (...) {
                // Made again on the window's thread.
            }
        });
    } catch (...) {
        return false;  // no thread: prepared on this one
    }
    m_bPreparing = true;
    return true;
}

CDetail::Preparation CDetail::Prepare() const {
    Preparation p;
    // Only a key that names this printer is the target key; the base key
    // that a failed search leaves behind is not.
    HKEY root = nullptr;
    if (GetCurrentTargetPrnKey(KeyName().c_str(), m_bPortMode ? 1 : 0, p.targetKeyPath, &root) == 0) {
        p.targetRoot = root;
        p.targetKeyPath[sizeof(p.targetKeyPath) - 1] = '\0';
    } else {
        p.targetKeyPath[0] = '\0';
    }
    const std::string driver = SpoolerDriverName(m_printerName);
    p.driverKeyPath = driver.empty() ? std::string() : DriverKeyPath(driver);
    if (p.driverKeyPath.empty()) return p;
    // Another window for the printer: this one hands over to it in
    // OnInitDialog and needs no poller.
    HWND other = FindMonitorWindow(m_printerName.c_str(), m_portName.c_str(), kMonitorKindStatus);
    if (IsStatusWindow(other)) return p;
    p.poller = MakePoller();
    p.pollerFailed = p.poller == nullptr;
    p.intervals = ReadMonitoringIntervals();
    return p;
}

bool CDetail::ApplyPreparation(Preparation& prepared) {
    if (prepared.failed) return false;
    std::memcpy(m_szTargetKeyPath, prepared.targetKeyPath, sizeof(m_szTargetKeyPath));
    m_hTargetKeyRoot = m_szTargetKeyPath[0] != '\0' ? prepared.targetRoot : nullptr;
    m_driverKeyPath = prepared.driverKeyPath;
    SetCurrentDriverKeyPath(m_driverKeyPath);
    if (m_driverKeyPath.empty()) {
        MessageBox(nullptr, kNoDriverString, MB_OK | MB_ICONEXCLAMATION);
        return false;
    }
    if (prepared.pollerFailed) return false;
    m_pPoller = std::move(prepared.poller);
    m_intervals = prepared.intervals;
    return true;
}

std::shared_ptr<CDetailQxStatus> CDetail::MakePoller() const {
    auto poller = std::make_shared<CDetailQxStatus>(m_bPortMode ? 0 : 1, KeyName().c_str());
    if (poller->IsEnabled() == 0) return nullptr;
    if (poller->Initialize(m_printerName.c_str(), m_portName.c_str(), m_modelID.c_str(), KeyName().c_str()) == 0)
        return nullptr;
    return poller;
}

bool CDetail::CreatePoller() {
    m_pPoller = MakePoller();
    return m_pPoller != nullptr;
}

bool CDetail::RegisterOrHandOver(const TraceScope& scope) {
    // Marked before it registers, so that a window that finds this one in
    // the table recognises it.
    SetPropA(m_hWnd, kStatusWindowProperty, reinterpret_cast<HANDLE>(kStatusWindowPropertyValue));
    for (int attempt = 0; attempt < 2; ++attempt) {
        HWND other = nullptr;
        HANDLE table = nullptr;
        const int answer = RegisterMonitorWindow(m_printerName.c_str(), m_portName.c_str(), kMonitorKindStatus,
                                                 m_hWnd, &other, &table);
        m_hMonitorTable.reset(table);
        if (answer == kMonitorRegistered) {
            m_bRegistered = true;
            return true;
        }
        // A stale entry whose handle now names some other window is cleared
        // once; the printer would otherwise never get a window again.
        if (answer == kMonitorAlreadyOpen && other != nullptr && other != m_hWnd && !IsStatusWindow(other) &&
            attempt == 0 && m_hMonitorTable) {
            UnregisterMonitorWindow(m_hMonitorTable.get(), m_printerName.c_str(), m_portName.c_str(),
                                    kMonitorKindStatus, m_bPortMode ? 1 : 0);
            m_hMonitorTable.reset();
            continue;
        }
        scope.Printf("Dialog has already opened.\n");
        if (answer == kMonitorTableUnusable) {
            MessageBox(nullptr, kNoTableString, MB_OK);
        } else if (answer == kMonitorAlreadyOpen) {
            if (IsStatusWindow(other)) HandOver(other);
            m_bDuplicate = true;
        }
        Close(2);
        return false;
    }
    Close(2);
    return false;
}

void CDetail::HandOver(HWND other) {
    if (m_nViewType == kTypePopup) {
        SendBounded(other, WM_USERPOPUP, 0, 0);
        SetForegroundWindow(other);
    } else if (m_nViewType == kTypeDetail) {
        SetForegroundWindow(other);
        SendBounded(other, WM_COMMAND, kDetailCommand, 0);
        SendBounded(other, WM_USERDETAIL, 0, 0);
    }
    m_bShowedSomething = true;  // the user sees the printer's window come to the front
}

BOOL CDetail::OnInitDialog() {
    // What was looked up meanwhile; a window that cannot run ends unseen
    // (with the message that is due when its driver is unknown).
    if (m_bPreparing) {
        m_bPreparing = false;
        m_preparing.join();
        if (!ApplyPreparation(m_prepared)) {
            Close(kNotCreated);
            return TRUE;
        }
    }
    TraceScope scope("WM_INITDIALOG");
    if (!RegisterOrHandOver(scope)) return TRUE;

    if (IsWindowsXPOrLater()) {
        CDialogTheme theme;
        (void)theme.EnableDialogTexture(m_hWnd, 6);
    }
    m_sounds.Create(m_hResModule, m_printerName, m_driverName, m_modelID, m_datFileName);
    SetUpSystemMenu();

    LoadWindowIcons(WindowDpi(m_hWnd));

    m_statusInfo.SetDatFileName(m_datFileName.empty() ? nullptr : m_datFileName.c_str());
    PanelStrings strings;
    strings.datFileName = m_datFileName;
    strings.modelID = m_modelID;
    m_view.SetPrinterNames(m_printerName, m_portName);
    m_view.Create(m_hWnd, m_hResModule, strings);

    if (m_nViewType == kTypePopup) {
        m_bRememberPosition = true;
        m_bAutoClose = true;
        SetDefStatus();
        m_nViewType = kTypeDetail;
        scope.Printf("First dialog type : Popup\n");
    } else {
        m_bRememberPosition = false;
        m_bAutoClose = false;
        Replace(m_statusInfo.CreateStatusObject(0, nullptr, 0, 1000));
        scope.Printf("First dialog type : Detail\n");
    }
    m_view.Show(SW_HIDE);
    // The panel is shown with the type below, its action buttons once.
    m_view.StatusPanel().ExpectShow();
    ShowAndAnnounce();
    // Sized for its type and put in its place in one move.
    m_view.ChangeDialogType(m_nViewType, [this](SIZE size) {
        return m_bRememberPosition ? PopupPosition(size) : CentredPosition(size);
    });

    m_view.Show(SW_SHOW);
    m_view.BringToFront(m_view.GetDialogType());
    m_bShowedSomething = true;
    // A window that opens by itself to report a status is an alert.
    if (m_bRememberPosition && IsWindowVisible(m_hWnd)) RaiseAccessibilityEvent(EVENT_SYSTEM_ALERT, m_hWnd);

    StartMonitoringIntervals(scope);
    StartTimer(500);

    // A window that found another one at its start but registered after all
    // (the other closed meanwhile) watches the printer itself.
    if (!m_pPoller && !CreatePoller()) {
        Close(2);
        return TRUE;
    }
    if (m_pPoller->StartStatusThread(m_hWnd) == 0) {
        Close(2);
        return TRUE;
    }
    // The focus starts on the default button, so that Enter does what the
    // window offers first (OK) and not the first button of the template.
    FocusDefaultButton();
    return FALSE;
}

void CDetail::SetUpSystemMenu() {
    HMENU menu = GetSystemMenu(m_hWnd, FALSE);
    if (menu == nullptr) return;
    const std::string entry = LoadResourceString(m_hResModule, kVersionMenuString);
    if (!entry.empty()) {
        AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
        AppendMenuA(menu, MF_STRING, kVersionCommand, entry.c_str());
    }
    DeleteMenu(menu, SC_SIZE, MF_BYCOMMAND);
    DeleteMenu(menu, SC_MAXIMIZE, MF_BYCOMMAND);
}

void CDetail::LoadWindowIcons(int dpi) {
    const int small = SystemMetricForDpi(SM_CXSMICON, dpi), large = SystemMetricForDpi(SM_CXICON, dpi);
    SharedIcon iconSmall = LoadSharedIcon(m_hResModule, static_cast<WORD>(kIconID), small, small);
    SharedIcon iconLarge = LoadSharedIcon(m_hResModule, static_cast<WORD>(kIconID), large, large);
    // The window lets go of the old icons before they are destroyed.
    if (iconSmall) SendMessageA(m_hWnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(iconSmall->get()));
    if (iconLarge) SendMessageA(m_hWnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(iconLarge->get()));
    if (iconSmall) m_hIconSmall = std::move(iconSmall);
    if (iconLarge) m_hIconLarge = std::move(iconLarge);
}

// The window moved to a monitor of another DPI; only a host that is aware of
// each monitor's DPI gets this. The panel remakes its message font, picture
// and icons, and the window takes the place and size the system suggests.
// Where the system does not scale the dialog itself (a host of the first
// per-monitor kind), the controls and the dialog font are scaled here.
void CDetail::OnDpiChanged(int dpi, const RECT* suggested) {
    const int old = m_view.StatusPanel().Dpi();
    RECT target = {};
    if (suggested != nullptr) {
        target = *suggested;
    } else if (!GetWindowRect(m_hWnd, &target)) {
        return;
    }
    if (dpi <= 0 || old <= 0 || dpi == old) return;
    if (!SystemScalesDialog(m_hWnd))
        ScaleDialogLayout(m_hWnd, old, dpi, GetDlgItem(m_hWnd, CStatusPanel::kMessageID), m_hDpiFont);
    LoadWindowIcons(dpi);
    m_view.OnDpiChanged(old, dpi, target);
    InvalidateRect(m_hWnd, nullptr, TRUE);
}

POINT CDetail::CentredPosition(SIZE size) const {
    return POINT{(GetSystemMetrics(SM_CXSCREEN) - size.cx) / 2, (GetSystemMetrics(SM_CYSCREEN) - size.cy) / 2};
}

// A remembered position is kept as far as the window stays whole: it is
// moved into the work area of the monitor nearest to it (a window dragged
// partly off the screen comes back just inside the edge). A coordinate that
// was never stored takes the centred default. Whatever changed is stored.
// Without the printer's key the window is centred.
POINT CDetail::PopupPosition(SIZE size) {
    if (m_szTargetKeyPath[0] == '\0' || m_hTargetKeyRoot == nullptr) return CentredPosition(size);
    RegKey key(m_hTargetKeyRoot, m_szTargetKeyPath, FALSE, KEY_ALL_ACCESS);
    if (!key.IsOpen()) return CentredPosition(size);
    const DWORD storedX = key.QueryDword("PopupPOSX", kNoStoredPosition);
    const DWORD storedY = key.QueryDword("PopupPOSY", kNoStoredPosition);
    const int workWidth = GetSystemMetrics(SM_CXFULLSCREEN);
    const int workHeight = GetSystemMetrics(SM_CYFULLSCREEN) + GetSystemMetrics(SM_CYCAPTION);
    const int w = size.cx, h = size.cy;
    // The values are the screen coordinates as signed numbers.
    const long long wantedX = storedX == kNoStoredPosition ? (workWidth - w) / 2 : static_cast<int32_t>(storedX);
    const long long wantedY = storedY == kNoStoredPosition ? (workHeight - h) / 2 : static_cast<int32_t>(storedY);
    // Far-off values are brought near the screens first, so that the
    // rectangle's sums stay in range; the nearest monitor is the same.
    auto nearScreens = [](long long v) { return static_cast<int>(v < -(1LL << 24) ? -(1LL << 24) : v > (1LL << 24) ? (1LL << 24) : v); };
    int x = nearScreens(wantedX), y = nearScreens(wantedY);
    RECT wanted = {x, y, x + w, y + h};
    MONITORINFO monitor = {};
    monitor.cbSize = sizeof(monitor);
    if (HMONITOR nearest = MonitorFromRect(&wanted, MONITOR_DEFAULTTONEAREST)) {
        if (GetMonitorInfoA(nearest, &monitor)) {
            x = ClampIntoArea(wantedX, w, monitor.rcWork.left, monitor.rcWork.right);
            y = ClampIntoArea(wantedY, h, monitor.rcWork.top, monitor.rcWork.bottom);
        }
    }
    if (storedX != static_cast<DWORD>(x) || storedY != static_cast<DWORD>(y)) {
        (void)key.SetDword("PopupPOSX", static_cast<DWORD>(x));
        (void)key.SetDword("PopupPOSY", static_cast<DWORD>(y));
    }
    return POINT{x, y};
}

void CDetail::StorePosition(int x, int y) {
    if (m_szTargetKeyPath[0] == '\0' || m_hTargetKeyRoot == nullptr) return;
    RegKey key(m_hTargetKeyRoot, m_szTargetKeyPath, FALSE, KEY_ALL_ACCESS);
    if (!key.IsOpen()) return;
    (void)key.SetDword("PopupPOSX", static_cast<DWORD>(x));
    (void)key.SetDword("PopupPOSY", static_cast<DWORD>(y));
}

CDetail::Intervals CDetail::ReadMonitoringIntervals() const {
    Intervals intervals;
    intervals.local = g_nDefaultLocalMonitoringInterval;
    intervals.network = 30;
    RegKey driver(HKEY_LOCAL_MACHINE, DriverKeyPath(m_driverName).c_str(), FALSE, KEY_READ);
    if (!m_driverName.empty() && driver.IsOpen()) {
        const std::string localDefault = LoadResourceString(m_hResModule, kTimerDefaultString);
        intervals.local =
            ParseDecimalPrefix(driver.QueryString("LocalMonitoringTimer", localDefault.c_str(), 261).c_str());
        intervals.network = ParseDecimalPrefix(driver.QueryString("NetworkMonitoringTimer", "30", 261).c_str());
    }
    intervals.read = true;
    return intervals;
}

void CDetail::StartMonitoringIntervals(const TraceScope& scope) {
    const Intervals intervals = m_intervals.read ? m_intervals : ReadMonitoringIntervals();
    const int local = intervals.local, network = intervals.network;
    if (m_szTargetKeyPath[0] != '\0' && m_hTargetKeyRoot != nullptr) {
        RegKey target(m_hTargetKeyRoot, m_szTargetKeyPath, FALSE, KEY_WRITE);
        if (target.IsOpen()) (void)target.SetDword("Timer", static_cast<DWORD>(local));
    }
    scope.Printf("LocalTimer = %d, NetWorkTimer = %d\n", local, network);
    if (m_pPoller) m_pPoller->SetPollIntervals(local, network);
}

void CDetail::StartTimer(UINT firstTickMs) {
    KillTimerIfRunning();
    m_nTimerPeriod = firstTickMs;
    m_nTimer = SetTimer(m_hWnd, kTimerID, firstTickMs, nullptr);
}

void CDetail::KillTimerIfRunning() {
    if (m_nTimer != 0 && m_hWnd != nullptr) KillTimer(m_hWnd, kTimerID);
    m_nTimer = 0;
}

void CDetail::CheckPollerSilence() {
    if (m_bTerminated || !m_pPoller || !m_pPoller->IsRunning() || m_bSilenceShown) return;
    const DWORD planned = m_pPoller->PlannedWait();
    if (GetTickCount() - m_pPoller->LastBeat() <= kPollerSilenceMs + planned) return;
    TraceScope scope("CDetail::CheckPollerSilence");
    scope.Printf("no poll for %lu ms\n", static_cast<unsigned long>(kPollerSilenceMs));
    m_bSilenceShown = true;
    m_bStatusChanged = false;
    const DWORD channel = m_pPoller->IsChannelSelected() ? m_pPoller->GetChannelNo() : 4;
    Replace(m_statusInfo.CreateStatusObject(channel, nullptr, 0, CommErrorStatusNo()));
    if (m_bStatusChanged) ShowAndAnnounce();
}

void CDetail::OnOK() {
    TraceScope scope("IDOK");
    Close(1);
}

void CDetail::Close(int code) {
    // A window that has ended keeps the code it ended with.
    if (m_bTerminated) return;
    Terminate();
    EndModal(code);
}

void CDetail::FocusDefaultButton() {
    const LRESULT def = SendMessageA(m_hWnd, DM_GETDEFID, 0, 0);
    const int id = HIWORD(def) == DC_HASDEFID ? LOWORD(def) : IDOK;
    HWND button = GetDlgItem(m_hWnd, id);
    if (button == nullptr || !IsWindowVisible(button) || !IsWindowEnabled(button)) return;
    SendMessageA(m_hWnd, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(button), TRUE);
}

void CDetail::CloseAsCloseBox() {
    if (m_hWnd == nullptr) return;
    HMENU menu = GetSystemMenu(m_hWnd, FALSE);
    const UINT state = menu ? GetMenuState(menu, SC_CLOSE, MF_BYCOMMAND) : 0xFFFFFFFF;
    if (state != 0xFFFFFFFF && (state & (MF_GRAYED | MF_DISABLED)) == 0) Close(2);
}

void CDetail::Terminate() {
    if (m_bTerminated) return;
    m_bTerminated = true;
    m_view.Stop();
    KillTimerIfRunning();
    if (m_hWnd != nullptr) ShowWindow(m_hWnd, SW_HIDE);
    if (m_bRegistered && !m_bDuplicate)
        UnregisterMonitorWindow(m_hMonitorTable.get(), m_printerName.c_str(), m_portName.c_str(), kMonitorKindStatus,
                                m_bPortMode ? 1 : 0);
    m_bRegistered = false;
    m_hMonitorTable.reset();
    m_sounds.Stop();
    // Closing never waits on the printer: a poller inside a call is let go
    // after a short bound; it keeps itself alive and closes its channel.
    if (m_pPoller && m_pPoller->EndStatusThread(kPollerStopBoundMs)) {
        if (m_pPoller->IsChannelOpen()) {
            (void)m_pPoller->ReceiveCancel();
            m_pPoller->CloseChannel();
        }
    }
    if (m_hWnd != nullptr) RemovePropA(m_hWnd, kStatusWindowProperty);
}

void CDetail::OnAction() {
    if (!m_pPrinterStatus || m_bGuideRunning) return;
    StatusAction action;
    if (m_pPrinterStatus->GetAction(&action) == StatusAction::kNone) return;
    const uint32_t actionNo = m_pPrinterStatus->m_record.actionNo;
    KillTimerIfRunning();
    const bool autoClose = m_bAutoClose;
    m_bAutoClose = false;
    if (action.kind == StatusAction::kFile) {
        // Only what an action is for: an HTML page of the installation. A
        // data file that names any other file does not get it opened.
        RegKey driver(HKEY_LOCAL_MACHINE, m_driverKeyPath.c_str(), FALSE, KEY_READ);
        const std::string installDir =
            m_driverKeyPath.empty() || !driver.IsOpen() ? std::string() : driver.QueryString("InstallPath", "", 260);
        const std::string page = FullPath(action.filePath);
        const std::string dir = installDir.empty() ? std::string() : FullPath(installDir);
        const DWORD attributes = page.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesA(page.c_str());
        if (IsActionPageBelow(page, dir) && attributes != INVALID_FILE_ATTRIBUTES &&
            (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
            ShellOpen(m_hWnd, page.c_str());
    }
    if (action.kind == StatusAction::kGuide) RunGuide(actionNo);
    m_bAutoClose = autoClose;
    if (!m_bTerminated) StartTimer(100);
}

// The guide runs in a loop of its own, without parent, so that this window
// goes on showing the printer's results behind it. The resource is found
// again in this window's own language module: the handle in the record was
// found in the module state's resource instance, which a host call inside
// this loop may have changed since.
void CDetail::RunGuide(uint32_t actionNo) {
    TraceScope scope("CDetail::RunGuide");
    HMODULE module = m_hResModule ? m_hResModule : GetModuleState().m_hResInstance;
    HRSRC guide = nullptr;
    if (module && actionNo <= 0xFFFFu - kGuideResourceBase)
        guide = FindResourceA(module, MAKEINTRESOURCEA(kGuideResourceBase + actionNo), MAKEINTRESOURCEA(10));
    if (guide == nullptr) {
        scope.Printf("No guide %lu in the language module\n", static_cast<unsigned long>(kGuideResourceBase + actionNo));
        return;
    }
    m_bGuideRunning = true;
    CGuideDlg dialog(nullptr);
    dialog.SetModule(module);
    const int code = dialog.RunGuide(guide);
    m_bGuideRunning = false;
    scope.Printf("Guide : %d\n", code);
}

INT_PTR CDetail::DialogProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        return OnInitDialog();
    case WM_DPICHANGED:
        OnDpiChanged(HIWORD(wParam), reinterpret_cast<const RECT*>(lParam));
        return 0;
    case WM_MOVE:
        if (m_bRememberPosition && !m_bTerminated && !IsIconic(hWnd)) {
            RECT rc;
            if (GetWindowRect(hWnd, &rc)) StorePosition(rc.left, rc.top);
        }
        return 0;
    case WM_SIZE: {
        if (HMENU menu = GetSystemMenu(hWnd, FALSE)) {
            if (wParam == SIZE_RESTORED) {
                EnableMenuItem(menu, SC_RESTORE, MF_BYCOMMAND | MF_GRAYED);
                EnableMenuItem(menu, SC_MINIMIZE, MF_BYCOMMAND | MF_GRAYED);
            } else if (wParam == SIZE_MINIMIZED) {
                EnableMenuItem(menu, SC_RESTORE, MF_BYCOMMAND | MF_ENABLED);
                EnableMenuItem(menu, SC_MINIMIZE, MF_BYCOMMAND | MF_GRAYED);
            }
        }
        m_view.OnSize(static_cast<UINT>(wParam));
        return 1;
    }
    case WM_CLOSE: {
        TraceScope scope("WM_CLOSE");
        CloseAsCloseBox();
        return 0;
    }
    case WM_ENDSESSION:
        // Only an ending session stops the window; it also ends the dialog, so
        // that the host's call returns. When the session goes on after all,
        // the window goes on watching.
        if (wParam != FALSE) Close(2);
        return 0;
    case WM_DRAWITEM:
        m_view.DrawItem(static_cast<UINT>(wParam), reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
        return 1;
    case WM_WINDOWPOSCHANGING:
        if (m_nViewType == kTypeHidden && lParam != 0) {
            WINDOWPOS* pos = reinterpret_cast<WINDOWPOS*>(lParam);
            pos->flags &= ~static_cast<UINT>(SWP_SHOWWINDOW);
            pos->flags |= SWP_HIDEWINDOW;
        }
        return 0;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK) OnOK();
        else if (LOWORD(wParam) == kActionButton) OnAction();
        // Esc closes the window as its close box does.
        else if (LOWORD(wParam) == IDCANCEL) CloseAsCloseBox();
        return 1;
    case WM_SYSCOMMAND:
        // The version dialog runs modal over this window, which is disabled
        // meanwhile: a command that still reaches it then (posted by another
        // program) does not open a second one. The default processing
        // follows in every case.
        if ((wParam & 0xFFF0) == kVersionCommand && IsWindowEnabled(hWnd)) {
            CVersionDlg dialog;
            dialog.SetParent(hWnd);
            (void)dialog.DoModal();
        }
        return 0;
    case WM_TIMER: {
        TraceScope scope("WM_TIMER");
        // After its first tick the timer runs at the watch's period: a tick
        // costs the window a wake-up, and the silence it looks for is
        // counted in seconds.
        if (wParam == kTimerID && m_nTimer != 0 && m_nTimerPeriod != kWatchPeriodMs) {
            m_nTimerPeriod = kWatchPeriodMs;
            m_nTimer = SetTimer(m_hWnd, kTimerID, kWatchPeriodMs, nullptr);
        }
        CheckPollerSilence();
        return 0;
    }
    case WM_MOVING:
        if (lParam != 0 && m_view.GetWidth() > 0 && m_view.GetHeight() > 0) {
            RECT* rc = reinterpret_cast<RECT*>(lParam);
            rc->right = rc->left + m_view.GetWidth();
            rc->bottom = rc->top + m_view.GetHeight();
        }
        return 1;
    case WM_POWERBROADCAST:
        if (wParam == PBT_APMSUSPEND) {
            Close(2);
            return 0;
        }
        return 1;
    case WM_ENTERSIZEMOVE:
    case WM_EXITSIZEMOVE:
        return 1;
    case WM_QUERYNEWPALETTE:
        InvalidateRect(hWnd, nullptr, TRUE);
        return 1;
    case WM_USERDETAIL: {
        TraceScope scope("WM_USERDETAIL");
        m_bAutoClose = false;
        return 1;
    }
    case WM_RESULT_QXDEVICEID:
        OnResultQXDeviceID(static_cast<int>(wParam));
        return 1;
    case WM_RESULT_QXSTCHANNEL:
        OnResultQXStChannel(static_cast<int>(wParam));
        return 1;
    case WM_RESULT_QXSTATUS:
        OnResultQXStatus(static_cast<int>(wParam));
        return 1;
    case WM_STATUS_READ: {
        TraceScope scope("WM_STATUS_READ");
        if (!m_bTerminated) StartTimer(100);
        return 1;
    }
    default:
        return 0;
    }
}

}  // namespace pnx
