/*
 * pnx3sidm.h - interface of the SIDM printer status monitor library.
 *
 * A 32-bit Windows DLL (ANSI). Every export uses the C calling convention
 * (__cdecl: the caller removes the arguments) and is exported by its plain
 * name. Strings are ANSI and NUL-terminated. A null output pointer is never
 * written.
 *
 * Call order for a polling host:
 *   PrMonitoringStart -> PrGetChannel -> [PrGetDeviceID] ->
 *   { PrGetStatus, PrGetTimerValue }* -> PrMonitoringEnd
 *
 * Threads: call the exports from one thread at a time. PrStartView and
 * PrStartPreference run their window's message loop on the calling thread
 * and return when it has closed; a host that keeps polling meanwhile calls
 * them on a thread of its own and makes no other call until the window is
 * shown. The status window watches the printer with a poller of its own.
 *
 * Unloading: free the library only when no thread is inside one of its
 * calls (a status window whose library is freed under it ends the process),
 * and end the session with PrMonitoringEnd first. A library freed during a session does not release the
 * communication library (that cannot be done safely while the system unloads
 * a DLL): it stays loaded in the process.
 *
 * Diagnosis: with the DWORD HKLM\Software\Kirva\PNX3 "log" = 1 (read when the
 * library is loaded) every export traces its work and its result to
 * PNX3_SIDM.LOG in the common application data folder.
 *
 * Where code is loaded from: the library never loads code through the
 * search path (the current directory, PATH) and never changes the host's
 * DLL directories. The communication library is the file that the driver
 * key's "QXAPI32" value names by its full path; a bare file name there, or
 * the default QXAPI.DLL, is looked for in this order in the communication
 * library's installation folder (HKLM\software\KIRVA\QXAPIInfo
 * "InstallDir"), the system directory and the folder of the host's .exe. A
 * "QXAPI32" with a relative folder (".\QXAPI.DLL", "sub\QXAPI.DLL") is
 * refused. The printer library is loaded from the installation directory
 * only; system libraries from the system directory; a language module
 * named without a full path lies beside the model's status data file.
 * Companion programs start with their own folder as current directory.
 */
#ifndef PNX3SIDM_H
#define PNX3SIDM_H

#ifdef __cplusplus
extern "C" {
#endif

#ifndef PNX3SIDM_API
#define PNX3SIDM_API __declspec(dllimport)
#endif
#define PNX3SIDM_CALL __cdecl

/* The version of this interface and of the library's version resource. */
#define PNX3SIDM_VERSION_MAJOR 3
#define PNX3SIDM_VERSION_MINOR 0

/* Results of most exports. */
#define PNX_OK 0
#define PNX_FAILED 1
/* PrSetRegDefaultValue: the defaults are written, the notification switches
 * could not be seeded. */
#define PNX_NOTIFY_NOT_SEEDED 4

/* Results of PrGetStatus. */
#define PNX_STATUS_DELIVERED 1  /* the outputs hold a status (or: no session, outputs untouched) */
#define PNX_STATUS_NO_DATA 0    /* the printer had no status to give */
#define PNX_STATUS_TRANSIENT -1 /* a transient failure was hidden: poll again later */

/* Real status numbers with a fixed meaning (*pnRealStatusNo; the simple
 * number of a communication error is that of its record). */
#define PNX_STATUS_NO_REPLY 0           /* a communication error: no reply was read */
#define PNX_STATUS_BUSY 16              /* the printer is busy with another program */
#define PNX_STATUS_COMM_ERROR 21        /* communication error, errors not reported */
#define PNX_STATUS_COMM_ERROR_SHOWN 22  /* communication error, errors reported */
#define PNX_STATUS_SEARCHING 1000       /* the status window before the first reply */

/* Printing state (*bPrinting). */
#define PNX_PRINTING_UNKNOWN 0 /* no reply was read */
#define PNX_PRINTING_IDLE 1    /* the printer answered and is not printing */
#define PNX_PRINTING_BUSY 2    /* the printer is printing */

/* View types of PrStartView. */
#define PNX_DLGTYPE_POPUP 1  /* a status asks for attention: the window closes itself when it no longer does */
#define PNX_DLGTYPE_DETAIL 2 /* the user asked for the window */
#define PNX_DLGTYPE_NONE 3   /* no window: PrStartView returns 1 at once */
#define PNX_DLGTYPE_HIDDEN 4 /* the window runs without being shown */

/* Results of PrStartPreference. */
#define PNX_PREF_OK 0          /* OK: the settings are saved */
#define PNX_PREF_CANCEL 1      /* Cancel, or the printer or its installation cannot be used */
#define PNX_PREF_UNAVAILABLE -1 /* a name is too long or a file is missing (a message was shown) */
#define PNX_PREF_OTHER -3       /* the dialog ended otherwise (it could not be created) */

/* Opens the monitoring session for a printer: 0 session ready; 1 a name is
 * missing or the communication library cannot be used. A second start keeps
 * the session. datFileName and resDllName may be empty: they are then found
 * through the driver's installation. hostContext is kept, never read. */
PNX3SIDM_API int PNX3SIDM_CALL PrMonitoringStart(unsigned int hostContext, const char* printerName,
                                                 const char* driverName, const char* portName,
                                                 const char* modelID, const char* datFileName,
                                                 const char* resDllName);
/* Ends the session: 0 (also without one); 1 communication library unavailable. */
PNX3SIDM_API int PNX3SIDM_CALL PrMonitoringEnd(void);
/* 0 both channels found and opened; 1 no session, no status channel or no
 * data channel. Either pointer may be null. */
PNX3SIDM_API int PNX3SIDM_CALL PrGetChannel(unsigned int* pStatusChannel, unsigned int* pDataChannel);
/* buffer may be null (size query); *pSize is the buffer size in, the size of the
 * text and its terminator out. 0 the whole text was delivered; 1 otherwise
 * (a buffer that is too small holds an empty string). */
PNX3SIDM_API int PNX3SIDM_CALL PrGetDeviceID(char* buffer, int* pSize);
/* One status read: PNX_STATUS_DELIVERED, PNX_STATUS_NO_DATA or
 * PNX_STATUS_TRANSIENT. *pbPopup and *pbSoundPlay are the user's switches
 * for this status (1: show the status window with PNX_DLGTYPE_POPUP, play a
 * sound). A communication error is delivered with real number 0 and the
 * simple number of status 22 (iEnableGetStatusErr > 0) or 21. */
PNX3SIDM_API int PNX3SIDM_CALL PrGetStatus(int iEnableGetStatusErr, int* pbPopup, int* pbSoundPlay,
                                           int* bPrinting, int* pnRealStatusNo, int* pnSimpleStatusNo);
/* The polling interval in seconds for the channel, -1 failure. *pbNetwork
 * tells a network channel (its interval is the local one tripled). */
PNX3SIDM_API int PNX3SIDM_CALL PrGetTimerValue(unsigned int channel, int* pbNetwork);
/* 0 with a session (*pOut = 0, *pInOut unchanged), 1 without. */
PNX3SIDM_API int PNX3SIDM_CALL PrSendPrinterData(unsigned int value, unsigned int* pInOut, unsigned int* pOut);
PNX3SIDM_API int PNX3SIDM_CALL PrGetPrinterData(unsigned int value, unsigned int* pInOut, unsigned int* pOut);
/* Always 0. */
PNX3SIDM_API int PNX3SIDM_CALL PrReleasePrinterData(unsigned int* pOut);
/* Writes the model's default settings into the user's key of the printer:
 * 0 done; 1 failure; PNX_NOTIFY_NOT_SEEDED. */
PNX3SIDM_API int PNX3SIDM_CALL PrSetRegDefaultValue(const char* printerName, const char* driverName,
                                                    const char* portName, const char* modelID,
                                                    const char* datFileName);
/* Makes sure the printer's per-user key exists: 0 done, 1 a name is missing. */
PNX3SIDM_API int PNX3SIDM_CALL PrReleaseRegistry(const char* printerName, const char* driverName,
                                                 const char* portName, const char* modelID);
/* Shows the printer's status window (viewType: PNX_DLGTYPE_*) and returns
 * when it has closed: 0 the window ran, or a message told the user what is
 * wrong; 1 nothing was shown (PNX_DLGTYPE_NONE, no language module, no
 * template). When another process has the printer's status window open,
 * that window comes to the front and this call returns at once. */
PNX3SIDM_API int PNX3SIDM_CALL PrStartView(int viewType, const char* printerName, const char* driverName,
                                           const char* portName, const char* modelID,
                                           const char* datFileName, const char* resDllPath);
/* Shows the preferences dialog: PNX_PREF_*. datFileName is not read. */
PNX3SIDM_API int PNX3SIDM_CALL PrStartPreference(const char* printerName, const char* driverName,
                                                 const char* portName, const char* modelID,
                                                 const char* datFileName, const char* resDllPath);

/* The exports' types, for hosts that look them up with GetProcAddress. */
typedef int(PNX3SIDM_CALL* PFN_PrMonitoringStart)(unsigned int, const char*, const char*, const char*,
                                                  const char*, const char*, const char*);
typedef int(PNX3SIDM_CALL* PFN_PrMonitoringEnd)(void);
typedef int(PNX3SIDM_CALL* PFN_PrGetChannel)(unsigned int*, unsigned int*);
typedef int(PNX3SIDM_CALL* PFN_PrGetDeviceID)(char*, int*);
typedef int(PNX3SIDM_CALL* PFN_PrGetStatus)(int, int*, int*, int*, int*, int*);
typedef int(PNX3SIDM_CALL* PFN_PrGetTimerValue)(unsigned int, int*);
typedef int(PNX3SIDM_CALL* PFN_PrSendPrinterData)(unsigned int, unsigned int*, unsigned int*);
typedef int(PNX3SIDM_CALL* PFN_PrGetPrinterData)(unsigned int, unsigned int*, unsigned int*);
typedef int(PNX3SIDM_CALL* PFN_PrReleasePrinterData)(unsigned int*);
typedef int(PNX3SIDM_CALL* PFN_PrSetRegDefaultValue)(const char*, const char*, const char*, const char*,
                                                     const char*);
typedef int(PNX3SIDM_CALL* PFN_PrReleaseRegistry)(const char*, const char*, const char*, const char*);
typedef int(PNX3SIDM_CALL* PFN_PrStartView)(int, const char*, const char*, const char*, const char*,
                                            const char*, const char*);
typedef int(PNX3SIDM_CALL* PFN_PrStartPreference)(const char*, const char*, const char*, const char*,
                                                  const char*, const char*);

#ifdef __cplusplus
}
#endif

#endif /* PNX3SIDM_H */
