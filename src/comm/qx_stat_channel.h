// CQxStatChannel: a status channel with a worker thread that reports to a
// window by posted messages. A derived poller supplies the channel preference
// list, the status read and the thread's loop.
#pragma once

#include <windows.h>

#include <atomic>
#include <memory>
#include <mutex>

#include "comm/qx_channel.h"
#include "frame/handles.h"

namespace pnx {

// A channel owned by a std::shared_ptr lends its thread a reference: the
// thread then keeps the object alive until it ends, and the owner may stop
// waiting for it (EndStatusThread with a bound). The thread also holds a
// reference to this DLL and leaves through FreeLibraryAndExitThread, so that
// a late return from the communication library runs in code that is loaded.
class CQxStatChannel : public CQxChannel, public std::enable_shared_from_this<CQxStatChannel> {
public:
    CQxStatChannel(int nameKind, const char* name);
    // Ends the thread. A derived class whose QxStatusThreadMain uses its own
    // members must call EndStatusThread in its own destructor, before those
    // members go.
    ~CQxStatChannel() override;

    // 1 when the thread was started with receiver as the window to post to; 0
    // when it is running already or could not be started.
    virtual int StartStatusThread(HWND receiver);
    // Clears the receiver and the running flag, then waits for the thread to
    // end, at most boundMs when the thread holds a reference to this object
    // (else without a limit: the object is about to go). No message is posted
    // once the receiver is cleared. True when the thread has ended; false
    // when it was let go: it ends on its own, cancels and closes an open
    // channel then, and drops its reference.
    virtual bool EndStatusThread(DWORD boundMs = INFINITE);

    // Supplied by the poller.
    virtual int GetPrinterStatus() = 0;
    virtual DWORD EnumChannel(int index) = 0;  // the status channel preferred at index; 0 ends the list
    virtual void QxStatusThreadMain() = 0;

    // Selects the first channel of EnumChannel that the printer lists with the
    // status mode bit and opens it: 1 opened, 0 the open failed (the channel
    // stays closed and can be tried again), -1 no channel.
    int OpenStatusChannel();

    // For the worker: whether it should go on.
    bool IsRunning() const { return m_bRunning.load() != 0; }
    HWND Receiver() const;

protected:
    // Posts to the receiver when one is set; FALSE otherwise or when the post
    // failed.
    BOOL PostToReceiver(UINT message, WPARAM wParam, LPARAM lParam = 0);
    // For the worker's pauses: waits up to milliseconds, cut short when
    // EndStatusThread asks the thread to end. True while it should go on.
    bool WaitUnlessStopped(DWORD milliseconds);

private:
    struct ThreadStart;
    static DWORD WINAPI ThreadEntry(LPVOID start);

    // m_receiverLock guards m_hReceiver: the worker tests and posts under it and
    // EndStatusThread clears it under it, so no post follows the clear.
    mutable std::mutex m_receiverLock;
    HWND m_hReceiver = nullptr;
    // Read by the worker, written by the window's thread.
    std::atomic<int> m_bRunning{0};
    // Manual-reset event: reset when a thread starts, set by EndStatusThread,
    // so that a worker waiting in WaitUnlessStopped ends at once.
    unique_handle m_hStopEvent;
    // Used only by the thread that starts and ends the worker.
    unique_handle m_hThread;
    DWORD m_dwThreadId = 0;
    // The thread holds a reference to this object (see above).
    bool m_bThreadHoldsSelf = false;
    // Set when EndStatusThread let the thread go: it closes the channel itself.
    std::atomic<bool> m_bLetGo{false};
};

}  // namespace pnx
