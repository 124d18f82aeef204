// PrGetStatus: one status read through the session's status channel, turned
// into a status record and the host's pop-up and sound decisions.
#include <functional>
#include <memory>
#include <new>
#include <vector>

#include "api/monitor_target.h"
#include "comm/detail_qx_status.h"
#include "comm/qx_api.h"
#include "comm/qx_protocol.h"
#include "frame/export_frame.h"
#include "frame/module_state.h"
#include "install/data_file_cache.h"
#include "registry/printer_settings.h"
#include "registry/target_keys.h"
#include "status/status_info.h"

namespace pnx {

namespace {

const int kSimpleStatusRepeat = 13;
// Without a known channel a forced status is looked up among the records of
// the status channels (reply kind 1): a channel number of 0 has no reply kind
// of its own, and its fallback record would hide busy and the choice between
// the two communication errors.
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

// What one call works with: the host's switch and outputs, and a copy of the
// session's printer and status channel (the module state may change under a
// callback of the communication library).
struct StatusCall {
    const TraceScope& scope;
    int enableErr;
    Outputs out;
    DWORD channelNo;
    DWORD handle;
    std::string printerName;
    std::string portName;
    std::string modelID;
    std::string datFileName;
};

// One read of the status channel: the reply (size bytes and one zero byte
// more) or the class of the failure.
struct ReplyRead {
    bool ok = false;
    FailureClass failure = kFail;
    std::vector<char> reply;
    int size = 0;
};

void WriteSummary(const StatusCall& call) {
    const Outputs& o = call.out;
    call.scope.Printf(
        "iEnableGetStatusErr : %d, pbPopup : %d, pbSoundPlay : %d, bPrinting : %d, pnRealStatusNo : %d, "
        "pnSimpleStatusNo : %d\n",
        call.enableErr, *o.pPopup, *o.pSound, *o.pPrinting, *o.pReal, *o.pSimple);
}

// The class of a failed read: nothing to give, a refusal for now (hidden), a
// tolerated failure (hidden while the tolerance allows on a parallel port's
// status channel, counted with the status window's poller), or a failure.
FailureClass ClassifyFailure(const StatusCall& call, int r) {
    if (r == 0) return kNoData;
    if (r == kQxTransient) return kHidden;
    if (r == kQxToleratedFailure)
        return HideParallelComError(call.portName.c_str(), call.channelNo) ? kHidden : kFail;
    return kFail;
}

// The status channel can be read: the session has its number and handle.
bool CanReadStatus(const StatusCall& call) { return call.channelNo != 0 && call.handle != 0; }

// The answer of the read handed over (the size query, then the read of the
// reply itself), or the error of a call that has no channel to read.
ReplyRead ReadReply(const StatusCall& call, QxStatusRead& pending) {
    ReplyRead read;
    if (!CanReadStatus(call)) {
        call.scope.Printf("ERROR!! : dwChan == NULL || hChan == NULL\n");
        return read;
    }
    // Both calls run as one on the binding's thread.
    QxSizedRead rd = pending.Finish();
    int r = rd.first;
    call.scope.Printf("PrGetStatus : QXGetStatus(1st) : %d\n", r);
    if (r == 0 || (r < 0 && r != kQxBufferTooSmall)) {
        read.failure = ClassifyFailure(call, r);
        return read;
    }
    if (rd.sizeRejected) return read;  // the library's size is outside input
    if (rd.allocFailed || !rd.dataRead) {
        read.failure = kHidden;
        return read;
    }
    const int needed = rd.size;
    // The reply as the buffer of the size asked for holds it: the bytes the
    // library delivered, zeros after.
    try {
        rd.data.resize(static_cast<size_t>(needed) + 1, '\0');
    } catch (...) {
        read.failure = kHidden;
        return read;
    }
    read.reply = std::move(rd.data);
    r = rd.second;
    call.scope.Printf("PrGetStatus : QXGetStatus(2nd) : %d\n", r);
    call.scope.Printf("Status : %s\n", read.reply.data());
    if (r <= 0) {
        read.failure = ClassifyFailure(call, r);
        std::vector<char>().swap(read.reply);
        return read;
    }
    read.size = needed;
    read.ok = true;
    return read;
}

// The user's pop-up and sound switches for the notification, and the buzzer,
// which sounds whatever the sound switch says.
void ApplyNotifySettings(StatusCall& call, const TargetKeyLocation& key, int notificationNo) {
    GetNotifySetting(key, notificationNo, call.out.pSound, call.out.pPopup);
    int buzzer = 0;
    GetBuzzerSetting(key, call.modelID.c_str(), *call.out.pSimple, &buzzer);
    if (buzzer == 1) *call.out.pSound = 1;
}

// A status from the printer: stored as the last good reply, reported, and
// announced unless it repeats the printing status just reported.
int ReportStatus(StatusCall& call, ModuleState& state, const CPrinterStatus& status, ReplyRead& read,
                 const TargetKeyLocation& key) {
    state.ResetComErrCount();
    // Kept for the status window; a reply that cannot be kept does not change
    // what this call reports.
    (void)StoreStatusReply(key, read.reply.data(), static_cast<DWORD>(read.size), call.channelNo);
    SetComStatus(key, kComStatusGood);
    std::vector<char>().swap(read.reply);
    Outputs& out = call.out;
    *out.pReal = status.StatusNo();
    *out.pSimple = status.SimpleStatusNo();
    *out.pPrinting = status.GetPrintingState();
    if (*out.pPrinting == 1 && *out.pSimple == kSimpleStatusRepeat && state.m_nLastRealStatusNo == *out.pReal) {
        *out.pPopup = 0;
        *out.pSound = 0;
        return 1;
    }
    state.m_nLastRealStatusNo = *out.pReal;
    ApplyNotifySettings(call, key, status.NotificationNo());
    call.scope.Printf("PrGetStatus() : Success\n");
    WriteSummary(call);
    return 1;
}

// The printer's key for the call's writes: the one found while the read ran
// (found, settled against the root's stamp), else looked up now.
void TakeTargetKey(const StatusCall& call, const RootCheck& check, TargetKeyLocation* found, TargetKeyLocation& key) {
    if (found) {
        ConfirmTargetKeyRoot(*found, check.stamp, call.printerName.c_str(), call.portName.c_str());
        key = std::move(*found);
    } else {
        key = FindPrinterTargetKey(call.printerName.c_str(), call.portName.c_str(), &check);
    }
}

// No status from the printer: 0 or -1 for what is not reported, else a forced
// status (busy, or the communication error the host asked for) with its
// pop-up and sound decisions. found: the printer's key when it was found
// already in this call, else null; check: the root's check of the call.
int ReportFailure(StatusCall& call, CStatusInfo& statusInfo, FailureClass failure, TargetKeyLocation& key,
                  TargetKeyLocation* found, const RootCheck& check) {
    call.scope.Printf("PrGetStatus : error : %d\n", static_cast<int>(failure));
    if (failure == kNoData) return 0;
    if (failure == kHidden) return -1;

    TakeTargetKey(call, check, found, key);
    const int commError = call.enableErr > 0 ? STATUS_COMM_ERROR_ENABLED : STATUS_COMM_ERROR;
    int forced = commError;
    if (call.channelNo != 0 && call.handle != 0) {
        SetComStatus(key, call.enableErr > 0 ? kComStatusReported4 : kComStatusReported0);
    } else if (GetComStatus(key) == kComStatusBusy) {
        forced = STATUS_BUSY;
    }
    const DWORD lookupChannel = call.channelNo != 0 ? call.channelNo : kLookupChannelWithoutChannel;
    std::unique_ptr<CPrinterStatus> status = statusInfo.CreateStatusObject(lookupChannel, nullptr, 0, forced);
    if (!status) return -1;
    *call.out.pSimple = status->SimpleStatusNo();
    status.reset();
    ApplyNotifySettings(call, key, *call.out.pSimple);
    call.scope.Printf("PrGetStatus() : Error\n");
    WriteSummary(call);
    return 1;
}

// One line for the trace on what the call took from memory instead of asking
// the registry or the file system again.
void TraceReuse(const TraceScope& scope, const TargetKeyLocation& key, const FileStampScope& stamps) {
    if (!TraceOn()) return;
    const int keyReuses = key.key.Reuses() + key.notify.Reuses();
    const std::string lookups = stamps.LookupsReused();
    if (keyReuses == 0 && stamps.StampsReused() == 0 && lookups.empty()) return;
    scope.Printf("reused in this call : target key open for %d reads and writes, %d file stamps, lookups : %s\n",
                 keyReuses, stamps.StampsReused(), lookups.empty() ? "none" : lookups.c_str());
}

int QueryStatus(const TraceScope& scope, ModuleState& state, StatusCall& call, TargetKeyLocation& key) {
    CQxApiClient client;
    if (!client.IsEnabled()) return 1;
    // The read goes to the binding's thread first: what follows up to its
    // answer does not depend on the reply and is done while that thread
    // wakes and reads. Once the read has returned, that thread also takes
    // HKEY_CURRENT_USER's stamp, against which the printer's key, found
    // meanwhile from the keys held since the last call, is checked before
    // the call writes to it (a redirection of the root until the read's
    // answer is seen).
    std::shared_ptr<UserRootStamp> rootStamp;
    QxStatusRead pending;
    if (CanReadStatus(call)) {
        std::function<void()> takeStamp;
        try {
            rootStamp = std::make_shared<UserRootStamp>();
            takeStamp = [rootStamp] { *rootStamp = TakeUserRootStamp(); };
        } catch (...) {
            rootStamp.reset();  // no memory: each lookup takes the stamp itself
        }
        pending = client.BeginStatusRead(static_cast<int>(call.handle), std::move(takeStamp));
    }
    CStatusInfo statusInfo;
    statusInfo.SetDatFileName(call.datFileName.c_str());
    if (statusInfo.ReusedTables())
        scope.Printf("status data reused : %s (unchanged since it was read)\n", call.datFileName.c_str());

    *call.out.pSound = 0;
    *call.out.pPopup = 0;
    *call.out.pPrinting = 0;
    *call.out.pReal = 0;

    // The printer's key is found meanwhile too, and once for the values of
    // this call. With the trace on it is found after the read, so that the
    // lookup's lines follow the read's as they always have.
    TargetKeyLocation early;
    const bool lookedUp = CanReadStatus(call) && !TraceOn();
    RootCheck byCaller;
    byCaller.byCaller = rootStamp != nullptr;
    if (lookedUp) early = FindPrinterTargetKey(call.printerName.c_str(), call.portName.c_str(), &byCaller);

    ReplyRead read = ReadReply(call, pending);
    // The stamp exists once the read answered; otherwise every lookup of
    // this call takes its own.
    RootCheck check;
    if (rootStamp && pending.Answered()) check.stamp = *rootStamp;
    if (read.ok) {
        std::unique_ptr<CPrinterStatus> status = statusInfo.CreateStatusObject(
            call.channelNo, read.reply.data(), static_cast<uint32_t>(read.size), 0);
        if (!status) {
            scope.Printf("ERROR!! : NULL == pStatus\n");
        } else if (IsCommErrorStatus(status->StatusNo())) {
            scope.Printf("PrGetStatus : ERROR!! : CStatusInfo::COMMUNICATION_ERROR\n");
        } else {
            TakeTargetKey(call, check, lookedUp ? &early : nullptr, key);
            return ReportStatus(call, state, *status, read, key);
        }
        read.failure = kFail;
    }
    std::vector<char>().swap(read.reply);
    // A key found before a read that did not answer (left after its bound,
    // seconds later, or refused) is looked up again.
    return ReportFailure(call, statusInfo, read.failure, key, lookedUp && pending.Answered() ? &early : nullptr,
                         check);
}

}  // namespace

int GetStatus(const TraceScope& scope, int enableErr, int* pbPopup, int* pbSoundPlay, int* bPrinting,
              int* pnRealStatusNo, int* pnSimpleStatusNo) {
    ModuleState& state = GetModuleState();
    const std::shared_ptr<MonitorBuffer> session = state.Session();
    if (!session) return 1;
    // The session's own printer: an export for another printer since the
    // start does not move where this one's status goes.
    const SessionPrinter& printer = session->m_printer;
    StatusCall call{scope,
                    enableErr,
                    Outputs(pbPopup, pbSoundPlay, bPrinting, pnRealStatusNo, pnSimpleStatusNo),
                    session->m_dwStatusChannel,
                    session->m_hStatusChannel,
                    printer.PrinterName,
                    printer.PortName,
                    printer.ModelID,
                    printer.DatFileName};

    // Each file's stamp is taken once in this call.
    FileStampScope stamps;
    TargetKeyLocation key;
    const int result = QueryStatus(scope, state, call, key);
    TraceReuse(scope, key, stamps);
    return result;
}

}  // namespace pnx
