// CQxChannel: one channel of one printer, chosen from the printer's channel
// list by number and mode bits, opened and closed, with the device
// identification and status reads through it.
#pragma once

#include <windows.h>

#include <mutex>
#include <string>

#include "comm/qx_api.h"
#include "comm/qx_protocol.h"

namespace pnx {

class CQxChannel : public CQxApiClient {
public:
    // nameKind 1: name is a printer name, 0: a port name. A channel number
    // other than 0 is selected at once. With the library not enabled, another
    // name kind or a null name the object is inert: it selects nothing.
    CQxChannel(int nameKind, const char* name, DWORD channelNo = 0, DWORD modeMask = 0);
    // Does not close the channel; the owner closes it first.
    ~CQxChannel() override;

    // 1 when the printer's channel list was fetched, else 0 (list cleared).
    int EnumAvailableChannels();
    // 1 selected, 0 the channel is not listed with every bit of modeMask (0
    // takes any mode), -1 refused: a channel is open, or no list could be had.
    // Only the first entry with the channel number is considered.
    [[nodiscard]] int SelectChannel(DWORD channelNo, DWORD modeMask);

    DWORD GetChannelNo() const;    // the channel when selected, else 0
    DWORD GetChannelMode() const;  // its 16 mode bits when selected, else 0
    int IsChannelSelected() const;
    int IsChannelOpen() const;

    // Opens the selected channel: 0 when none is selected, else the library's
    // answer. Only a handle above 0 is kept; any other answer leaves the channel
    // closed, so that it can be selected again and opened later. While open,
    // the open handle is returned and nothing is opened twice.
    [[nodiscard]] int OpenChannel();
    void CloseChannel();
    // Cancels a pending receive on the open channel; -1 when none is open.
    int ReceiveCancel();

    // The library's calls, results passed through (-1 for a null size).
    [[nodiscard]] int GetDeviceID(char* buffer, int* size);
    [[nodiscard]] int ReadStatus(char* buffer, int* size);
    // Size-then-data reads with the size checked before anything is allocated
    // (see IsAcceptableQxSize). The device identification is read when the size
    // query answers -4; the status when it answers -4 or above 0.
    QxSizedRead ReadDeviceIDData();
    QxSizedRead ReadStatusData();

    int NameKind() const { return m_nNameKind; }
    bool HasName() const { return m_bHasName; }
    const std::string& Name() const { return m_name; }
    int Handle() const;

private:
    QxSizedRead ReadSized(bool status);

    int m_nNameKind;
    bool m_bHasName = false;
    std::string m_name;
    // m_stateLock guards the selection and the handle: a status poller selects
    // and opens on its own thread while the window's thread reads them. The
    // channel list of the client is used only by the thread that selects.
    mutable std::mutex m_stateLock;
    int m_bSelected = 0;
    DWORD m_dwChannelNo = 0;
    DWORD m_dwChannelMode = 0;
    int m_hChannel = -1;
};

}  // namespace pnx
