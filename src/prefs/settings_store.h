// The preferences' values in the printer's target key, saved so that a host
// ended in the middle leaves either the old set or the new one.
//
// A save writes the whole new set into the subkey "SavePending" first and
// marks it complete with its last value; only then are the values put in
// their places and the subkey deleted. RepairSettings, run before the values
// are read, finishes a marked set that was interrupted while it was put in
// place and drops a set that was never marked: the key's values were not
// touched before the mark.
#pragma once

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

namespace pnx {
namespace preferences {

struct SettingSet {
    // Values of the target key itself, by name, in the order they are written.
    std::vector<std::pair<std::string, DWORD>> values;
    // Values of its subkey "Notify", by name.
    std::vector<std::pair<std::string, DWORD>> notify;
};

extern const char kSavePendingKey[];  // "SavePending"

// Saves the set below the open target key: true when every value was
// written. On false nothing changed when the set could not be prepared, or
// the marked set is finished by the next RepairSettings.
bool SaveSettingSet(HKEY targetKey, const SettingSet& set);

// Finishes or drops an interrupted save; true when nothing is left to repair.
bool RepairSettings(HKEY targetKey);

}  // namespace preferences
}  // namespace pnx
