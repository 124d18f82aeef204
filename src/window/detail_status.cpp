// CDetail: what the status window does with the poller's results, the first
// status of a pop-up start, the notification flags of a record and the
// one-time messages about the communication software's installation.
#include <algorithm>
#include <cstdint>

#include "frame/reg_key.h"
#include "frame/trace_log.h"
#include "registry/printer_settings.h"
#include "registry/target_keys.h"
#include "window/detail.h"
#include "window/message_box.h"

namespace pnx {

namespace {

// Holds the three DWORD flags that ShowCommErrorMessages turns into messages.
const char kPnxCommonKey[] = "software\\KIRVA\\PNX3\\PNXCommon";
// Status numbers of this window.
const int kStatusBusy = 16, kStatusCommError = 21, kStatusCommErrorEnabled = 22;
// The first channel of the poller's list, for records made before it chose one.
const DWORD kFirstStatusChannel = 4;
// Call reasons of UpdateStatus.
const int kReasonDeviceID = 2, kReasonStChannel = 3, kReasonStatus = 4;

}  // namespace

// m_nGetStatusErr stays -1 until GetStatus has a reply in hand and reads the setting. Until then,
// and when the setting is 0, a failure shows as 21; a positive setting makes it 22.
int CDetail::CommErrorStatusNo() const {
    return m_nGetStatusErr > 0 ? kStatusCommErrorEnabled : kStatusCommError;
}

// Takes ownership of the new record; a null one leaves the current record and the changed flag
// untouched. Forgetting the shown reply means the next good reply counts as new, even if it equals
// the one shown before an error.
void CDetail::Replace(std::unique_ptr<CPrinterStatus> rec) {
    if (!rec) return;
    m_pPrinterStatus = std::move(rec);
    m_shownReply.clear();
    m_dwShownChannel = 0;
    m_bStatusChanged = true;
}

// Tries the key path remembered from the start, then looks the printer up again. The port name
// serves as identity only when the printer name is empty.
bool CDetail::OpenStatusKey(RegKey& key) {
    const bool byPort = m_printerName.empty() && !m_portName.empty();
    const std::string& name = byPort ? m_portName : m_printerName;
    if (m_szTargetKeyPath[0] != '\0' && m_hTargetKeyRoot != nullptr) {
        key.Open(m_hTargetKeyRoot, m_szTargetKeyPath, KEY_READ);
        // A key that was rebuilt meanwhile may have been given to another printer.
        if (key.IsOpen() && key.QueryString("Name", "", 260) == name) return true;
        key.Close();
    }
    char keyPath[kTargetPathBuf] = {0};
    HKEY root = nullptr;
    if (GetCurrentTargetPrnKey(name.c_str(), byPort ? 1 : 0, keyPath, &root) != 0) return false;
    // Guarantees that the path ends inside the buffer, whatever the lookup wrote there.
    keyPath[kTargetPathBuf - 1] = '\0';
    key.Open(root, keyPath, KEY_READ);
    return key.IsOpen();
}

void CDetail::ShowAndAnnounce() {
    if (!m_pPrinterStatus) return;
    m_view.SetViewStatus(*m_pPrinterStatus);
    // The sound is tried only when the buzzer call returns false, so one record does not set off
    // both.
    if (!SetBeepBuzzerStatus(*m_pPrinterStatus)) (void)SetSoundStatus(*m_pPrinterStatus);
}

void CDetail::OnResultQXDeviceID(int result) {
    TraceScope scope("CDetail::OnResultQXDeviceID");
    if (m_bTerminated) return;
    if (result == -1 && !m_bCommErrorReported) {
        // Set before the messages go up, because a message box dispatches further results and a
        // second -1 would otherwise open the same messages again. OnResultQXStChannel shares the
        // flag, so the window shows them at most once.
        m_bCommErrorReported = true;
        ShowCommErrorMessages();
        if (m_bTerminated) return;  // the window ended while a message was up
    }
    UpdateStatus(kReasonDeviceID, result);
}

void CDetail::OnResultQXStChannel(int result) {
    TraceScope scope("CDetail::OnResultQXStChannel");
    if (m_bTerminated) return;
    if (result == -1 && !m_bCommErrorReported) {
        m_bCommErrorReported = true;
        ShowCommErrorMessages();
        if (m_bTerminated) return;
    }
    UpdateStatus(kReasonStChannel, result);
}

void CDetail::OnResultQXStatus(int result) {
    TraceScope scope("CDetail::OnResultQXStatus");
    if (m_bTerminated) return;
    UpdateStatus(kReasonStatus, result);
}

void CDetail::UpdateStatus(int reason, int result) {
    TraceScope scope("CDetail::UpdateStatus");
    scope.Printf("CallReason = %d, iStatusResult = %d\n", reason, result);
    if (m_bTerminated) return;
    m_bSilenceShown = false;
    // Cleared before StatusProc so that only a Replace made for this result leads to an
    // announcement.
    m_bStatusChanged = false;
    StatusProc(reason, result);
    // Decided before showing, so a record that closes the window is neither displayed nor
    // announced.
    if (KeepsOpen(m_pPrinterStatus.get()) == 0) {
        scope.Printf("CDetail::UpdateStatus : close dialog\n");
        Close(2);
        return;
    }
    // The same record again is on screen already and has been announced.
    if (m_bStatusChanged) ShowAndAnnounce();
}

// Only a status result goes on to read the stored reply. The device ID and channel steps have
// none, so their result code is mapped straight to a record: -2 gives 16, -3 gives 22, any other
// value gives CommErrorStatusNo.
void CDetail::StatusProc(int reason, int result) {
    TraceScope scope("CDetail::StatusProc");
    scope.Printf("CallReason : %d,  iStatusResult :%d\n", reason, result);
    if (reason == kReasonStatus) {
        (void)GetStatus(result);
        return;
    }
    int statusNo = CommErrorStatusNo();
    if (result == -2) statusNo = kStatusBusy;
    else if (result == -3) statusNo = kStatusCommErrorEnabled;
    const DWORD channel =
        m_pPoller && m_pPoller->IsChannelSelected() ? m_pPoller->GetChannelNo() : kFirstStatusChannel;
    Replace(m_statusInfo.CreateStatusObject(channel, nullptr, 0, statusNo));
}

// A result of 1 means that the reply lies in the printer's registry key, not in the message.
// Returns 1 when a reply was read, otherwise the failure code.
int CDetail::GetStatus(int result) {
    TraceScope scope("CDetail::GetStatus");
    int failure = result;
    if (result == 1) {
        scope.Printf("from Registry\n");
        // Preset so that a missing key, an unacceptable size or a failed read is reported as -1
        // and not as the 1 that came in.
        failure = -1;
        std::unique_ptr<BYTE[]> reply;
        DWORD size = 0;
        DWORD channel = 0;
        RegKey key;
        if (OpenStatusKey(key)) {
            // Anyone may write the value: a size beyond what a status read
            // can deliver is not taken.
            const DWORD length = key.QueryValueSize("Status");
            if (length > 0 && length <= kMaxStoredStatusSize) {
                reply = key.QueryBinary("Status", &size);
                // The value can change between the size query and the read, so a reply larger than
                // the length just checked is dropped.
                if (reply && (size == 0 || size > length)) reply.reset();
                channel = key.QueryDword("Channel", 0);
            }
        }
        if (reply) {
            // Channel 0 stands for a value that is absent or not set.
            if (channel == 0) channel = m_pPoller ? m_pPoller->GetChannelNo() : kFirstStatusChannel;
            if (m_nGetStatusErr < 0)
                m_nGetStatusErr = static_cast<int>(
                    GetPrivateProfileIntA(m_modelID.c_str(), "EnableGetStatusErr", 0, m_datFileName.c_str()));
            // The channel must match as well as the bytes. Returning here leaves m_bStatusChanged
            // false, so UpdateStatus does not announce the record a second time.
            if (m_pPrinterStatus && !m_shownReply.empty() && channel == m_dwShownChannel &&
                m_shownReply.size() == size && std::equal(m_shownReply.begin(), m_shownReply.end(), reply.get()))
                return 1;  // the record of this reply is shown
            std::unique_ptr<CPrinterStatus> rec = m_statusInfo.CreateStatusObject(channel, reply.get(), size, 0);
            // A reply that yields no record still gets a default one, so that it replaces what was
            // shown before.
            if (!rec) rec = m_statusInfo.CreateStatusObject(0, nullptr, 0, 0);
            if (rec) {
                Replace(std::move(rec));
                // Must follow Replace, which clears both of these fields.
                m_shownReply.assign(reply.get(), reply.get() + size);
                m_dwShownChannel = channel;
            }
            return 1;
        }
    }
    scope.Printf("error : %d\n", failure);
    // With 0 or -2 the previous record stays on screen; other failures replace it with a
    // communication error.
    if (failure == 0 || failure == -2) return failure;
    const DWORD channel = m_pPoller ? m_pPoller->GetChannelNo() : 0;
    Replace(m_statusInfo.CreateStatusObject(channel, nullptr, 0, CommErrorStatusNo()));
    return failure;
}

// Builds a record from the stored communication state, without a poller result. Returns 0 only
// when the window has no record at the end.
int CDetail::SetDefStatus() {
    TraceScope scope("CDetail::SetDefStatus");
    int statusNo = kStatusCommError;
    RegKey key;
    if (m_szTargetKeyPath[0] != '\0' && m_hTargetKeyRoot != nullptr)
        key.Open(m_hTargetKeyRoot, m_szTargetKeyPath, KEY_READ);
    if (!key.IsOpen()) {
        scope.Printf("RegStatus.IsOpen() == 0\n");
    } else {
        // FlagsOf looks up the notification settings only once this is allowed, which here
        // requires the printer's key to open.
        m_sounds.AllowNotifications(true);
        const DWORD comStatus = GetComStatus(m_printerName.c_str(), m_portName.c_str());
        scope.Printf("ComStatus : %d\n", static_cast<int>(comStatus));
        if (comStatus == kComStatusGood) {
            (void)GetStatus(1);
            return 1;
        }
        if (comStatus == kComStatusBusy) statusNo = kStatusBusy;
        else if (comStatus == kComStatusReported4) statusNo = kStatusCommErrorEnabled;
    }
    scope.Printf("error : %d\n", -1);
    Replace(m_statusInfo.CreateStatusObject(kFirstStatusChannel, nullptr, 0, statusNo));
    // Replace ignores null, so this tests for any record, including an earlier one.
    if (!m_pPrinterStatus) {
        scope.Printf("error : m_pPrinterStatus == NULL\n");
        return 0;
    }
    return 1;
}

void CDetail::ShowCommErrorMessages() {
    RegKey key(HKEY_LOCAL_MACHINE, kPnxCommonKey, FALSE, KEY_READ);
    if (!key.IsOpen()) return;
    const struct {
        const char* value;
        UINT text;
    } messages[] = {{"RST_FREPLACE", 1233}, {"ERR_QXAPIINUSE", 1234}, {"ERR_OTHERS", 1235}};
    // All flags are read before the first message, so the key is not held open while the user
    // answers. With flags 1, 0, 1 the texts 1233 and 1235 appear.
    DWORD flags[3];
    for (int i = 0; i < 3; ++i) flags[i] = key.QueryDword(messages[i].value, 0);
    key.Close();
    for (int i = 0; i < 3; ++i) {
        // A result that arrives while a message is up may end the window.
        if (m_bTerminated) return;
        if (flags[i] == 1) MessageBox(m_hWnd, messages[i].text, MB_OK);
    }
}

// Zero tells UpdateStatus to close. The setting is looked up only for a window that closes itself.
int CDetail::KeepsOpen(const CPrinterStatus* status) {
    // Without a record nothing has changed: the window stays as it is.
    if (m_bAutoClose && status != nullptr && PopupFlag(*status) == 0) return 0;
    return m_view.GetDialogType();
}

int CDetail::PopupFlag(const CPrinterStatus& status) const {
    // Both start at 0, so a lookup that sets nothing counts as no pop-up wanted.
    int sound = 0, popup = 0;
    (void)GetNotifySetting(m_printerName.c_str(), m_portName.c_str(), status.NotificationNo(), &sound, &popup);
    return popup;
}

int CDetail::GetNotifyFlags(const CPrinterStatus& status, int* soundFlag, int* simpleStatusNo, int* buzzerFlag) {
    const int notifyNo = status.NotificationNo();
    int sound = 0, popup = 0, buzzer = 0;
    (void)GetNotifySetting(m_printerName.c_str(), m_portName.c_str(), notifyNo, &sound, &popup);
    (void)GetBuzzerSetting(m_printerName.c_str(), m_portName.c_str(), m_modelID.c_str(), notifyNo, &buzzer);
    if (soundFlag) *soundFlag = sound;
    if (simpleStatusNo) *simpleStatusNo = status.SimpleStatusNo();
    if (buzzerFlag) *buzzerFlag = buzzer;
    return popup;
}

namespace {
// The status and sound numbers come from the record even when notifications are not allowed; the
// sound and buzzer flags then keep their defaults.
NotifyFlags FlagsOf(CDetail& detail, const CPrinterStatus& status, bool allowed) {
    NotifyFlags flags;
    flags.simpleStatusNo = status.SimpleStatusNo();
    flags.soundNo = status.SoundNo();
    if (allowed) detail.GetNotifyFlags(status, &flags.soundFlag, &flags.simpleStatusNo, &flags.buzzerFlag);
    return flags;
}
}  // namespace

bool CDetail::SetBeepBuzzerStatus(const CPrinterStatus& status) {
    return m_sounds.SetBeepBuzzerStatus(FlagsOf(*this, status, m_sounds.NotificationsAllowed()));
}

bool CDetail::SetSoundStatus(const CPrinterStatus& status) {
    return m_sounds.SetSoundStatus(FlagsOf(*this, status, m_sounds.NotificationsAllowed()));
}

}  // namespace pnx
