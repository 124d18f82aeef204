#include "registry/printer_settings.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "frame/module_state.h"
#include "frame/reg_key.h"
#include "frame/trace_log.h"
#include "install/data_file_cache.h"
#include "install/install_paths.h"
#include "registry/notify_items.h"
#include "registry/target_keys.h"

namespace pnx {

namespace {

// Copied only when the data file has them; the four values SetRegDefaultValue writes in any case
// are not listed here.
const char* const kOptionalDefaults[] = {"InkNearEndB", "InkNearEndC", "SizeUnitH", "SlipMax",
                                         "MaxCaset",    "MaxIC",       "PaperNearEnd"};
const DWORD kSectionBuffer = 32767;

bool Empty(const char* s) { return s == nullptr || *s == '\0'; }

// The API returns an unsigned number; the cast brings a default of -1 back as -1, which callers
// use to detect a missing entry.
int ProfileInt(const char* section, const char* key, int defaultValue, const char* file) {
    return static_cast<int>(GetPrivateProfileIntA(section, key, defaultValue, file));
}

}  // namespace

void HeldRegKey::Adopt(HKEY root, const std::string& path, std::shared_ptr<unique_hkey> key, REGSAM access) {
    m_key = key && *key ? std::move(key) : nullptr;
    m_root = root;
    m_path = path;
    m_access = m_key ? access : 0;
}

HKEY HeldRegKey::Get(HKEY root, const std::string& path, REGSAM access) {
    const bool same = m_key && m_root == root && m_path == path;
    if (same && (m_access & access) == access) {
        ++m_reuses;
        return m_key->get();
    }
    HKEY key = nullptr;
    const LONG rc = RegOpenKeyExA(root, path.c_str(), 0, access, &key);
    if (rc != ERROR_SUCCESS) {
        m_openError = rc;
        if (!same) {
            m_key.reset();  // a key held for reading stays for reads
            m_access = 0;
        }
        return nullptr;
    }
    unique_hkey owned(key);
    try {
        m_key = std::make_shared<unique_hkey>(std::move(owned));
    } catch (...) {
        m_key.reset();
        m_access = 0;
        m_openError = ERROR_NOT_ENOUGH_MEMORY;
        return nullptr;
    }
    m_root = root;
    m_path = path;
    m_access = access;
    m_openError = ERROR_SUCCESS;
    return key;
}

namespace {

// The key's DWORD as RegKey::QueryDword reads it (*value: defaultValue when
// the read fails); the result of the read, or HeldRegKey::kNotOpen.
LONG QueryDword(HeldRegKey& held, HKEY root, const std::string& path, REGSAM access, const char* name,
                DWORD defaultValue, DWORD* value) {
    *value = defaultValue;
    const LONG rc = held.Run(root, path, access, [&](HKEY key) {
        // Set afresh inside the operation, since Run may call it a second time after
        // ERROR_KEY_DELETED. A value longer than four bytes fails the read, and the default
        // stands.
        DWORD data = defaultValue;
        DWORD size = sizeof(data);
        DWORD type = 0;
        const LONG r = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&data), &size);
        if (r == ERROR_SUCCESS) *value = data;
        return r;
    });
    if (rc != ERROR_SUCCESS) *value = defaultValue;
    return rc;
}

// Asks for full access, so a location whose key was opened for reading is reopened here once;
// later reads then use the new key too.
LONG SetValue(const TargetKeyLocation& location, const char* name, DWORD type, const void* data, DWORD size) {
    return location.key.Run(location.root, location.path, KEY_ALL_ACCESS, [&](HKEY key) {
        return RegSetValueExA(key, name, 0, type, static_cast<const BYTE*>(data), size);
    });
}

// The location takes over the keys the lookup opened: found, and held.
void AdoptOpened(TargetKeyLocation& location, OpenedTargetKey& opened) {
    location.found = true;
    location.key.Adopt(location.root, location.path, std::move(opened.key), opened.access);
    location.notify.Adopt(location.root, location.path + "\\Notify", std::move(opened.notify), KEY_READ);
}

}  // namespace

TargetKeyLocation FindPrinterTargetKey(const char* printerName, const char* portName, const RootCheck* check) {
    TargetKeyLocation location;
    const char* name = printerName ? printerName : "";
    int kind = 0;
    if (Empty(printerName) && !Empty(portName)) {
        name = portName;
        kind = 1;
    }
    char keyPath[kPathBuf] = {0};
    HKEY root = HKEY_CURRENT_USER;
    OpenedTargetKey opened;
    if (GetCurrentTargetPrnKey(name, kind, keyPath, &root, &opened, check) != 0) return location;
    location.root = root;
    location.path = keyPath;
    if (opened.rootToConfirm) {
        location.rootToConfirm = true;
        location.unconfirmed = std::move(opened);
        return location;
    }
    AdoptOpened(location, opened);
    return location;
}

void ConfirmTargetKeyRoot(TargetKeyLocation& location, const UserRootStamp& stamp, const char* printerName,
                          const char* portName) {
    if (!location.rootToConfirm) return;
    if (stamp == location.unconfirmed.heldUnder) {
        location.rootToConfirm = false;
        AdoptOpened(location, location.unconfirmed);
        location.unconfirmed = OpenedTargetKey();
        return;
    }
    RootCheck check;
    check.stamp = stamp;
    location = FindPrinterTargetKey(printerName, portName, &check);
}

int CheckPrinterTargetKey(const char* printerName, const char* portName, const char* modelID,
                          TargetKeyLocation* location) {
    if (location == nullptr) return 1;
    int kind = 0;
    char keyPath[kTargetPathBuf] = {0};
    HKEY root = HKEY_CURRENT_USER;
    OpenedTargetKey opened;
    const int result = CheckTargetRegKey(printerName, portName, modelID, &kind, keyPath, &root, &opened);
    *location = TargetKeyLocation();
    if (result != 0) return result;
    location->root = root;
    location->path = keyPath;
    // A rebuilt key is opened by its path when first used.
    AdoptOpened(*location, opened);
    return 0;
}

// Overwrites values the key already holds, whereas ChkNtfyReg keeps those it finds. After a failed
// write the remaining values are still tried, but the result is 1 and the "Notify" subkey is not
// seeded.
int SetRegDefaultValue(HKEY root, const char* datFile, const char* modelID, const char* keyPath) {
    TraceScope scope("SetRegDefaultValue()");
    scope.Printf("0x%08x - subkey = %s\n", static_cast<unsigned>(reinterpret_cast<UINT_PTR>(root)),
                 keyPath ? keyPath : "");
    RegKey key(root, keyPath, FALSE, KEY_ALL_ACCESS);
    if (!key.IsOpen()) return 1;
    const char* file = datFile ? datFile : "";
    const char* section = modelID ? modelID : "";
    // A default that cannot be written is a failure, not defaults in place.
    bool written = true;
    auto put = [&](const char* name, int value) {
        if (key.SetDword(name, static_cast<DWORD>(value)) == 0) written = false;
    };
    put("SoundNotifyEnable", ProfileInt(section, "SoundNotifyEnable", 1, file));
    put("BeepBuzzerEnable", ProfileInt(section, "BeepBuzzerEnable", 0, file));
    put("TrayIconEnable", ProfileInt(section, "TrayIconEnable", 0, file));
    put("TrayIconSelected", ProfileInt(section, "TrayIconSelected", 0, file));
    for (const char* name : kOptionalDefaults) {
        int v = ProfileInt(section, name, -1, file);
        if (v != -1) put(name, v);
    }
    key.Close();
    if (!written) {
        scope.Printf("ERROR : a default value could not be written\n");
        return 1;
    }
    // ChkNtfyReg gives 0 for an ITEMNUM of 0 as well as for a failure, so both come back as 4.
    return ChkNtfyReg(root, keyPath, section, file) == 0 ? 4 : 0;
}

int ChkNtfyReg(HKEY root, const char* keyPath, const char* section, const char* datFile) {
    TraceScope scope("ChkNtfyReg()");
    char notifyKey[kPathBuf];
    int n = snprintf(notifyKey, sizeof(notifyKey), "%s\\%s", keyPath ? keyPath : "", "Notify");
    // A path cut short would name a different key, so nothing is created for it.
    if (n < 0 || n >= static_cast<int>(sizeof(notifyKey))) return 0;
    scope.Printf("0x%08x / notify key = %s\n", static_cast<unsigned>(reinterpret_cast<UINT_PTR>(root)), notifyKey);
    RegKey key;
    bool created = key.Create(root, notifyKey, nullptr, KEY_ALL_ACCESS) == 1;
    if (!key.IsOpen()) return 0;
    int count = ProfileInt(section, "ITEMNUM", 0, datFile);
    if (count == 0) return 0;
    std::vector<char> buffer(kSectionBuffer, '\0');
    DWORD got = GetPrivateProfileSectionA(section, buffer.data(), kSectionBuffer, datFile);
    // A section too long for the buffer is reported as the buffer size minus 2, here 32765. Its
    // last lines would be missing, so no item is seeded.
    if (got == kSectionBuffer - 2) return 0;  // the section did not fit
    // ITEMNUM caps the items taken: with ITEMNUM=2 a third item line is ignored.
    for (const NotifyItem& item : ParseNotifyItems(buffer.data(), got, count)) {
        // A subkey just created holds no values, so the query is skipped. In an existing one a
        // size of 0 means the value is missing. The first failed write ends the loop, and items
        // written before it stay.
        if ((created || key.QueryValueSize(item.name.c_str()) == 0) &&
            key.SetDword(item.name.c_str(), static_cast<DWORD>(item.value)) == 0)
            return 0;
    }
    return 1;
}

int GetNotifySetting(const char* printerName, const char* portName, int notifyNo, int* soundFlag, int* popupFlag) {
    return GetNotifySetting(FindPrinterTargetKey(printerName, portName), notifyNo, soundFlag, popupFlag);
}

namespace {
// The "Notify" switch of a notification number in the target key (default
// 0); false when the subkey does not open. The subkey stays open for the
// query's next switch.
bool ReadNotifySwitch(const TargetKeyLocation& location, int notifyNo, int* value) {
    char name[16];
    snprintf(name, sizeof(name), "%03d", notifyNo);
    DWORD v = 0;
    const std::string path = location.path + "\\Notify";
    const std::shared_ptr<unique_hkey> before = location.notify.Shared();
    if (QueryDword(location.notify, location.root, path, KEY_READ, name, 0, &v) == HeldRegKey::kNotOpen)
        return false;
    // Opened now (or again, after a deletion): the lookup holds it for the
    // printer's next query.
    if (location.notify.Shared() != before) HoldTargetSubKey(location.root, location.path, location.notify.Shared());
    *value = static_cast<int>(v);
    return true;
}
}  // namespace

int GetNotifySetting(const TargetKeyLocation& location, int notifyNo, int* soundFlag, int* popupFlag) {
    if (soundFlag) *soundFlag = 0;
    if (popupFlag) *popupFlag = 0;
    if (!location.found) return 1;
    DWORD soundValue = 0;
    if (QueryDword(location.key, location.root, location.path, KEY_READ, "SoundNotifyEnable", 0, &soundValue) ==
        HeldRegKey::kNotOpen)
        return 1;
    const int sound = static_cast<int>(soundValue);
    if (soundFlag) *soundFlag = sound;
    int popup = 0;
    if (!ReadNotifySwitch(location, notifyNo, &popup)) return 1;
    if (popupFlag) *popupFlag = popup;
    // Sound needs both the printer's general switch and the notification's own: 1 and 0 give 0.
    // When "Notify" does not open, the return above leaves the general switch alone in *soundFlag.
    if (soundFlag) *soundFlag = sound & popup;
    return 0;
}

namespace {
// The resource instance holds the buzzer sound, or there is no resource
// instance to ask.
bool BuzzerSoundAvailable() {
    HINSTANCE res = GetModuleState().m_hResInstance;
    return !res || FindResourceA(res, MAKEINTRESOURCEA(17000), "WAVE") != nullptr;
}
}  // namespace

int GetBuzzerSetting(const char* printerName, const char* portName, const char* modelID, int notifyNo,
                     int* buzzerFlag) {
    // Asked before the lookup as well, which spares the search for the key when there is no sound.
    if (!BuzzerSoundAvailable()) return 1;
    return GetBuzzerSetting(FindPrinterTargetKey(printerName, portName), modelID, notifyNo, buzzerFlag);
}

// The early returns leave *buzzerFlag untouched, so a caller that reads it after a result of 1
// must have set it before.
int GetBuzzerSetting(const TargetKeyLocation& location, const char* modelID, int notifyNo, int* buzzerFlag) {
    if (!BuzzerSoundAvailable()) return 1;
    if (!location.found) return 1;
    // The key must open before the data file is asked, as with an open by
    // path: a key deleted meanwhile decides nothing.
    DWORD stored = 0xFFFFFFFF;
    if (QueryDword(location.key, location.root, location.path, KEY_READ, "BeepBuzzerEnable", 0xFFFFFFFF,
                   &stored) == HeldRegKey::kNotOpen)
        return 1;
    char datFile[kPathBuf] = {0};
    if (!CachedProfilePath(datFile, GetModuleState().m_printerInfo.DriverName.c_str(), modelID ? modelID : "") ||
        datFile[0] == '\0')
        return 1;
    // The data file must have the entry even when the registry holds a value; without it the
    // result is 1 and the stored value is not used.
    int fromFile = CachedProfileInt(modelID ? modelID : "", "BeepBuzzerEnable", -1, datFile);
    if (fromFile < 0) return 1;
    // 0xFFFFFFFF stands for no stored value, and then the model's default applies. A stored 0 wins
    // over a default of 1, and a value other than 0 or 1, such as 5, counts as 0.
    DWORD value = stored == 0xFFFFFFFF ? static_cast<DWORD>(fromFile) : stored;
    int flag = (value == 0 || value == 1) ? static_cast<int>(value) : 0;
    if (buzzerFlag) *buzzerFlag = flag;
    int on = 0;
    if (!ReadNotifySwitch(location, notifyNo, &on)) return 1;
    // The notification's own switch can only turn the buzzer off: flag 1 with switch 0 gives 0.
    if (buzzerFlag) *buzzerFlag = flag & on;
    return 0;
}

int StoreStatusReply(const char* printerName, const char* portName, const void* reply, DWORD size,
                     DWORD channel) {
    return StoreStatusReply(FindPrinterTargetKey(printerName, portName), reply, size, channel);
}

// The writes go to the key as it is: a key deleted meanwhile is not made
// again (it would come back without its "Name", a stale key for the next
// clean-up), and the write is dropped unless the key was rebuilt.
int StoreStatusReply(const TargetKeyLocation& location, const void* reply, DWORD size, DWORD channel) {
    if (!location.found) return 1;
    // "Status" is written first. If "Channel" then fails, the result is 2 with the new reply
    // already stored beside the former channel.
    const LONG rc = SetValue(location, "Status", REG_BINARY, reply, size);
    if (rc == HeldRegKey::kNotOpen) return 2;
    if (rc != ERROR_SUCCESS || SetValue(location, "Channel", REG_DWORD, &channel, sizeof(channel)) != ERROR_SUCCESS)
        return 2;
    return 0;
}

void SetComStatus(const char* printerName, const char* portName, DWORD value) {
    SetComStatus(FindPrinterTargetKey(printerName, portName), value);
}

void SetComStatus(const TargetKeyLocation& location, DWORD value) {
    if (!location.found) return;
    (void)SetValue(location, "ComStatus", REG_DWORD, &value, sizeof(value));  // best effort, as the status it describes
}

DWORD GetComStatus(const char* printerName, const char* portName) {
    return GetComStatus(FindPrinterTargetKey(printerName, portName));
}

// The 1 returned for a location not found, or for an open that fails for another reason such as
// denied access, equals kComStatusGood.
DWORD GetComStatus(const TargetKeyLocation& location) {
    if (!location.found) return 1;
    DWORD value = kComStatusMissing;
    // Full access is what SetComStatus asks for too, so a read and a write on the same location
    // share one open key.
    if (QueryDword(location.key, location.root, location.path, KEY_ALL_ACCESS, "ComStatus", kComStatusMissing,
                   &value) == HeldRegKey::kNotOpen) {
        // A key that is gone has no value: the default, as for a missing one.
        const LONG error = location.key.OpenError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_KEY_DELETED ? kComStatusMissing : 1;
    }
    return value;
}

// When the result is null, *size is 0 and *channel keeps what the caller had in it. A reply stored
// without a "Channel" value gives channel 0.
std::unique_ptr<BYTE[]> LoadStatusReply(const char* printerName, const char* portName, DWORD maxSize, DWORD* size, DWORD* channel) {
    if (size) *size = 0;
    TargetKeyLocation location = FindPrinterTargetKey(printerName, portName);
    if (!location.found) return nullptr;
    RegKey key(location.root, location.path.c_str());
    DWORD stored = key.QueryValueSize("Status");
    // The value is outside input: another program may have written anything.
    if (stored == 0 || stored > maxSize) return nullptr;
    DWORD got = 0;
    std::unique_ptr<BYTE[]> data = key.QueryBinary("Status", &got);
    // The value may change between the size query and the read, so the size actually read is
    // checked against maxSize again.
    if (!data || got > maxSize) return nullptr;
    if (size) *size = got;
    if (channel) *channel = key.QueryDword("Channel", 0);
    return data;
}

}  // namespace pnx
