// CDetailQxStatus: the status window's poller. On a thread of its own it
// checks that the printer is the expected model, opens a status channel and
// reads the status, stores a good reply in the printer's per-user key and
// posts the outcome to the window. While another program prints to the
// printer (it holds the named mapping "K_PNXS_" + name), the poller reads
// neither the identification nor the status from the printer but takes the
// communication state that program leaves in the per-user key.
#pragma once

#include <windows.h>

#include <atomic>
#include <string>

#include "comm/qx_protocol.h"
#include "comm/qx_stat_channel.h"

namespace pnx {

// Messages posted to the receiver window; wParam is the result, lParam 0.
const UINT WM_RESULT_QXDEVICEID = WM_USER + 0x28;   // negative result of the model check
const UINT WM_RESULT_QXSTCHANNEL = WM_USER + 0x29;  // -1 no status channel, 1 it did not open
const UINT WM_RESULT_QXSTATUS = WM_USER + 0x2A;     // result of GetPrinterStatus

// Prefix of the mapping that a printing program holds.
extern const char kSharedStatusMappingPrefix[];  // "K_PNXS_"
// Largest "Status" value taken back from the per-user key, where another
// program may have written anything: the limit of the status read itself.
const DWORD kMaxStoredStatusSize = static_cast<DWORD>(kQxMaxDataSize);

// The tolerance test for a -5 result, shared with PrGetStatus through the
// module state's tolerance and count: true (and one more error counted) while
// the tolerance is not 0, the channel is the parallel port's status channel
// and fewer errors than the tolerance have been hidden in a row.
bool HideParallelComError(const char* portName, DWORD channel);

class CDetailQxStatus : public CQxStatChannel {
public:
    // nameKind 1 with the printer name, or 0 with the port name (port mode).
    CDetailQxStatus(int nameKind, const char* name);
    // Ends the thread before the members it uses go.
    ~CDetailQxStatus() override;

    // Each non-null argument replaces its field; the mapping name becomes
    // "K_PNXS_" + mappingSuffix with every "\" turned into "/". 1, or 0 (and
    // nothing changed) while the thread runs.
    int Initialize(const char* printerName, const char* portName, const char* modelID, const char* mappingSuffix);
    // Poll intervals in seconds: normal, and slow for channels with mode bit
    // 0x8000. A value of 0 (or below) keeps the current one.
    void SetPollIntervals(int normal, int slow);

    // 1 while the shared-status mapping exists, else 0.
    int IsPrinting() const;
    // The communication state another program left in the per-user key:
    // ComStatus 0 -> -1, 1 -> 1, 3 -> -2, 4 -> -3, 5 -> -4, anything else -> 0.
    int CheckRegComStatus();
    // 1 the printer reports the model identifier (ignoring case), 0 try again
    // later, -1 no model in the device identification, -2 another model.
    int CheckModelIDFromQXAPI();
    // Seconds to the next poll: 1 while printing, else the normal interval,
    // or the slow one when the open channel has mode bit 0x8000.
    int GetPollInterval() const;

    // The status channels in order of preference; 0 ends the list.
    DWORD EnumChannel(int index) override;
    // One status read: 1 a reply is stored in the per-user key (while
    // printing: the key holds one), 0 no status or the key could not be
    // prepared, -1 failure, -2 transient failure.
    int GetPrinterStatus() override;
    // The poll loop; see the .cpp.
    void QxStatusThreadMain() override;

    const std::string& MappingName() const { return m_mappingName; }
    // Tick count of the poll loop's last beat: when a poll starts and when it
    // has ended; after the latter the loop sleeps PlannedWait() milliseconds
    // (0 while a poll is under way), so that a watcher can tell a poller that
    // is quiet by plan from one that is stuck.
    DWORD LastBeat() const { return m_dwLastBeat.load(); }
    DWORD PlannedWait() const { return m_dwPlannedWaitMs.load(); }

private:
    // A beat of the poll loop, and the wait that follows it (0: a poll).
    void Beat(DWORD plannedWaitMs);

    // Fields set by Initialize, only while no thread runs; the thread reads them.
    std::string m_modelID;
    std::string m_printerName;
    std::string m_portName;
    std::string m_mappingName;
    // Written by the poll thread, read by any.
    std::atomic<int> m_bPrinting{0};
    // May be set from the window's thread while the poll thread reads them.
    std::atomic<int> m_nPollInterval{5};
    std::atomic<int> m_nSlowPollInterval{30};
    std::atomic<DWORD> m_dwLastBeat{GetTickCount()};
    std::atomic<DWORD> m_dwPlannedWaitMs{0};
};

}  // namespace pnx
