#include "registry/target_keys.h"

#include <cstdio>
#include <cstddef>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "frame/handles.h"
#include "frame/identity.h"
#include "frame/library_load.h"
#include "frame/reg_key.h"
#include "frame/trace_log.h"
#include "install/install_paths.h"
#include "frame/system_calls.h"

namespace pnx {

const char kLocalTargetBase[] = "software\\KIRVA\\PNX3\\PNXData\\KPLTarget";
const char kNetworkTargetBase[] = "software\\KIRVA\\PNX3\\PNXData\\KPNTarget";

namespace {

const DWORD kNameBuf = 260;
const DWORD kSettingInUse = 0;
const DWORD kSettingDeleting = 0xFF;
const DWORD kDefaultTimer = 10;
const int kMaxKeyNumber = 0x7FFFFFFF;

PrinterOpener g_printerOpener = OpenPrinterAny;

bool IsEmpty(const char* s) { return s == nullptr || *s == '\0'; }

unsigned HandleValue(HKEY key) { return static_cast<unsigned>(reinterpret_cast<UINT_PTR>(key)); }

// Copies a path into a kTargetPathBuf buffer; false (buffer untouched) when it
// does not fit.
bool CopyPath(char* out, const std::string& path) {
    if (out == nullptr || path.size() >= kTargetPathBuf) return false;
    std::memcpy(out, path.c_str(), path.size() + 1);
    return true;
}

bool EndsWithNoCase(const std::string& text, const char* tail) {
    size_t n = std::strlen(tail);
    if (text.size() < n) return false;
    for (size_t i = 0; i < n; ++i) {
        char a = text[text.size() - n + i];
        char b = tail[i];
        if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
        if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
        if (a != b) return false;
    }
    return true;
}

// The network base key in the same hive as basePath: a base path below a
// profile key ("<profile>\software\...") keeps its profile prefix.
std::string NetworkBaseFor(const std::string& basePath) {
    const char* bases[] = {kLocalTargetBase, kNetworkTargetBase};
    for (const char* base : bases) {
        if (EndsWithNoCase(basePath, base))
            return basePath.substr(0, basePath.size() - std::strlen(base)) + kNetworkTargetBase;
    }
    return kNetworkTargetBase;
}

bool OpenKey(HKEY parent, const char* subKey, REGSAM access, unique_hkey* out) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(parent, subKey, 0, access, &key) != ERROR_SUCCESS) return false;
    out->reset(key);
    return true;
}

// A key's "Name" as RegKey::QueryString reads it (empty when missing or
// longer than kNameBuf bytes).
std::string NameValue(HKEY key) {
    char buffer[kNameBuf + 1] = {0};
    DWORD size = kNameBuf;
    DWORD type = 0;
    if (RegQueryValueExA(key, "Name", nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) != ERROR_SUCCESS)
        return std::string();
    buffer[size < kNameBuf ? size : kNameBuf] = '\0';
    return std::string(buffer);
}

// Names of all subkeys, taken before any of them is deleted so that each is
// examined once whatever the deletions do to the enumeration.
std::vector<std::string> SubKeyNames(const RegKey& key) {
    std::vector<std::string> names;
    for (DWORD index = 0;; ++index) {
        std::string name = key.EnumSubKey(index);
        if (name.empty()) break;
        names.push_back(name);
    }
    return names;
}

enum class PrinterCheck { kUsable, kMissing, kIncomplete, kUnknown };

// Whether the printer of a target key's "Name" still exists. Only the
// spooler's answer that no such printer exists counts as missing: a spooler
// that is not running or refuses access says nothing about the printer.
PrinterCheck CheckPrinter(const std::string& name) {
    HANDLE raw = nullptr;
    if (!g_printerOpener(name.c_str(), &raw, nullptr) || raw == nullptr)
        return GetLastError() == ERROR_INVALID_PRINTER_NAME ? PrinterCheck::kMissing : PrinterCheck::kUnknown;
    unique_hprinter printer(raw);
    DWORD needed = 0;
    sys::GetPrinterA(printer.get(), 2, nullptr, 0, &needed);
    if (needed < sizeof(PRINTER_INFO_2A)) return PrinterCheck::kUsable;
    std::vector<DWORD> buf(needed / sizeof(DWORD) + 1, 0);
    if (!sys::GetPrinterA(printer.get(), 2, reinterpret_cast<BYTE*>(buf.data()),
                     static_cast<DWORD>(buf.size() * sizeof(DWORD)), &needed))
        return PrinterCheck::kUsable;
    const PRINTER_INFO_2A* info = reinterpret_cast<const PRINTER_INFO_2A*>(buf.data());
    if (IsEmpty(info->pDriverName) || IsEmpty(info->pPrintProcessor)) return PrinterCheck::kIncomplete;
    return PrinterCheck::kUsable;
}

// Depth of RebuildTargetKey on this thread. A printer library that calls back
// into this library meets a key that exists; a second rebuild inside the
// first could only recurse without end.
thread_local int t_rebuildDepth = 0;

struct RebuildDepth {
    RebuildDepth() { ++t_rebuildDepth; }
    ~RebuildDepth() { --t_rebuildDepth; }
};

// What says that a base key's list of subkeys is as it was: the time of its
// last change, which creating or deleting a subkey moves on.
struct BaseKeyStamp {
    FILETIME written{0, 0};
    bool operator==(const BaseKeyStamp& o) const {
        return written.dwLowDateTime == o.written.dwLowDateTime && written.dwHighDateTime == o.written.dwHighDateTime;
    }
};

// The native key query for the basic information only (the time of last
// change comes first). RegQueryInfoKeyA asks for the full information, which
// some registries compute by walking every subkey: with a thousand printer
// keys that walk would cost more than the check it serves.
typedef LONG(WINAPI* NtQueryKeyFn)(HANDLE key, int infoClass, void* info, ULONG size, ULONG* needed);
const int kKeyBasicInformation = 0;
const LONG kStatusBufferOverflow = static_cast<LONG>(0x80000005);

NtQueryKeyFn NativeKeyQuery() {
    static const NtQueryKeyFn query = [] {
        HMODULE ntdll = GetModuleHandleA("ntdll.dll");
        return ntdll ? reinterpret_cast<NtQueryKeyFn>(GetProcAddress(ntdll, "NtQueryKey")) : nullptr;
    }();
    return query;
}

bool QueryBaseKeyStamp(HKEY base, BaseKeyStamp* stamp) {
    if (NtQueryKeyFn query = NativeKeyQuery()) {
        // The fixed part and room for the key's name; a longer name only cuts
        // the name off.
        LARGE_INTEGER info[64];
        ULONG needed = 0;
        const LONG status = query(base, kKeyBasicInformation, info, sizeof(info), &needed);
        if (status == 0 || status == kStatusBufferOverflow) {
            stamp->written.dwLowDateTime = info[0].LowPart;
            stamp->written.dwHighDateTime = static_cast<DWORD>(info[0].HighPart);
            return true;
        }
    }
    return RegQueryInfoKeyA(base, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                            nullptr, nullptr, &stamp->written) == ERROR_SUCCESS;
}

// The subkey a search found for a name below a base key, and the base key's
// stamp taken before that search. While the stamp holds, no subkey came or
// went, so the subkey is still the first one in enumeration order that can
// hold the name; it is used once its "Name" is read back unchanged.
// The key itself and its "Notify" subkey are held open with it (keys of the
// current user's hive only, as the base keys below): while the stamp holds,
// the subkey at that path is the very key the handle names.
struct RememberedTargetKey {
    HKEY root = nullptr;
    std::string basePath;
    std::string name;
    std::string subKey;
    BaseKeyStamp stamp;
    std::shared_ptr<unique_hkey> key;
    REGSAM access = 0;
    std::shared_ptr<unique_hkey> notify;
    // The root's stamp taken before the key was opened to be held.
    UserRootStamp heldUnder;
};

// A host watches a few printers; a longer list is only a sign of many names
// asked for once, and is started again.
const size_t kMaxRememberedKeys = 32;

// Guards g_rememberedKeys, which the host's thread and the status windows'
// poll threads share. Held only while the list is read or changed, never
// across a registry call.
std::mutex g_rememberedKeysLock;
std::vector<RememberedTargetKey> g_rememberedKeys;

bool FindRememberedKey(HKEY root, const std::string& basePath, const std::string& name, const BaseKeyStamp& stamp,
                       RememberedTargetKey* found) {
    std::lock_guard<std::mutex> lock(g_rememberedKeysLock);
    for (const RememberedTargetKey& k : g_rememberedKeys) {
        if (k.root == root && k.name == name && k.basePath == basePath) {
            if (!(k.stamp == stamp)) return false;
            *found = k;
            return true;
        }
    }
    return false;
}

// The keys held with a remembered key of this path; the entry's stamp is
// left as it is. A key is held under the root's stamp taken before it was
// opened; a "Notify" subkey alone is held under its key's.
void HoldRememberedKeys(HKEY root, const std::string& path, const std::shared_ptr<unique_hkey>* key, REGSAM access,
                        const UserRootStamp& heldUnder, const std::shared_ptr<unique_hkey>* notify) {
    if (root != HKEY_CURRENT_USER) return;
    std::lock_guard<std::mutex> lock(g_rememberedKeysLock);
    for (RememberedTargetKey& k : g_rememberedKeys) {
        if (k.root != root || path.size() != k.basePath.size() + 1 + k.subKey.size() ||
            path.compare(0, k.basePath.size(), k.basePath) != 0 ||
            path.compare(k.basePath.size() + 1, std::string::npos, k.subKey) != 0)
            continue;
        if (key) {
            k.key = *key;
            k.access = *key ? access : 0;
            k.heldUnder = heldUnder;
            k.notify.reset();  // held with the key it was opened below
        }
        if (notify) k.notify = *notify;
        return;
    }
}

void ForgetRememberedKey(HKEY root, const std::string& basePath, const std::string& name) {
    std::lock_guard<std::mutex> lock(g_rememberedKeysLock);
    for (size_t i = 0; i < g_rememberedKeys.size(); ++i) {
        const RememberedTargetKey& k = g_rememberedKeys[i];
        if (k.root == root && k.name == name && k.basePath == basePath) {
            g_rememberedKeys.erase(g_rememberedKeys.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
    }
}

void RememberKey(HKEY root, const std::string& basePath, const std::string& name, const std::string& subKey,
                 const BaseKeyStamp& stamp) {
    try {
        RememberedTargetKey entry;
        entry.root = root;
        entry.basePath = basePath;
        entry.name = name;
        entry.subKey = subKey;
        entry.stamp = stamp;
        std::lock_guard<std::mutex> lock(g_rememberedKeysLock);
        for (RememberedTargetKey& k : g_rememberedKeys) {
            if (k.root == root && k.name == name && k.basePath == basePath) {
                k = std::move(entry);
                return;
            }
        }
        if (g_rememberedKeys.size() >= kMaxRememberedKeys) g_rememberedKeys.clear();
        g_rememberedKeys.push_back(std::move(entry));
    } catch (...) {
        // Out of memory: the next call searches again.
    }
}

// Base keys of the current user's hive held open from one lookup to the
// next: the stamp of a held key is one query, where opening the key again
// would cost an open and a close on every call. A key deleted meanwhile (the
// query fails with ERROR_KEY_DELETED or any other error) is let go and
// opened afresh. Keys of another user's hive below HKEY_USERS are never held:
// an open handle would keep that user's hive from being unloaded at log-off.
// Guarded by g_rememberedKeysLock; a lookup keeps its own reference while it
// uses a key, so that letting go never closes a key in use. Each is held
// under the root's stamp taken before it was opened, as the printers' keys.
struct HeldBaseKey {
    std::string basePath;
    std::shared_ptr<unique_hkey> key;
    UserRootStamp heldUnder;
};
std::vector<HeldBaseKey> g_heldBaseKeys;

std::shared_ptr<unique_hkey> FindHeldBaseKey(const std::string& basePath, UserRootStamp* heldUnder) {
    std::lock_guard<std::mutex> lock(g_rememberedKeysLock);
    for (const HeldBaseKey& h : g_heldBaseKeys)
        if (h.basePath == basePath) {
            *heldUnder = h.heldUnder;
            return h.key;
        }
    return nullptr;
}

void SetHeldBaseKey(const std::string& basePath, std::shared_ptr<unique_hkey> key, const UserRootStamp& heldUnder) {
    try {
        std::lock_guard<std::mutex> lock(g_rememberedKeysLock);
        for (size_t i = 0; i < g_heldBaseKeys.size(); ++i) {
            if (g_heldBaseKeys[i].basePath != basePath) continue;
            if (key) {
                g_heldBaseKeys[i].key = std::move(key);
                g_heldBaseKeys[i].heldUnder = heldUnder;
            } else {
                g_heldBaseKeys.erase(g_heldBaseKeys.begin() + static_cast<std::ptrdiff_t>(i));
            }
            return;
        }
        if (!key) return;
        if (g_heldBaseKeys.size() >= kMaxRememberedKeys) g_heldBaseKeys.clear();
        g_heldBaseKeys.push_back(HeldBaseKey{basePath, std::move(key), heldUnder});
    } catch (...) {
        // Out of memory: the next lookup opens the key again.
    }
}

// Name of the subkey at index as RegKey::EnumSubKey gives it.
std::string EnumSubKeyName(HKEY key, DWORD index) {
    char name[256] = {0};
    DWORD nameLen = sizeof(name);
    if (RegEnumKeyExA(key, index, name, &nameLen, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
        return std::string();
    return std::string(name, nameLen < sizeof(name) ? nameLen : sizeof(name) - 1);
}

}  // namespace

void HoldTargetSubKey(HKEY root, const std::string& keyPath, std::shared_ptr<unique_hkey> notify) {
    HoldRememberedKeys(root, keyPath, nullptr, 0, UserRootStamp(), &notify);
}

bool UserRootStamp::operator==(const UserRootStamp& o) const {
    return taken && o.taken && written.dwLowDateTime == o.written.dwLowDateTime &&
           written.dwHighDateTime == o.written.dwHighDateTime;
}

UserRootStamp TakeUserRootStamp() {
    // Predefined keys are resolved inside the registry's library only, so the
    // stamp is asked through it rather than through the native query.
    UserRootStamp stamp;
    stamp.taken = RegQueryInfoKeyA(HKEY_CURRENT_USER, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                   nullptr, nullptr, nullptr, &stamp.written) == ERROR_SUCCESS &&
                  (stamp.written.dwLowDateTime != 0 || stamp.written.dwHighDateTime != 0);
    return stamp;
}

void ForgetTargetKeys() {
    std::lock_guard<std::mutex> lock(g_rememberedKeysLock);
    g_rememberedKeys.clear();
    g_heldBaseKeys.clear();
}

bool IsRebuildingTargetKey() { return t_rebuildDepth > 0; }

void SetPrinterOpener(PrinterOpener opener) { g_printerOpener = opener ? opener : OpenPrinterAny; }

int GetCurrentTargetPrnKey(const char* name, int kind, char* keyPath, HKEY* root) {
    return GetCurrentTargetPrnKey(name, kind, keyPath, root, nullptr);
}

namespace {

// The lookup of a key held from the last call with the root's check left to
// the caller: the base key, the remembered printer's key (held for all
// access) and the root's stamp they were held under must all be there, and
// the key's "Name" must read back; false otherwise, and the lookup checks
// as usual.
bool UseHeldKeysUnchecked(const std::string& basePath, const std::string& wanted, char* keyPath,
                          OpenedTargetKey* opened, const TraceScope& scope) {
    UserRootStamp baseUnder;
    const std::shared_ptr<unique_hkey> base = FindHeldBaseKey(basePath, &baseUnder);
    BaseKeyStamp stamp;
    if (!base || !baseUnder.taken || !QueryBaseKeyStamp(base->get(), &stamp)) return false;
    RememberedTargetKey remembered;
    if (!FindRememberedKey(HKEY_CURRENT_USER, basePath, wanted, stamp, &remembered) || !remembered.key ||
        (remembered.access & KEY_ALL_ACCESS) != KEY_ALL_ACCESS || !(remembered.heldUnder == baseUnder) ||
        NameValue(remembered.key->get()) != wanted)
        return false;
    const std::string path = basePath + "\\" + remembered.subKey;
    scope.Printf("target key reused : %s\n", path.c_str());
    CopyPath(keyPath, path);
    opened->key = std::move(remembered.key);
    opened->access = remembered.access;
    opened->notify = std::move(remembered.notify);
    opened->rootToConfirm = true;
    opened->heldUnder = baseUnder;
    return true;
}

}  // namespace

int GetCurrentTargetPrnKey(const char* name, int kind, char* keyPath, HKEY* root, OpenedTargetKey* opened,
                           const RootCheck* check) {
    TraceScope scope("GetCurrentTargetPrnKey()");
    if (kind != 0 && kind != 1) return 5;

    HKEY chosenRoot = HKEY_CURRENT_USER;
    std::string basePath = kind == 0 ? kLocalTargetBase : kNetworkTargetBase;

    if (IsNtPlatform()) {
        std::string user, domain;
        if (GetLogonUser(user, domain, &scope) && !IsProcessUser(user.c_str(), domain.c_str(), &scope)) {
            std::string profile;
            if (FindUserProfileKey(user.c_str(), domain.c_str(), profile)) {
                std::string full = profile + "\\" + basePath;
                // A profile key name too long for the path buffer cannot be used.
                if (full.size() < kTargetPathBuf) {
                    chosenRoot = HKEY_USERS;
                    basePath = full;
                }
            }
        }
    }

    if (root) *root = chosenRoot;
    CopyPath(keyPath, basePath);
    if (opened) *opened = OpenedTargetKey();

    const std::string wanted = name ? name : "";
    // Keys of the current user's hive are held from one lookup of a name to
    // the next.
    const bool holdKeys = chosenRoot == HKEY_CURRENT_USER && !wanted.empty();
    if (holdKeys && opened && check && check->byCaller && !check->stamp.taken &&
        UseHeldKeysUnchecked(basePath, wanted, keyPath, opened, scope))
        return 0;
    // The root's stamp, the caller's or taken now, before any key that is
    // to be held is opened: a held key is used only under the stamp it was
    // held under.
    UserRootStamp rootNow;
    if (holdKeys) rootNow = check && check->stamp.taken ? check->stamp : TakeUserRootStamp();

    // The base key held from the last lookup, while it is not deleted and
    // the root is the same; else opened now (and held for the next lookup).
    std::shared_ptr<unique_hkey> base;
    BaseKeyStamp stamp;
    bool stamped = false;
    if (holdKeys) {
        UserRootStamp baseUnder;
        base = FindHeldBaseKey(basePath, &baseUnder);
        if (base && (!(baseUnder == rootNow) || !(stamped = QueryBaseKeyStamp(base->get(), &stamp)))) {
            SetHeldBaseKey(basePath, nullptr, UserRootStamp());
            base.reset();
        }
    }
    const bool heldBefore = base != nullptr;
    if (!base) {
        unique_hkey fresh;
        if (!OpenKey(chosenRoot, basePath.c_str(), KEY_READ, &fresh)) return 4;
        try {
            base = std::make_shared<unique_hkey>(std::move(fresh));
        } catch (...) {
            return 4;  // no memory for the key's owner: as a key that does not open
        }
        stamped = !wanted.empty() && QueryBaseKeyStamp(base->get(), &stamp);
        if (holdKeys && stamped && rootNow.taken) SetHeldBaseKey(basePath, base, rootNow);
    }
    // The key found last time, while no subkey came or went and its "Name"
    // still reads the same.
    RememberedTargetKey remembered;
    if (stamped && FindRememberedKey(chosenRoot, basePath, wanted, stamp, &remembered)) {
        const std::string path = basePath + "\\" + remembered.subKey;
        // The key held from the last call, when it has the access this
        // caller needs: while the stamps hold it is the key at that path.
        const REGSAM wantedAccess = opened ? KEY_ALL_ACCESS : KEY_READ;
        std::shared_ptr<unique_hkey> key;
        REGSAM access = 0;
        if (remembered.key && (remembered.access & wantedAccess) == wantedAccess && remembered.heldUnder == rootNow) {
            key = remembered.key;
            access = remembered.access;
        } else {
            // Opened by its path from the root, as the caller will open it. A
            // caller that writes to the key gets it opened for that at once.
            unique_hkey fresh;
            access = wantedAccess;
            if (!OpenKey(chosenRoot, path.c_str(), access, &fresh) && opened) {
                access = KEY_READ;
                (void)OpenKey(chosenRoot, path.c_str(), access, &fresh);
            }
            if (fresh) {
                try {
                    key = std::make_shared<unique_hkey>(std::move(fresh));
                } catch (...) {
                    return 4;
                }
            }
            remembered.notify.reset();
        }
        if (key && NameValue(key->get()) == wanted) {
            scope.Printf("target key reused : %s\n", path.c_str());
            CopyPath(keyPath, path);
            if (key != remembered.key && rootNow.taken)
                HoldRememberedKeys(chosenRoot, path, &key, access, rootNow, nullptr);
            if (opened) {
                opened->key = std::move(key);
                opened->access = access;
                opened->notify = std::move(remembered.notify);
            }
            return 0;
        }
        ForgetRememberedKey(chosenRoot, basePath, wanted);
    }

    // The search enumerates the base key as it opens now, stamped before.
    if (heldBefore) {
        unique_hkey fresh;
        if (!OpenKey(chosenRoot, basePath.c_str(), KEY_READ, &fresh)) {
            SetHeldBaseKey(basePath, nullptr, UserRootStamp());
            return 4;
        }
        try {
            base = std::make_shared<unique_hkey>(std::move(fresh));
        } catch (...) {
            return 4;
        }
        stamped = QueryBaseKeyStamp(base->get(), &stamp);
        SetHeldBaseKey(basePath, stamped ? base : nullptr, rootNow);
    }
    for (DWORD index = 0;; ++index) {
        std::string sub = EnumSubKeyName(base->get(), index);
        if (sub.empty()) return 1;
        std::string path = basePath + "\\" + sub;
        if (path.size() >= kTargetPathBuf) continue;
        unique_hkey key;
        if (!OpenKey(chosenRoot, path.c_str(), KEY_READ, &key)) continue;
        std::string value = NameValue(key.get());
        if (!value.empty() && value == wanted) {
            if (stamped) RememberKey(chosenRoot, basePath, wanted, sub, stamp);
            CopyPath(keyPath, path);
            if (opened) {
                try {
                    opened->key = std::make_shared<unique_hkey>(std::move(key));
                    opened->access = KEY_READ;
                } catch (...) {
                    opened->key.reset();  // the caller opens it by its path
                }
            }
            return 0;
        }
    }
}

int CheckTargetRegKey(const char* printerName, const char* portName, const char* modelID, int* kind,
                      char* keyPath) {
    return CheckTargetRegKey(printerName, portName, modelID, kind, keyPath, nullptr, nullptr);
}

int CheckTargetRegKey(const char* printerName, const char* portName, const char* modelID, int* kind,
                      char* keyPath, HKEY* rootOut, OpenedTargetKey* opened) {
    TraceScope scope("CheckTargetRegKey()");
    int k = 0;
    const char* name = printerName ? printerName : "";
    if (IsEmpty(printerName) && !IsEmpty(portName)) {
        k = 1;
        name = portName;
    }
    if (kind) *kind = k;

    char buf[kTargetPathBuf] = {0};
    HKEY root = HKEY_CURRENT_USER;
    int result = GetCurrentTargetPrnKey(name, k, buf, &root, opened);
    if (rootOut) *rootOut = root;
    if (result != 0) {
        // A key without a name, or with one that does not read back whole,
        // would never be found again and would be cleaned up as stale.
        if (*name == '\0' || std::strlen(name) >= kNameBuf) {
            scope.Printf("no usable printer or port name\n");
            result = 1;
        } else {
            result = RebuildTargetKey(root, printerName, portName, modelID, k, buf);
        }
    }
    if (buf[0] != '\0') CopyPath(keyPath, buf);
    return result;
}

int RebuildTargetKey(HKEY root, const char* printerName, const char* portName, const char* modelID, int kind,
                     char* keyPath) {
    // The printer library's export as this library's own, plus two null
    // arguments that some printer libraries read.
    typedef int(__cdecl * SetRegDefaultValueFn)(const char*, const char*, const char*, const char*, const char*,
                                                const void*, const void*);

    TraceScope scope("RebuildTargetKey()");
    scope.Printf("TopKey : 0x%08x, SubKey : %s\n", HandleValue(root), keyPath ? keyPath : "");
    if (keyPath == nullptr) return 1;
    if (t_rebuildDepth > 0) {
        scope.Printf("already rebuilding a key on this thread\n");
        return 1;
    }
    RebuildDepth depth;

    (void)DeleteNoneReg(root, keyPath);  // clean-up of stale keys; best effort
    const char* name = kind == 1 ? portName : printerName;
    if (CreateTargetPrnKey(root, name ? name : "", kind, keyPath) != 0) return 1;

    char driverName[kPathBuf] = {0};
    (void)GetDriverDisplayName(modelID, driverName);  // empty when unknown
    char libraryPath[kPathBuf] = {0};
    if (!GetPrnDllPath(libraryPath, driverName, modelID)) {
        scope.Printf("no printer library for %s\n", modelID ? modelID : "");
        return 4;
    }
    unique_hmodule library(LoadLibraryFromFullPath(libraryPath));
    if (!library) {
        scope.Printf("can't load %s\n", libraryPath);
        return 4;
    }
    SetRegDefaultValueFn setDefaults =
        reinterpret_cast<SetRegDefaultValueFn>(GetProcAddress(library.get(), "PrSetRegDefaultValue"));
    if (!setDefaults) return 5;
    return setDefaults(printerName, driverName, portName, modelID, nullptr, nullptr, nullptr);
}

int CreateTargetPrnKey(HKEY root, const char* name, int kind, char* keyPath) {
    TraceScope scope("CreateTargetPrnKey()");
    if (keyPath == nullptr || *keyPath == '\0') return 4;
    const std::string basePath = keyPath;
    unsigned baseHandle = 0;
    {
        RegKey base;
        base.Create(root, basePath.c_str(), "", KEY_ALL_ACCESS);
        if (!base.IsOpen()) {
            scope.Printf("can't create Key : 0x%08x %s\n", HandleValue(root), basePath.c_str());
            return 4;
        }
        baseHandle = HandleValue(base.Handle());
    }

    RegKey key;
    char path[kTargetPathBuf] = {0};
    for (int number = 0;; ++number) {
        if (number >= kMaxKeyNumber) return 1;
        int n = snprintf(path, sizeof(path), "%s\\P%016d", basePath.c_str(), number);
        if (n < 0 || n >= static_cast<int>(sizeof(path))) {
            scope.Printf("can't open TopKey : 0x%08x %s\n", baseHandle, basePath.c_str());
            return 3;
        }
        bool created = key.Create(root, path, nullptr, KEY_ALL_ACCESS) == 1;
        if (!key.IsOpen()) {
            scope.Printf("can't open TopKey : 0x%08x %s\n", baseHandle, path);
            return 3;
        }
        if (created) break;
        key.Close();
    }

    const char* text = name ? name : "";
    if (RegSetValueExA(key.Handle(), "Name", 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                       static_cast<DWORD>(std::strlen(text) + 1)) != ERROR_SUCCESS) {
        scope.Printf("can't setting printername, TopKey : 0x%08x %s\n", baseHandle, text);
        return 2;
    }
    CopyPath(keyPath, path);
    // Read back: the key counts as made only when its setting is there.
    (void)key.SetDword("Setting", kSettingInUse);
    (void)key.SetDword("Timer", kDefaultTimer);
    return key.QueryDwordOrNone("Setting") == kSettingInUse ? 0 : 1;
}

int DeleteNoneReg(HKEY root, const char* basePath) {
    TraceScope scope("DeleteNoneReg()");
    const std::string base = basePath ? basePath : "";
    scope.Printf("0x%08x subkey = %s\n", HandleValue(root), base.c_str());

    // The printer test applies to keys named by printer names; network targets
    // are named by port names, which are no printer names.
    const bool localTargets = !EndsWithNoCase(base, kNetworkTargetBase);
    {
        RegKey top(root, base.c_str(), FALSE, KEY_ALL_ACCESS);
        if (!top.IsOpen()) {
            scope.Printf("can't open TopKey : 0x%08x %s\n", HandleValue(top.Handle()), base.c_str());
            return -1;
        }
        for (const std::string& sub : SubKeyNames(top)) {
            scope.Printf("RegEnumKeyEx : %s\n", sub.c_str());
            bool stale = false;
            {
                RegKey key(top.Handle(), sub.c_str(), FALSE, KEY_ALL_ACCESS);
                if (!key.IsOpen()) {
                    scope.Printf("can't open %s\n", sub.c_str());
                    continue;
                }
                std::string name = key.QueryString("Name", "", kNameBuf);
                scope.Printf("RegQueryValueEx %s\n", name.c_str());
                if (name.empty()) {
                    scope.Printf("This key is delete. #1 (%s)\n", sub.c_str());
                    stale = true;
                } else if (localTargets) {
                    PrinterCheck check = CheckPrinter(name);
                    if (check == PrinterCheck::kMissing) {
                        scope.Printf("This key is delete. #2 (%s)\n", sub.c_str());
                        stale = true;
                    } else if (check == PrinterCheck::kIncomplete) {
                        stale = true;
                    } else if (check == PrinterCheck::kUnknown) {
                        scope.Printf("printer %s cannot be checked (%lu); key kept\n", name.c_str(),
                                     static_cast<unsigned long>(GetLastError()));
                    }
                }
            }
            if (stale) (void)DeleteUnusedKey(root, (base + "\\" + sub).c_str());  // best effort
        }
        scope.Printf("RegEnumKeyEx : %s\n", "");
    }

    const std::string network = NetworkBaseFor(base);
    RegKey net(root, network.c_str(), FALSE, KEY_ALL_ACCESS);
    if (!net.IsOpen()) return -1;
    for (const std::string& sub : SubKeyNames(net)) {
        bool unnamed = false;
        {
            RegKey key(net.Handle(), sub.c_str(), FALSE, KEY_ALL_ACCESS);
            if (!key.IsOpen()) continue;
            unnamed = key.QueryString("Name", "", kNameBuf).empty();
        }
        if (unnamed) (void)DeleteTargetKey(root, (network + "\\" + sub).c_str());  // best effort
    }
    return 0;
}

int DeleteUnusedKey(HKEY root, const char* keyPath) {
    TraceScope scope("DeleteUnusedKey()");
    {
        RegKey key(root, keyPath, FALSE, KEY_ALL_ACCESS);
        if (!key.IsOpen()) {
            scope.Printf("can't open 0x%08x %s\n", HandleValue(root), keyPath ? keyPath : "");
            return -1;
        }
        // Marks the key for other processes while it goes; the delete decides.
        (void)key.SetDword("Setting", kSettingDeleting);
    }
    return DeleteTargetKey(root, keyPath);
}

int DeleteTargetKey(HKEY root, const char* keyPath) {
    TraceScope scope("DeleteTargetKey()");
    const std::string path = keyPath ? keyPath : "";
    {
        RegKey key(root, path.c_str(), FALSE, KEY_ALL_ACCESS);
        if (!key.IsOpen() || path.empty()) {
            scope.Printf("can't open 0x%08x %s\n", HandleValue(root), path.c_str());
            return -1;
        }
        for (const std::string& sub : SubKeyNames(key)) {
            if (DeleteTargetKey(root, (path + "\\" + sub).c_str()) != 0) return -1;
        }
        scope.Printf("RegEnumKeyEx is failed. #1 / 0x%08x\n", HandleValue(root));
        scope.Printf("RegEnumKeyEx is failed. #2 / 0x%08x\n", HandleValue(root));
    }
    return RegDeleteKeyA(root, path.c_str()) == ERROR_SUCCESS ? 0 : -1;
}

}  // namespace pnx
