/*
 * host_sample.c - a host of the SIDM status monitor library, in C, using
 * only the public header and the import library.
 *
 *   host_sample PRINTER DRIVER PORT MODEL [POLLS]
 *
 * Opens a monitoring session for the printer, reads its channels and device
 * identification, polls its status POLLS times (default 5) at the interval
 * the library gives (at most 2 s here), and ends the session. When a status
 * asks for a pop-up it opens the status window on a thread of its own, as the
 * header's pop-up recipe says, and closes it at the end if the window has not
 * closed itself. Exit code 0 when the session started and at least one status
 * was delivered.
 *
 * Build (CMake):  the SDK's CMake package, see sample/CMakeLists.txt
 * Build (MinGW):  i686-w64-mingw32-gcc -std=c99 -Wall -Wextra -Iinclude
 *                 sample/host_sample.c -Llib -lpnx3sidm -o host_sample.exe
 * Build (MSVC):   cl /W4 /Iinclude sample\host_sample.c lib\pnx3sidm.lib
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

#include "pnx3sidm.h"

static const char *printer, *driver, *port, *model;

/* The status window's thread: PrStartView returns when the window closes. */
static volatile LONG viewResult = -1;
static DWORD WINAPI PopupThread(void* unused) {
    (void)unused;
    /* Empty data file and language module: found through the installation. */
    InterlockedExchange(&viewResult, PrStartView(PNX_DLGTYPE_POPUP, printer, driver, port, model, "", ""));
    return 0;
}

/* The thread's status window: its visible top-level dialog. */
static BOOL CALLBACK FindDialog(HWND window, LPARAM found) {
    char className[16] = "";
    GetClassNameA(window, className, (int)sizeof(className));
    if (strcmp(className, "#32770") == 0 && IsWindowVisible(window)) {
        *(HWND*)found = window;
        return FALSE;
    }
    return TRUE;
}

static HWND StatusWindowOf(DWORD threadId) {
    HWND found = NULL;
    EnumThreadWindows(threadId, FindDialog, (LPARAM)&found);
    return found;
}

/* Waits until the window is shown or the thread has ended (nothing shown). */
static HWND WaitUntilShown(HANDLE thread, DWORD threadId) {
    int i;
    for (i = 0; i < 200; ++i) {
        HWND window = StatusWindowOf(threadId);
        if (window) return window;
        if (WaitForSingleObject(thread, 50) == WAIT_OBJECT_0) return NULL;
    }
    return NULL;
}

static const char* result_text(int r) {
    switch (r) {
    case PNX_STATUS_DELIVERED: return "status";
    case PNX_STATUS_NO_DATA: return "no status data";
    case PNX_STATUS_TRANSIENT: return "transient failure, poll again";
    default: return "?";
    }
}

static const char* simple_text(int simple) {
    switch (simple) {
    case PNX_SIMPLE_READY: return "ready";
    case PNX_SIMPLE_OFFLINE: return "offline";
    case PNX_SIMPLE_PAPER_OUT: return "paper out";
    case PNX_SIMPLE_PAPER_JAM: return "paper jam";
    case PNX_SIMPLE_COVER_OPEN: return "cover open";
    case PNX_SIMPLE_ERROR: return "printer error";
    case PNX_SIMPLE_COMM_ERROR:
    case PNX_SIMPLE_COMM_ERROR_SHOWN: return "communication error";
    case PNX_SIMPLE_OTHER: return "other";
    default: return "-";
    }
}

int main(int argc, char** argv) {
    unsigned int statusChannel = 0, dataChannel = 0;
    char deviceId[1024];
    int size = (int)sizeof(deviceId);
    int network = 0, interval, polls = 5, delivered = 0, i, r;
    HANDLE popup = NULL;
    DWORD popupId = 0;

    /* Each line as it happens, also into a pipe. */
    setvbuf(stdout, NULL, _IONBF, 0);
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
        fprintf(stderr, "no session: is the communication library where the library looks for it (beside this "
                        "program, or named by the driver key)? Run the doctor, or switch the trace on "
                        "(HKLM\\Software\\Kirva\\PNX3 \"log\" = 1) and read PNX3_SIDM.LOG.\n");
        return 1;
    }
    r = PrGetChannel(&statusChannel, &dataChannel);
    printf("PrGetChannel = %d: status channel 0x%08X, data channel 0x%08X\n", r, statusChannel, dataChannel);
    r = PrGetDeviceID(deviceId, &size);
    printf("PrGetDeviceID = %d: %s\n", r, r == PNX_OK ? deviceId : "(none)");

    interval = PrGetTimerValue(statusChannel, &network);
    printf("PrGetTimerValue = %d (%s)\n", interval, network ? "network" : "local");
    if (interval < 1) interval = 10;
    if (interval > 2) interval = 2; /* a sample need not wait long */
    for (i = 0; i < polls; ++i) {
        int popupDue = 0, sound = 0, printing = 0, real = 0, simple = -1;
        if (i > 0) Sleep((DWORD)interval * 1000u);
        r = PrGetStatus(1, &popupDue, &sound, &printing, &real, &simple);
        if (r == PNX_STATUS_DELIVERED && simple == -1) {
            printf("poll %d: refused (no session)\n", i + 1);
            continue;
        }
        printf("poll %d: %s: real %d simple %d (%s) printing %d popup %d sound %d\n", i + 1, result_text(r), real,
               simple, simple_text(simple), printing, popupDue, sound);
        if (r != PNX_STATUS_DELIVERED) continue;
        ++delivered;
        /* A window that closed itself has ended its thread. */
        if (popup && WaitForSingleObject(popup, 0) == WAIT_OBJECT_0) {
            printf("status window closed itself: PrStartView = %ld\n", (long)viewResult);
            CloseHandle(popup);
            popup = NULL;
        }
        if (popupDue && !popup) {
            popup = CreateThread(NULL, 0, PopupThread, NULL, 0, &popupId);
            if (popup) printf("status window %s\n", WaitUntilShown(popup, popupId) ? "shown (pop-up)" : "not shown");
        }
    }
    if (popup) {
        HWND window = StatusWindowOf(popupId);
        if (window) PostMessageA(window, WM_CLOSE, 0, 0);
        WaitForSingleObject(popup, INFINITE);
        printf("status window %s: PrStartView = %ld\n", window ? "closed by the host" : "closed itself",
               (long)viewResult);
        CloseHandle(popup);
    }
    r = PrMonitoringEnd();
    printf("PrMonitoringEnd = %d\n", r);
    return delivered > 0 ? 0 : 1;
}
