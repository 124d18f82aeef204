// A lock and a condition of the system's own slim kind where it has them
// (Vista on: slim reader/writer lock and condition variable), which wait in
// the process without a round trip to the kernel's objects when nobody
// contends; else the C++ library's. Used by the binding's thread, which
// every call into the communication library crosses twice.
#pragma once

#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace pnx {

class SlimLock;

namespace slim_detail {

struct Functions {
    void(WINAPI* acquire)(void**) = nullptr;
    void(WINAPI* release)(void**) = nullptr;
    BOOL(WINAPI* sleep)(void**, void**, DWORD, ULONG) = nullptr;
    void(WINAPI* wakeAll)(void**) = nullptr;
    bool available = false;
};

inline const Functions& Slim() {
    static const Functions functions = [] {
        Functions f;
        HMODULE kernel = GetModuleHandleA("kernel32.dll");
        if (kernel == nullptr) return f;
        auto find = [kernel](const char* name) { return reinterpret_cast<void*>(GetProcAddress(kernel, name)); };
        f.acquire = reinterpret_cast<void(WINAPI*)(void**)>(find("AcquireSRWLockExclusive"));
        f.release = reinterpret_cast<void(WINAPI*)(void**)>(find("ReleaseSRWLockExclusive"));
        f.sleep = reinterpret_cast<BOOL(WINAPI*)(void**, void**, DWORD, ULONG)>(find("SleepConditionVariableSRW"));
        f.wakeAll = reinterpret_cast<void(WINAPI*)(void**)>(find("WakeAllConditionVariable"));
        f.available = f.acquire && f.release && f.sleep && f.wakeAll;
        return f;
    }();
    return functions;
}

}  // namespace slim_detail

// Lockable (std::lock_guard, std::unique_lock).
class SlimLock {
public:
    void lock() {
        if (m_slim) {
            slim_detail::Slim().acquire(&m_srw);
        } else {
            m_mutex.lock();
        }
    }
    void unlock() {
        if (m_slim) {
            slim_detail::Slim().release(&m_srw);
        } else {
            m_mutex.unlock();
        }
    }

private:
    friend class SlimCondition;
    const bool m_slim = slim_detail::Slim().available;
    void* m_srw = nullptr;  // SRWLOCK_INIT
    std::mutex m_mutex;
};

class SlimCondition {
public:
    // Waits (the lock held by guard) until pred holds, at most ms
    // milliseconds; pred's value at the end.
    template <typename Pred>
    bool WaitFor(std::unique_lock<SlimLock>& guard, DWORD ms, Pred pred) {
        SlimLock& lock = *guard.mutex();
        if (!lock.m_slim) return m_fallback.wait_for(guard, std::chrono::milliseconds(ms), pred);
        const DWORD start = GetTickCount();
        while (!pred()) {
            const DWORD elapsed = GetTickCount() - start;
            if (elapsed >= ms) return pred();
            slim_detail::Slim().sleep(&m_cv, &lock.m_srw, ms - elapsed, 0);
        }
        return true;
    }
    template <typename Pred>
    void Wait(std::unique_lock<SlimLock>& guard, Pred pred) {
        SlimLock& lock = *guard.mutex();
        if (!lock.m_slim) {
            m_fallback.wait(guard, pred);
            return;
        }
        while (!pred()) slim_detail::Slim().sleep(&m_cv, &lock.m_srw, INFINITE, 0);
    }
    void NotifyAll() {
        if (slim_detail::Slim().available) {
            slim_detail::Slim().wakeAll(&m_cv);
        } else {
            m_fallback.notify_all();
        }
    }

private:
    void* m_cv = nullptr;  // CONDITION_VARIABLE_INIT
    std::condition_variable_any m_fallback;
};

}  // namespace pnx
