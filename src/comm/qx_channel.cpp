#include "comm/qx_channel.h"

#include <new>

namespace pnx {

CQxChannel::CQxChannel(int nameKind, const char* name, DWORD channelNo, DWORD modeMask) : m_nNameKind(nameKind) {
    // Leaving here keeps m_bHasName false, which later makes EnumAvailableChannels give 0 and
    // SelectChannel give -1.
    if (!IsEnabled() || (nameKind != kQxNamePort && nameKind != kQxNamePrinter) || !name) return;
    try {
        m_name = name;
    } catch (const std::bad_alloc&) {
        return;
    }
    m_bHasName = true;
    if (channelNo != 0) (void)SelectChannel(channelNo, modeMask);  // IsChannelSelected tells
}

CQxChannel::~CQxChannel() = default;

int CQxChannel::EnumAvailableChannels() {
    if (m_bHasName && GetAvailableChannel(m_nNameKind, m_name.c_str()) > 0) return 1;
    ClearChannelList();
    return 0;
}

int CQxChannel::SelectChannel(DWORD channelNo, DWORD modeMask) {
    {
        std::lock_guard<std::mutex> guard(m_stateLock);
        if (m_hChannel >= 0) return -1;
    }
    // A list already held is used again; the count starts at -1, so the first selection fetches
    // it.
    if (ChannelCount() <= 0 && !EnumAvailableChannels()) {
        std::lock_guard<std::mutex> guard(m_stateLock);
        m_bSelected = 0;
        return -1;
    }
    for (const QxChannelEntry& e : ChannelList()) {
        if (e.channel != channelNo) continue;
        // Every bit asked for must be there: with modeMask 0x0004 a mode of 0x0006 passes, while
        // 0x0003 ends the search unselected.
        if ((e.mode & modeMask) != modeMask) break;  // only the first entry counts
        std::lock_guard<std::mutex> guard(m_stateLock);
        m_dwChannelNo = e.channel;
        m_dwChannelMode = e.mode;
        m_bSelected = 1;
        return 1;
    }
    std::lock_guard<std::mutex> guard(m_stateLock);
    m_bSelected = 0;
    m_dwChannelNo = 0;
    m_dwChannelMode = 0;
    return 0;
}

DWORD CQxChannel::GetChannelNo() const {
    std::lock_guard<std::mutex> guard(m_stateLock);
    return m_bSelected ? m_dwChannelNo : 0;
}

DWORD CQxChannel::GetChannelMode() const {
    std::lock_guard<std::mutex> guard(m_stateLock);
    return (m_bSelected && m_dwChannelNo != 0) ? (m_dwChannelMode & 0xFFFF) : 0;
}

int CQxChannel::IsChannelSelected() const {
    std::lock_guard<std::mutex> guard(m_stateLock);
    return m_bSelected;
}

int CQxChannel::IsChannelOpen() const {
    std::lock_guard<std::mutex> guard(m_stateLock);
    return m_hChannel >= 0 ? 1 : 0;
}

int CQxChannel::Handle() const {
    std::lock_guard<std::mutex> guard(m_stateLock);
    return m_hChannel;
}

int CQxChannel::OpenChannel() {
    DWORD channel;
    {
        std::lock_guard<std::mutex> guard(m_stateLock);
        if (!m_bSelected) return 0;
        if (m_hChannel >= 0) return m_hChannel;
        channel = m_dwChannelNo;
    }
    int handle = QXOpenChannel(m_nNameKind, m_name.c_str(), channel);
    if (handle > 0) {
        std::lock_guard<std::mutex> guard(m_stateLock);
        m_hChannel = handle;
    }
    return handle;
}

void CQxChannel::CloseChannel() {
    int handle;
    {
        std::lock_guard<std::mutex> guard(m_stateLock);
        handle = m_hChannel;
        // Taking the handle and resetting it under one lock means a second close finds -1 and
        // makes no library call.
        m_hChannel = -1;
    }
    if (handle >= 0) QXCloseChannel(handle);
}

int CQxChannel::ReceiveCancel() {
    int handle = Handle();
    return handle >= 0 ? QXReceiveCancel(handle) : kQxFailure;
}

int CQxChannel::GetDeviceID(char* buffer, int* size) {
    // An inert channel has no name to give the library.
    if (!size || !m_bHasName) return kQxFailure;
    return QXGetDeviceID(m_nNameKind, m_bHasName ? m_name.c_str() : nullptr, buffer, size);
}

int CQxChannel::ReadStatus(char* buffer, int* size) {
    if (!size) return kQxFailure;
    return QXGetStatus(Handle(), buffer, size);
}

QxSizedRead CQxChannel::ReadDeviceIDData() { return ReadSized(false); }

QxSizedRead CQxChannel::ReadStatusData() { return ReadSized(true); }

QxSizedRead CQxChannel::ReadSized(bool status) {
    if (status) return QXGetStatusSized(Handle());
    return ReadSizeThenData(false, [this](char* buffer, int* size) { return GetDeviceID(buffer, size); });
}

}  // namespace pnx
