#include "frame/monitor_interval.h"

#include "frame/decimal.h"
#include "frame/string_resource.h"

namespace pnx {

int LocalMonitoringIntervalFromText(const char* text) {
    int n = ParseDecimalPrefix(text);
    return (n >= 2 && n <= 60) ? n : kDefaultLocalMonitoringInterval;
}

int ComputeDefaultLocalMonitoringInterval(HINSTANCE module) {
    char text[64] = {0};
    if (LoadStringAnsi(module, kIdsLocalMonitoringInterval, text, sizeof(text)) <= 0) text[0] = '\0';
    return LocalMonitoringIntervalFromText(text);
}

}  // namespace pnx
