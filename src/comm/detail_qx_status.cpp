#include "comm/detail_qx_status.h"

#include <cstring>
#include <memory>

#include "frame/module_state.h"
#include "frame/trace_log.h"
#include "registry/printer_settings.h"
#include "registry/target_keys.h"
#include "status/status_tables.h"

namespace pnx {

const char kSharedStatusMappingPrefix[] = "K_PNXS_";

namespace {

// Mode bit of channels that are polled at the slow interval.
const DWORD kSlowPollMode = 0x8000;
// The first poll comes this long after the thread starts; between later
// ones the thread sleeps the whole interval in one wait, which the stop event
// ends at once: a poller that woke every second only to count would cost a
// thread switch a second for nothing.
const DWORD kFirstPollDelayMs = 500;
// Intervals are counted in seconds; longer ones than this are this long.
const int kLongestPollInterval = 24 * 60 * 60;

DWORD PollWaitMs(int interval) {
    if (interval < 1) interval = 1;
    if (interval > kLongestPollInterval) interval = kLongestPollInterval;
    return static_cast<DWORD>(interval) * 1000;
}

WPARAM ResultParam(int result) { return static_cast<WPARAM>(static_cast<INT_PTR>(result)); }

}  // namespace

bool HideParallelComError(const char* portName, DWORD channel) {
    ModuleState& state = GetModuleState();
    return state.ComErrTolerance() != 0 && IsParallelStatusChannel(portName, channel) == 1 && state.HideComError();
}

CDetailQxStatus::CDetailQxStatus(int nameKind, const char* name) : CQxStatChannel(nameKind, name) {}

CDetailQxStatus::~CDetailQxStatus() { EndStatusThread(); }

int CDetailQxStatus::Initialize(const char* printerName, const char* portName, const char* modelID,
                                const char* mappingSuffix) {
    TraceScope scope("CDetailQxStatus::Initialize");
    if (IsRunning()) return 0;
    if (printerName) m_printerName = printerName;
    if (portName) m_portName = portName;
    if (modelID) m_modelID = modelID;
    if (mappingSuffix) {
        // A backslash is the namespace separator of kernel object names.
        std::string name = std::string(kSharedStatusMappingPrefix) + mappingSuffix;
        for (char& c : name)
            if (c == '\\') c = '/';
        m_mappingName = name;
    }
    scope.Printf("MonitorMapFile = %s\n", m_mappingName.c_str());
    return 1;
}

void CDetailQxStatus::SetPollIntervals(int normal, int slow) {
    if (normal > 0) m_nPollInterval.store(normal);
    if (slow > 0) m_nSlowPollInterval.store(slow);
}

int CDetailQxStatus::IsPrinting() const {
    if (m_mappingName.empty()) return 0;
    HANDLE mapping = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, m_mappingName.c_str());
    if (!mapping) return 0;
    CloseHandle(mapping);
    return 1;
}

int CDetailQxStatus::CheckRegComStatus() {
    TraceScope scope("CDetailQxStatus::CheckRegComStatus");
    DWORD value = GetComStatus(m_printerName.c_str(), m_portName.c_str());
    scope.Printf("dwComStatus : %d\n", static_cast<int>(value));
    switch (value) {
    case 0: return -1;
    case 1: return 1;
    case 3: return -2;
    case 4: return -3;
    case 5: return -4;
    default: return 0;
    }
}

int CDetailQxStatus::CheckModelIDFromQXAPI() {
    TraceScope scope("CDetailQxStatus::CheckModelIDFromQXAPI");
    // The size query and the read are bounded by ReadDeviceIDData: a size of
    // 0, a negative one or one above the limit reads nothing, and the text
    // received is ended by a zero byte inside the buffer.
    QxSizedRead rd = ReadDeviceIDData();
    scope.Printf("QXGetDeviceID(1st) : %d\n", rd.first);
    if (rd.first == kQxTransient) return 0;
    if (rd.allocFailed) return 0;  // no memory now; the next poll asks again
    std::string model;
    if (rd.dataRead) {
        scope.Printf("QXGetDeviceID(2nd) : %d\n", rd.second);
        scope.Printf("DeviceID : %s\n", rd.data.data());
        if (rd.second >= 0) model = DeviceIDModel(rd.data.data(), rd.length());
    }
    if (model.empty()) return -1;
    return EqualsIgnoreAsciiCase(model, m_modelID) ? 1 : -2;
}

int CDetailQxStatus::GetPollInterval() const {
    if (m_bPrinting.load()) return 1;
    if (IsChannelOpen() && (GetChannelMode() & kSlowPollMode)) return m_nSlowPollInterval.load();
    return m_nPollInterval.load();
}

DWORD CDetailQxStatus::EnumChannel(int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= kChannelKindCount) return 0;
    return kChannelKinds[index].channel;
}

int CDetailQxStatus::GetPrinterStatus() {
    TraceScope scope("CDetailQxStatus::GetPrinterStatus");
    if (m_bPrinting.load()) {
        // The printing program stores its replies; the window reads the key.
        scope.Printf("from Registry\n");
        DWORD size = 0;
        std::unique_ptr<BYTE[]> stored =
            LoadStatusReply(m_printerName.c_str(), m_portName.c_str(), kMaxStoredStatusSize, &size, nullptr);
        return stored ? 1 : -1;
    }

    scope.Printf("from QXGetStatus\n");
    const DWORD channel = GetChannelNo();
    // Classifies a result of either read; 1 means go on.
    auto classify = [&](int r, bool sizeQuery) {
        if (r == 0) return 0;
        if (r == kQxTransient) return -2;
        if (r == kQxToleratedFailure) return HideParallelComError(m_portName.c_str(), channel) ? -2 : -1;
        if (sizeQuery && r == kQxBufferTooSmall) return 1;
        return r > 0 ? 1 : -1;
    };
    QxSizedRead rd = ReadStatusData();
    scope.Printf("QXGetStatus(1st) : %d\n", rd.first);
    int result = classify(rd.first, true);
    if (result != 1) return result;
    if (rd.sizeRejected) {
        scope.Printf("size refused : %d\n", rd.size);
        return -1;
    }
    if (rd.allocFailed) return -2;
    scope.Printf("QXGetStatus(2nd) : %d\n", rd.second);
    result = classify(rd.second, false);
    if (result != 1) return result;
    if (rd.length() == 0) return 0;  // a read that delivered no bytes has no status

    // The key is found (or rebuilt) and opened once for the reply.
    TargetKeyLocation key;
    if (CheckPrinterTargetKey(m_printerName.c_str(), m_portName.c_str(), m_modelID.c_str(), &key) != 0) return 0;
    GetModuleState().ResetComErrCount();
    // Best effort: the reply is shown whether or not the key keeps it.
    (void)StoreStatusReply(key, rd.data.data(), static_cast<DWORD>(rd.length()), channel);
    return 1;
}

void CDetailQxStatus::Beat(DWORD plannedWaitMs) {
    // The wait first: a watcher that sees the new beat sees its wait too.
    m_dwPlannedWaitMs.store(plannedWaitMs);
    m_dwLastBeat.store(GetTickCount());
}

void CDetailQxStatus::QxStatusThreadMain() {
    TraceScope scope("CDetailQxStatus::QxStatusThreadMain");
    Beat(kFirstPollDelayMs);
    WaitUnlessStopped(kFirstPollDelayMs);
    scope.Printf("Status loop start\n");
    int interval = 0;
    bool modelChecked = false;
    while (IsRunning()) {
        Beat(0);
        // One poll that fails with an exception (out of memory) is
        // dropped; the thread goes on and polls again at its time.
        try {
            scope.Printf("Status loop head\n");
            const int printing = IsPrinting();
            m_bPrinting.store(printing);
            scope.Printf("Printing = %s\n", printing ? "TRUE" : "FALSE");

            int r = 1;
            if (printing) {
                r = CheckRegComStatus();
                if (r == 1) {
                    modelChecked = true;
                    // The stored status is taken: later polls wait for a new one.
                    SetComStatus(m_printerName.c_str(), m_portName.c_str(), kComStatusMissing);
                }
            } else if (!modelChecked) {
                r = CheckModelIDFromQXAPI();
                if (r == 1) modelChecked = true;
            }
            if (!IsRunning()) break;

            if (r < 0) {
                scope.Printf("Error deviceID process\n");
                PostToReceiver(WM_RESULT_QXDEVICEID, ResultParam(r));
            }
            if (r > 0 && !IsChannelOpen()) {
                const int o = OpenStatusChannel();
                if (o < 1) {
                    if (o < 0) {
                        r = -1;
                        scope.Printf("Error:GetChannel(), Result : %d\n", -1);
                    }
                    scope.Printf("Error status channel process\n");
                    PostToReceiver(WM_RESULT_QXSTCHANNEL, ResultParam(r));
                }
            }
            if (r > 0 && IsChannelOpen()) {
                if (!IsRunning()) break;
                scope.Printf("Before PostMessage(WM_RESULT_QXSTATUS), iResult = %d\n", r);
                if (r == 1) {
                    r = GetPrinterStatus();
                    PostToReceiver(WM_RESULT_QXSTATUS, ResultParam(r));
                }
                scope.Printf("After PostMessage(WM_RESULT_QXSTATUS), iResult = %d\n", r);
            }
            interval = GetPollInterval();
        } catch (...) {
            // The interval of the poll before stays.
        }
        const DWORD wait = PollWaitMs(interval);
        Beat(wait);
        WaitUnlessStopped(wait);
    }
    scope.Printf("Status loop end\n");
}

}  // namespace pnx
