// What a printer's target key holds for the user: the model's defaults, the
// notification switches of the "Notify" subkey, the last good status reply and
// the communication state.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

namespace pnx {

// A printer's target key, found once: the status query reads and writes
// several values of it in one call and need not search the user's keys for
// each of them.
struct TargetKeyLocation {
    bool found = false;
    HKEY root = HKEY_CURRENT_USER;
    std::string path;
};
// The target key of a printer, by printer name (kind 0) or else by port name
// (kind 1).
TargetKeyLocation FindPrinterTargetKey(const char* printerName, const char* portName);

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
// finds the target key first. The overloads with a location use a key found
// before.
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
