#include "install/data_file_cache.h"

#include <cstring>
#include <mutex>
#include <vector>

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

}  // namespace

bool FileStamp::operator==(const FileStamp& o) const {
    return valid && o.valid && sizeHigh == o.sizeHigh && sizeLow == o.sizeLow && SameTime(written, o.written) &&
           SameTime(dirWritten, o.dirWritten);
}

FileStamp StampOfFile(const char* path) {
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

void ForgetDataFiles() {
    {
        std::lock_guard<std::mutex> lock(g_intsLock);
        g_ints.clear();
    }
    ForgetLanguageSections();
}

}  // namespace pnx
