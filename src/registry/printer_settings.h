// What a printer's target key holds for the user: the model's defaults, the
// notification switches of the "Notify" subkey, the last good status reply and
// the communication state.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "frame/handles.h"
#include "registry/target_keys.h"

namespace pnx {

// A key held open for the reads and writes of one status query, for the
// root and path it was opened with. An operation on a key that was deleted
// meanwhile opens the path once more and is tried again, so that the query
// sees what an open of the path would see at that moment: the key rebuilt
// under the same path, or no key. Used by the one thread of its query.
class HeldRegKey {
public:
    // Result of Run when the key does not open (at first use, or again after
    // it was deleted); no Win32 error is negative.
    static constexpr LONG kNotOpen = -1;

    // Takes a key opened before for root and path, with the access given;
    // the key may be shared with the lookup that holds it between calls.
    void Adopt(HKEY root, const std::string& path, std::shared_ptr<unique_hkey> key, REGSAM access);
    // The key held now (null when none) and its access.
    std::shared_ptr<unique_hkey> Shared() const { return m_key; }
    REGSAM Access() const { return m_access; }
    // op(HKEY) -> LONG on the key of root and path, opened first with
    // access when the key held is another one or lacks that access.
    template <typename Op>
    LONG Run(HKEY root, const std::string& path, REGSAM access, Op op) {
        HKEY key = Get(root, path, access);
        if (!key) return kNotOpen;
        // A held key of another path is never passed to op.
        const LONG rc = op(key);
        if (rc != ERROR_KEY_DELETED) return rc;
        m_key.reset();
        m_access = 0;
        key = Get(root, path, access);
        return key ? op(key) : kNotOpen;
    }
    // The error of the last open that failed (ERROR_SUCCESS when none did).
    LONG OpenError() const { return m_openError; }
    // Reads and writes done on a key that was open already.
    int Reuses() const { return m_reuses; }

private:
    HKEY Get(HKEY root, const std::string& path, REGSAM access);

    std::shared_ptr<unique_hkey> m_key;
    REGSAM m_access = 0;
    HKEY m_root = nullptr;
    std::string m_path;
    LONG m_openError = ERROR_SUCCESS;
    int m_reuses = 0;
};

// A printer's target key, found once: the status query reads and writes
// several values of it in one call and need not search the user's keys for
// each of them, nor open the key (and its "Notify" subkey) for each.
struct TargetKeyLocation {
    bool found = false;
    HKEY root = HKEY_CURRENT_USER;
    std::string path;
    // The key and its "Notify" subkey as the query's reads and writes keep
    // them open: a cache of opens by root and path.
    mutable HeldRegKey key;
    mutable HeldRegKey notify;
    // Found with keys held from the last call whose root the caller checks
    // (RootCheck::byCaller): until ConfirmTargetKeyRoot, found stays false,
    // so that nothing reads or writes it, and the keys wait here.
    bool rootToConfirm = false;
    OpenedTargetKey unconfirmed;
};
// The target key of a printer, by printer name (kind 0) or else by port name
// (kind 1), with the key left open that the lookup opened; the root checked
// as check says (null: by the lookup).
TargetKeyLocation FindPrinterTargetKey(const char* printerName, const char* portName,
                                       const RootCheck* check = nullptr);
// Settles a location that waits for its root's check: found, with the keys
// held, when stamp (HKEY_CURRENT_USER's, taken after the call began and
// before its first write) is the one they were held under; otherwise the
// printer's key is looked up again, checked against stamp (or a stamp of the
// lookup's own when stamp was not taken). Other locations stay as they are.
void ConfirmTargetKeyRoot(TargetKeyLocation& location, const UserRootStamp& stamp, const char* printerName,
                          const char* portName);
// CheckTargetRegKey (the key rebuilt when missing) with its location: its
// result, and *location found when it is 0.
[[nodiscard]] int CheckPrinterTargetKey(const char* printerName, const char* portName, const char* modelID,
                                        TargetKeyLocation* location);

// ComStatus values.
const DWORD kComStatusReported0 = 0;  // a communication error was reported (errors disabled)
const DWORD kComStatusGood = 1;
const DWORD kComStatusMissing = 2;    // default when the value is missing
const DWORD kComStatusBusy = 3;
const DWORD kComStatusReported4 = 4;  // a communication error was reported (errors enabled)

// Writes the model's defaults into the target key: 0, 1 the key does not
// open, 4 seeding the "Notify" subkey failed.
[[nodiscard]] int SetRegDefaultValue(HKEY root, const char* datFile, const char* modelID, const char* keyPath);
// Seeds the "Notify" subkey below keyPath from the model's ITEM entries,
// keeping values that exist: 1 done, 0 nothing to do or failure.
[[nodiscard]] int ChkNtfyReg(HKEY root, const char* keyPath, const char* section, const char* datFile);

// Readers and writers for one printer (printer name, else port name); each
// finds the target key first. The overloads with a location use the key found
// before and keep it (and "Notify") open for the next one. A key deleted
// since it was found is not made again: a write to it is dropped, a read
// decides nothing, and GetComStatus answers kComStatusMissing.
int GetNotifySetting(const char* printerName, const char* portName, int notifyNo, int* soundFlag, int* popupFlag);
int GetBuzzerSetting(const char* printerName, const char* portName, const char* modelID, int notifyNo,
                     int* buzzerFlag);
[[nodiscard]] int StoreStatusReply(const char* printerName, const char* portName, const void* reply, DWORD size,
                     DWORD channel);
void SetComStatus(const char* printerName, const char* portName, DWORD value);
[[nodiscard]] DWORD GetComStatus(const char* printerName, const char* portName);

int GetNotifySetting(const TargetKeyLocation& key, int notifyNo, int* soundFlag, int* popupFlag);
int GetBuzzerSetting(const TargetKeyLocation& key, const char* modelID, int notifyNo, int* buzzerFlag);
[[nodiscard]] int StoreStatusReply(const TargetKeyLocation& key, const void* reply, DWORD size, DWORD channel);
void SetComStatus(const TargetKeyLocation& key, DWORD value);
[[nodiscard]] DWORD GetComStatus(const TargetKeyLocation& key);

// The stored "Status" reply of a printer: a new buffer with its size, or null
// when there is none or it is larger than maxSize.
[[nodiscard]] std::unique_ptr<BYTE[]> LoadStatusReply(const char* printerName, const char* portName, DWORD maxSize, DWORD* size,
                      DWORD* channel);

}  // namespace pnx
