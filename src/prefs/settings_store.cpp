#include "prefs/settings_store.h"

#include "frame/reg_key.h"

namespace pnx {
namespace preferences {

const char kSavePendingKey[] = "SavePending";

namespace {

// The mark that makes a pending set complete; written last.
const char kCompleteValue[] = "*Complete";
// Prefix of the Notify values inside the pending set.
const char kNotifyPrefix[] = "Notify\\";
const char kNotifyKey[] = "Notify";

bool SetDword(HKEY key, const char* name, DWORD value) {
    return RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value)) ==
           ERROR_SUCCESS;
}

bool QueryDword(HKEY key, const char* name, DWORD* value) {
    DWORD type = 0, size = sizeof(*value);
    return RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value), &size) == ERROR_SUCCESS &&
           type == REG_DWORD && size == sizeof(*value);
}

// Puts a complete pending set in place, then deletes it.
bool ApplyPending(HKEY targetKey, HKEY pending) {
    RegKey notify(targetKey, kNotifyKey, TRUE, KEY_ALL_ACCESS);
    bool ok = notify.IsOpen();
    const std::string prefix = kNotifyPrefix;
    for (DWORD i = 0;; ++i) {
        char name[300];
        DWORD nameSize = sizeof(name), type = 0, value = 0, size = sizeof(value);
        const LONG rc = RegEnumValueA(pending, i, name, &nameSize, nullptr, &type, reinterpret_cast<BYTE*>(&value),
                                      &size);
        if (rc == ERROR_NO_MORE_ITEMS) break;
        if (rc != ERROR_SUCCESS || type != REG_DWORD || size != sizeof(value)) {
            ok = false;
            continue;
        }
        const std::string valueName(name, nameSize < sizeof(name) ? nameSize : sizeof(name) - 1);
        if (valueName == kCompleteValue) continue;
        if (valueName.compare(0, prefix.size(), prefix) == 0) {
            if (!notify.IsOpen() || !SetDword(notify.Handle(), valueName.c_str() + prefix.size(), value)) ok = false;
        } else if (!SetDword(targetKey, valueName.c_str(), value)) {
            ok = false;
        }
    }
    // A set that could not be put in place whole stays for the next repair.
    if (ok) ok = RegDeleteKeyA(targetKey, kSavePendingKey) == ERROR_SUCCESS;
    return ok;
}

}  // namespace

bool SaveSettingSet(HKEY targetKey, const SettingSet& set) {
    if (!targetKey) return false;
    // What an earlier save left behind is settled first.
    if (!RepairSettings(targetKey)) return false;
    bool ok = true;
    {
        RegKey pending(targetKey, kSavePendingKey, TRUE, KEY_ALL_ACCESS);
        if (!pending.IsOpen()) return false;
        for (const auto& value : set.values)
            if (ok && !SetDword(pending.Handle(), value.first.c_str(), value.second)) ok = false;
        for (const auto& value : set.notify)
            if (ok && !SetDword(pending.Handle(), (kNotifyPrefix + value.first).c_str(), value.second)) ok = false;
        if (ok) ok = SetDword(pending.Handle(), kCompleteValue, 1);
        if (ok) return ApplyPending(targetKey, pending.Handle());
    }
    // Not marked: the values in place were not touched.
    RegDeleteKeyA(targetKey, kSavePendingKey);
    return false;
}

bool RepairSettings(HKEY targetKey) {
    if (!targetKey) return false;
    HKEY raw = nullptr;
    if (RegOpenKeyExA(targetKey, kSavePendingKey, 0, KEY_ALL_ACCESS, &raw) != ERROR_SUCCESS) return true;
    DWORD complete = 0;
    const bool marked = QueryDword(raw, kCompleteValue, &complete) && complete == 1;
    bool ok;
    if (marked) {
        ok = ApplyPending(targetKey, raw);
    } else {
        ok = true;
    }
    RegCloseKey(raw);
    if (!marked) ok = RegDeleteKeyA(targetKey, kSavePendingKey) == ERROR_SUCCESS;
    return ok;
}

}  // namespace preferences
}  // namespace pnx
