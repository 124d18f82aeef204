// The monitoring session: PrMonitoringStart, PrMonitoringEnd, PrGetChannel
// and PrGetDeviceID.
#include <cstring>
#include <mutex>
#include <memory>
#include <new>
#include <vector>

#include "api/channel_choice.h"
#include "api/monitor_target.h"
#include "comm/qx_api.h"
#include "comm/qx_channel.h"
#include "frame/export_frame.h"
#include "frame/module_state.h"
#include "install/data_file_cache.h"
#include "registry/printer_setup.h"

namespace pnx {

namespace {

// Channel candidates, in the order they are tried.
const DWORD kStatusChannelCandidates[] = {0x00000004, 0x10000005, 0x10010003, 0x10000003, 0x02000001};
const DWORD kDataChannelCandidates[] = {0x10010003, 0x00000004, 0x10000003};
const DWORD kStatusModeBits = 0x0004;
// PrMonitoringStart while the session of another printer runs.
const int kStartRefusedOtherSession = 2;

}  // namespace

DWORD ChooseStatusChannel(CQxChannel& channel) {
    for (DWORD candidate : kStatusChannelCandidates)
        if (channel.SelectChannel(candidate, kStatusModeBits) != 0) return candidate;
    return 0;
}

DWORD ChooseDataChannel(CQxChannel& channel) {
    for (DWORD candidate : kDataChannelCandidates)
        if (channel.SelectChannel(candidate, 0) != 0) return candidate;
    return 0;
}

int MonitoringStart(const TraceScope& scope, unsigned int hostContext, const char* printerName,
                    const char* driverName, const char* portName, const char* modelID, const char* datFileName,
                    const char* resDllName) {
    ModuleState& state = GetModuleState();
    // Lookups in the installation's keys (install path, profile path, the
    // help pages' association) are kept while the data file is unchanged,
    // within a session: a new session sees a changed installation.
    ForgetInstallLookups();
    int printerState =
        SetUpPrinterInfo(state.m_printerInfo, printerName, driverName, portName, modelID, datFileName, resDllName);
    const PrinterInfo& info = state.m_printerInfo;
    SessionPrinter printer;
    printer.PrinterName = info.PrinterName;
    printer.DriverName = info.DriverName;
    printer.PortName = info.PortName;
    printer.ModelID = info.ModelID;
    printer.DatFileName = info.DatFileName;
    // One session per process: a start for another printer is refused and
    // the running session goes on as it was.
    const std::shared_ptr<MonitorBuffer> running = state.Session();
    if (running && printerState >= 0 && !running->m_printer.SameAs(printer)) {
        scope.Printf("PrMonitoringStart : error : the session of %s runs\n",
                     running->m_printer.PrinterName.empty() ? running->m_printer.PortName.c_str()
                                                            : running->m_printer.PrinterName.c_str());
        return kStartRefusedOtherSession;
    }
    CQxApiClient client;
    if (!client.IsEnabled()) return 1;
    {
        // The hold keeps the communication library loaded until
        // PrMonitoringEnd, whether or not the session comes about.
        std::lock_guard<std::mutex> guard(state.m_sessionLock);
        if (!state.m_bSessionHold) {
            client.HoldSession();
            state.m_bSessionHold = true;
        }
    }
    if (printerState >= 0 && !running) {
        std::shared_ptr<MonitorBuffer> session(new (std::nothrow) MonitorBuffer());
        if (!session) return 1;
        session->m_dwHostContext = hostContext;
        session->m_printer = printer;
        std::lock_guard<std::mutex> guard(state.m_sessionLock);
        if (state.m_pMonitorBuffer && !state.m_pMonitorBuffer->m_printer.SameAs(printer))
            return kStartRefusedOtherSession;  // another thread started one meanwhile
        if (!state.m_pMonitorBuffer) state.m_pMonitorBuffer = session;
    }
    if (printerState < 0) return 1;
    state.SetComErrTolerance(GetPrivateProfileIntA(printer.ModelID.c_str(), "ComErrDisableNum", 0,
                                                   printer.DatFileName.c_str()));
    return 0;
}

int MonitoringEnd(const TraceScope&) {
    ModuleState& state = GetModuleState();
    CQxApiClient client{CQxApiClient::NoLoad{}};
    {
        // The session and its hold end even when the library cannot be
        // used now (a call into it that has not returned).
        std::lock_guard<std::mutex> guard(state.m_sessionLock);
        if (state.m_bSessionHold) {
            client.ReleaseSession();
            state.m_bSessionHold = false;
        }
    }
    state.SetSession(nullptr);
    if (client.IsEnabled()) return 0;
    // Without a loaded library the answer tells whether it can be used; not
    // while a load or a release of it waits for a call that has not returned.
    if (GetQxApiBase().IsBusy() || GetQxApiBase().IsLoadPending()) return 1;
    CQxApiClient loaded;
    return loaded.IsEnabled() ? 0 : 1;
}

int GetChannel(const TraceScope& scope, unsigned int* pStatusChannel, unsigned int* pDataChannel) {
    if (pStatusChannel) *pStatusChannel = 0;
    if (pDataChannel) *pDataChannel = 0;
    const std::shared_ptr<MonitorBuffer> session = GetModuleState().Session();
    if (!session) {
        scope.Printf("PrGetChannel : error : NULL == pMonitorBuffer\n");
        return 1;
    }
    CQxApiClient client;
    if (!client.IsEnabled()) {
        scope.Printf("PrGetChannel : error : qxapi is disable\n");
        return 1;
    }
    // While a call into the library has not returned, the session keeps the
    // channels it has: nothing could be opened in their place.
    if (GetQxApiBase().IsBusy()) {
        scope.Printf("PrGetChannel : error : qxapi is busy\n");
        return 1;
    }
    MonitorTarget target = MonitorTargetOf(session->m_printer);
    CQxChannel channel(target.kind, target.name.c_str(), 0, 0);
    if (!channel.IsEnabled()) {
        scope.Printf("PrGetChannel : error : channel is disable\n");
        return 1;
    }
    const DWORD statusChannel = ChooseStatusChannel(channel);
    if (statusChannel == 0) {
        scope.Printf("PrGetChannel : error : 0 == dwStatusChannelNo\n");
        return 1;
    }
    if (pStatusChannel) *pStatusChannel = statusChannel;
    const DWORD dataChannel = ChooseDataChannel(channel);
    if (dataChannel == 0) {
        scope.Printf("PrGetChannel : error : no data channel\n");
        return 1;
    }
    if (pDataChannel) *pDataChannel = dataChannel;
    scope.Printf("PrGetChannel : status channel 0x%08lX, data channel 0x%08lX\n", statusChannel, dataChannel);
    // Channels of an earlier PrGetChannel are given back before new ones are
    // opened, so that they do not stay open inside the library.
    const int oldStatus = static_cast<int>(session->m_hStatusChannel);
    const int oldData = static_cast<int>(session->m_hDataChannel);
    if (oldStatus > 0) client.QXCloseChannel(oldStatus);
    if (oldData > 0 && oldData != oldStatus) client.QXCloseChannel(oldData);
    session->m_hStatusChannel = 0;
    session->m_hDataChannel = 0;

    const int statusHandle = client.QXOpenChannel(target.kind, target.name.c_str(), statusChannel);
    const int dataHandle = client.QXOpenChannel(target.kind, target.name.c_str(), dataChannel);
    session->m_dwStatusChannel = statusChannel;
    session->m_dwDataChannel = dataChannel;
    // Only a handle above 0 is an open channel. A status channel that did not
    // open is no success: PrGetStatus then knows no channel. The data channel
    // carries no data in this library; a refusal leaves its handle 0.
    session->m_hDataChannel = dataHandle > 0 ? static_cast<DWORD>(dataHandle) : 0;
    if (dataHandle <= 0) scope.Printf("PrGetChannel : error : data channel open : %d\n", dataHandle);
    if (statusHandle <= 0) {
        scope.Printf("PrGetChannel : error : status channel open : %d\n", statusHandle);
        return 1;
    }
    session->m_hStatusChannel = static_cast<DWORD>(statusHandle);
    return 0;
}

int GetDeviceID(const TraceScope& scope, char* buffer, int* pSize) {
    // The buffer's size is the host's promise; only what the size allows is
    // written, and the text is always terminated.
    int bufferSize = pSize ? *pSize : 0;
    if (buffer && bufferSize > 0) buffer[0] = '\0';
    const std::shared_ptr<MonitorBuffer> session = GetModuleState().Session();
    if (!session) {
        scope.Printf("PrGetDeviceID : error : NULL == pMonitorBuffer\n");
        return 1;
    }
    CQxApiClient client;
    if (!client.IsEnabled()) {
        scope.Printf("PrGetDeviceID : error : qxapi is disable\n");
        return 1;
    }
    if (!pSize) return 1;
    MonitorTarget target = MonitorTargetOf(session->m_printer);
    int needed = 0;
    int r = client.QXGetDeviceID(target.kind, target.name.c_str(), nullptr, &needed);
    scope.Printf("PrGetDeviceID : QXGetDeviceID(1st) : %d\n", r);
    if (r != kQxBufferTooSmall || !IsAcceptableQxSize(needed)) {
        // A size that is refused here is not handed on: the host would
        // allocate it and ask again.
        *pSize = IsAcceptableQxSize(needed) ? needed : 0;
        return 1;
    }
    // Libraries differ on whether their size counts the terminator, so the
    // text is read into a buffer of that size and one byte more; the host is
    // told the text's length and its terminator, and gets both or nothing.
    std::vector<char> text;
    try {
        text.assign(static_cast<size_t>(needed) + 1, '\0');
    } catch (...) {
        return 1;
    }
    int size = needed;
    r = client.QXGetDeviceID(target.kind, target.name.c_str(), text.data(), &size);
    scope.Printf("PrGetDeviceID : QXGetDeviceID(2nd) : %d\n", r);
    if (r < 0) {
        *pSize = needed;
        return 1;
    }
    const int total = static_cast<int>(strnlen(text.data(), static_cast<size_t>(needed))) + 1;
    *pSize = total;
    if (!buffer || bufferSize < total) return 1;
    std::memcpy(buffer, text.data(), static_cast<size_t>(total));
    scope.Printf("DeviceID : %s\n", buffer);
    return 0;
}

}  // namespace pnx
