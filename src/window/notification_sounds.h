// The status window's sound decisions: for each status record shown, the
// buzzer or the status's own sound, each at most once while the status lasts.
// Window thread only.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "window/buzzer.h"
#include "window/sound_player.h"

namespace pnx {

// What the user's settings say about one status record, as the status
// processing reads them, and the record's own sound number.
struct NotifyFlags {
    int simpleStatusNo = -1;
    int soundFlag = 0;
    int buzzerFlag = 0;
    int soundNo = 0;
};

class CNotificationSounds {
public:
    CNotificationSounds() = default;
    // Stops what still plays: a looping buzzer reads from the resource
    // instance, which its owner frees after the window.
    ~CNotificationSounds() { Reset(); }
    CNotificationSounds(const CNotificationSounds&) = delete;
    CNotificationSounds& operator=(const CNotificationSounds&) = delete;

    // When the window opens: keeps its own copies of the printer's names and
    // creates the buzzer (from resInstance) and the sound player, dropping a
    // player or buzzer that is not ready. Forgets the last notified status
    // and disallows notifications until the window allows them again.
    // datFile is the model's data file, for the "LoopBuzzer" fallback.
    void Create(HMODULE resInstance, const std::string& printerName, const std::string& driverName,
                const std::string& modelID, const std::string& datFile);
    // After the window has ended: stops and deletes both players and
    // disallows notifications.
    void Reset();

    // Sounds play only after a pop-up start that found the printer's key;
    // disallowed by default.
    void AllowNotifications(bool allowed) { m_bNotify = allowed; }
    bool NotificationsAllowed() const { return m_bNotify; }

    // Called for every status shown, buzzer first: true when the buzzer
    // played. The buzzer plays when its flag is set and the status differs
    // from the last notified one, which it then becomes. While notifications
    // are not allowed both calls forget the last notified status.
    bool SetBeepBuzzerStatus(const NotifyFlags& flags);
    // Called when the buzzer did not play: true when the status sound played.
    // Any new status becomes the last notified one, with or without a sound.
    bool SetSoundStatus(const NotifyFlags& flags);

    // 1 when the buzzer loops: the printer key's DWORD "LoopBuzzer", else the
    // data file's "LoopBuzzer" of the model's section; anything but 1 is 0.
    int GetLoopBuzzer() const;

    // When the window terminates: stops both players.
    void Stop();

    bool HasBuzzer() const { return static_cast<bool>(m_pBuzzer); }
    bool HasSoundPlayer() const { return static_cast<bool>(m_pSoundPlayer); }
    int LastNotifiedStatus() const { return m_nLastNotifiedStatus; }

private:
    std::unique_ptr<CBuzzer> m_pBuzzer;
    std::unique_ptr<CSoundPlayer> m_pSoundPlayer;
    bool m_bNotify = false;
    int m_nLastNotifiedStatus = -1;
    std::string m_strPrinterName;
    std::string m_strModelID;
    std::string m_strDatFile;
};

}  // namespace pnx
