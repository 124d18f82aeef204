#include "install/data_file_cache.h"

#include <cstring>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "install/bounded_text.h"
#include "install/install_paths.h"

namespace pnx {

void ForgetLanguageSections();  // language.cpp

namespace {

bool SameTime(const FILETIME& a, const FILETIME& b) {
    return a.dwLowDateTime == b.dwLowDateTime && a.dwHighDateTime == b.dwHighDateTime;
}

bool QueryAttributes(const std::string& path, WIN32_FILE_ATTRIBUTE_DATA* data) {
    return GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, data) != FALSE;
}

// An integer (text empty) or a text read (defaultValue: the buffer size).
struct RememberedInt {
    std::string file, section, key;
    int defaultValue;
    FileStamp stamp;
    int value;
    bool isText = false;
    std::string text;
};

// A status query asks a handful of keys; more are a sign of many files or
// keys asked once, and the list is started again.
const size_t kMaxRememberedInts = 64;

// Guards g_ints, shared by the host's thread and the status windows' poll
// threads. Held only while the list is read or changed, never across a file
// read.
std::mutex g_intsLock;
std::vector<RememberedInt> g_ints;

// The stamps of one query on this thread (see FileStampScope).
struct QueryStamps {
    std::vector<std::pair<std::string, FileStamp>> stamps;
    int reused = 0;
    std::string lookups;
};
thread_local QueryStamps* t_queryStamps = nullptr;

void NoteLookupReused(const char* what) {
    QueryStamps* q = t_queryStamps;
    if (!q) return;
    try {
        if (q->lookups.find(what) != std::string::npos) return;
        if (!q->lookups.empty()) q->lookups += ", ";
        q->lookups += what;
    } catch (...) {
        // Only the trace's note is lost.
    }
}

FileStamp TakeStamp(const char* path);

// A lookup for a data file: what, key, the data file's stamp at the lookup
// (or, for a profile path, the stamp of the file found) and its answer.
struct RememberedLookup {
    std::string what, key, file;
    FileStamp stamp;
    std::string value;
};
const size_t kMaxRememberedLookups = 16;
// Guards g_lookups, shared like g_ints; never held across a lookup.
std::mutex g_lookupsLock;
std::vector<RememberedLookup> g_lookups;

bool FindLookup(const char* what, const std::string& key, const std::string& file, RememberedLookup* out) {
    std::lock_guard<std::mutex> lock(g_lookupsLock);
    for (const RememberedLookup& r : g_lookups)
        if (r.what == what && r.key == key && r.file == file) {
            *out = r;
            return true;
        }
    return false;
}

void RememberLookup(RememberedLookup entry) {
    try {
        std::lock_guard<std::mutex> lock(g_lookupsLock);
        for (RememberedLookup& r : g_lookups)
            if (r.what == entry.what && r.key == entry.key && r.file == entry.file) {
                r = std::move(entry);
                return;
            }
        if (g_lookups.size() >= kMaxRememberedLookups) g_lookups.clear();
        g_lookups.push_back(std::move(entry));
    } catch (...) {
        // Out of memory: the next query looks it up again.
    }
}

}  // namespace

FileStampScope::FileStampScope() {
    if (t_queryStamps) return;
    t_queryStamps = new (std::nothrow) QueryStamps();
    m_owner = t_queryStamps != nullptr;
}

FileStampScope::~FileStampScope() {
    if (!m_owner) return;
    delete t_queryStamps;
    t_queryStamps = nullptr;
}

int FileStampScope::StampsReused() const { return t_queryStamps ? t_queryStamps->reused : 0; }

std::string FileStampScope::LookupsReused() const { return t_queryStamps ? t_queryStamps->lookups : std::string(); }

bool FileStamp::operator==(const FileStamp& o) const {
    return valid && o.valid && sizeHigh == o.sizeHigh && sizeLow == o.sizeLow && SameTime(written, o.written) &&
           SameTime(dirWritten, o.dirWritten);
}

FileStamp StampOfFile(const char* path) {
    QueryStamps* q = t_queryStamps;
    if (!q || path == nullptr || *path == '\0') return TakeStamp(path);
    for (const auto& taken : q->stamps)
        if (taken.first == path) {
            ++q->reused;
            return taken.second;
        }
    const FileStamp stamp = TakeStamp(path);
    try {
        q->stamps.emplace_back(path, stamp);
    } catch (...) {
        // Out of memory: the next ask takes the stamp again.
    }
    return stamp;
}

namespace {
FileStamp TakeStamp(const char* path) {
    FileStamp stamp;
    if (path == nullptr || *path == '\0') return stamp;
    const std::string file = path;
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!QueryAttributes(file, &data) || (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return stamp;
    stamp.sizeHigh = data.nFileSizeHigh;
    stamp.sizeLow = data.nFileSizeLow;
    stamp.written = data.ftLastWriteTime;
    const size_t slash = file.find_last_of("\\/");
    const std::string dir = slash == std::string::npos ? std::string(".") : file.substr(0, slash == 0 ? 1 : slash);
    WIN32_FILE_ATTRIBUTE_DATA dirData;
    if (!QueryAttributes(dir.size() == 2 && dir[1] == ':' ? dir + "\\" : dir, &dirData)) return stamp;
    stamp.dirWritten = dirData.ftLastWriteTime;
    stamp.valid = true;
    return stamp;
}
}  // namespace

std::string CachedLookup(const char* what, const std::string& key, const char* datFile,
                         std::string (*lookup)(const std::string& key)) {
    const char* f = datFile ? datFile : "";
    const FileStamp stamp = StampOfFile(f);
    RememberedLookup r;
    if (stamp.valid && FindLookup(what, key, f, &r) && r.stamp == stamp) {
        NoteLookupReused(what);
        return r.value;
    }
    std::string value = lookup(key);
    if (stamp.valid) {
        try {
            RememberLookup(RememberedLookup{what, key, f, stamp, value});
        } catch (...) {
            // Out of memory: looked up again next time.
        }
    }
    return value;
}

int CachedProfilePath(char* out, const char* driverName, const char* modelID) {
    if (out == nullptr) return 0;
    out[0] = '\0';
    const char* what = "Profile";
    try {
        const std::string key = std::string(driverName ? driverName : "") + '\n' + (modelID ? modelID : "");
        RememberedLookup r;
        // The file found last time, while it is as it was then.
        if (FindLookup(what, key, std::string(), &r) && StampOfFile(r.value.c_str()) == r.stamp &&
            CopyBounded(out, kPathBuf, r.value)) {
            NoteLookupReused(what);
            return 1;
        }
        const int result = GetProfilePath(out, driverName, modelID);
        if (result && out[0] != '\0') {
            const FileStamp stamp = StampOfFile(out);
            if (stamp.valid) RememberLookup(RememberedLookup{what, key, std::string(), stamp, out});
        }
        return result;
    } catch (...) {
        return GetProfilePath(out, driverName, modelID);
    }
}

int CachedProfileInt(const char* section, const char* key, int defaultValue, const char* file) {
    const char* s = section ? section : "";
    const char* k = key ? key : "";
    const char* f = file ? file : "";
    const FileStamp stamp = StampOfFile(f);
    if (stamp.valid) {
        std::lock_guard<std::mutex> lock(g_intsLock);
        for (const RememberedInt& r : g_ints)
            if (!r.isText && r.defaultValue == defaultValue && r.stamp == stamp && r.key == k && r.section == s &&
                r.file == f)
                return r.value;
    }
    const int value = static_cast<int>(GetPrivateProfileIntA(section, key, defaultValue, file));
    if (!stamp.valid) return value;
    try {
        RememberedInt entry{f, s, k, defaultValue, stamp, value, false, std::string()};
        std::lock_guard<std::mutex> lock(g_intsLock);
        for (RememberedInt& r : g_ints)
            if (!r.isText && r.defaultValue == defaultValue && r.key == k && r.section == s && r.file == f) {
                r = std::move(entry);
                return value;
            }
        if (g_ints.size() >= kMaxRememberedInts) g_ints.clear();
        g_ints.push_back(std::move(entry));
    } catch (...) {
        // Out of memory: the next call reads the file again.
    }
    return value;
}

DWORD CachedProfileString(const char* section, const char* key, char* out, DWORD size, const char* file) {
    if (out == nullptr || size == 0) return 0;
    const char* s = section ? section : "";
    const char* k = key ? key : "";
    const char* f = file ? file : "";
    const int sizeKey = static_cast<int>(size);
    const FileStamp stamp = StampOfFile(f);
    if (stamp.valid) {
        std::lock_guard<std::mutex> lock(g_intsLock);
        for (const RememberedInt& r : g_ints)
            if (r.isText && r.defaultValue == sizeKey && r.stamp == stamp && r.key == k && r.section == s &&
                r.file == f && r.text.size() < size) {
                std::memcpy(out, r.text.c_str(), r.text.size() + 1);
                return static_cast<DWORD>(r.text.size());
            }
    }
    DWORD n = GetPrivateProfileStringA(section, key, "", out, size, file);
    if (n >= size) n = size - 1;
    out[n] = '\0';
    if (!stamp.valid) return n;
    try {
        RememberedInt entry{f, s, k, sizeKey, stamp, 0, true, std::string(out, n)};
        std::lock_guard<std::mutex> lock(g_intsLock);
        for (RememberedInt& r : g_ints)
            if (r.isText && r.defaultValue == sizeKey && r.key == k && r.section == s && r.file == f) {
                r = std::move(entry);
                return n;
            }
        if (g_ints.size() >= kMaxRememberedInts) g_ints.clear();
        g_ints.push_back(std::move(entry));
    } catch (...) {
        // Out of memory: the next call reads the file again.
    }
    return n;
}

void ForgetInstallLookups() {
    std::lock_guard<std::mutex> lock(g_lookupsLock);
    g_lookups.clear();
}

void ForgetDataFiles() {
    {
        std::lock_guard<std::mutex> lock(g_intsLock);
        g_ints.clear();
    }
    ForgetInstallLookups();
    ForgetLanguageSections();
}

}  // namespace pnx
