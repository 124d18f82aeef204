// The printer-data calls. The data channel is opened by PrGetChannel but no
// data is exchanged over it: the transfer step reports success and the
// printer-data value stays 0.
#include "frame/export_frame.h"
#include "frame/module_state.h"

namespace pnx {

namespace {

int TransferStep(unsigned int, DWORD, DWORD, unsigned int&, DWORD) { return 0; }

}  // namespace

int TransferPrinterData(const TraceScope&, unsigned int value, unsigned int* pInOut, unsigned int* pOut) {
    unsigned int work = pInOut ? *pInOut : 0;
    const std::shared_ptr<MonitorBuffer> session = GetModuleState().Session();
    if (!session) return 1;
    int r = TransferStep(value, session->m_dwDataChannel, session->m_hDataChannel, work, session->m_dwPrinterData);
    if (pInOut) *pInOut = work;
    if (pOut) *pOut = session->m_dwPrinterData;
    return r;
}

int ReleasePrinterData(const TraceScope&, unsigned int* pOut) {
    const std::shared_ptr<MonitorBuffer> session = GetModuleState().Session();
    if (session) {
        session->m_dwPrinterData = 0;
        if (pOut) *pOut = 0;
    }
    return 0;
}

}  // namespace pnx
