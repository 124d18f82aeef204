// The status sounds: WAVE resources, numbered by the records' sound numbers,
// of the model's sound module (the data file's "WAVRES" in the language
// section, beside the model's installation folder), or of the language
// resource module when "WAVRES" is empty.
#pragma once

#include <windows.h>

#include <string>

#include "frame/handles.h"

namespace pnx {

class CSoundPlayer {
public:
    // Finds the model's data file, language section and installation folder
    // for driverName and modelID, and the sound module. Not ready when any of
    // them is missing, when "WAVRES" is not a file of the folder or of a
    // folder below it (a drive, a leading separator, "..", more than eight
    // levels) or too long to join with the folder, and when
    // the module does not load. The sound module is loaded as a data file (no
    // code of it runs) and owned by the player; resInstance stays the caller's.
    CSoundPlayer(const std::string& driverName, const std::string& modelID, HMODULE resInstance);
    // Stops the sound first when the module is the player's own, since a
    // sound still playing reads from it.
    virtual ~CSoundPlayer();
    CSoundPlayer(const CSoundPlayer&) = delete;
    CSoundPlayer& operator=(const CSoundPlayer&) = delete;

    bool IsReady() const { return m_bReady; }
    // Starts WAVE resource `sound` of the module asynchronously; 0 names no
    // sound and stops what plays. PlaySound's result; false when not ready.
    bool Play(int sound);
    // Stops whatever sound is playing.
    void Stop();

    // The module sounds come from (null when not ready), and whether the
    // player loaded it itself.
    HMODULE Module() const { return m_hModule; }
    bool OwnsModule() const { return static_cast<bool>(m_ownedModule); }

private:
    char m_szDatFile[260] = {};
    char m_szSection[260] = {};
    bool m_bReady = false;
    HMODULE m_hModule = nullptr;
    std::string m_strFolder;
    unique_hmodule m_ownedModule;
};

}  // namespace pnx
