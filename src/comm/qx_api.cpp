#include "comm/qx_api.h"

#include <new>

#include "comm/qx_library_load.h"
#include "frame/module_state.h"
#include "frame/reg_key.h"
#include "frame/trace_log.h"
#include "install/install_paths.h"

namespace pnx {

const char* const kQxEntryNames[kQxEntryCount] = {
    "QXInitialize",    "QXRelease",   "QXGetDeviceID",   "QXGetAvailableChannel",
    "QXOpenChannel",   "QXCloseChannel", "QXSetOption",  "QXGetOption",
    "QXReceiveCancel", "QXGetStatus", "QXReceive",       "QXSend"};

const char kQxDefaultLibrary[] = "QXAPI.DLL";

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

// ---- CQxApiBase ----

CQxApiBase::~CQxApiBase() {
    // At process exit a thread may have died holding the lock; the binding
    // has been abandoned then and there is nothing left to release.
    if (m_bAbandoned) return;
    std::lock_guard<std::mutex> guard(m_lock);
    m_nRefCount = 0;
    m_nSessionHolds = 0;
    DestroyLocked();
}

int CQxApiBase::Initialize() {
    std::lock_guard<std::mutex> guard(m_lock);
    return InitializeLocked();
}

int CQxApiBase::InitializeLocked() {
    TraceScope scope("CQxApiBase::Initialize");
    if (!m_hModule) {
        m_hModule.reset(LoadQxLibrary(ReadQxApiFile(), scope));
        scope.Printf("QXAPILoad : %d\n", static_cast<int>(reinterpret_cast<INT_PTR>(m_hModule.get())));
    }
    if (m_nInitResult < 0 && m_hModule) {
        bool all = true;
        for (int i = 0; i < kQxEntryCount; ++i) {
            m_entry[i] = GetProcAddress(m_hModule.get(), kQxEntryNames[i]);
            if (!m_entry[i]) {
                scope.Printf("QXAPILoad : no entry point %s\n", kQxEntryNames[i]);
                all = false;
                break;
            }
        }
        if (all) {
            scope.Printf("Before:QXInitialize()\n");
            m_nInitResult = reinterpret_cast<PFN_QXInitialize>(m_entry[kQxInitialize])();
            if (m_nInitResult == 0) m_bEnable = 1;
            scope.Printf("After:QXInitialize(), m_bEnable : %d\n", m_bEnable);
        } else {
            for (FARPROC& fn : m_entry) fn = nullptr;
        }
    }
    return m_bEnable;
}

void CQxApiBase::Destroy() {
    std::lock_guard<std::mutex> guard(m_lock);
    DestroyLocked();
}

void CQxApiBase::DestroyLocked() {
    TraceScope scope("CQxApiBase::Destroy");
    if (m_nRefCount != 0) return;
    ClearChannelCacheLocked();
    if (m_nInitResult >= 0 && m_entry[kQxRelease]) {
        scope.Printf("Before:QXRelease()\n");
        if (reinterpret_cast<PFN_QXRelease>(m_entry[kQxRelease])() >= 0) m_nInitResult = -1;
        scope.Printf("After:QXRelease()\n");
    }
    m_hModule.reset();
    // A new load starts from scratch: the init result of the unloaded copy means
    // nothing to the next one, even when its release failed.
    m_nInitResult = -1;
    m_bEnable = 0;
    for (FARPROC& fn : m_entry) fn = nullptr;
}

void CQxApiBase::AbandonAtUnload() noexcept {
    // Runs inside the loader lock: the library is not released (its release
    // may join threads or free libraries) and the lock is only tried (at
    // process exit its holder may have died).
    std::unique_lock<std::mutex> guard(m_lock, std::try_to_lock);
    m_bAbandoned = true;
    m_nRefCount = 0;
    m_nSessionHolds = 0;
    ClearChannelCacheLocked();
    m_hModule.release();
    m_nInitResult = -1;
    m_bEnable = 0;
    for (FARPROC& fn : m_entry) fn = nullptr;
}

void CQxApiBase::ClearChannelCacheLocked() {
    m_nChannelCount = -1;
    m_channelList.clear();
    m_nChannelNameKind = -1;
    m_channelName.clear();
}

int CQxApiBase::QXGetAvailableChannel(int nameKind, const char* name, std::vector<QxChannelEntry>* entries) {
    TraceScope scope("CQxApiBase::QXGetAvailableChannel");
    if (entries) entries->clear();
    if (!name) return 0;
    std::lock_guard<std::mutex> query(m_queryLock);
    PFN_QXGetAvailableChannel fn = nullptr;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_nChannelCount > 0 && !m_channelList.empty() && m_nChannelNameKind == nameKind &&
            m_channelName == name) {
            if (entries) *entries = m_channelList;
            return m_nChannelCount;
        }
        ClearChannelCacheLocked();
        fn = reinterpret_cast<PFN_QXGetAvailableChannel>(m_entry[kQxGetAvailableChannel]);
        if (!m_bEnable || !fn) return -1;
    }

    // The printer is asked without m_lock; the result is installed below.
    std::vector<QxChannelEntry> list;
    int count = -1;
    [&] {
        scope.Printf("Before:QXGetAvailableChannel(1st)\n");
        int size = 0;
        count = fn(nameKind, name, nullptr, &size);
        scope.Printf("After :QXGetAvailableChannel(1st) : %d\n", count);
        const bool sizeAnswered = count == kQxBufferTooSmall;
        count = -1;
        if (!sizeAnswered) return;
        if (!IsAcceptableQxSize(size)) {
            scope.Printf("QXGetAvailableChannel : size %d refused\n", size);
            return;
        }
        std::vector<unsigned char> buffer;
        try {
            buffer.assign(static_cast<std::size_t>(size) + 1, 0);
        } catch (const std::bad_alloc&) {
            return;
        }
        scope.Printf("Before:QXGetAvailableChannel(2nd)\n");
        int inOut = size;
        int second = fn(nameKind, name, reinterpret_cast<char*>(buffer.data()), &inOut);
        scope.Printf("After :QXGetAvailableChannel(2nd) : %d\n", second);
        if (second <= 0) return;
        // The count must fit into the bytes the library was given room for.
        if (!ParseChannelList(buffer.data(), static_cast<std::size_t>(size), second, &list)) {
            scope.Printf("QXGetAvailableChannel : %d entries do not fit into %d bytes\n", second, size);
            list.clear();
            return;
        }
        for (std::size_t i = 0; i < list.size(); ++i)
            scope.Printf("Channel info[%d], Channel : %#x, Mode : %#x\n", static_cast<int>(i),
                         static_cast<unsigned>(list[i].channel), static_cast<unsigned>(list[i].mode));
        count = second;
    }();
    if (count <= 0) return -1;

    std::lock_guard<std::mutex> guard(m_lock);
    m_nChannelCount = count;
    m_channelList = list;
    m_nChannelNameKind = nameKind;
    m_channelName = name;
    if (entries) *entries = m_channelList;
    return m_nChannelCount;
}

int CQxApiBase::IsEnabled() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_bEnable;
}

unsigned CQxApiBase::RefCount() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_nRefCount;
}

bool CQxApiBase::IsLoaded() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return static_cast<bool>(m_hModule);
}

CQxApiBase& GetQxApiBase() {
    // Built on first use and destroyed with the other statics at unload, which
    // releases the library if a session hold was never given back.
    static CQxApiBase base;
    static const bool exitHandlerSet =
        (SetUnloadHandler([]() noexcept { base.AbandonAtUnload(); }), true);
    (void)exitHandlerSet;
    return base;
}

// ---- CQxApiClient ----

CQxApiClient::CQxApiClient() : m_pBase(&GetQxApiBase()) {
    std::lock_guard<std::mutex> guard(m_pBase->m_lock);
    ++m_pBase->m_nRefCount;
    // Nothing may leave the constructor: the destructor, which gives the
    // reference back, would not run. A failed load leaves the client disabled.
    try {
        if (!m_pBase->m_bEnable) m_pBase->InitializeLocked();
    } catch (...) {
    }
    if (m_pBase->m_bEnable == 1) {
        bool all = true;
        for (int i = 0; i < kQxEntryCount; ++i) {
            if (i == kQxGetAvailableChannel) continue;
            m_entry[i] = m_pBase->m_entry[i];
            if (!m_entry[i]) all = false;
        }
        m_pBase->m_bEnable = all ? 1 : 0;
        m_bEnable = m_pBase->m_bEnable;
        if (!m_bEnable)
            for (FARPROC& fn : m_entry) fn = nullptr;
    }
}

CQxApiClient::~CQxApiClient() {
    std::lock_guard<std::mutex> guard(m_pBase->m_lock);
    if (m_pBase->m_nRefCount > 0) --m_pBase->m_nRefCount;
    m_pBase->DestroyLocked();
}

unsigned CQxApiClient::HoldSession() {
    std::lock_guard<std::mutex> guard(m_pBase->m_lock);
    ++m_pBase->m_nSessionHolds;
    return ++m_pBase->m_nRefCount;
}

unsigned CQxApiClient::ReleaseSession() {
    std::lock_guard<std::mutex> guard(m_pBase->m_lock);
    if (m_pBase->m_nSessionHolds > 0 && m_pBase->m_nRefCount > 0) {
        --m_pBase->m_nSessionHolds;
        --m_pBase->m_nRefCount;
    }
    return m_pBase->m_nRefCount;
}

int CQxApiClient::GetAvailableChannel(int nameKind, const char* name) {
    if (!name) return -15;
    m_nChannelCount = m_pBase->QXGetAvailableChannel(nameKind, name, &m_channelList);
    return m_nChannelCount;
}

void CQxApiClient::ClearChannelList() {
    m_channelList.clear();
    m_nChannelCount = -1;
}

int CQxApiClient::QXGetDeviceID(int nameKind, const char* name, char* buffer, int* size) const {
    auto fn = reinterpret_cast<PFN_QXGetDeviceID>(m_entry[kQxGetDeviceID]);
    return fn ? fn(nameKind, name, buffer, size) : kQxFailure;
}

int CQxApiClient::QXOpenChannel(int nameKind, const char* name, DWORD channel) const {
    auto fn = reinterpret_cast<PFN_QXOpenChannel>(m_entry[kQxOpenChannel]);
    return fn ? fn(nameKind, name, static_cast<unsigned int>(channel)) : kQxFailure;
}

int CQxApiClient::QXCloseChannel(int handle) const {
    auto fn = reinterpret_cast<PFN_QXCloseChannel>(m_entry[kQxCloseChannel]);
    return fn ? fn(handle) : kQxFailure;
}

int CQxApiClient::QXReceiveCancel(int handle) const {
    auto fn = reinterpret_cast<PFN_QXReceiveCancel>(m_entry[kQxReceiveCancel]);
    return fn ? fn(handle) : kQxFailure;
}

int CQxApiClient::QXGetStatus(int handle, char* buffer, int* size) const {
    auto fn = reinterpret_cast<PFN_QXGetStatus>(m_entry[kQxGetStatus]);
    return fn ? fn(handle, buffer, size) : kQxFailure;
}

// ---- configuration queries ----

int IsQxApi2Driver() {
    return EqualsIgnoreAsciiCase(ReadQxApiFile(), "QXAPI2.DLL") ? 1 : 0;
}

int IsQxApi2Driver(const char* driverName) {
    if (driverName == nullptr || driverName[0] == '\0') return 0;
    return EqualsIgnoreAsciiCase(ReadQxApiFile(DriverKeyPath(driverName)), "QXAPI2.DLL") ? 1 : 0;
}

int IsQxApiSettingsKeyPresent() {
    RegKey key(HKEY_LOCAL_MACHINE, "Software\\Kirva\\eQXAPI", FALSE, KEY_READ);
    return key.IsOpen() ? 1 : 0;
}

}  // namespace pnx
