// The channels a monitoring session uses, chosen from the printer's channel
// list: PrGetChannel's rule, also for tools that explain the choice.
#pragma once

#include <windows.h>

#include "comm/qx_channel.h"

namespace pnx {

// The first status candidate (0x00000004, 0x10000005, 0x10010003,
// 0x10000003, 0x02000001) that the list holds with the status mode bit; 0
// when none. The channel object is left with it selected.
DWORD ChooseStatusChannel(CQxChannel& channel);
// The first data candidate (0x10010003, 0x00000004, 0x10000003) that the
// list holds in any mode; 0 when none.
DWORD ChooseDataChannel(CQxChannel& channel);

}  // namespace pnx
