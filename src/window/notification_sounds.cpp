#include "window/notification_sounds.h"

#include "frame/reg_key.h"
#include "frame/trace_log.h"
#include "registry/target_keys.h"

namespace pnx {

void CNotificationSounds::Create(HMODULE resInstance, const std::string& printerName, const std::string& driverName,
                                 const std::string& modelID, const std::string& datFile) {
    Reset();
    m_strPrinterName = printerName;
    m_strModelID = modelID;
    m_strDatFile = datFile;
    m_pSoundPlayer = std::make_unique<CSoundPlayer>(driverName, modelID, resInstance);
    if (!m_pSoundPlayer->IsReady()) m_pSoundPlayer.reset();
    m_pBuzzer = std::make_unique<CBuzzer>(resInstance);
    if (!m_pBuzzer->IsReady()) m_pBuzzer.reset();
}

void CNotificationSounds::Reset() {
    Stop();
    m_pBuzzer.reset();
    m_pSoundPlayer.reset();
    m_bNotify = false;
    m_nLastNotifiedStatus = -1;
}

bool CNotificationSounds::SetBeepBuzzerStatus(const NotifyFlags& flags) {
    TraceScope trace("CDetail::SetBeepBuzzerStatus");
    if (!m_bNotify) {
        m_nLastNotifiedStatus = -1;
        return false;
    }
    // Without a buzzer the status sound decides alone; the last notified
    // status stays, so that the sound still plays once per status.
    if (!m_pBuzzer) return false;
    if (flags.simpleStatusNo != m_nLastNotifiedStatus && flags.buzzerFlag == 1) {
        const bool played = m_pBuzzer->Play(GetLoopBuzzer());
        // Also when the buzzer failed to start: the status counts as
        // announced, and no status sound replaces the buzzer.
        m_nLastNotifiedStatus = flags.simpleStatusNo;
        return played;
    }
    return false;
}

bool CNotificationSounds::SetSoundStatus(const NotifyFlags& flags) {
    TraceScope trace("CDetail::SetSoundStatus");
    if (!m_bNotify) {
        m_nLastNotifiedStatus = -1;
        return false;
    }
    if (flags.simpleStatusNo == m_nLastNotifiedStatus) return false;
    // Without a sound player nothing plays, but the status still becomes the
    // last notified one, so that a buzzer does not start again for it.
    bool played = false;
    if (flags.soundFlag != 0 && m_pSoundPlayer) {
        trace.Printf("PlaySound : No.%d\r\n", flags.simpleStatusNo);
        played = m_pSoundPlayer->Play(flags.soundNo);
    }
    m_nLastNotifiedStatus = flags.simpleStatusNo;
    return played;
}

int CNotificationSounds::GetLoopBuzzer() const {
    char keyPath[kTargetPathBuf] = {};
    HKEY root = nullptr;
    if (GetCurrentTargetPrnKey(m_strPrinterName.c_str(), 0, keyPath, &root) != 0) return 0;
    RegKey key(root, keyPath);
    if (!key.IsOpen()) return 0;

    DWORD value = 0;
    DWORD type = 0;
    DWORD size = sizeof(value);
    const bool stored = RegQueryValueExA(key.Handle(), "LoopBuzzer", nullptr, &type, reinterpret_cast<BYTE*>(&value),
                                         &size) == ERROR_SUCCESS &&
                        type == REG_DWORD && size == sizeof(value);
    if (!stored) {
        value = m_strDatFile.empty()
                    ? 0
                    : GetPrivateProfileIntA(m_strModelID.c_str(), "LoopBuzzer", 0, m_strDatFile.c_str());
    }
    return value == 1 ? 1 : 0;
}

void CNotificationSounds::Stop() {
    if (m_pBuzzer) m_pBuzzer->Stop();
    if (m_pSoundPlayer) m_pSoundPlayer->Stop();
}

}  // namespace pnx
