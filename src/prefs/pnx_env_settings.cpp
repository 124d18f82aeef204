// The preferences dialog's settings: loaded from the printer's target key
// (missing values get the model's defaults), kept in step with the check
// boxes, restored to the model's defaults on request and saved on OK.
#include <cstring>

#include "comm/qx_api.h"
#include "companion/companion_steps.h"
#include "frame/reg_key.h"
#include "prefs/pnx_env_dlg.h"
#include "prefs/settings_store.h"
#include "registry/target_keys.h"

namespace pnx {
namespace preferences {

namespace {

const DWORD kMissing = 0xFFFFFFFF;

DWORD ModelDefault(const char* section, const char* name, const char* datFile) {
    return GetPrivateProfileIntA(section, name, 0, datFile);
}

DWORD OneOrZero(DWORD value) { return value == 1 ? 1 : 0; }

// The stored value; a missing one gets the model's default, written at once.
DWORD LoadValue(RegKey& key, const char* name, const char* section, const char* datFile) {
    DWORD value = key.QueryDword(name, kMissing);
    if (value == kMissing) {
        DWORD size = 0;
        // An existing value of 0xFFFFFFFF is a value, not a missing one.
        if (RegQueryValueExA(key.Handle(), name, nullptr, nullptr, nullptr, &size) == ERROR_SUCCESS) return value;
        value = ModelDefault(section, name, datFile);
        (void)key.SetDword(name, value);
    }
    return value;
}

bool Checked(HWND dialog, int id) { return IsDlgButtonChecked(dialog, id) == BST_CHECKED; }

}  // namespace

void CPnxEnvDlg::LoadSettings() {
    m_bSettingsLoaded = false;
    m_szTargetKey[0] = '\0';
    int kind = 0;
    char keyPath[kTargetPathBuf] = "";
    // Only a key that names this printer is its target key: the base key
    // that a failed search leaves behind is not.
    if (CheckTargetRegKey(m_szPrinterName, m_szPortName, m_szModelID, &kind, keyPath) == 0 && keyPath[0] != '\0') {
        keyPath[sizeof(keyPath) - 1] = '\0';
        std::memcpy(m_szTargetKey, keyPath, sizeof(m_szTargetKey));
    }
    if (m_szTargetKey[0] == '\0') return;
    RegKey key(HKEY_CURRENT_USER, m_szTargetKey, FALSE, KEY_ALL_ACCESS);
    if (!key.IsOpen()) return;
    // A save that a host's end interrupted is finished or dropped first.
    (void)RepairSettings(key.Handle());

    if (!m_bBuzzerUnsupported) {
        m_dwBeepBuzzerEnable = OneOrZero(LoadValue(key, "BeepBuzzerEnable", m_szModelID, m_szDatFile));
        m_dwLoopBuzzer = OneOrZero(LoadValue(key, "LoopBuzzer", m_szModelID, m_szDatFile));
    } else {
        m_dwBeepBuzzerEnable = m_dwLoopBuzzer = 0;
    }
    m_dwSoundNotifyEnable =
        m_bSoundUnavailable ? 0 : OneOrZero(LoadValue(key, "SoundNotifyEnable", m_szModelID, m_szDatFile));
    m_dwTrayIconEnable = OneOrZero(LoadValue(key, "TrayIconEnable", m_szModelID, m_szDatFile));
    // Three icons exist: another stored choice shows (and is saved as) the first.
    const DWORD selected = LoadValue(key, "TrayIconSelected", m_szModelID, m_szDatFile);
    m_dwTrayIconSelected = selected <= 2 ? selected : 0;
    key.Close();
    m_bSettingsLoaded = true;

    m_nQxApiGeneration = IsQxApi2Driver(m_szDriverName) == 1 ? 2 : 1;
    m_dwAllowMonitoring = Companion().GetAllowMonitoring(m_nQxApiGeneration) >= 1 ? 1 : 0;
    m_dwAllowMonitoringLoaded = m_dwAllowMonitoring;
    SyncCheckBoxes(false);
}

void CPnxEnvDlg::SyncCheckBoxes(bool read) {
    if (m_hWnd == nullptr) return;
    struct Box {
        int id;
        DWORD* value;
    } const boxes[] = {
        {kTrayCheck, &m_dwTrayIconEnable},     {kSoundCheck, &m_dwSoundNotifyEnable},
        {kBuzzerCheck, &m_dwBeepBuzzerEnable}, {kLoopCheck, &m_dwLoopBuzzer},
        {kMonitoringCheck, &m_dwAllowMonitoring}, {kAgentCheck, &m_dwAgentEnable},
    };
    for (const Box& box : boxes) {
        if (read) *box.value = Checked(m_hWnd, box.id) ? 1 : 0;
        else CheckDlgButton(m_hWnd, box.id, *box.value == 1 ? BST_CHECKED : BST_UNCHECKED);
    }
    // What the dialog hides stays off whatever its box says.
    if (read && m_bSoundUnavailable) m_dwSoundNotifyEnable = 0;
    if (read && m_bBuzzerUnsupported) m_dwBeepBuzzerEnable = m_dwLoopBuzzer = 0;
    if (!read) {
        HWND loop = GetDlgItem(m_hWnd, kLoopCheck);
        EnableWindow(loop, m_dwBeepBuzzerEnable == 1);
        if (!m_bBuzzerUnsupported) ShowWindow(loop, SW_SHOW);
    }
}

void CPnxEnvDlg::RestoreDefaults() {
    SyncCheckBoxes(true);
    // A sound option the dialog hides is never switched on.
    m_dwSoundNotifyEnable =
        m_bSoundUnavailable ? 0 : OneOrZero(ModelDefault(m_szModelID, "SoundNotifyEnable", m_szDatFile));
    if (m_bBuzzerUnsupported) {
        m_dwBeepBuzzerEnable = m_dwLoopBuzzer = 0;
    } else {
        m_dwBeepBuzzerEnable = OneOrZero(ModelDefault(m_szModelID, "BeepBuzzerEnable", m_szDatFile));
        m_dwLoopBuzzer = OneOrZero(ModelDefault(m_szModelID, "LoopBuzzer", m_szDatFile));
    }
    m_notifyList.RestoreDefaults(m_szModelID, m_szDatFile);
    SyncCheckBoxes(false);
}

bool CPnxEnvDlg::SaveSettings() {
    // Never without the printer's own key: an empty path would open the
    // root of the user's hive.
    if (!m_bSettingsLoaded || m_szTargetKey[0] == '\0') return false;
    RegKey key(HKEY_CURRENT_USER, m_szTargetKey, FALSE, KEY_ALL_ACCESS);
    if (!key.IsOpen()) return false;
    SyncCheckBoxes(true);
    SettingSet set;
    set.values.emplace_back("SoundNotifyEnable", m_dwSoundNotifyEnable);
    if (!m_bBuzzerUnsupported) {
        set.values.emplace_back("BeepBuzzerEnable", m_dwBeepBuzzerEnable);
        set.values.emplace_back("LoopBuzzer", m_dwLoopBuzzer);
    }
    set.values.emplace_back("TrayIconEnable", m_dwTrayIconEnable);
    set.values.emplace_back("TrayIconSelected", m_dwTrayIconSelected);
    // The list's states into the items, then all of them in one set.
    m_notifyList.Save(nullptr, &m_items);
    for (const NotifyItem& item : m_items) set.notify.emplace_back(item.valueName, item.state);
    return SaveSettingSet(key.Handle(), set);
}

}  // namespace preferences
}  // namespace pnx
