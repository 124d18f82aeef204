// The binding's own thread: every call into the communication library runs
// on it, and a caller waits for the answer only up to a bound.
//
// A call that does not come back within its bound is left running; the
// thread is then busy, and later calls are refused at once until the stuck
// call returns. Its late answer goes to nobody: a job owns every byte the
// library may write, so nothing of the caller's is touched after it stopped
// waiting. The thread is never terminated. It holds a reference to this DLL
// for its whole life and leaves through FreeLibraryAndExitThread, so that a
// host that frees this DLL while a call is stuck does not unload the code the
// thread returns into.
//
// One thread serves one loaded copy of the communication library: it loads
// the library (the library's per-thread data belongs to this thread only, not
// to the host's threads), and the binding frees the library once the thread
// has ended, or the thread frees it itself when the binding stopped waiting.
#pragma once

#include <windows.h>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "comm/slim_sync.h"

namespace pnx {

// How long a caller waits for one call into the communication library, in
// milliseconds: the interval at which the status window polls by default.
constexpr DWORD kQxCallBoundMs = 5000;

// One call into the library. run executes on the binding's thread; dropped
// (if set) also runs there when the caller had stopped waiting, with run's
// result, to undo what the late answer did (close a channel it opened).
struct QxJob {
    std::function<int()> run;
    std::function<void(int)> dropped;
};

class QxCallThread {
public:
    enum Outcome {
        kAnswered,  // the job ran and its result is given
        kTimedOut,  // the bound passed; the job still runs and its answer will be dropped
        kBusy,      // an earlier job is stuck: nothing was run
        kStopped,   // the thread is ending or could not be started: nothing was run
    };

    class Call;

    // Starts a thread; null when it cannot be started.
    static std::shared_ptr<QxCallThread> Start();
    ~QxCallThread();
    QxCallThread(const QxCallThread&) = delete;
    QxCallThread& operator=(const QxCallThread&) = delete;

    // Runs job on the thread and waits at most boundMs for it. *result is set
    // only for kAnswered.
    Outcome Run(QxJob job, DWORD boundMs, int* result);
    // Hands job to thread and returns at once: the caller does work of its
    // own while the thread wakes and runs the job, then takes the answer with
    // Call::Wait. The bound counts from the hand-over. A refusal (busy,
    // stopped) is the outcome of that Wait.
    static Call Begin(const std::shared_ptr<QxCallThread>& thread, QxJob job, DWORD boundMs);
    // Queues job without waiting (closing a channel, cancelling a receive):
    // it runs after a stuck call too, once that has returned. False when the
    // thread is ending.
    bool Post(QxJob job);
    // Asks the thread to end after the jobs queued before, then waits at most
    // boundMs for it to end. True: it has ended, and the caller frees the
    // library. False: it goes on (a call is stuck) and runs atExit itself
    // when it ends.
    bool Stop(DWORD boundMs, std::function<void()> atExit);

    // A job that timed out is still running.
    bool Busy() const;
    // The thread has not ended (including while a stuck call keeps it).
    bool Alive() const;
    // Waits at most boundMs for the thread to end; true when it has.
    bool WaitEnded(DWORD boundMs) const;
    // The thread's identifier, for code that must know whether it runs on it.
    DWORD ThreadId() const { return m_threadId; }

private:
    struct Pending;
    QxCallThread() = default;
    static DWORD WINAPI ThreadMain(LPVOID param);
    void Serve();
    // A job's pending state; null when there is no memory for it.
    static std::shared_ptr<Pending> NewPending(QxJob job);
    // Queues a job to be waited for; false and *refused (busy, stopped) when
    // it cannot be queued.
    bool Queue(const std::shared_ptr<Pending>& pending, Outcome* refused);
    // Waits for a queued job until boundMs after start; on a time-out the
    // job is given up (taken out of the queue, or the thread marked busy).
    Outcome Collect(const std::shared_ptr<Pending>& pending, DWORD start, DWORD boundMs, int* result);

    // m_lock guards the queue, the pending jobs' states and the flags below;
    // it is never held while a job runs.
    mutable SlimLock m_lock;
    SlimCondition m_changed;
    std::deque<std::shared_ptr<Pending>> m_queue;
    bool m_stopping = false;
    bool m_busy = false;
    bool m_ended = false;      // the thread has left its loop
    bool m_abandoned = false;  // Stop gave up waiting: atExit is the thread's
    std::function<void()> m_atExit;
    HANDLE m_thread = nullptr;
    DWORD m_threadId = 0;
    // The thread's own reference to this object, taken back when it ends.
    std::shared_ptr<QxCallThread> m_self;
};

// A job handed to the thread by Begin, waited for once. A call that was
// never waited for is waited for by the destructor, within its bound, so
// that a call given up always leaves the thread's state as Run would.
class QxCallThread::Call {
public:
    Call() = default;
    Call(Call&& other) noexcept;
    Call& operator=(Call&& other) noexcept;
    ~Call();
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

    // The answer, or why there is none; *result is set only for kAnswered.
    // Once only: later waits answer kStopped.
    Outcome Wait(int* result);

private:
    friend class QxCallThread;
    std::shared_ptr<QxCallThread> m_thread;
    std::shared_ptr<Pending> m_pending;  // null when nothing was queued
    Outcome m_refused = kStopped;        // the outcome when nothing was queued
    DWORD m_start = 0;
    DWORD m_boundMs = 0;
};

}  // namespace pnx
