#include "comm/qx_call_thread.h"

#include <chrono>
#include <new>
#include <utility>

namespace pnx {

struct QxCallThread::Pending {
    QxJob job;
    bool posted = false;     // nobody waits for it
    bool done = false;       // run has returned and result holds its answer
    bool abandoned = false;  // the caller stopped waiting
    int result = -1;
};

std::shared_ptr<QxCallThread> QxCallThread::Start() {
    std::shared_ptr<QxCallThread> thread;
    try {
        thread.reset(new QxCallThread());
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    // The thread's reference to this DLL, given back by FreeLibraryAndExitThread.
    HMODULE self = nullptr;
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                            reinterpret_cast<LPCSTR>(&QxCallThread::ThreadMain), &self))
        return nullptr;
    thread->m_self = thread;
    DWORD id = 0;
    void* params[2] = {thread.get(), self};
    void** copy = new (std::nothrow) void*[2];
    if (copy) {
        copy[0] = params[0];
        copy[1] = params[1];
        thread->m_thread = CreateThread(nullptr, 0, &QxCallThread::ThreadMain, copy, 0, &id);
    }
    if (!thread->m_thread) {
        delete[] copy;
        thread->m_self.reset();
        FreeLibrary(self);
        return nullptr;
    }
    thread->m_threadId = id;
    return thread;
}

QxCallThread::~QxCallThread() {
    if (m_thread) CloseHandle(m_thread);
}

DWORD WINAPI QxCallThread::ThreadMain(LPVOID param) {
    void** params = static_cast<void**>(param);
    QxCallThread* thread = static_cast<QxCallThread*>(params[0]);
    HMODULE self = static_cast<HMODULE>(params[1]);
    delete[] params;
    std::shared_ptr<QxCallThread> keep;
    {
        std::lock_guard<SlimLock> guard(thread->m_lock);
        keep = thread->m_self;
    }
    thread->Serve();
    std::function<void()> atExit;
    {
        std::lock_guard<SlimLock> guard(thread->m_lock);
        thread->m_ended = true;
        if (thread->m_abandoned) atExit = std::move(thread->m_atExit);
        thread->m_self.reset();
    }
    thread->m_changed.NotifyAll();
    if (atExit) {
        try {
            atExit();
        } catch (...) {
        }
    }
    keep.reset();
    FreeLibraryAndExitThread(self, 0);
    return 0;
}

void QxCallThread::Serve() {
    for (;;) {
        std::shared_ptr<Pending> pending;
        {
            std::unique_lock<SlimLock> guard(m_lock);
            m_changed.Wait(guard, [this] { return !m_queue.empty() || m_stopping; });
            if (m_queue.empty()) return;
            pending = m_queue.front();
            m_queue.pop_front();
        }
        int result = -1;
        try {
            if (pending->job.run) result = pending->job.run();
        } catch (...) {
            result = -1;
        }
        bool drop = false;
        {
            std::lock_guard<SlimLock> guard(m_lock);
            if (pending->abandoned) {
                m_busy = false;
                drop = true;
            }
            pending->done = true;
            pending->result = result;
        }
        m_changed.NotifyAll();
        if (drop && pending->job.dropped) {
            try {
                pending->job.dropped(result);
            } catch (...) {
            }
        }
        pending.reset();
    }
}

std::shared_ptr<QxCallThread::Pending> QxCallThread::NewPending(QxJob job) {
    try {
        auto pending = std::make_shared<Pending>();
        pending->job = std::move(job);
        return pending;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

QxCallThread::Outcome QxCallThread::Run(QxJob job, DWORD boundMs, int* result) {
    const DWORD start = GetTickCount();
    const std::shared_ptr<Pending> pending = NewPending(std::move(job));
    if (!pending) return kStopped;
    Outcome refused = kStopped;
    if (!Queue(pending, &refused)) return refused;
    return Collect(pending, start, boundMs, result);
}

QxCallThread::Call QxCallThread::Begin(const std::shared_ptr<QxCallThread>& thread, QxJob job, DWORD boundMs) {
    Call call;
    call.m_start = GetTickCount();
    call.m_boundMs = boundMs;
    if (!thread) return call;
    std::shared_ptr<Pending> pending = NewPending(std::move(job));
    if (!pending) return call;
    if (!thread->Queue(pending, &call.m_refused)) return call;
    call.m_thread = thread;
    call.m_pending = std::move(pending);
    return call;
}

bool QxCallThread::Queue(const std::shared_ptr<Pending>& pending, Outcome* refused) {
    *refused = kStopped;
    // A job run from a job would wait for itself.
    if (GetCurrentThreadId() == m_threadId) return false;
    {
        std::lock_guard<SlimLock> guard(m_lock);
        if (m_stopping || m_ended) return false;
        if (m_busy) {
            *refused = kBusy;
            return false;
        }
        try {
            m_queue.push_back(pending);
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
    m_changed.NotifyAll();
    return true;
}

QxCallThread::Outcome QxCallThread::Collect(const std::shared_ptr<Pending>& pending, DWORD start, DWORD boundMs,
                                            int* result) {
    std::unique_lock<SlimLock> guard(m_lock);
    const DWORD elapsed = GetTickCount() - start;
    const DWORD left = elapsed < boundMs ? boundMs - elapsed : 0;
    if (m_changed.WaitFor(guard, left, [&] { return pending->done; })) {
        if (result) *result = pending->result;
        return kAnswered;
    }
    pending->abandoned = true;
    // A job still in the queue behind nothing would run later for nobody:
    // it is taken out, and only a job inside the library makes the thread busy.
    for (auto it = m_queue.begin(); it != m_queue.end(); ++it) {
        if (*it == pending) {
            m_queue.erase(it);
            return kTimedOut;
        }
    }
    m_busy = true;
    return kTimedOut;
}

QxCallThread::Call::Call(Call&& other) noexcept
    : m_thread(std::move(other.m_thread)),
      m_pending(std::move(other.m_pending)),
      m_refused(other.m_refused),
      m_start(other.m_start),
      m_boundMs(other.m_boundMs) {
    other.m_refused = kStopped;
}

QxCallThread::Call& QxCallThread::Call::operator=(Call&& other) noexcept {
    if (this != &other) {
        (void)Wait(nullptr);
        m_thread = std::move(other.m_thread);
        m_pending = std::move(other.m_pending);
        m_refused = other.m_refused;
        m_start = other.m_start;
        m_boundMs = other.m_boundMs;
        other.m_refused = kStopped;
    }
    return *this;
}

QxCallThread::Call::~Call() { (void)Wait(nullptr); }

QxCallThread::Outcome QxCallThread::Call::Wait(int* result) {
    if (!m_pending) {
        const Outcome refused = m_refused;
        m_refused = kStopped;
        return refused;
    }
    const std::shared_ptr<Pending> pending = std::move(m_pending);
    const std::shared_ptr<QxCallThread> thread = std::move(m_thread);
    m_refused = kStopped;
    return thread->Collect(pending, m_start, m_boundMs, result);
}

bool QxCallThread::Post(QxJob job) {
    const std::shared_ptr<Pending> pending = NewPending(std::move(job));
    if (!pending) return false;
    pending->posted = true;
    try {
        std::lock_guard<SlimLock> guard(m_lock);
        if (m_stopping || m_ended) return false;
        m_queue.push_back(pending);
    } catch (const std::bad_alloc&) {
        return false;
    }
    m_changed.NotifyAll();
    return true;
}

bool QxCallThread::Stop(DWORD boundMs, std::function<void()> atExit) {
    {
        std::lock_guard<SlimLock> guard(m_lock);
        m_stopping = true;
    }
    m_changed.NotifyAll();
    if (GetCurrentThreadId() != m_threadId && WaitForSingleObject(m_thread, boundMs) == WAIT_OBJECT_0) return true;
    std::unique_lock<SlimLock> guard(m_lock);
    if (m_ended && GetCurrentThreadId() != m_threadId) {
        // It has left its loop and only exits now; atExit is not its any more.
        guard.unlock();
        WaitForSingleObject(m_thread, INFINITE);
        return true;
    }
    m_abandoned = true;
    m_atExit = std::move(atExit);
    return false;
}

bool QxCallThread::Busy() const {
    std::lock_guard<SlimLock> guard(m_lock);
    return m_busy;
}

bool QxCallThread::WaitEnded(DWORD boundMs) const {
    if (!m_thread) return true;
    if (GetCurrentThreadId() == m_threadId) return false;
    return WaitForSingleObject(m_thread, boundMs) == WAIT_OBJECT_0;
}

bool QxCallThread::Alive() const {
    return m_thread && WaitForSingleObject(m_thread, 0) == WAIT_TIMEOUT;
}

}  // namespace pnx
