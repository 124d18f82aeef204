#include "window/sound_player.h"

#include <algorithm>
#include <cstring>

#include "frame/library_path.h"
#include "install/bounded_text.h"
#include "install/install_paths.h"
#include "install/language.h"
#include "window/sound_seam.h"

namespace pnx {

namespace {

// The data file names the sound module; it must be a file of the model's
// folder or of a folder below it: a relative path of at most
// kMaxSoundModuleDepth names, separated by backslashes or slashes. Refused: a
// drive or stream (":"), a leading, doubled or trailing separator, and any
// part that ends in a dot or a blank, which the system's path rules would
// trim (so that ". ." or "..." can never become ".."). The bytes are checked
// as they are: a double-byte name with a backslash as its trail byte is
// split there too, which can only refuse more, never less.
constexpr int kMaxSoundModuleDepth = 8;

bool IsRelativeModulePath(const char* name) {
    if (name[0] == '\0' || std::strchr(name, ':') != nullptr) return false;
    int parts = 0;
    for (const char* p = name;;) {
        const size_t length = std::strcspn(p, "\\/");
        if (length == 0) return false;
        if (p[length - 1] == '.' || p[length - 1] == ' ') return false;
        if (++parts > kMaxSoundModuleDepth) return false;
        if (p[length] == '\0') return true;
        p += length + 1;
    }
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
        if (!IsRelativeModulePath(name)) return;
        // A name that filled the buffer may have been cut; the join with the
        // folder is then too long as well and refused.
        std::string module = m_strFolder + name;
        std::replace(module.begin(), module.end(), '/', '\\');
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
