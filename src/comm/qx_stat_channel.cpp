/*
 * Runs a poller's loop on a worker thread and gives it the means to pick a channel, post results
 * and pause. Starting sets the receiver, the running flag and the event before the thread exists;
 * ending undoes them and then waits. The worker sees the end through the flag, while the event
 * only shortens its pauses.
 */
#include "comm/qx_stat_channel.h"

#include "frame/trace_log.h"

namespace pnx {

namespace {
// A preference list longer than this is taken to be endless.
const int kMaxStatusChannelCandidates = 64;
}  // namespace

// Channel 0 makes the base select nothing: the choice needs EnumChannel, which a derived class
// supplies and which cannot be reached during construction.
CQxStatChannel::CQxStatChannel(int nameKind, const char* name)
    : CQxChannel(nameKind, name, 0, 0), m_hStopEvent(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}

CQxStatChannel::~CQxStatChannel() { CQxStatChannel::EndStatusThread(); }

int CQxStatChannel::StartStatusThread(HWND receiver) {
    if (m_bRunning.load()) return 0;
    {
        std::lock_guard<std::mutex> guard(m_receiverLock);
        m_hReceiver = receiver;
    }
    // Running before the thread starts, so that its first look sees it set.
    m_bRunning.store(1);
    // The event stays set after an earlier EndStatusThread; without the reset each pause of the
    // new worker would return at once.
    if (m_hStopEvent) ResetEvent(m_hStopEvent.get());
    DWORD id = 0;
    HANDLE thread = CreateThread(nullptr, 0, &CQxStatChannel::ThreadEntry, this, 0, &id);
    if (!thread) {
        m_bRunning.store(0);
        std::lock_guard<std::mutex> guard(m_receiverLock);
        m_hReceiver = nullptr;
        return 0;
    }
    m_hThread.reset(thread);
    m_dwThreadId = id;
    return 1;
}

void CQxStatChannel::EndStatusThread() {
    TraceScope scope("Enter CQxStatChannel::EndStatusThread");
    {
        std::lock_guard<std::mutex> guard(m_receiverLock);
        m_hReceiver = nullptr;
    }
    // The flag goes down before the event is set, so a worker woken by the event already finds
    // IsRunning false. The wait below has no time limit, so QxStatusThreadMain must return once
    // that happens.
    m_bRunning.store(0);
    if (m_hStopEvent) SetEvent(m_hStopEvent.get());
    if (m_hThread) {
        // The worker cannot wait for itself.
        if (GetCurrentThreadId() != m_dwThreadId) WaitForSingleObject(m_hThread.get(), INFINITE);
        m_hThread.reset();
        m_dwThreadId = 0;
    }
    scope.Printf("Exit CQxStatChannel::EndStatusThread\n");
}

HWND CQxStatChannel::Receiver() const {
    std::lock_guard<std::mutex> guard(m_receiverLock);
    return m_hReceiver;
}

BOOL CQxStatChannel::PostToReceiver(UINT message, WPARAM wParam, LPARAM lParam) {
    std::lock_guard<std::mutex> guard(m_receiverLock);
    if (!m_hReceiver) return FALSE;
    return PostMessageA(m_hReceiver, message, wParam, lParam);
}

bool CQxStatChannel::WaitUnlessStopped(DWORD milliseconds) {
    if (!IsRunning()) return false;
    if (m_hStopEvent)
        WaitForSingleObject(m_hStopEvent.get(), milliseconds);
    else
        Sleep(milliseconds);
    // The flag decides, not the wait's result, so a time-out and an early wake need no telling
    // apart.
    return IsRunning();
}

DWORD WINAPI CQxStatChannel::ThreadEntry(LPVOID self) {
    try {
        static_cast<CQxStatChannel*>(self)->QxStatusThreadMain();
    } catch (...) {
        // Nothing leaves the thread.
    }
    return 0;
}

int CQxStatChannel::OpenStatusChannel() {
    TraceScope scope("CQxStatChannel::OpenStatusChannel");
    int i = 0;
    DWORD c = EnumChannel(0);
    while (c != 0) {
        int r = SelectChannel(c, kQxModeStatus);
        scope.Printf("SelectChannel result : %d\n", r);
        if (r == 1) break;
        // A result of 0 moves on to the next preference, but -1 would be the same for every
        // candidate: a channel is open already or there is no list. The counter stops the walk
        // after indexes 0 to 63.
        if (r == -1 || ++i >= kMaxStatusChannelCandidates) {
            c = 0;
            break;
        }
        c = EnumChannel(i);
    }
    scope.Printf("SelChannelNo. = %#x\n", static_cast<unsigned>(c));
    if (c == 0) return -1;
    int handle = OpenChannel();
    if (handle > 0) return 1;
    scope.Printf("error OpenChannel result : %d\n", handle);
    return 0;
}

}  // namespace pnx
