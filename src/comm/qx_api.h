// The binding of the bidirectional communication library: one loaded copy per
// process (CQxApiBase), used through short-lived clients (CQxApiClient) that
// each hold a reference. The first client loads, resolves and initialises the
// library; the last reference to go releases and unloads it.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "comm/qx_call_thread.h"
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
class QxTraceLines;

// A status read handed to the binding's thread (the size query and the data
// call as one call), whose answer Finish takes: the caller does work of its
// own that does not depend on the reply while the thread wakes and reads.
// The bound counts from the hand-over.
class QxStatusRead {
public:
    QxStatusRead() = default;
    // The read as QXGetStatusSized answers it; first is -1 when the read
    // was never handed over, did not answer within the bound or was refused.
    // Once only.
    QxSizedRead Finish();
    // Finish found the answer within the bound.
    bool Answered() const { return m_answered; }

private:
    friend class CQxApiClient;
    QxCallThread::Call m_call;
    std::shared_ptr<QxSizedRead> m_state;  // the job's own copy of the read
    bool m_answered = false;
};

// One loaded copy of the library and the thread that serves it. The binding
// points to the current one; a copy whose release waits for a stuck call is
// kept by its thread until that call returns. Fields are guarded by the
// binding's lock; the entry points are written once, before enabled is set.
struct QxLoad {
    std::shared_ptr<QxCallThread> thread;
    HMODULE module = nullptr;
    int initResult = -1;
    bool enabled = false;
    bool abandoned = false;  // its release gave up waiting: the thread frees it
    FARPROC entry[kQxEntryCount] = {};
};

// The binding. No lock is held while the library runs: every call goes to the
// binding's thread (qx_call_thread.h) and is waited for up to kQxCallBoundMs.
class CQxApiBase {
public:
    CQxApiBase() = default;
    // Drops every reference and releases the library.
    virtual ~CQxApiBase();
    CQxApiBase(const CQxApiBase&) = delete;
    CQxApiBase& operator=(const CQxApiBase&) = delete;

    // Loads, resolves and initialises the library where that has not been
    // done; returns m_bEnable. 0 at once while an earlier copy of the library
    // still has a call outstanding, and 0 when the initialisation did not
    // answer within the bound (its late answer is kept for the next client).
    [[nodiscard]] int Initialize();
    // Releases and unloads the library when no reference is left. The release
    // waits for the binding's thread up to the bound; when a call is stuck,
    // the thread releases and frees the library itself once it is back.
    void Destroy();
    // The channel count of the printer (above 0), 0 for a null name, -1 on
    // failure (a time-out included). The list is cached for the printer it was
    // asked for; a query for another printer asks the library again. entries
    // (if given) receives a copy of the list. The caller holds a client
    // reference, which keeps the library loaded while it is asked.
    int QXGetAvailableChannel(int nameKind, const char* name, std::vector<QxChannelEntry>* entries = nullptr);

    // For the library's entry point at unload: the communication library may
    // already have been detached then, so it is neither released nor freed,
    // only forgotten.
    void AbandonAtUnload() noexcept;

    int IsEnabled() const;
    // Live clients plus session holds.
    unsigned RefCount() const;
    bool IsLoaded() const;
    // A call into the library did not answer within the bound and has not
    // returned yet: calls are refused at once meanwhile.
    bool IsBusy() const;
    // A copy is being loaded or released and is not usable yet.
    bool IsLoadPending() const;

private:
    friend class CQxApiClient;

    int LoadOnThread(const std::shared_ptr<QxLoad>& load, const std::string& driverKeyPath, QxTraceLines& trace);
    void ClearChannelCacheLocked();

    // m_lock guards every field below and the fields of every QxLoad. It is
    // never held while the library runs.
    mutable std::mutex m_lock;
    bool m_bAbandoned = false;  // set at unload only
    int m_nChannelCount = -1;
    std::vector<QxChannelEntry> m_channelList;
    int m_nChannelNameKind = -1;  // the printer the cached list belongs to
    std::string m_channelName;
    unsigned m_nRefCount = 0;
    unsigned m_nSessionHolds = 0;  // the part of m_nRefCount held by sessions
    std::shared_ptr<QxLoad> m_load;     // the copy in use, null when none
    std::shared_ptr<QxLoad> m_leaving;  // the copy being released, until its thread has ended
};

// The process-wide binding.
CQxApiBase& GetQxApiBase();

// A client of the binding. It holds a reference for its life, so the library
// stays loaded while the client exists. Its calls go to the binding's thread
// with buffers of their own: the answer is copied to the caller's buffer only
// when it came within the bound, so a late answer writes nothing of the
// caller's. A call that timed out, or is refused because an earlier one is
// stuck, answers -1. Not for sharing between threads.
class CQxApiClient {
public:
    CQxApiClient();
    // A reference that loads nothing: enabled only when the library is
    // loaded and enabled already (for ending a session, which must answer
    // even while a load does not).
    struct NoLoad {};
    explicit CQxApiClient(NoLoad);
    virtual ~CQxApiClient();
    CQxApiClient(const CQxApiClient&) = delete;
    CQxApiClient& operator=(const CQxApiClient&) = delete;

    // 1 when the library was enabled when this client was made; the library
    // cannot be released while the client lives.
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

    // The library's entry points; -1 when this client is not enabled, when
    // the call did not answer within the bound, or when the binding is busy.
    // A channel that opens after its caller stopped waiting is closed again.
    // Closing and cancelling are queued behind a stuck call (result 0).
    [[nodiscard]] int QXGetDeviceID(int nameKind, const char* name, char* buffer, int* size) const;
    [[nodiscard]] int QXOpenChannel(int nameKind, const char* name, DWORD channel) const;
    int QXCloseChannel(int handle) const;
    int QXReceiveCancel(int handle) const;
    [[nodiscard]] int QXGetStatus(int handle, char* buffer, int* size) const;
    // The status read's size query and data call as one call of the binding's
    // thread (one wait instead of two); first is -1 when it did not answer.
    QxSizedRead QXGetStatusSized(int handle) const;
    // The same read handed over without waiting; the client must outlive it.
    // afterRead (if set) runs on the binding's thread once the read has
    // returned, before its answer is given: work of the caller's that needs
    // no call into the library, done there while the caller does its own.
    // It owns whatever it writes (a late answer is nobody's), and the caller
    // may read that only when Finish found the answer.
    QxStatusRead BeginStatusRead(int handle, std::function<void()> afterRead = nullptr) const;

protected:
    void ClearChannelList();

private:
    // Uses the binding's loaded copy when it is enabled.
    void TakeLoad();

    CQxApiBase* m_pBase;
    int m_bEnable = 0;
    std::shared_ptr<QxLoad> m_load;  // the copy this client's calls go to
    std::vector<QxChannelEntry> m_channelList;
    int m_nChannelCount = -1;
};

// 1 when the driver key's "QXAPI32" names QXAPI2.DLL (any letter case), else 0.
int IsQxApi2Driver();
// The same for the named driver (0 for an empty name).
int IsQxApi2Driver(const char* driverName);
// 1 when HKEY_LOCAL_MACHINE "Software\Kirva\eQXAPI" can be opened for reading.
int IsQxApiSettingsKeyPresent();

}  // namespace pnx
