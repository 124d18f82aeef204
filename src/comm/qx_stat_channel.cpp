#include "comm/qx_stat_channel.h"

#include <new>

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

struct CQxStatChannel::ThreadStart {
    CQxStatChannel* channel;
    std::shared_ptr<CQxStatChannel> keep;  // null when no shared owner exists
    HMODULE module;                         // the thread's reference to this DLL
};

int CQxStatChannel::StartStatusThread(HWND receiver) {
    if (m_bRunning.load()) return 0;
    if (m_hThread) {
        // A thread that was let go and has not ended yet still uses the channel.
        if (WaitForSingleObject(m_hThread.get(), 0) != WAIT_OBJECT_0) return 0;
        m_hThread.reset();
    }
    ThreadStart* start = new (std::nothrow) ThreadStart{this, weak_from_this().lock(), nullptr};
    if (!start) return 0;
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                            reinterpret_cast<LPCSTR>(&CQxStatChannel::ThreadEntry), &start->module)) {
        delete start;
        return 0;
    }
    {
        std::lock_guard<std::mutex> guard(m_receiverLock);
        m_hReceiver = receiver;
    }
    // Running before the thread starts, so that its first look sees it set.
    m_bRunning.store(1);
    if (m_hStopEvent) ResetEvent(m_hStopEvent.get());
    m_bLetGo.store(false);
    m_bThreadHoldsSelf = static_cast<bool>(start->keep);
    DWORD id = 0;
    HANDLE thread = CreateThread(nullptr, 0, &CQxStatChannel::ThreadEntry, start, 0, &id);
    if (!thread) {
        FreeLibrary(start->module);
        delete start;
        m_bThreadHoldsSelf = false;
        m_bRunning.store(0);
        std::lock_guard<std::mutex> guard(m_receiverLock);
        m_hReceiver = nullptr;
        return 0;
    }
    m_hThread.reset(thread);
    m_dwThreadId = id;
    return 1;
}

bool CQxStatChannel::EndStatusThread(DWORD boundMs) {
    TraceScope scope("Enter CQxStatChannel::EndStatusThread");
    bool ended = true;
    {
        std::lock_guard<std::mutex> guard(m_receiverLock);
        m_hReceiver = nullptr;
    }
    m_bRunning.store(0);
    if (m_hStopEvent) SetEvent(m_hStopEvent.get());
    if (m_hThread) {
        // The worker cannot wait for itself.
        if (GetCurrentThreadId() != m_dwThreadId) {
            const DWORD bound = m_bThreadHoldsSelf ? boundMs : INFINITE;
            if (WaitForSingleObject(m_hThread.get(), bound) != WAIT_OBJECT_0) {
                m_bLetGo.store(true);
                ended = false;
                scope.Printf("the thread is let go after %lu ms\n", static_cast<unsigned long>(bound));
            }
        }
        m_hThread.reset();
        m_dwThreadId = 0;
    }
    scope.Printf("Exit CQxStatChannel::EndStatusThread\n");
    return ended;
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

DWORD WINAPI CQxStatChannel::ThreadEntry(LPVOID param) {
    ThreadStart* start = static_cast<ThreadStart*>(param);
    CQxStatChannel* channel = start->channel;
    std::shared_ptr<CQxStatChannel> keep = std::move(start->keep);
    const HMODULE module = start->module;
    delete start;
    try {
        channel->QxStatusThreadMain();
        // Nobody else closes the channel of a thread that was let go.
        if (keep && channel->m_bLetGo.load() && channel->IsChannelOpen()) {
            (void)channel->ReceiveCancel();
            channel->CloseChannel();
        }
    } catch (...) {
        // Nothing leaves the thread.
    }
    // May destroy the object, on this thread.
    keep.reset();
    FreeLibraryAndExitThread(module, 0);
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
