// The monitoring session: PrMonitoringStart, PrMonitoringEnd, PrGetChannel
// and PrGetDeviceID.
#include <cstring>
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

int MonitoringStart(const TraceScope&, unsigned int hostContext, const char* printerName, const char* driverName,
                    const char* portName, const char* modelID, const char* datFileName, const char* resDllName) {
    ModuleState& state = GetModuleState();
    // Lookups in the installation's keys (install path, profile path, the
    // help pages' association) are kept while the data file is unchanged,
    // within a session: a new session sees a changed installation.
    ForgetInstallLookups();
    int printerState =
        SetUpPrinterInfo(state.m_printerInfo, printerName, driverName, portName, modelID, datFileName, resDllName);
    CQxApiClient client;
    if (!client.IsEnabled()) return 1;
    // The hold keeps the communication library loaded until PrMonitoringEnd,
    // whether or not the session comes about.
    client.HoldSession();
    if (printerState >= 0 && !state.m_pMonitorBuffer) {
        state.m_pMonitorBuffer.reset(new (std::nothrow) MonitorBuffer());
        if (!state.m_pMonitorBuffer) return 1;
        state.m_pMonitorBuffer->m_dwHostContext = hostContext;
    }
    const PrinterInfo& info = state.m_printerInfo;
    state.SetComErrTolerance(GetPrivateProfileIntA(info.ModelID.c_str(), "ComErrDisableNum", 0,
                                                   info.DatFileName.c_str()));
    return printerState < 0 ? 1 : 0;
}

int MonitoringEnd(const TraceScope&) {
    CQxApiClient client;
    if (!client.IsEnabled()) return 1;
    client.ReleaseSession();
    GetModuleState().m_pMonitorBuffer.reset();
    return 0;
}

int GetChannel(const TraceScope& scope, unsigned int* pStatusChannel, unsigned int* pDataChannel) {
    if (pStatusChannel) *pStatusChannel = 0;
    if (pDataChannel) *pDataChannel = 0;
    ModuleState& state = GetModuleState();
    MonitorBuffer* session = state.m_pMonitorBuffer.get();
    if (!session) {
        scope.Printf("PrGetChannel : error : NULL == pMonitorBuffer\n");
        return 1;
    }
    if (state.m_printerInfo.m_nState < 0) {
        scope.Printf("PrGetChannel : error : printerinfo is disable\n");
        return 1;
    }
    CQxApiClient client;
    if (!client.IsEnabled()) {
        scope.Printf("PrGetChannel : error : qxapi is disable\n");
        return 1;
    }
    MonitorTarget target = MonitorTargetOf(state.m_printerInfo);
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
    ModuleState& state = GetModuleState();
    if (!state.m_pMonitorBuffer) {
        scope.Printf("PrGetDeviceID : error : NULL == pMonitorBuffer\n");
        return 1;
    }
    if (state.m_printerInfo.m_nState < 0) {
        scope.Printf("PrGetDeviceID : error : printerinfo is disable\n");
        return 1;
    }
    CQxApiClient client;
    if (!client.IsEnabled()) {
        scope.Printf("PrGetDeviceID : error : qxapi is disable\n");
        return 1;
    }
    if (!pSize) return 1;
    MonitorTarget target = MonitorTargetOf(state.m_printerInfo);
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
