/* Compiled by the header check: the public header in strict C99, every
 * export reached through its function-pointer type as a host that loads the
 * library by name would. */
#include <windows.h>

#include "pnx3sidm.h"

int pnx_probe(HMODULE library) {
    PFN_PrMonitoringStart start = (PFN_PrMonitoringStart)(void (*)(void))GetProcAddress(library, "PrMonitoringStart");
    PFN_PrGetStatus status = (PFN_PrGetStatus)(void (*)(void))GetProcAddress(library, "PrGetStatus");
    PFN_PrMonitoringEnd end = (PFN_PrMonitoringEnd)(void (*)(void))GetProcAddress(library, "PrMonitoringEnd");
    int popup = 0, sound = 0, printing = 0, real = 0, simple = 0;
    if (!start || !status || !end) return PNX_FAILED;
    if (start(0, "P", "D", "LPT1:", "M", "", "") != PNX_OK) return PNX_FAILED;
    if (status(1, &popup, &sound, &printing, &real, &simple) == PNX_STATUS_DELIVERED && real == PNX_STATUS_BUSY &&
        printing == PNX_PRINTING_UNKNOWN)
        popup = PNX_DLGTYPE_POPUP;
    return end() == PNX_OK ? popup : PNX_FAILED;
}
