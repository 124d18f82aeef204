/*
 * Binds the communication library at run time and runs its entry points on a separate thread, so a
 * hung call costs the caller a bounded wait. A client counts itself in the shared binding, has the
 * library loaded if needed, and then sends jobs to the load's thread through that load's entry
 * table. Jobs own their buffers and share them with the caller by shared_ptr, because a job can
 * outlive the caller that gave up on it. When the last reference goes, the copy moves from m_load
 * to m_leaving, is released on its own thread and then freed; a new load has to wait for that.
 * m_lock covers the bookkeeping only, not the library calls.
 */
#include "comm/qx_api.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <functional>
#include <new>

#include "comm/qx_call_thread.h"
#include "comm/qx_library_load.h"

#include "frame/module_state.h"
#include "frame/reg_key.h"
#include "frame/trace_log.h"
#include "install/install_paths.h"
#include "pnx3sidm.h"

namespace pnx {

// The order must match QxEntry: LoadOnThread resolves name i into slot i, and callers pick slots
// by enum value. A swapped pair would still resolve, but calls would go through the wrong function
// type.
const char* const kQxEntryNames[kQxEntryCount] = {
    "QXInitialize",    "QXRelease",   "QXGetDeviceID",   "QXGetAvailableChannel",
    "QXOpenChannel",   "QXCloseChannel", "QXSetOption",  "QXGetOption",
    "QXReceiveCancel", "QXGetStatus", "QXReceive",       "QXSend"};

const char kQxDefaultLibrary[] = "QXAPI.DLL";

static_assert(kQxCallBoundMs == PNX_QX_CALL_BOUND_MS, "the bound the header promises");

namespace {

const char kQxApiValue[] = "QXAPI32";
const DWORD kQxApiValueBytes = 260;

// The "QXAPI32" value of the driver's key, empty when the key or value is missing.
std::string ReadQxApiFile(const std::string& driverKeyPath) {
    RegKey key(HKEY_LOCAL_MACHINE, driverKeyPath.c_str(), FALSE, KEY_READ);
    if (!key.IsOpen()) return std::string();
    return key.QueryString(kQxApiValue, "", kQxApiValueBytes);
}
std::string ReadQxApiFile() { return ReadQxApiFile(QxDriverKeyPath()); }

}  // namespace

std::string QxDriverKeyPath() { return DriverKeyPath(GetModuleState().m_printerInfo.DriverName); }

// Trace lines written on the binding's thread are gathered and written by the
// caller inside its own scope, once the answer has come.
class QxTraceLines {
public:
    void Add(const char* format, ...) PNX_PRINTF_FORMAT(2, 3);
    void WriteTo(const TraceScope& scope) const {
        // The stored line is passed as an argument, not as the format, so a percent sign in text
        // that has already been formatted is not interpreted a second time.
        for (const std::string& line : m_lines) scope.Printf("%s", line.c_str());
    }

private:
    std::vector<std::string> m_lines;
};

// Formats into a fixed 512-byte buffer, so longer text is cut to 511 characters. A formatting
// error or a failed allocation loses the line and nothing else: tracing must not make the job that
// calls it fail.
void QxTraceLines::Add(const char* format, ...) {
    if (!TraceOn()) return;
    char line[512];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    if (n < 0) return;
    try {
        m_lines.emplace_back(line);
    } catch (...) {
    }
}

namespace {

// Expects an outcome other than kAnswered. Whatever is neither a time-out nor a busy refusal is
// reported as an ended thread, so a new outcome value would need a branch of its own here.
void TraceUnanswered(const char* entry, QxCallThread::Outcome outcome) {
    if (!TraceOn()) return;
    TraceScope scope("CQxApiClient::Call");
    if (outcome == QxCallThread::kTimedOut)
        scope.Printf("%s : no answer within %lu ms\n", entry, static_cast<unsigned long>(kQxCallBoundMs));
    else if (outcome == QxCallThread::kBusy)
        scope.Printf("%s : refused, an earlier call has not returned\n", entry);
    else
        scope.Printf("%s : the binding's thread has ended\n", entry);
}

// Turns an allocation failure into a null pointer, which callers answer with their own failure
// code. Other exceptions from the constructor of T still pass through.
template <typename T>
std::shared_ptr<T> MakeShared() {
    try {
        return std::make_shared<T>();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

}  // namespace

// ---- CQxApiBase ----

CQxApiBase::~CQxApiBase() {
    // The entry point's unload handler has run before the static objects go:
    // nothing is left to release then.
    if (m_bAbandoned) return;
    {
        // Destroy returns early while the count is above zero, so the counts are cleared first.
        // The lock is given up before the call because Destroy takes it again and std::mutex is
        // not recursive.
        std::lock_guard<std::mutex> guard(m_lock);
        m_nRefCount = 0;
        m_nSessionHolds = 0;
    }
    Destroy();
}

// Works in three stages: return if already enabled, see the previous copy off, then create or
// reuse a load and run LoadOnThread on its thread. m_lock is dropped between the stages, so each
// one checks the state again.
int CQxApiBase::Initialize() {
    // The printer's driver key is read here, on the caller's thread.
    const std::string driverKeyPath = QxDriverKeyPath();
    TraceScope scope("CQxApiBase::Initialize");
    std::shared_ptr<QxLoad> leaving;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_load && m_load->enabled) return 1;
        // Only a snapshot is taken under the lock. The release job and the freeing step both need
        // m_lock, so waiting for that thread with the lock held would block the very work being
        // waited for.
        leaving = m_leaving;
    }
    if (leaving) {
        // The previous copy is being released: a release that gave up on a
        // stuck call refuses at once, one under way is waited for.
        bool abandoned;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            abandoned = leaving->abandoned;
        }
        if (abandoned ? leaving->thread->Alive() : !leaving->thread->WaitEnded(kQxCallBoundMs)) {
            scope.Printf("QXAPILoad : refused, a call into the previous copy has not returned\n");
            return 0;
        }
    }
    std::shared_ptr<QxLoad> load;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Another caller may have replaced m_leaving during the wait, so it is cleared only if it
        // is still the same copy, its thread has ended and its module has been taken for freeing.
        if (m_leaving && m_leaving == leaving && !leaving->thread->Alive() && leaving->module == nullptr)
            m_leaving.reset();
        // A load that exists but is not enabled is reused, not replaced. If an earlier caller
        // timed out in QXInitialize, its late answer lands in this same object.
        if (!m_load) {
            std::shared_ptr<QxLoad> fresh = MakeShared<QxLoad>();
            if (!fresh) return 0;
            fresh->thread = QxCallThread::Start();
            if (!fresh->thread) return 0;
            m_load = fresh;
        }
        // Between the two locked sections another client may have finished the initialisation, in
        // which case no job is needed.
        if (m_load->enabled) return 1;
        load = m_load;
    }
    // Shared with the job, which may still be adding lines after this caller has timed out. The
    // caller reads the lines only after kAnswered, when the job has finished with them.
    auto trace = MakeShared<QxTraceLines>();
    if (!trace) return 0;
    int enabled = 0;
    QxJob job;
    job.run = [this, load, driverKeyPath, trace] { return LoadOnThread(load, driverKeyPath, *trace); };
    const QxCallThread::Outcome outcome = load->thread->Run(std::move(job), kQxCallBoundMs, &enabled);
    if (outcome != QxCallThread::kAnswered) {
        TraceUnanswered("QXInitialize", outcome);
        return 0;
    }
    trace->WriteTo(scope);
    return enabled;
}

// Runs on the load's thread and returns 1 when the copy is enabled, else 0. Progress is stored in
// the load, so a repeated attempt carries on from there: a module already loaded is not loaded
// again, and a copy already enabled answers at once.
int CQxApiBase::LoadOnThread(const std::shared_ptr<QxLoad>& load, const std::string& driverKeyPath,
                             QxTraceLines& trace) {
    HMODULE module;
    int initResult;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (load->enabled) return 1;
        module = load->module;
        initResult = load->initResult;
    }
    if (!module) {
        {
            // The load step traces as it goes, in a scope of its own on this thread.
            TraceScope scope("CQxApiBase::LoadLibrary");
            module = LoadQxLibrary(ReadQxApiFile(driverKeyPath), scope);
        }
        trace.Add("QXAPILoad : %d\n", static_cast<int>(reinterpret_cast<INT_PTR>(module)));
        std::lock_guard<std::mutex> guard(m_lock);
        load->module = module;
    }
    // A stored initResult of 0 or more means QXInitialize has run and is not called again. With a
    // result of 3, for example, the copy stays disabled and later attempts return 0 here, while a
    // negative result such as -2 lets the next attempt call it again.
    if (!module || initResult >= 0) return 0;
    FARPROC entry[kQxEntryCount] = {};
    // All twelve names must resolve, including those the client has no wrapper for. The pointers
    // are collected in a local array, so a missing name leaves the load's own table untouched.
    for (int i = 0; i < kQxEntryCount; ++i) {
        entry[i] = GetProcAddress(module, kQxEntryNames[i]);
        if (!entry[i]) {
            trace.Add("QXAPILoad : no entry point %s\n", kQxEntryNames[i]);
            return 0;
        }
    }
    trace.Add("Before:QXInitialize()\n");
    const int result = reinterpret_cast<PFN_QXInitialize>(entry[kQxInitialize])();
    int enabled;
    {
        // An answer that comes after the caller gave up is kept all the same:
        // the library is initialised, and the next client uses it.
        std::lock_guard<std::mutex> guard(m_lock);
        // Result, entry points and flag change under one lock, so whoever sees enabled set also
        // sees a full table. Only a result of exactly 0 enables the copy.
        load->initResult = result;
        for (int i = 0; i < kQxEntryCount; ++i) load->entry[i] = entry[i];
        if (result == 0) load->enabled = true;
        enabled = load->enabled ? 1 : 0;
    }
    trace.Add("After:QXInitialize(), m_bEnable : %d\n", enabled);
    return enabled;
}

// Each client's destructor calls this, and all but the last return at the count check. The last
// one detaches the copy, posts QXRelease to its thread, stops the thread and frees the module.
void CQxApiBase::Destroy() {
    std::shared_ptr<QxLoad> load;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_nRefCount != 0) return;
        ClearChannelCacheLocked();
        if (!m_load) return;
        // Detaching and publishing as m_leaving happen in one locked step. A client arriving now
        // finds no usable copy, and its Initialize finds the one it has to wait for.
        load = std::move(m_load);
        m_load.reset();
        m_leaving = load;
    }
    TraceScope scope("CQxApiBase::Destroy");
    // A null trace is accepted here, unlike in Initialize: the library has to be released even
    // when there is no memory for trace lines.
    auto trace = MakeShared<QxTraceLines>();
    QxJob release;
    release.run = [this, load, trace] {
        int initResult;
        FARPROC fn;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            initResult = load->initResult;
            fn = load->entry[kQxRelease];
        }
        // A negative initResult means there is no initialisation to undo, as after a failed load.
        // A positive one such as 3 is still paired with QXRelease although the copy was never
        // enabled. Storing -1 afterwards marks the initialisation as undone.
        if (initResult < 0 || !fn) return 0;
        if (trace) trace->Add("Before:QXRelease()\n");
        const int r = reinterpret_cast<PFN_QXRelease>(fn)();
        {
            std::lock_guard<std::mutex> guard(m_lock);
            load->initResult = -1;
        }
        if (trace) trace->Add("After:QXRelease()\n");
        return r;
    };
    (void)load->thread->Post(std::move(release));
    // Frees the copy once its thread is done with it.
    auto freeModule = [this, load] {
        // The handle is taken out under the lock and freed outside it, since unloading runs the
        // library's own code. Clearing the field makes a second run harmless: it finds null and
        // frees nothing.
        HMODULE module;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            module = load->module;
            load->module = nullptr;
            load->enabled = false;
        }
        if (module) FreeLibrary(module);
    };
    // Behind a stuck call the release is not waited for.
    const DWORD bound = load->thread->Busy() ? 0 : kQxCallBoundMs;
    // When the thread ended in time, this caller frees the module and forgets the copy. Otherwise
    // m_leaving stays set, which is how a later Initialize learns that the old copy is still
    // there.
    if (load->thread->Stop(bound, freeModule)) {
        if (trace) trace->WriteTo(scope);
        freeModule();
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_leaving == load) m_leaving.reset();
        return;
    }
    std::lock_guard<std::mutex> guard(m_lock);
    // Makes Initialize refuse at once instead of waiting again, and makes IsBusy report true for
    // as long as the thread lives.
    load->abandoned = true;
    scope.Printf("QXRelease : a call has not returned; the library is released and freed once it has\n");
}

void CQxApiBase::AbandonAtUnload() noexcept {
    // Runs inside the loader lock: the library is not released (its release
    // may join threads or free libraries) and the lock is only tried (at
    // process exit its holder may have died). The thread objects are left as
    // they are: at process exit their threads are gone, and an unload while
    // one runs cannot happen (each holds a reference to this library).
    std::unique_lock<std::mutex> guard(m_lock, std::try_to_lock);
    // Read by the destructor, which then returns without touching the library.
    m_bAbandoned = true;
    m_nRefCount = 0;
    m_nSessionHolds = 0;
    ClearChannelCacheLocked();
    // The new holders are never deleted. They keep the use count above zero, so the loads and
    // their thread objects are not destroyed when the members are reset below.
    new (std::nothrow) std::shared_ptr<QxLoad>(std::move(m_load));
    new (std::nothrow) std::shared_ptr<QxLoad>(std::move(m_leaving));
    m_load.reset();
    m_leaving.reset();
}

// Takes no lock itself, because callers such as Destroy already hold m_lock. A count of -1 is
// enough to rule out a cache hit, which needs a count above 0.
void CQxApiBase::ClearChannelCacheLocked() {
    m_nChannelCount = -1;
    m_channelList.clear();
    m_nChannelNameKind = -1;
    m_channelName.clear();
}

// Answers from the cache when it can. Otherwise it asks the library twice in one job, first for
// the size and then for the data, and stores the parsed list.
int CQxApiBase::QXGetAvailableChannel(int nameKind, const char* name, std::vector<QxChannelEntry>* entries) {
    TraceScope scope("CQxApiBase::QXGetAvailableChannel");
    if (entries) entries->clear();
    if (!name) return 0;
    std::shared_ptr<QxLoad> load;
    PFN_QXGetAvailableChannel fn = nullptr;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Both the name kind and the name must match, and the name is compared case-sensitively.
        // Spelling a printer differently costs a new query but cannot return another printer's
        // list.
        if (m_nChannelCount > 0 && !m_channelList.empty() && m_nChannelNameKind == nameKind &&
            m_channelName == name) {
            if (entries) *entries = m_channelList;
            return m_nChannelCount;
        }
        // Cleared before the query, so a failure leaves an empty cache and not the list of a
        // different printer.
        ClearChannelCacheLocked();
        if (!m_load || !m_load->enabled) return -1;
        load = m_load;
        fn = reinterpret_cast<PFN_QXGetAvailableChannel>(load->entry[kQxGetAvailableChannel]);
        if (!fn) return -1;
    }

    // Both steps run as one job on the binding's thread, with buffers of the job's own.
    struct Query {
        QxTraceLines trace;
        std::vector<QxChannelEntry> list;
        int count = -1;
    };
    auto query = MakeShared<Query>();
    if (!query) return -1;
    // The job works on this copy, as the caller's pointer may be gone by the time a late job reads
    // it.
    const std::string printer = name;
    QxJob job;
    job.run = [query, fn, nameKind, printer] {
        Query& q = *query;
        q.trace.Add("Before:QXGetAvailableChannel(1st)\n");
        int size = 0;
        const int first = fn(nameKind, printer.c_str(), nullptr, &size);
        q.trace.Add("After :QXGetAvailableChannel(1st) : %d\n", first);
        // With a null buffer, "too small" is the one expected answer, and size then holds the
        // bytes needed. Any other answer, even a success code, ends the query.
        if (first != kQxBufferTooSmall) return -1;
        if (!IsAcceptableQxSize(size)) {
            q.trace.Add("QXGetAvailableChannel : size %d refused\n", size);
            return -1;
        }
        // One zero byte more than the library is told about: for a size of 100 it gets 101 bytes
        // but is offered 100. Parsing is bounded by the same 100, not by what the library wrote
        // back to inOut.
        std::vector<unsigned char> buffer(static_cast<std::size_t>(size) + 1, 0);
        q.trace.Add("Before:QXGetAvailableChannel(2nd)\n");
        int inOut = size;
        const int second = fn(nameKind, printer.c_str(), reinterpret_cast<char*>(buffer.data()), &inOut);
        q.trace.Add("After :QXGetAvailableChannel(2nd) : %d\n", second);
        if (second <= 0) return -1;
        // The count must fit into the bytes the library was given room for.
        if (!ParseChannelList(buffer.data(), static_cast<std::size_t>(size), second, &q.list)) {
            q.trace.Add("QXGetAvailableChannel : %d entries do not fit into %d bytes\n", second, size);
            q.list.clear();
            return -1;
        }
        for (std::size_t i = 0; i < q.list.size(); ++i)
            q.trace.Add("Channel info[%d], Channel : %#x, Mode : %#x\n", static_cast<int>(i),
                        static_cast<unsigned>(q.list[i].channel), static_cast<unsigned>(q.list[i].mode));
        q.count = second;
        return second;
    };
    int count = -1;
    const QxCallThread::Outcome outcome = load->thread->Run(std::move(job), kQxCallBoundMs, &count);
    if (outcome != QxCallThread::kAnswered) {
        TraceUnanswered("QXGetAvailableChannel", outcome);
        return -1;
    }
    query->trace.WriteTo(scope);
    if (count <= 0) return -1;

    std::lock_guard<std::mutex> guard(m_lock);
    // A list of a copy that has been released meanwhile is not cached.
    if (m_load != load) return -1;
    m_nChannelCount = count;
    m_channelList = query->list;
    m_nChannelNameKind = nameKind;
    m_channelName = printer;
    if (entries) *entries = m_channelList;
    return m_nChannelCount;
}

int CQxApiBase::IsEnabled() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_load && m_load->enabled ? 1 : 0;
}

unsigned CQxApiBase::RefCount() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_nRefCount;
}

// Also true for a copy on its way out, until its module handle has been taken for freeing.
bool CQxApiBase::IsLoaded() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return (m_load && m_load->module) || (m_leaving && m_leaving->module);
}

// The pointers are copied under the lock and the threads asked outside it. A release still within
// its bound does not count as busy; only an abandoned one does.
bool CQxApiBase::IsBusy() const {
    std::shared_ptr<QxLoad> load, leaving;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        load = m_load;
        leaving = m_leaving;
    }
    return (load && load->thread->Busy()) || (leaving && leaving->abandoned && leaving->thread->Alive());
}

// A load that failed stays in m_load without being enabled, so this remains true until a later
// attempt enables it or the last reference goes.
bool CQxApiBase::IsLoadPending() const {
    std::shared_ptr<QxLoad> leaving;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_load && !m_load->enabled) return true;
        leaving = m_leaving;
    }
    return leaving && leaving->thread->Alive();
}

CQxApiBase& GetQxApiBase() {
    // Built on first use and destroyed with the other statics at unload.
    static CQxApiBase base;
    // The static's initialiser registers the handler once, on the first call. The comma expression
    // only supplies a value to store. The handler uses base, which is constructed above it.
    static const bool exitHandlerSet =
        (SetUnloadHandler([]() noexcept { base.AbandonAtUnload(); }), true);
    (void)exitHandlerSet;
    return base;
}

// ---- CQxApiClient ----

CQxApiClient::CQxApiClient() : CQxApiClient(NoLoad{}) {
    // The delegated constructor has already counted the reference and tried TakeLoad. If that
    // found an enabled copy, neither the registry nor the binding's thread is needed.
    if (m_bEnable) return;
    // Nothing may leave the constructor: the destructor, which gives the
    // reference back, would not run. A failed load leaves the client disabled.
    try {
        (void)m_pBase->Initialize();
    } catch (...) {
    }
    TakeLoad();
}

// The reference is counted before TakeLoad looks at the copy. From then on, another client's
// Destroy sees a count above zero and cannot detach the copy.
CQxApiClient::CQxApiClient(NoLoad) : m_pBase(&GetQxApiBase()) {
    {
        std::lock_guard<std::mutex> guard(m_pBase->m_lock);
        ++m_pBase->m_nRefCount;
    }
    TakeLoad();
}

// Sets m_load and m_bEnable together, so the call methods need to test only m_bEnable before they
// use m_load. A copy with a gap in its table is disabled for everyone.
void CQxApiClient::TakeLoad() {
    std::lock_guard<std::mutex> guard(m_pBase->m_lock);
    const std::shared_ptr<QxLoad>& load = m_pBase->m_load;
    if (!load || !load->enabled) return;
    bool all = true;
    for (int i = 0; i < kQxEntryCount; ++i)
        if (!load->entry[i]) all = false;
    if (!all) {
        load->enabled = false;
        return;
    }
    m_load = load;
    m_bEnable = 1;
}

CQxApiClient::~CQxApiClient() {
    m_load.reset();
    {
        std::lock_guard<std::mutex> guard(m_pBase->m_lock);
        // The count is unsigned and may already have been zeroed at unload, so an unchecked
        // decrement would wrap around.
        if (m_pBase->m_nRefCount > 0) --m_pBase->m_nRefCount;
    }
    m_pBase->Destroy();
}

// Raises both counters, so the hold outlives this client: one client plus one hold makes 2, and
// when the client goes, 1 remains and the library stays loaded.
unsigned CQxApiClient::HoldSession() {
    std::lock_guard<std::mutex> guard(m_pBase->m_lock);
    ++m_pBase->m_nSessionHolds;
    return ++m_pBase->m_nRefCount;
}

// Only lowers the counts and does not release the library. This client still has its own
// reference, and its destructor calls Destroy.
unsigned CQxApiClient::ReleaseSession() {
    std::lock_guard<std::mutex> guard(m_pBase->m_lock);
    if (m_pBase->m_nSessionHolds > 0 && m_pBase->m_nRefCount > 0) {
        --m_pBase->m_nSessionHolds;
        --m_pBase->m_nRefCount;
    }
    return m_pBase->m_nRefCount;
}

// A null name leaves the previous count and list as they were, while a failed query empties the
// list and sets the count to -1.
int CQxApiClient::GetAvailableChannel(int nameKind, const char* name) {
    if (!name) return -15;
    m_nChannelCount = m_pBase->QXGetAvailableChannel(nameKind, name, &m_channelList);
    return m_nChannelCount;
}

void CQxApiClient::ClearChannelList() {
    m_channelList.clear();
    m_nChannelCount = -1;
}

namespace {

// A call with a size and an optional buffer: the job reads into a buffer of
// its own, which is copied out only when the answer came in time.
struct SizedCall {
    std::vector<char> buffer;
    bool hasBuffer = false;
    int size = 0;
};

// Shared path for calls that take a buffer and an in/out size. Without a buffer it is a pure size
// query, and *size goes in unchanged. Once answered, *size is updated whatever the result, so a
// "too small" answer can report the size needed.
template <typename Call>
int RunSized(const QxLoad& load, const char* entry, char* buffer, int* size, Call call) {
    auto state = MakeShared<SizedCall>();
    if (!state) return kQxFailure;
    state->size = *size;
    if (buffer) {
        // The caller's buffer holds *size bytes; the library is given as many.
        const int room = *size > 0 ? (*size < kQxMaxDataSize + 1 ? *size : kQxMaxDataSize + 1) : 0;
        try {
            state->buffer.assign(static_cast<std::size_t>(room) + 1, '\0');
        } catch (const std::bad_alloc&) {
            return kQxFailure;
        }
        state->hasBuffer = true;
        // The library is told the clamped room: a size of -5 becomes 0, and one above
        // kQxMaxDataSize + 1 is cut to that value.
        state->size = room;
    }
    QxJob job;
    job.run = [state, call] {
        return call(state->hasBuffer ? state->buffer.data() : nullptr, &state->size);
    };
    int result = kQxFailure;
    const QxCallThread::Outcome outcome = load.thread->Run(std::move(job), kQxCallBoundMs, &result);
    if (outcome != QxCallThread::kAnswered) {
        TraceUnanswered(entry, outcome);
        return kQxFailure;
    }
    if (buffer) {
        // Taken from the buffer's length, since the library may have changed the size. For a *size
        // of 64 the buffer has 65 bytes and 64 are copied, with zeros where the library wrote
        // nothing.
        const int room = static_cast<int>(state->buffer.size()) - 1;
        if (room > 0) std::memcpy(buffer, state->buffer.data(), static_cast<std::size_t>(room));
    }
    *size = state->size;
    return result;
}

}  // namespace

int CQxApiClient::QXGetDeviceID(int nameKind, const char* name, char* buffer, int* size) const {
    if (!m_bEnable || !size) return kQxFailure;
    auto fn = reinterpret_cast<PFN_QXGetDeviceID>(m_load->entry[kQxGetDeviceID]);
    // Kept apart from the copy because std::string cannot hold a null: a null name must reach the
    // library as null, not as an empty string.
    const bool hasName = name != nullptr;
    const std::string copy = hasName ? name : "";
    return RunSized(*m_load, "QXGetDeviceID", buffer, size, [fn, nameKind, copy, hasName](char* b, int* s) {
        return fn(nameKind, hasName ? copy.c_str() : nullptr, b, s);
    });
}

int CQxApiClient::QXGetStatus(int handle, char* buffer, int* size) const {
    if (!m_bEnable || !size) return kQxFailure;
    auto fn = reinterpret_cast<PFN_QXGetStatus>(m_load->entry[kQxGetStatus]);
    return RunSized(*m_load, "QXGetStatus", buffer, size, [fn, handle](char* b, int* s) { return fn(handle, b, s); });
}

QxSizedRead CQxApiClient::QXGetStatusSized(int handle) const { return BeginStatusRead(handle).Finish(); }

// Returns without waiting. A read that comes back without m_state was not handed over, and Finish
// answers it with kQxFailure.
QxStatusRead CQxApiClient::BeginStatusRead(int handle, std::function<void()> afterRead) const {
    QxStatusRead read;
    if (!m_bEnable) return read;
    auto fn = reinterpret_cast<PFN_QXGetStatus>(m_load->entry[kQxGetStatus]);
    // The job owns the read: a late answer writes nothing of the caller's.
    auto state = MakeShared<QxSizedRead>();
    if (!state) return read;
    QxJob job;
    job.run = [state, fn, handle, afterRead] {
        *state = ReadSizeThenData(true, [fn, handle](char* b, int* s) { return fn(handle, b, s); });
        // Runs whether or not the read succeeded, and also when the caller has stopped waiting.
        if (afterRead) afterRead();
        return state->first;
    };
    read.m_call = QxCallThread::Begin(m_load->thread, std::move(job), kQxCallBoundMs);
    read.m_state = std::move(state);
    return read;
}

QxSizedRead QxStatusRead::Finish() {
    QxSizedRead failed;
    failed.first = kQxFailure;
    if (!m_state) return failed;
    // Moving the state out makes a second Finish return the failure value. After a time-out the
    // state is not looked at, since the job may still be writing to it.
    const std::shared_ptr<QxSizedRead> state = std::move(m_state);
    int result = kQxFailure;
    const QxCallThread::Outcome outcome = m_call.Wait(&result);
    if (outcome != QxCallThread::kAnswered) {
        TraceUnanswered("QXGetStatus", outcome);
        return failed;
    }
    m_answered = true;
    return std::move(*state);
}

int CQxApiClient::QXOpenChannel(int nameKind, const char* name, DWORD channel) const {
    if (!m_bEnable) return kQxFailure;
    auto open = reinterpret_cast<PFN_QXOpenChannel>(m_load->entry[kQxOpenChannel]);
    auto close = reinterpret_cast<PFN_QXCloseChannel>(m_load->entry[kQxCloseChannel]);
    const bool hasName = name != nullptr;
    const std::string copy = hasName ? name : "";
    QxJob job;
    job.run = [open, nameKind, copy, hasName, channel] {
        return open(nameKind, hasName ? copy.c_str() : nullptr, static_cast<unsigned int>(channel));
    };
    // Nobody knows of a channel that opened late: it is closed again.
    job.dropped = [close](int handle) {
        // Only a positive result is treated as an open channel; 0 or a negative value leaves
        // nothing to close.
        if (handle > 0) close(handle);
    };
    int result = kQxFailure;
    const QxCallThread::Outcome outcome = m_load->thread->Run(std::move(job), kQxCallBoundMs, &result);
    if (outcome != QxCallThread::kAnswered) {
        TraceUnanswered("QXOpenChannel", outcome);
        return kQxFailure;
    }
    return result;
}

namespace {

// Closing and cancelling: waited for like any call, but behind a stuck call
// queued to run once it has returned, so that the channel is given back.
int RunOrQueue(const QxLoad& load, const char* entry, std::function<int()> call) {
    QxJob job;
    // A copy, so that call is still there to be posted if this first attempt is refused.
    job.run = call;
    int result = kQxFailure;
    const QxCallThread::Outcome outcome = load.thread->Run(std::move(job), kQxCallBoundMs, &result);
    if (outcome == QxCallThread::kAnswered) return result;
    // Only a refused call is queued. One that timed out is already with the thread, and posting it
    // again could run it twice. The 0 returned here means "queued"; the library's own result does
    // not reach the caller.
    if (outcome == QxCallThread::kBusy) {
        QxJob later;
        later.run = std::move(call);
        if (load.thread->Post(std::move(later))) return 0;
    }
    TraceUnanswered(entry, outcome);
    return kQxFailure;
}

}  // namespace

int CQxApiClient::QXCloseChannel(int handle) const {
    if (!m_bEnable) return kQxFailure;
    auto fn = reinterpret_cast<PFN_QXCloseChannel>(m_load->entry[kQxCloseChannel]);
    return RunOrQueue(*m_load, "QXCloseChannel", [fn, handle] { return fn(handle); });
}

int CQxApiClient::QXReceiveCancel(int handle) const {
    if (!m_bEnable) return kQxFailure;
    auto fn = reinterpret_cast<PFN_QXReceiveCancel>(m_load->entry[kQxReceiveCancel]);
    return RunOrQueue(*m_load, "QXReceiveCancel", [fn, handle] { return fn(handle); });
}

// ---- configuration queries ----

int IsQxApi2Driver() {
    // Reads the registry on every call and compares the whole value, so a path ending in
    // QXAPI2.DLL does not match, nor does a missing value.
    return EqualsIgnoreAsciiCase(ReadQxApiFile(), "QXAPI2.DLL") ? 1 : 0;
}

int IsQxApi2Driver(const char* driverName) {
    if (driverName == nullptr || driverName[0] == '\0') return 0;
    return EqualsIgnoreAsciiCase(ReadQxApiFile(DriverKeyPath(driverName)), "QXAPI2.DLL") ? 1 : 0;
}

// 0 covers a missing key as well as one that may not be read; no value in it is looked at.
int IsQxApiSettingsKeyPresent() {
    RegKey key(HKEY_LOCAL_MACHINE, "Software\\Kirva\\eQXAPI", FALSE, KEY_READ);
    return key.IsOpen() ? 1 : 0;
}

}  // namespace pnx
