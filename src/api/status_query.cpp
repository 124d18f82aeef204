// PrGetStatus: one status read through the session's status channel, turned
// into a status record and the host's pop-up and sound decisions.
#include <memory>
#include <new>
#include <vector>

#include "api/monitor_target.h"
#include "comm/detail_qx_status.h"
#include "comm/qx_api.h"
#include "comm/qx_protocol.h"
#include "frame/export_frame.h"
#include "frame/module_state.h"
#include "registry/printer_settings.h"
#include "status/status_info.h"

namespace pnx {

namespace {

const int kStatusCommErrorEnabled = 22;
const int kStatusCommError = 21;
const int kStatusBusy = 16;
const int kSimpleStatusRepeat = 13;
// Without a known channel a forced status is looked up among the records of
// the status channels (reply kind 1): a channel number of 0 has no reply kind
// of its own, and its fallback record would hide busy (16) and the choice
// between 21 and 22.
const DWORD kLookupChannelWithoutChannel = 0x00000004;

enum FailureClass { kNoData = 0, kHidden = -2, kFail = -1 };

// The five outputs. A null pointer from the host is written to a local
// instead, so that a careless host gets its other values and no crash.
struct Outputs {
    int popup = 0, sound = 0, printing = 0, real = 0, simple = 0;
    int *pPopup, *pSound, *pPrinting, *pReal, *pSimple;
    Outputs(int* a, int* b, int* c, int* d, int* e)
        : pPopup(a ? a : &popup), pSound(b ? b : &sound), pPrinting(c ? c : &printing), pReal(d ? d : &real),
          pSimple(e ? e : &simple) {}
};

void WriteSummary(const TraceScope& scope, int enableErr, const Outputs& o) {
    scope.Printf(
        "iEnableGetStatusErr : %d, pbPopup : %d, pbSoundPlay : %d, bPrinting : %d, pnRealStatusNo : %d, "
        "pnSimpleStatusNo : %d\n",
        enableErr, *o.pPopup, *o.pSound, *o.pPrinting, *o.pReal, *o.pSimple);
}

// The class of a -5 result: hidden while the tolerance allows on a parallel
// port's status channel (counted with the status window's poller), else a
// failure.
FailureClass ToleranceTest(const std::string& portName, DWORD channel) {
    return HideParallelComError(portName.c_str(), channel) ? kHidden : kFail;
}

// Reads the reply through the channel: true with the reply (size bytes, one
// zero byte more), or false with the failure class.
bool ReadReply(const TraceScope& scope, CQxApiClient& client, DWORD channelNo, DWORD handle,
               const std::string& portName, std::vector<char>& reply, int& size, FailureClass& failure) {
    if (channelNo == 0 || handle == 0) {
        scope.Printf("ERROR!! : dwChan == NULL || hChan == NULL\n");
        failure = kFail;
        return false;
    }
    int needed = 0;
    int r = client.QXGetStatus(static_cast<int>(handle), nullptr, &needed);
    scope.Printf("PrGetStatus : QXGetStatus(1st) : %d\n", r);
    if (r == 0) failure = kNoData;
    else if (r == -17) failure = kHidden;
    else if (r == -5) failure = ToleranceTest(portName, channelNo);
    else if (r != -4 && r < 0) failure = kFail;
    else if (!IsAcceptableQxSize(needed)) failure = kFail;  // the library's size is outside input
    else {
        try {
            reply.assign(static_cast<size_t>(needed) + 1, '\0');
        } catch (...) {
            failure = kHidden;
            return false;
        }
        size = needed;
        r = client.QXGetStatus(static_cast<int>(handle), reply.data(), &size);
        scope.Printf("PrGetStatus : QXGetStatus(2nd) : %d\n", r);
        scope.Printf("Status : %s\n", reply.data());
        size = needed;
        if (r == 0) failure = kNoData;
        else if (r == -17) failure = kHidden;
        else if (r == -5) failure = ToleranceTest(portName, channelNo);
        else if (r < 0) failure = kFail;
        else return true;
    }
    return false;
}

}  // namespace

int GetStatus(const TraceScope& scope, int enableErr, int* pbPopup, int* pbSoundPlay, int* bPrinting,
              int* pnRealStatusNo, int* pnSimpleStatusNo) {
    ModuleState& state = GetModuleState();
    MonitorBuffer* session = state.m_pMonitorBuffer.get();
    if (!session || state.m_printerInfo.m_nState < 0) return 1;
    const DWORD channelNo = session->m_dwStatusChannel;
    const DWORD handle = session->m_hStatusChannel;
    const PrinterInfo& info = state.m_printerInfo;
    const std::string printerName = info.PrinterName;
    const std::string portName = info.PortName;
    const std::string modelID = info.ModelID;

    CQxApiClient client;
    if (!client.IsEnabled()) return 1;
    CStatusInfo statusInfo;
    statusInfo.SetDatFileName(info.DatFileName.c_str());

    Outputs out(pbPopup, pbSoundPlay, bPrinting, pnRealStatusNo, pnSimpleStatusNo);
    *out.pSound = 0;
    *out.pPopup = 0;
    *out.pPrinting = 0;
    *out.pReal = 0;
    int buzzer = 0;

    std::vector<char> reply;
    int size = 0;
    FailureClass failure = kFail;
    std::unique_ptr<CPrinterStatus> status;
    if (ReadReply(scope, client, channelNo, handle, portName, reply, size, failure)) {
        status = statusInfo.CreateStatusObject(channelNo, reply.data(), static_cast<uint32_t>(size), 0);
        if (!status) {
            scope.Printf("ERROR!! : NULL == pStatus\n");
        } else if (status->StatusNo() == kStatusCommErrorEnabled || status->StatusNo() == kStatusCommError) {
            status.reset();
            scope.Printf("PrGetStatus : ERROR!! : CStatusInfo::COMMUNICATION_ERROR\n");
        }
    }

    if (status) {
        state.ResetComErrCount();
        // The printer's key is found once for the values of this call.
        const TargetKeyLocation key = FindPrinterTargetKey(printerName.c_str(), portName.c_str());
        StoreStatusReply(key, reply.data(), static_cast<DWORD>(size), channelNo);
        SetComStatus(key, kComStatusGood);
        std::vector<char>().swap(reply);
        *out.pReal = status->StatusNo();
        *out.pSimple = status->SimpleStatusNo();
        const int notificationNo = status->NotificationNo();
        *out.pPrinting = status->GetPrintingState();
        status.reset();
        // The same printing status again: nothing to announce.
        if (*out.pPrinting == 1 && *out.pSimple == kSimpleStatusRepeat && state.m_nLastRealStatusNo == *out.pReal) {
            *out.pPopup = 0;
            *out.pSound = 0;
            return 1;
        }
        state.m_nLastRealStatusNo = *out.pReal;
        GetNotifySetting(key, notificationNo, out.pSound, out.pPopup);
        GetBuzzerSetting(key, modelID.c_str(), *out.pSimple, &buzzer);
        if (buzzer == 1) *out.pSound = 1;
        scope.Printf("PrGetStatus() : Success\n");
        WriteSummary(scope, enableErr, out);
        return 1;
    }

    scope.Printf("PrGetStatus : error : %d\n", static_cast<int>(failure));
    std::vector<char>().swap(reply);
    if (failure == kNoData) return 0;
    if (failure == kHidden) return -1;

    const TargetKeyLocation key = FindPrinterTargetKey(printerName.c_str(), portName.c_str());
    int forced;
    if (channelNo != 0 && handle != 0) {
        forced = enableErr > 0 ? kStatusCommErrorEnabled : kStatusCommError;
        SetComStatus(key, enableErr > 0 ? kComStatusReported4 : kComStatusReported0);
    } else if (GetComStatus(key) == kComStatusBusy) {
        forced = kStatusBusy;
    } else {
        forced = enableErr > 0 ? kStatusCommErrorEnabled : kStatusCommError;
    }
    status = statusInfo.CreateStatusObject(channelNo != 0 ? channelNo : kLookupChannelWithoutChannel, nullptr, 0,
                                           forced);
    if (!status) return -1;
    *out.pSimple = status->SimpleStatusNo();
    status.reset();
    GetNotifySetting(key, *out.pSimple, out.pSound, out.pPopup);
    GetBuzzerSetting(key, modelID.c_str(), *out.pSimple, &buzzer);
    if (buzzer == 1) *out.pSound = 1;
    scope.Printf("PrGetStatus() : Error\n");
    WriteSummary(scope, enableErr, out);
    return 1;
}

}  // namespace pnx
