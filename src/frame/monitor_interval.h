// The default local monitoring interval: a decimal number of seconds from
// string 1340 of a module, 2 to 60, else 10.
#pragma once

#include <windows.h>

#include "frame/decimal.h"

namespace pnx {

const UINT kIdsLocalMonitoringInterval = 1340;
const int kDefaultLocalMonitoringInterval = 10;

// The interval for a string 1340 text.
int LocalMonitoringIntervalFromText(const char* text);
// The interval for string 1340 of the module (10 when it has none).
int ComputeDefaultLocalMonitoringInterval(HINSTANCE module);

// A network channel is polled three times less often. The text of string
// 1340 is outside input: the product saturates at the int range on both
// sides instead of overflowing.
constexpr int NetworkMonitoringInterval(int localInterval) noexcept {
    constexpr int kMax = 0x7FFFFFFF;
    constexpr int kMin = -kMax - 1;
    return localInterval > kMax / 3 ? kMax : localInterval < kMin / 3 ? kMin : localInterval * 3;
}

}  // namespace pnx
