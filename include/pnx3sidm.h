/*
 * pnx3sidm.h - interface of the SIDM printer status monitor library.
 *
 * A 32-bit Windows DLL (ANSI). Every export uses the C calling convention
 * (__cdecl: the caller removes the arguments) and is exported by its plain
 * name. Strings are ANSI and NUL-terminated.
 *
 * Call order for a polling host:
 *   PrMonitoringStart -> PrGetChannel -> [PrGetDeviceID] ->
 *   { PrGetStatus, PrGetTimerValue }* -> PrMonitoringEnd
 *
 * End the session with PrMonitoringEnd before freeing the library. A library
 * freed during a session does not release the communication library (that
 * cannot be done safely while the system unloads a DLL): it stays loaded in
 * the process.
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

/* 0 session ready, 1 failure. hostContext is kept for the session, never read. */
PNX3SIDM_API int PNX3SIDM_CALL PrMonitoringStart(unsigned int hostContext, const char* printerName,
                                                 const char* driverName, const char* portName,
                                                 const char* modelID, const char* datFileName,
                                                 const char* resDllName);
/* 0 done (also without a session), 1 communication library unavailable. */
PNX3SIDM_API int PNX3SIDM_CALL PrMonitoringEnd(void);
/* 0 both channels found and opened, 1 otherwise. Either pointer may be null. */
PNX3SIDM_API int PNX3SIDM_CALL PrGetChannel(unsigned int* pStatusChannel, unsigned int* pDataChannel);
/* buffer may be null (size query); *pSize is the buffer size in, the size of the
 * text and its terminator out. 0 the whole text was delivered; 1 otherwise
 * (a buffer that is too small holds an empty string). */
PNX3SIDM_API int PNX3SIDM_CALL PrGetDeviceID(char* buffer, int* pSize);
/* 1 outputs delivered (or call refused), 0 no status data, -1 transient failure. */
PNX3SIDM_API int PNX3SIDM_CALL PrGetStatus(int iEnableGetStatusErr, int* pbPopup, int* pbSoundPlay,
                                           int* bPrinting, int* pnRealStatusNo, int* pnSimpleStatusNo);
/* The polling interval in seconds, -1 failure. *pbNetwork tells a network channel. */
PNX3SIDM_API int PNX3SIDM_CALL PrGetTimerValue(unsigned int channel, int* pbNetwork);
/* 0 with a session, 1 without. */
PNX3SIDM_API int PNX3SIDM_CALL PrSendPrinterData(unsigned int value, unsigned int* pInOut, unsigned int* pOut);
PNX3SIDM_API int PNX3SIDM_CALL PrGetPrinterData(unsigned int value, unsigned int* pInOut, unsigned int* pOut);
/* Always 0. */
PNX3SIDM_API int PNX3SIDM_CALL PrReleasePrinterData(unsigned int* pOut);
/* 0 success, 1 failure, 4 notification defaults not written. */
PNX3SIDM_API int PNX3SIDM_CALL PrSetRegDefaultValue(const char* printerName, const char* driverName,
                                                    const char* portName, const char* modelID,
                                                    const char* datFileName);
/* 0 / 1. */
PNX3SIDM_API int PNX3SIDM_CALL PrReleaseRegistry(const char* printerName, const char* driverName,
                                                 const char* portName, const char* modelID);
/* Shows the status window; returns when it has closed. */
PNX3SIDM_API int PNX3SIDM_CALL PrStartView(int viewType, const char* printerName, const char* driverName,
                                           const char* portName, const char* modelID,
                                           const char* datFileName, const char* resDllPath);
/* Shows the preferences dialog; 0, 1, -1 or -3. datFileName is not read. */
PNX3SIDM_API int PNX3SIDM_CALL PrStartPreference(const char* printerName, const char* driverName,
                                                 const char* portName, const char* modelID,
                                                 const char* datFileName, const char* resDllPath);

#ifdef __cplusplus
}
#endif

#endif /* PNX3SIDM_H */
