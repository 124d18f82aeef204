#include "install/language.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "install/bounded_text.h"
#include "install/data_file_cache.h"
#include "install/install_paths.h"
#include "install/language_select.h"

namespace pnx {

namespace {

const char kLanguageSection[] = "Language";
const LANGID kUsEnglish = 0x0409;
// The list is read once into room for the largest section the profile
// functions hand out: each read parses the whole file again, so one read of
// any list costs less than a growing buffer's second. A list that does not
// fit is not a language list.
const DWORD kSectionRead = 65520;

std::atomic<UserLangIdSource> g_langIdSource{nullptr};

LANGID UserLangId() {
    UserLangIdSource source = g_langIdSource.load();
    return source ? source() : GetUserDefaultLangID();
}

bool IsEmpty(const char* s) { return s == nullptr || *s == '\0'; }

// 0 with the entries, -1 when the section is missing, empty or unreadable.
// Throws std::bad_alloc.
int ReadLanguageList(const char* datFile, std::vector<LanguageEntry>& entries) {
    std::vector<char> buffer(kSectionRead, '\0');
    const DWORD n = GetPrivateProfileSectionA(kLanguageSection, buffer.data(), kSectionRead, datFile);
    if (n == 0 || n == kSectionRead - 2) return -1;  // missing, empty, or cut off
    entries = ParseLanguageList(buffer.data(), n);
    return entries.empty() ? -1 : 0;
}

// The section chosen for a data file, kept while the file, its directory
// (where the resource modules are) and the user's language are as they were
// when it was chosen.
struct ChosenSection {
    std::string datFile;
    FileStamp stamp;
    LANGID langId;
    int result;  // 0, or -1 when the file has no usable "Language" section
    std::string section;
};
const size_t kMaxChosenSections = 8;
// Guards g_chosenSections, shared by the host's thread and the status
// windows' poll threads; never held across a file read.
std::mutex g_chosenSectionsLock;
std::vector<ChosenSection> g_chosenSections;

bool FindChosenSection(const char* datFile, const FileStamp& stamp, LANGID langId, int* result,
                       std::string* section) {
    std::lock_guard<std::mutex> lock(g_chosenSectionsLock);
    for (const ChosenSection& c : g_chosenSections)
        if (c.langId == langId && c.stamp == stamp && c.datFile == datFile) {
            *result = c.result;
            *section = c.section;
            return true;
        }
    return false;
}

void RememberChosenSection(const char* datFile, const FileStamp& stamp, LANGID langId, int result,
                           const std::string& section) {
    ChosenSection entry{datFile, stamp, langId, result, section};
    std::lock_guard<std::mutex> lock(g_chosenSectionsLock);
    for (ChosenSection& c : g_chosenSections)
        if (c.datFile == datFile) {
            c = std::move(entry);
            return;
        }
    if (g_chosenSections.size() >= kMaxChosenSections) g_chosenSections.clear();
    g_chosenSections.push_back(std::move(entry));
}

// A section can be used when it names a resource module that exists. A
// section without a name is never used: the private-profile functions would
// read the keys above the file's first section from it.
bool SectionUsable(const std::string& section, const char* datFile) {
    if (section.empty()) return false;
    char resDll[kPathBuf] = {0};
    DWORD n = GetPrivateProfileStringA(section.c_str(), "ResDll", "", resDll, kPathBuf, datFile);
    if (n == 0 || n >= kPathBuf - 1) return false;  // nothing, or possibly cut off
    return ResDllExists(resDll, datFile) != 0;
}

// The chosen section into section[kPathBuf]; false when none can be chosen.
bool ChooseSection(char* section, const char* datFile) {
    DWORD size = kPathBuf;
    if (GetLanguageSection(section, &size, datFile) < 0) return false;
    return section[0] != '\0';
}

}  // namespace

void SetUserLangIdSource(UserLangIdSource source) { g_langIdSource.store(source); }

void ForgetLanguageSections() {
    std::lock_guard<std::mutex> lock(g_chosenSectionsLock);
    g_chosenSections.clear();
}

int ResDllExists(const char* resDll, const char* datFile) {
    if (IsEmpty(resDll) || datFile == nullptr) return 0;
    std::string path = datFile;
    size_t slash = path.rfind('\\');
    path = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + resDll;
    char full[kPathBuf];
    if (!CopyBounded(full, sizeof(full), path)) return 0;
    return FileExists(full);
}

int GetLanguageSection(char* out, DWORD* size, const char* datFile) {
    if (out == nullptr || size == nullptr || IsEmpty(datFile)) return -1;
    try {
        // Stamped before the reads: a change while they run moves the stamp
        // on, and the next call chooses again.
        const FileStamp stamp = StampOfFile(datFile);
        const LANGID langId = UserLangId();
        std::string name;
        int result = 0;
        if (!stamp.valid || !FindChosenSection(datFile, stamp, langId, &result, &name)) {
            // A file without a usable list is remembered as such too: it
            // would otherwise be read whole on every call.
            result = ChooseLanguageSection(datFile, langId, &name) < 0 ? -1 : 0;
            if (stamp.valid) RememberChosenSection(datFile, stamp, langId, result, name);
        }
        if (result < 0) return -1;
        if (name.size() + 1 > *size) {
            *size = static_cast<DWORD>(name.size() + 1);
            return -4;
        }
        std::memcpy(out, name.c_str(), name.size() + 1);
        return 0;
    } catch (const std::bad_alloc&) {
        return -3;
    }
}

int ChooseLanguageSection(const char* datFile, LANGID langId, std::string* section) {
    {
        std::vector<LanguageEntry> entries;
        if (ReadLanguageList(datFile, entries) < 0) return -1;

        int chosen = SelectLanguageIndex(entries, langId);
        if (!SectionUsable(entries[chosen].section, datFile)) {
            int first = chosen;
            chosen = SelectLanguageIndex(entries, kUsEnglish);
            if (chosen == first || !SectionUsable(entries[chosen].section, datFile)) {
                chosen = -1;
                for (size_t i = 0; i < entries.size(); ++i) {
                    if (SectionUsable(entries[i].section, datFile)) {
                        chosen = static_cast<int>(i);
                        break;
                    }
                }
            }
        }
        *section = chosen < 0 ? std::string() : entries[chosen].section;
        return 0;
    }
}

int GetLanguageProfileString(const char* key, char* out, DWORD size, const char* datFile) {
    if (out == nullptr || size == 0) return -1;
    out[0] = '\0';
    if (key == nullptr) return -1;
    char section[kPathBuf] = {0};
    if (!ChooseSection(section, datFile)) return -1;
    DWORD n = CachedProfileString(section, key, out, size, datFile);
    return n == 0 ? -1 : 0;
}

int GetLanguageProfileInt(const char* key, int defaultValue, const char* datFile) {
    char section[kPathBuf] = {0};
    DWORD size = kPathBuf;
    if (GetLanguageSection(section, &size, datFile) < 0) return -1;
    if (key == nullptr || section[0] == '\0') return defaultValue;
    return CachedProfileInt(section, key, defaultValue, datFile);
}

}  // namespace pnx
