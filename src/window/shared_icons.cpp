#include "window/shared_icons.h"

#include <cstdio>
#include <mutex>
#include <vector>

#include "install/data_file_cache.h"

namespace pnx {

namespace {

// A module's file as it was when the module was loaded.
std::string FileIdentity(const std::string& path) {
    const FileStamp stamp = StampOfFile(path.c_str());
    if (!stamp.valid) return std::string();
    char numbers[80];
    snprintf(numbers, sizeof(numbers), "\n%lx.%lx.%lx.%lx.%lx.%lx", static_cast<unsigned long>(stamp.sizeHigh),
             static_cast<unsigned long>(stamp.sizeLow), static_cast<unsigned long>(stamp.written.dwHighDateTime),
             static_cast<unsigned long>(stamp.written.dwLowDateTime),
             static_cast<unsigned long>(stamp.dirWritten.dwHighDateTime),
             static_cast<unsigned long>(stamp.dirWritten.dwLowDateTime));
    return path + numbers;
}

struct NotedModule {
    HMODULE module;
    std::string identity;
};

struct KeptIcon {
    std::string identity;
    WORD id;
    int width, height;
    SharedIcon icon;
};

// A few modules at a few sizes each; past that the oldest icon goes (a
// window that still shows it keeps its own reference).
const size_t kMaxKeptIcons = 48;

// The notes and the icons, guarded by lock. Made once and never destroyed:
// destroying icons belongs to no DLL detach, and the system takes them back
// with the process.
struct IconStore {
    std::mutex lock;
    std::vector<NotedModule> modules;
    std::vector<KeptIcon> icons;
};

IconStore& Store() {
    static IconStore* store = new IconStore();
    return *store;
}

SharedIcon MakeIcon(HMODULE module, WORD id, int width, int height) {
    HICON icon = static_cast<HICON>(
        LoadImageA(module, MAKEINTRESOURCEA(id), IMAGE_ICON, width, height, width == 0 && height == 0 ? LR_DEFAULTSIZE : 0));
    if (icon == nullptr) return nullptr;
    try {
        return std::make_shared<const unique_hicon>(icon);
    } catch (...) {
        DestroyIcon(icon);
        return nullptr;
    }
}

// The kept icon of a noted module's file (store.lock held); empty for none.
SharedIcon FindKept(const IconStore& store, const std::string& identity, WORD id, int width, int height) {
    if (identity.empty()) return nullptr;
    for (const KeptIcon& k : store.icons)
        if (k.id == id && k.width == width && k.height == height && k.identity == identity) return k.icon;
    return nullptr;
}

}  // namespace

IconModuleNote::IconModuleNote(HMODULE module, const std::string& path) : m_module(module) {
    if (module == nullptr) return;
    try {
        std::string identity = FileIdentity(path);
        if (identity.empty()) return;
        IconStore& store = Store();
        std::lock_guard<std::mutex> guard(store.lock);
        store.modules.push_back(NotedModule{module, std::move(identity)});
    } catch (...) {
        // Out of memory: the module's icons are made for each caller.
    }
}

IconModuleNote::~IconModuleNote() {
    if (m_module == nullptr) return;
    IconStore& store = Store();
    std::lock_guard<std::mutex> guard(store.lock);
    // The newest note of the module ends (the same module may be noted twice
    // while two windows run).
    for (size_t i = store.modules.size(); i-- > 0;) {
        if (store.modules[i].module != m_module) continue;
        store.modules.erase(store.modules.begin() + static_cast<std::ptrdiff_t>(i));
        return;
    }
}

SharedIcon LoadSharedIcon(HMODULE module, WORD id, int width, int height) {
    if (module == nullptr) return nullptr;
    IconStore& store = Store();
    std::string identity;
    try {
        std::lock_guard<std::mutex> guard(store.lock);
        for (size_t i = store.modules.size(); i-- > 0;) {
            if (store.modules[i].module != module) continue;
            identity = store.modules[i].identity;
            break;
        }
        if (SharedIcon kept = FindKept(store, identity, id, width, height)) return kept;
    } catch (...) {
        identity.clear();  // out of memory: as a module nobody noted
    }
    // A module nobody noted gets the caller's own icon, made outside the lock.
    SharedIcon icon = MakeIcon(module, id, width, height);
    if (!icon || identity.empty()) return icon;
    try {
        std::lock_guard<std::mutex> guard(store.lock);
        // Another window may have made the same icon meanwhile: one is kept.
        if (SharedIcon kept = FindKept(store, identity, id, width, height)) return kept;
        if (store.icons.size() >= kMaxKeptIcons) store.icons.erase(store.icons.begin());
        store.icons.push_back(KeptIcon{std::move(identity), id, width, height, icon});
    } catch (...) {
        // Out of memory: this caller keeps the icon it made.
    }
    return icon;
}

}  // namespace pnx
