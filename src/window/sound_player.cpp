#include "window/sound_player.h"

#include <cstring>

#include "frame/library_path.h"
#include "install/bounded_text.h"
#include "install/install_paths.h"
#include "install/language.h"
#include "window/sound_seam.h"

namespace pnx {

namespace {

// The data file names the sound module; it must be a file of the model's
// folder, so anything that could lead elsewhere is refused. The bytes are
// checked as they are: a double-byte name with a backslash as its trail byte
// is refused too, which errs on the safe side.
bool IsPlainFileName(const char* name) {
    if (name[0] == '\0') return false;
    if (std::strpbrk(name, "\\/:") != nullptr) return false;
    // ".", ".." and longer runs of dots name a folder, not a file.
    return std::strspn(name, ".") != std::strlen(name);
}

}  // namespace

CSoundPlayer::CSoundPlayer(const std::string& driverName, const std::string& modelID, HMODULE resInstance) {
    char path[kPathBuf] = {};
    if (!GetProfilePath(path, driverName.c_str(), modelID.c_str()) || path[0] == '\0') return;
    if (!CopyBounded(m_szDatFile, sizeof(m_szDatFile), path)) return;

    DWORD size = sizeof(m_szSection);
    if (GetLanguageSection(m_szSection, &size, m_szDatFile) < 0) {
        m_szSection[0] = '\0';
        return;
    }

    char folder[kPathBuf] = {};
    // A sound module is loaded from the installation's full path only.
    if (!GetInstallDir(folder, driverName.c_str(), modelID.c_str()) ||
        ClassifyLibraryName(folder) != LibraryNameKind::kFullPath)
        return;
    m_strFolder = folder;

    // A section of no language has no keys: the language module then holds
    // the sounds as well.
    char name[260] = {};
    if (m_szSection[0] != '\0')
        GetPrivateProfileStringA(m_szSection, "WAVRES", "", name, sizeof(name), m_szDatFile);
    if (name[0] == '\0') {
        m_hModule = resInstance;
    } else {
        if (!IsPlainFileName(name)) return;
        // A name that filled the buffer may have been cut; the join with the
        // folder is then too long as well and refused.
        const std::string module = m_strFolder + name;
        if (module.size() >= kPathBuf) return;
        m_ownedModule.reset(LoadLibraryExA(module.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE));
        m_hModule = m_ownedModule.get();
    }
    m_bReady = m_hModule != nullptr;
}

CSoundPlayer::~CSoundPlayer() {
    if (m_ownedModule) Stop();
}

bool CSoundPlayer::Play(int sound) {
    if (!m_bReady) return false;
    // Sound 0 is a null name, which stops whatever plays.
    return CallPlaySound(MAKEINTRESOURCEA(sound), m_hModule, kSoundPlayFlags) != FALSE;
}

void CSoundPlayer::Stop() { (void)CallPlaySound(nullptr, nullptr, kSoundPurgeFlags); }

}  // namespace pnx
