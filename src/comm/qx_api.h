// The binding of the bidirectional communication library: one loaded copy per
// process (CQxApiBase), used through short-lived clients (CQxApiClient) that
// each hold a reference. The first client loads, resolves and initialises the
// library; the last reference to go releases and unloads it.
#pragma once

#include <windows.h>

#include <mutex>
#include <string>
#include <vector>

#include "comm/qx_protocol.h"
#include "frame/handles.h"

namespace pnx {

// Entry points of the communication library (all cdecl).
typedef int(__cdecl* PFN_QXInitialize)(void);
typedef int(__cdecl* PFN_QXRelease)(void);
typedef int(__cdecl* PFN_QXGetDeviceID)(int nameKind, const char* name, char* buffer, int* size);
typedef int(__cdecl* PFN_QXGetAvailableChannel)(int nameKind, const char* name, char* buffer, int* size);
typedef int(__cdecl* PFN_QXOpenChannel)(int nameKind, const char* name, unsigned int channel);
typedef int(__cdecl* PFN_QXCloseChannel)(int handle);
typedef int(__cdecl* PFN_QXReceiveCancel)(int handle);
typedef int(__cdecl* PFN_QXGetStatus)(int handle, char* buffer, int* size);

// The twelve entry points in the order they are resolved.
enum QxEntry : int {
    kQxInitialize,
    kQxRelease,
    kQxGetDeviceID,
    kQxGetAvailableChannel,
    kQxOpenChannel,
    kQxCloseChannel,
    kQxSetOption,
    kQxGetOption,
    kQxReceiveCancel,
    kQxGetStatus,
    kQxReceive,
    kQxSend,
    kQxEntryCount
};
extern const char* const kQxEntryNames[kQxEntryCount];

// The library file: the driver key's "QXAPI32" value, else this name.
extern const char kQxDefaultLibrary[];
// HKEY_LOCAL_MACHINE path of the driver key of the current printer record.
std::string QxDriverKeyPath();

class CQxApiClient;

class CQxApiBase {
public:
    CQxApiBase() = default;
    // Drops every reference and releases the library.
    virtual ~CQxApiBase();
    CQxApiBase(const CQxApiBase&) = delete;
    CQxApiBase& operator=(const CQxApiBase&) = delete;

    // Loads, resolves and initialises the library where that has not been
    // done; returns m_bEnable.
    [[nodiscard]] int Initialize();
    // Releases and unloads the library when no reference is left.
    void Destroy();
    // The channel count of the printer (above 0), 0 for a null name, -1 on
    // failure. The list is cached for the printer it was asked for; a query for
    // another printer asks the library again. entries (if given) receives a
    // copy of the list. The caller holds a client reference, which keeps the
    // library loaded while it is asked.
    int QXGetAvailableChannel(int nameKind, const char* name, std::vector<QxChannelEntry>* entries = nullptr);

    // For the library's entry point at process exit (detach with a non-null
    // reserved argument): the communication library may already have been
    // detached then, so it is neither released nor freed, only forgotten.
    void AbandonAtUnload() noexcept;

    int IsEnabled() const;
    // Live clients plus session holds.
    unsigned RefCount() const;
    bool IsLoaded() const;

private:
    friend class CQxApiClient;

    int InitializeLocked();
    void DestroyLocked();
    void ClearChannelCacheLocked();

    // m_lock guards every field below: the reference counts, m_bEnable, the
    // module, the init result, the entry points and the cached channel list.
    // It is held across the library calls that load, initialise and release
    // it, so a client created on one thread never sees a half-loaded or
    // half-released library. The channel query asks a printer and may wait
    // for its time-out: it runs under m_queryLock only, so that two queries
    // never interleave while clients come and go on other threads meanwhile;
    // its result is installed under m_lock.
    mutable std::mutex m_lock;
    std::mutex m_queryLock;
    bool m_bAbandoned = false;  // set at process exit only
    int m_nChannelCount = -1;
    std::vector<QxChannelEntry> m_channelList;
    int m_nChannelNameKind = -1;  // the printer the cached list belongs to
    std::string m_channelName;
    unsigned m_nRefCount = 0;
    unsigned m_nSessionHolds = 0;  // the part of m_nRefCount held by sessions
    int m_bEnable = 0;
    unique_hmodule m_hModule;
    int m_nInitResult = -1;
    FARPROC m_entry[kQxEntryCount] = {};
};

// The process-wide binding.
CQxApiBase& GetQxApiBase();

// A client of the binding. It holds a reference for its life, so the library
// stays loaded while the client exists, and calls through its own copies of the
// entry points (all but QXGetAvailableChannel, which goes through the binding
// so that its list stays cached). Not for sharing between threads.
class CQxApiClient {
public:
    CQxApiClient();
    virtual ~CQxApiClient();
    CQxApiClient(const CQxApiClient&) = delete;
    CQxApiClient& operator=(const CQxApiClient&) = delete;

    // 1 when the library was enabled when this client was made and the entry
    // points were copied; the library cannot be released while the client lives.
    int IsEnabled() const { return m_bEnable; }

    // The reference of a monitoring session: +1, returns the new count.
    unsigned HoldSession();
    // Gives one session hold back, if one is held; returns the new count. A
    // release without a hold does not take the references of live clients.
    unsigned ReleaseSession();

    // -15 for a null name, else the binding's channel query, whose result and
    // list this client keeps a copy of.
    int GetAvailableChannel(int nameKind, const char* name);
    int ChannelCount() const { return m_nChannelCount; }
    const std::vector<QxChannelEntry>& ChannelList() const { return m_channelList; }

    // The library's entry points; -1 when this client is not enabled.
    [[nodiscard]] int QXGetDeviceID(int nameKind, const char* name, char* buffer, int* size) const;
    [[nodiscard]] int QXOpenChannel(int nameKind, const char* name, DWORD channel) const;
    int QXCloseChannel(int handle) const;
    int QXReceiveCancel(int handle) const;
    [[nodiscard]] int QXGetStatus(int handle, char* buffer, int* size) const;

protected:
    void ClearChannelList();

private:
    CQxApiBase* m_pBase;
    int m_bEnable = 0;
    std::vector<QxChannelEntry> m_channelList;
    int m_nChannelCount = -1;
    FARPROC m_entry[kQxEntryCount] = {};  // QXGetAvailableChannel stays null
};

// 1 when the driver key's "QXAPI32" names QXAPI2.DLL (any letter case), else 0.
int IsQxApi2Driver();
// The same for the named driver (0 for an empty name).
int IsQxApi2Driver(const char* driverName);
// 1 when HKEY_LOCAL_MACHINE "Software\Kirva\eQXAPI" can be opened for reading.
int IsQxApiSettingsKeyPresent();

}  // namespace pnx
