/*
 * pnx3sidm.h - interface of the SIDM printer status monitor library.
 *
 * A 32-bit Windows DLL (ANSI, x86 only). Every export uses the C calling
 * convention (__cdecl: the caller removes the arguments) and is exported by
 * its plain name. Strings are ANSI and NUL-terminated.
 *
 * Arguments: "in" arguments are read, "out" pointers are written, "in/out"
 * both. A null out pointer is never written. A printer is always named by
 * four strings that must be non-empty: printer name (as the spooler knows
 * it), driver name (its key below HKLM\software\KIRVA\PNX3\Driver), port
 * name and model identifier (its section in the status data file). The data
 * file and the language resource module are optional everywhere: null or ""
 * makes the library find them through the driver's installation. Paths are
 * limited to 259 characters; PrStartPreference refuses any name of 260
 * characters or more (PNX_PREF_UNAVAILABLE).
 *
 * Call order for a polling host:
 *   PrMonitoringStart -> PrGetChannel -> [PrGetDeviceID] ->
 *   { PrGetTimerValue, PrGetStatus }* -> PrMonitoringEnd
 *
 * Which exports need a session (a PrMonitoringStart that answered 0):
 * PrGetChannel, PrGetDeviceID, PrGetStatus, PrSendPrinterData,
 * PrGetPrinterData (and PrReleasePrinterData writes only with one). The
 * others work without. PrGetStatus also needs the channels of PrGetChannel:
 * without them every poll reports a communication error (or busy).
 *
 * The printer record: the library keeps one current printer for the whole
 * process. PrMonitoringStart, PrSetRegDefaultValue, PrReleaseRegistry,
 * PrStartView and PrStartPreference each make the printer they name the
 * current one; PrGetStatus and PrGetTimerValue work on the current printer
 * (its per-user key, switches and port) with the session's channels. A host
 * that watches one printer passes that printer to all of them; one that
 * calls them for another printer during a session starts its session again
 * afterwards.
 *
 * Threads: call the exports from one thread at a time. PrStartView and
 * PrStartPreference run their window's message loop on the calling thread
 * and return when it has closed; a host that keeps polling meanwhile calls
 * them on a thread of its own and makes no other call until the window is
 * shown (see the pop-up recipe at PrStartView). The status window watches
 * the printer with a poller of its own.
 *
 * Bounded calls: every call into the printer's communication library is
 * waited for at most 5 seconds (PNX_QX_CALL_BOUND_MS). A call that has not
 * answered by then makes the export answer as for a failed read:
 * PrGetStatus delivers the communication error (real number 0), never the
 * last good status; PrMonitoringStart, PrGetChannel and PrGetDeviceID answer
 * 1. Until that call has returned, further calls into the communication
 * library are refused at once with the same answers, so no export waits
 * longer than one bound; its late answer is dropped. Exports that need no
 * answer from the printer (PrMonitoringEnd, PrGetTimerValue, ...) answer
 * meanwhile. The status window shows the communication error while its
 * printer does not answer, and closes as soon as its user closes it.
 *
 * Sessions: a process has one monitoring session, for one printer.
 * PrMonitoringStart for the same printer again keeps it (0);
 * PrMonitoringStart for another printer while it runs answers
 * PNX_SESSION_OF_ANOTHER_PRINTER (2) and leaves the running session as it
 * was. The session keeps its own copy of the printer: calls for other
 * printers (PrReleaseRegistry, PrStartView, ...) do not change what
 * PrGetStatus reads or where it stores the status. End the session before
 * starting one for another printer.
 *
 * Unloading: free the library only when none of its calls is running on any
 * thread (a status window whose library is freed under it may be left running
 * in code that is gone), and end the session with PrMonitoringEnd first.
 * While a session is open or a call into the communication library has not
 * returned, the library's own thread holds a reference to it: FreeLibrary
 * then leaves it loaded, and it unloads when the session has been ended
 * (load it again to end it) or the call has returned. The communication library is never freed while one of
 * its calls is running. Process exit does not wait for any of this.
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

#if defined(_WIN64)
#error "pnx3sidm.dll is a 32-bit (x86) library: build the host as a 32-bit program (MinGW i686, MSVC x86)."
#endif

#ifdef __cplusplus
extern "C" {
#endif

#ifndef PNX3SIDM_API
#define PNX3SIDM_API __declspec(dllimport)
#endif
#define PNX3SIDM_CALL __cdecl

/* The version of this interface and of the library's version resource.
 * PNX3SIDM_VERSION is one comparable number, (major << 16) | minor. At run
 * time the same number is the dwFileVersionMS of the DLL's VS_FIXEDFILEINFO
 * (GetFileVersionInfoA on the loaded module's path, VerQueryValueA "\\"): a
 * host compares it with the PNX3SIDM_VERSION it was built with. */
#define PNX3SIDM_VERSION_MAJOR 3
#define PNX3SIDM_VERSION_MINOR 0
#define PNX3SIDM_VERSION ((PNX3SIDM_VERSION_MAJOR << 16) | PNX3SIDM_VERSION_MINOR)

/* Results of most exports. */
#define PNX_OK 0
#define PNX_FAILED 1
/* PrSetRegDefaultValue: the defaults are written, the notification switches
 * could not be seeded. */
#define PNX_NOTIFY_NOT_SEEDED 4
/* PrMonitoringStart: the session of another printer is running. */
#define PNX_SESSION_OF_ANOTHER_PRINTER 2
/* The longest wait for one call into the communication library, in ms. */
#define PNX_QX_CALL_BOUND_MS 5000

/* Results of PrGetStatus. */
#define PNX_STATUS_DELIVERED 1  /* the outputs hold a status (or: refused, outputs untouched; see PrGetStatus) */
#define PNX_STATUS_NO_DATA 0    /* the printer had no status to give */
#define PNX_STATUS_TRANSIENT -1 /* a transient failure was hidden: poll again later */

/* Real status numbers (*pnRealStatusNo): what the printer reported. The
 * statuses of the built-in tables; a model's data file adds its own from 100
 * on. The full list with texts is in the SDK's README. */
#define PNX_STATUS_NO_REPLY 0     /* no reply was read: a communication error (see the simple number) */
#define PNX_REAL_READY 1
#define PNX_REAL_PAPER_OUT 5
#define PNX_REAL_PAPER_JAM 6
#define PNX_REAL_PRINTING 11
#define PNX_REAL_PRINTER_ERROR 14
#define PNX_REAL_OFFLINE 32
#define PNX_REAL_COVER_OPEN 33

/* Status records with a fixed meaning. They never reach *pnRealStatusNo
 * (which is PNX_STATUS_NO_REPLY for them): a host sees them through their
 * simple numbers below, and the status window shows them. */
#define PNX_STATUS_BUSY 16              /* busy with another program: simple PNX_SIMPLE_ERROR */
#define PNX_STATUS_COMM_ERROR 21        /* communication error, iEnableGetStatusErr <= 0: simple PNX_SIMPLE_COMM_ERROR */
#define PNX_STATUS_COMM_ERROR_SHOWN 22  /* communication error, iEnableGetStatusErr > 0: simple PNX_SIMPLE_COMM_ERROR_SHOWN */
#define PNX_STATUS_SEARCHING 1000       /* the status window before its first reply */

/* Simple status numbers (*pnSimpleStatusNo): the status's group, the number
 * a host compares to react (an icon, its own message). A communication error
 * is told by the simple number, never by the real one:
 *   if (r == PNX_STATUS_DELIVERED && simple == PNX_SIMPLE_COMM_ERROR_SHOWN) ...
 * Statuses of a model's data file have the simple number 1 or 12. */
#define PNX_SIMPLE_READY 1              /* ready (also "checking status") */
#define PNX_SIMPLE_OFFLINE 2
#define PNX_SIMPLE_PAPER_OUT 3          /* paper out, paper eject error */
#define PNX_SIMPLE_PAPER_JAM 5          /* paper jam, tractor error */
#define PNX_SIMPLE_COVER_OPEN 6
#define PNX_SIMPLE_COMM_ERROR 11        /* communication error (iEnableGetStatusErr <= 0) */
#define PNX_SIMPLE_ERROR 12             /* printer error, busy */
#define PNX_SIMPLE_COMM_ERROR_SHOWN 14  /* communication error (iEnableGetStatusErr > 0) */
#define PNX_SIMPLE_OTHER 999            /* no group: printing, ribbon, self test, interface in use, ... */

/* Printing state (*bPrinting). */
#define PNX_PRINTING_UNKNOWN 0 /* no reply was read */
#define PNX_PRINTING_IDLE 1    /* the printer answered and is not printing */
#define PNX_PRINTING_BUSY 2    /* the printer is printing */

/* View types of PrStartView. */
#define PNX_DLGTYPE_POPUP 1  /* a status asks for attention: the window closes itself when it no longer does */
#define PNX_DLGTYPE_DETAIL 2 /* the user asked for the window: it stays until the user closes it */
#define PNX_DLGTYPE_NONE 3   /* no window: PrStartView returns 1 at once */
#define PNX_DLGTYPE_HIDDEN 4 /* the window runs without being shown */

/* Results of PrStartPreference. */
#define PNX_PREF_OK 0          /* OK: the settings are saved */
#define PNX_PREF_CANCEL 1      /* Cancel, or the printer or its installation cannot be used */
#define PNX_PREF_UNAVAILABLE -1 /* a name is too long or a file is missing (a message was shown) */
#define PNX_PREF_OTHER -3       /* the dialog ended otherwise (it could not be created) */

/* PrMonitoringStart: opens the monitoring session and makes the printer the
 * current one.
 *   in  hostContext   kept with the session, never read
 *   in  printerName, driverName, portName, modelID   required
 *   in  datFileName, resDllName   optional (null or "": from the installation)
 * 0: the session is ready (also when the data file or the language module
 *    cannot be found: the statuses then come from the built-in tables and no
 *    status window opens; the doctor names what is missing);
 * 1: a name is missing or empty, or the communication library cannot be
 *    loaded or initialised (the trace names the file and the error);
 * PNX_SESSION_OF_ANOTHER_PRINTER (2): the session of another printer runs;
 *    it is left as it was.
 * A second start for the same printer keeps that session and its channels. */
PNX3SIDM_API int PNX3SIDM_CALL PrMonitoringStart(unsigned int hostContext, const char* printerName,
                                                 const char* driverName, const char* portName,
                                                 const char* modelID, const char* datFileName,
                                                 const char* resDllName);

/* PrMonitoringEnd: ends the session and gives back its hold on the
 * communication library (released once no status window uses it). 0, also without
 * a session; 1 when the communication library cannot be used (the session
 * then stays). An open status window is not affected: it keeps watching with
 * its own poller until it closes. */
PNX3SIDM_API int PNX3SIDM_CALL PrMonitoringEnd(void);

/* PrGetChannel: chooses and opens the printer's status and data channels.
 *   out pStatusChannel, pDataChannel   optional; channel numbers (not
 *       handles): set to 0 first, then to each channel that was found
 * 0: both channels found and the status channel opened;
 * 1: no session, no usable printer, no channel with the status mode bit
 *    (*pStatusChannel stays 0), no data channel (*pDataChannel stays 0), or
 *    the status channel did not open (both numbers are set).
 * A second call closes the channels of the first and opens them again. */
PNX3SIDM_API int PNX3SIDM_CALL PrGetChannel(unsigned int* pStatusChannel, unsigned int* pDataChannel);

/* PrGetDeviceID: the printer's device identification text (IEEE 1284 style,
 * "MFG:...;MDL:...;").
 *   out    buffer   optional: null asks for the size only
 *   in/out pSize    in: the buffer's size in bytes; out: the text's length
 *                   plus its terminator
 * 0: the whole text and its terminator are in buffer;
 * 1: otherwise: null buffer or a size too small (*pSize holds the size
 *    needed; buffer, when given, holds ""), no session or no communication
 *    library (*pSize unchanged), or the library's answer was refused
 *    (*pSize 0). Nothing is written beyond the size given. */
PNX3SIDM_API int PNX3SIDM_CALL PrGetDeviceID(char* buffer, int* pSize);

/* PrGetStatus: one status read through the session's status channel.
 *   in  iEnableGetStatusErr   how a read failure is reported: > 0 as
 *       PNX_STATUS_COMM_ERROR_SHOWN (simple 14), <= 0 as PNX_STATUS_COMM_ERROR
 *       (simple 11). Pass 1 when the host shows communication errors to the
 *       user; pop-up and sound then follow the user's switch for
 *       notification 14, else for 11.
 *   out pbPopup       1: show the status window (PrStartView with
 *                     PNX_DLGTYPE_POPUP); the user's switch for this status
 *   out pbSoundPlay   1: a sound is due. The library plays nothing here; the
 *                     status window opened for the pop-up plays the status's
 *                     sound itself, a host that opens no window plays its own
 *   out bPrinting     PNX_PRINTING_*
 *   out pnRealStatusNo, pnSimpleStatusNo   see the status numbers above
 * All five outputs are optional (a null one is not written).
 * Results and what the outputs hold:
 *   1 after a read: all five are written: a status from the printer, or a
 *     read failure as real 0, printing 0 and the simple number of the
 *     communication error (or of busy) with its pop-up and sound;
 *   1 refused (no session, no usable printer, no communication library):
 *     nothing is written. To tell this from a status, set *pnSimpleStatusNo
 *     to -1 before the call: every status sets it to 1 or more;
 *   0 (PNX_STATUS_NO_DATA) and -1 (PNX_STATUS_TRANSIENT): popup, sound,
 *     printing and real are 0; *pnSimpleStatusNo is left as it was.
 * There is no export for the status's title and message texts: the status
 * window shows them; a host that shows its own text keys it on the simple
 * number. */
PNX3SIDM_API int PNX3SIDM_CALL PrGetStatus(int iEnableGetStatusErr, int* pbPopup, int* pbSoundPlay,
                                           int* bPrinting, int* pnRealStatusNo, int* pnSimpleStatusNo);

/* PrGetTimerValue: how often to poll, in seconds.
 *   in  channel     the status channel number that PrGetChannel gave
 *   out pbNetwork   optional; 1 a network channel, 0 a local one; written
 *                   only when the driver key exists
 * The driver key's "LocalMonitoringTimer" / "NetworkMonitoringTimer" (a
 * decimal text) when set, else string 1340 of the language module (tripled
 * on a network channel). -1: no usable current printer, the channel is not
 * a status channel of the printer, or no value. Needs no session, only a
 * current printer. Treat a result below 1 as "use your own default". */
PNX3SIDM_API int PNX3SIDM_CALL PrGetTimerValue(unsigned int channel, int* pbNetwork);

/* PrSendPrinterData, PrGetPrinterData: no data is exchanged.
 *   in value (not read); in/out pInOut (optional, left as it was);
 *   out pOut (optional, set to 0)
 * 0 with a session; 1 without (nothing written). */
PNX3SIDM_API int PNX3SIDM_CALL PrSendPrinterData(unsigned int value, unsigned int* pInOut, unsigned int* pOut);
PNX3SIDM_API int PNX3SIDM_CALL PrGetPrinterData(unsigned int value, unsigned int* pInOut, unsigned int* pOut);
/* PrReleasePrinterData: always 0; with a session *pOut (optional) is set to 0. */
PNX3SIDM_API int PNX3SIDM_CALL PrReleasePrinterData(unsigned int* pOut);

/* PrSetRegDefaultValue: writes the model's default settings into the user's
 * key of the printer and makes the printer the current one.
 *   in printerName, driverName, portName, modelID   required
 *   in datFileName   optional
 * 0 done; 1 failure (a name missing, no data file, no per-user key);
 * PNX_NOTIFY_NOT_SEEDED. */
PNX3SIDM_API int PNX3SIDM_CALL PrSetRegDefaultValue(const char* printerName, const char* driverName,
                                                    const char* portName, const char* modelID,
                                                    const char* datFileName);

/* PrReleaseRegistry: makes sure the printer's per-user key exists and makes
 * the printer the current one. 0 done, 1 a name is missing. */
PNX3SIDM_API int PNX3SIDM_CALL PrReleaseRegistry(const char* printerName, const char* driverName,
                                                 const char* portName, const char* modelID);

/* PrStartView: shows the printer's status window and returns when it has
 * closed; makes the printer the current one.
 *   in viewType   PNX_DLGTYPE_*; any other number answers 1 at once
 *   in printerName, driverName, portName, modelID   required
 *   in datFileName, resDllPath   optional (null or "": from the
 *      installation; resDllPath is a full path of the language module)
 * 0: the window ran, or a message told the user what is wrong, or another
 *    window of the printer (this process or another) came to the front
 *    instead and the call returned at once;
 * 1: nothing was shown (PNX_DLGTYPE_NONE, an unknown type, a name missing,
 *    no language module, no communication library, no template).
 *
 * The pop-up recipe, when PrGetStatus answers 1 with *pbPopup 1:
 *  1. Start a thread that calls PrStartView(PNX_DLGTYPE_POPUP, ...) for the
 *     session's printer. One such thread per printer is enough: while its
 *     window is open, a pop-up later is shown by that window.
 *  2. The window is shown when the thread owns a visible top-level window
 *     of the class "#32770" (EnumThreadWindows with the thread's id,
 *     IsWindowVisible). Until then, or until the thread has ended (nothing
 *     was shown), make no other call from the host's thread.
 *  3. The window closes itself once the printer's status no longer asks for
 *     a pop-up; the thread's PrStartView then returns 0. To close it sooner,
 *     post WM_CLOSE to that window (what its Close box does) and wait for
 *     the thread.
 *  4. PrMonitoringEnd leaves the window open; free the library only after
 *     the thread has ended.
 * The SDK's sample does exactly this. */
PNX3SIDM_API int PNX3SIDM_CALL PrStartView(int viewType, const char* printerName, const char* driverName,
                                           const char* portName, const char* modelID,
                                           const char* datFileName, const char* resDllPath);

/* PrStartPreference: shows the preferences dialog, modal on the calling
 * thread; makes the printer the current one.
 *   in printerName, driverName, portName, modelID   required, each below 260
 *      characters
 *   in datFileName   not read (the installation's is used)
 *   in resDllPath    optional
 * PNX_PREF_*. */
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
