/*
 * host_sample.c - a host of the SIDM status monitor library, in C, using
 * only the public header and the import library.
 *
 *   host_sample PRINTER DRIVER PORT MODEL [POLLS]
 *
 * Opens a monitoring session for the printer, reads its channels and device
 * identification, polls its status POLLS times (default 5) at the interval the
 * library gives, and ends the session. Exit code 0 when the session started
 * and at least one status was delivered.
 *
 * Build (MinGW):  i686-w64-mingw32-gcc -std=c99 -Wall -Wextra -Iinclude
 *                 host_sample.c -Llib -lpnx3sidm -o host_sample.exe
 * Build (MSVC):   cl /W4 /Iinclude host_sample.c lib\pnx3sidm.lib
 */
#include <stdio.h>
#include <stdlib.h>
#include <windows.h>

#include "pnx3sidm.h"

static const char* result_text(int r) {
    switch (r) {
    case PNX_STATUS_DELIVERED: return "status";
    case PNX_STATUS_NO_DATA: return "no status data";
    case PNX_STATUS_TRANSIENT: return "transient failure, poll again";
    default: return "?";
    }
}

int main(int argc, char** argv) {
    const char *printer, *driver, *port, *model;
    unsigned int statusChannel = 0, dataChannel = 0;
    char deviceId[1024];
    int size = (int)sizeof(deviceId);
    int network = 0, interval, polls = 5, delivered = 0, i, r;

    if (argc < 5) {
        fprintf(stderr, "usage: host_sample PRINTER DRIVER PORT MODEL [POLLS]\n");
        return 2;
    }
    printer = argv[1];
    driver = argv[2];
    port = argv[3];
    model = argv[4];
    if (argc > 5) polls = atoi(argv[5]);

    /* Empty data file and language module names: the library finds them
     * through the driver's installation. */
    r = PrMonitoringStart(0, printer, driver, port, model, "", "");
    printf("PrMonitoringStart = %d\n", r);
    if (r != PNX_OK) {
        fprintf(stderr, "no session: is the communication library beside this program or named by the driver key? "
                        "Switch the trace on (HKLM\\Software\\Kirva\\PNX3 \"log\" = 1) and read PNX3_SIDM.LOG.\n");
        return 1;
    }
    r = PrGetChannel(&statusChannel, &dataChannel);
    printf("PrGetChannel = %d: status channel 0x%08X, data channel 0x%08X\n", r, statusChannel, dataChannel);
    r = PrGetDeviceID(deviceId, &size);
    printf("PrGetDeviceID = %d: %s\n", r, r == PNX_OK ? deviceId : "(none)");

    interval = PrGetTimerValue(statusChannel, &network);
    if (interval <= 0) interval = 10;
    if (interval > 2) interval = 2; /* a sample need not wait long */
    for (i = 0; i < polls; ++i) {
        int popup = 0, sound = 0, printing = 0, real = 0, simple = 0;
        if (i > 0) Sleep((DWORD)interval * 1000u);
        r = PrGetStatus(1, &popup, &sound, &printing, &real, &simple);
        printf("poll %d: %s: real %d simple %d printing %d popup %d sound %d\n", i + 1, result_text(r), real, simple,
               printing, popup, sound);
        if (r == PNX_STATUS_DELIVERED) ++delivered;
    }
    r = PrMonitoringEnd();
    printf("PrMonitoringEnd = %d\n", r);
    return delivered > 0 ? 0 : 1;
}
