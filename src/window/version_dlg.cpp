/*
 * Fills a dialog with version texts gathered from files, a profile and the registry. OnAttach
 * stores the control handles and must run before OnInitDialog, which WM_INITDIALOG starts and
 * which does all the lookups in one pass. A lookup that finds nothing leaves an empty string, and
 * ShowVersion skips it, so one absent component does not hold up the others. The dialog ends
 * through EndModal, with IDOK or IDCANCEL.
 */
#include "window/version_dlg.h"

#include "comm/qx_api.h"
#include "frame/module_state.h"
#include "frame/reg_key.h"
#include "frame/version_resource.h"
#include "install/install_paths.h"
#include "window/dialog_theme.h"

namespace pnx {
namespace {

const char kQxApiInfoKey[] = "software\\KIRVA\\QXAPIInfo";

// The product version of a companion file of the driver: the driver key's
// value when it names an existing file, else the installation directory's
// default file (none without a default name).
std::string CompanionVersion(const char* valueName, const char* defaultFile, const std::string& driverName,
                             const std::string& modelID) {
    char path[kPathBuf] = "";
    std::string version;
    if (GetSiblingPath(path, valueName, defaultFile, driverName.c_str(), modelID.c_str()) && path[0] != '\0')
        (void)GetProductVersion(path, &version);
    return version;
}

}  // namespace

CVersionDlg::CVersionDlg() : CDialogBase(kTemplateID, nullptr) {}

void CVersionDlg::OnAttach(HWND hWnd) {
    m_hDataFileVersion = GetDlgItem(hWnd, kDataFileVersion);
    m_hRunnerVersion = GetDlgItem(hWnd, kRunnerVersion);
    m_hLibraryVersion = GetDlgItem(hWnd, kLibraryVersion);
    m_hCommVersion = GetDlgItem(hWnd, kCommVersion);
    m_hComponentVersion = GetDlgItem(hWnd, kComponentVersion);
    m_hNoteFirst = GetDlgItem(hWnd, kNoteFirst);
    m_hNoteSecond = GetDlgItem(hWnd, kNoteSecond);
}

INT_PTR CVersionDlg::DialogProc(HWND, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG:
        return OnInitDialog();
    // Handled here because the default dialog handling turns WM_CLOSE into an IDCANCEL command,
    // which the case below ignores; the close box would then do nothing.
    case WM_CLOSE:
        EndModal(IDCANCEL);
        return 1;
    case WM_COMMAND:
        // Only OK ends the dialog; Esc (IDCANCEL) leaves it open.
        if (LOWORD(wParam) == IDOK) {
            EndModal(IDOK);
            return 1;
        }
        return 0;
    default:
        return 0;
    }
}

void CVersionDlg::ShowVersion(HWND control, const std::string& version) {
    if (control && !version.empty()) SetWindowTextA(control, ("Ver. " + version).c_str());
}

BOOL CVersionDlg::OnInitDialog() {
    if (IsWindowsXPOrLater()) {
        CDialogTheme theme;
        (void)theme.EnableDialogTexture(m_hWnd, 6);
    }

    // The components are always looked up under the printer's own driver
    // name; the model comes from the status window's driver key.
    const std::string driverName = GetModuleState().m_printerInfo.DriverName;
    // An empty model ID skips the data file's version, but the companion lookups below still run
    // with it.
    std::string modelID;
    std::string dataFile;
    const std::string driverKeyPath = CurrentDriverKeyPath();
    if (!driverKeyPath.empty()) {
        RegKey driverKey(HKEY_LOCAL_MACHINE, driverKeyPath.c_str(), FALSE, KEY_READ);
        if (driverKey.IsOpen()) modelID = driverKey.QueryString("ModelID", "", kPathBuf);
    }
    if (!modelID.empty()) {
        char path[kPathBuf] = "";
        if (GetProfilePath(path, driverName.c_str(), modelID.c_str()) && path[0] != '\0') dataFile = path;
    }

    if (!dataFile.empty()) {
        char value[kPathBuf] = "";
        GetPrivateProfileStringA(modelID.c_str(), "KPWVER", "N/A", value, sizeof(value), dataFile.c_str());
        // "N/A" is also the default passed to the read, so a missing KPWVER entry and a literal
        // "N/A" both leave the control alone.
        if (std::string(value) != "N/A") ShowVersion(m_hDataFileVersion, value);
    }

    ShowVersion(m_hRunnerVersion, CompanionVersion("K_SENV", "K_PX1RN2.EXE", driverName, modelID));

    const HINSTANCE library = GetModuleState().m_hLibInstance;
    char libraryPath[MAX_PATH] = "";
    // A path that does not fit makes the call return the buffer size, so a length of 260 in this
    // buffer of 260 means a cut path and is not used.
    const DWORD length = library ? GetModuleFileNameA(library, libraryPath, sizeof(libraryPath)) : 0;
    std::string libraryVersion;
    if (length > 0 && length < sizeof(libraryPath)) (void)GetProductVersion(libraryPath, &libraryVersion);
    ShowVersion(m_hLibraryVersion, libraryVersion);

    {
        RegKey info(HKEY_LOCAL_MACHINE, kQxApiInfoKey, FALSE, KEY_READ);
        if (info.IsOpen()) {
            std::string version = info.QueryString("QXAPIVersion", "", kPathBuf);
            // The second value name is asked only when the first is missing or empty.
            if (version.empty()) version = info.QueryString("Version", "", kPathBuf);
            ShowVersion(m_hCommVersion, version);
        }
    }

    ShowVersion(m_hComponentVersion, CompanionVersion("K_SRCV", "", driverName, modelID));

    // The conditional covers the whole "or": either condition alone hides both notes.
    const int note = IsQxApiSettingsKeyPresent() || IsQxApi2Driver() ? SW_HIDE : SW_SHOW;
    if (m_hNoteFirst) ShowWindow(m_hNoteFirst, note);
    if (m_hNoteSecond) ShowWindow(m_hNoteSecond, note);

    ShowWindow(m_hWnd, SW_SHOW);
    // TRUE lets the dialog manager give the keyboard focus to its default control.
    return TRUE;
}

}  // namespace pnx
