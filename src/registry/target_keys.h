// Target keys: the numbered per-user key of each printer ("P" + sixteen
// digits below a base key), found by the printer's name (local targets) or its
// port name (network targets), created with the model's defaults when missing,
// and removed when the printer no longer exists.
#pragma once

#include <windows.h>
#include <winspool.h>

#include <memory>
#include <string>

#include "frame/handles.h"

namespace pnx {

// Base keys, relative to the root (HKEY_CURRENT_USER, or the interactive
// user's hive below HKEY_USERS).
extern const char kLocalTargetBase[];    // "software\KIRVA\PNX3\PNXData\KPLTarget", kind 0
extern const char kNetworkTargetBase[];  // "software\KIRVA\PNX3\PNXData\KPNTarget", kind 1

// Size of every key path buffer below (259 characters and the terminator).
const unsigned kTargetPathBuf = 260;

// Finds the target key of name (printer name with kind 0, port name with
// kind 1) for the interactive user. 0 found (keyPath: the key), 1 no key
// names it (keyPath: the base key), 4 the base key does not open (keyPath:
// the base key), 5 kind is neither 0 nor 1 (nothing written). *root receives
// HKEY_CURRENT_USER or HKEY_USERS except for 5.
// A key found is remembered: the next call for the same name opens it and
// reads its "Name" back instead of searching, as long as the base key has the
// same time of last change as before that search (a key added, removed or
// rebuilt moves it on and searches again).
[[nodiscard]] int GetCurrentTargetPrnKey(const char* name, int kind, char* keyPath, HKEY* root);

// The time of last change of the key that HKEY_CURRENT_USER names now. The
// keys of that hive that lookups hold from one call to the next are used
// only while it is the stamp they were held under: a process that redirects
// HKEY_CURRENT_USER (RegOverridePredefKey) makes it name another key, whose
// subkeys the held ones are not. Any thread may take it: the redirection is
// the process's. Not taken when it cannot be read; such a stamp equals none.
struct UserRootStamp {
    FILETIME written{0, 0};
    bool taken = false;
    bool operator==(const UserRootStamp& o) const;
};
[[nodiscard]] UserRootStamp TakeUserRootStamp();

// How a lookup checks that the keys it holds are of the hive that
// HKEY_CURRENT_USER names. By default it takes the root's stamp itself.
struct RootCheck {
    // A stamp the caller took after its call began, before this lookup and
    // before any write of the call: used instead of taking one.
    UserRootStamp stamp;
    // The caller takes the stamp later, before its first write, and compares
    // it itself: with the printer's key and everything the lookup needs held
    // from the last call, the lookup uses them unchecked and says so
    // (OpenedTargetKey::rootToConfirm). Otherwise it checks as without.
    bool byCaller = false;
};

// The key found by a lookup, left open for the caller's reads and writes:
// opened for all access where the key allows it (access says which).
struct OpenedTargetKey {
    // Shared with the lookup, which holds the printer's key (and its
    // "Notify" subkey once a query opened it) from one call to the next
    // while no key below the base key came or went.
    std::shared_ptr<unique_hkey> key;
    REGSAM access = 0;
    std::shared_ptr<unique_hkey> notify;
    // Held keys used unchecked (RootCheck::byCaller): they are the printer's
    // only when the caller's stamp equals heldUnder.
    bool rootToConfirm = false;
    UserRootStamp heldUnder;
};
// Hands the "Notify" subkey that a query opened for the printer's key at
// keyPath to the lookup, to be held with that key.
void HoldTargetSubKey(HKEY root, const std::string& keyPath, std::shared_ptr<unique_hkey> notify);
// GetCurrentTargetPrnKey that also hands over the key it opened to check the
// "Name" (with 0; opened is left empty otherwise), with the root checked as
// check says (null: the default).
[[nodiscard]] int GetCurrentTargetPrnKey(const char* name, int kind, char* keyPath, HKEY* root,
                                         OpenedTargetKey* opened, const RootCheck* check = nullptr);

// Forgets the keys remembered by GetCurrentTargetPrnKey (tests, benchmarks).
void ForgetTargetKeys();

// Looks the printer's key up (printer name, or the port name when the printer
// name is empty) and rebuilds it when missing. 0 when it exists or was
// rebuilt; otherwise the result of RebuildTargetKey (1 without a usable name).
// *kind receives the kind; keyPath the key path when one was determined.
[[nodiscard]] int CheckTargetRegKey(const char* printerName, const char* portName, const char* modelID, int* kind,
                      char* keyPath);
// The same with the root of the key and, when it existed, the key as the
// lookup opened it (a rebuilt key is not opened).
[[nodiscard]] int CheckTargetRegKey(const char* printerName, const char* portName, const char* modelID, int* kind,
                                    char* keyPath, HKEY* root, OpenedTargetKey* opened);

// Cleans the base key, creates a new numbered key and has the model's printer
// library write its defaults. keyPath: in the base path, out the new key.
// 0 success; 1 creating the key failed; 4 the printer library cannot be
// found or loaded; 5 it has no PrSetRegDefaultValue; otherwise that export's
// result.
[[nodiscard]] int RebuildTargetKey(HKEY root, const char* printerName, const char* portName, const char* modelID, int kind,
                     char* keyPath);

// Creates the lowest free numbered key below the base path in keyPath, with
// "Name", "Setting" 0 and "Timer" 10; keyPath then holds the new key. 0
// success; 1 no free number or "Setting" does not read back as 0; 2 writing
// "Name" failed; 3 creating a numbered key failed; 4 creating the base key
// failed. kind is not used.
// True on a thread that is inside RebuildTargetKey, that is while the model's
// printer library writes the defaults of a new key (it may be this library).
bool IsRebuildingTargetKey();

[[nodiscard]] int CreateTargetPrnKey(HKEY root, const char* name, int kind, char* keyPath);

// Removes the stale keys below a base path: keys without "Name", and (local
// targets) keys whose printer does not exist or has no driver or print
// processor. A printer that merely cannot be opened (spooler down, access
// refused) keeps its key. Also removes the network base key's subkeys that
// have no "Name". 0, or -1 when a base key cannot be opened.
[[nodiscard]] int DeleteNoneReg(HKEY root, const char* basePath);

// Marks a key as being deleted ("Setting" 255) and deletes it with its
// subkeys. DeleteTargetKey's result, or -1 when the key cannot be opened.
[[nodiscard]] int DeleteUnusedKey(HKEY root, const char* keyPath);

// Deletes a key with all its subkeys. 0, or -1 when the key or a subkey
// cannot be opened or deleted.
[[nodiscard]] int DeleteTargetKey(HKEY root, const char* keyPath);

// The call DeleteNoneReg uses to test whether a printer exists; tests may
// replace it (null restores OpenPrinterAny).
using PrinterOpener = BOOL (*)(const char* printerName, HANDLE* handle, PRINTER_DEFAULTSA* defaults);
void SetPrinterOpener(PrinterOpener opener);

}  // namespace pnx
