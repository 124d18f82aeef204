/*
 * qxsim_control.h - the simulated communication library (QXAPI.DLL and its
 * variant QXNOSEND.DLL without QXSend) as seen by tests.
 *
 * All exports are __cdecl and exported by plain name. Tests load the DLL
 * with LoadLibraryA and resolve what they need; qxsim::Api below does that.
 * Every loaded copy of the DLL holds its own simulated printers and log.
 */
#ifndef QXSIM_CONTROL_H
#define QXSIM_CONTROL_H

#ifdef __cplusplus
extern "C" {
#endif

/* One channel list entry, 8 bytes as the library reports them. */
typedef struct QxSimChannel {
    unsigned int channel;
    unsigned short mode;
    unsigned short reserved; /* ignored; reported as 0 */
} QxSimChannel;

/* ---- the twelve entry points of the communication library ---- */
int __cdecl QXInitialize(void);
int __cdecl QXRelease(void);
int __cdecl QXGetAvailableChannel(int nameKind, const char* name, char* buffer, int* size);
int __cdecl QXOpenChannel(int nameKind, const char* name, unsigned channel);
int __cdecl QXCloseChannel(int handle);
int __cdecl QXGetStatus(int handle, char* buffer, int* size);
int __cdecl QXGetDeviceID(int nameKind, const char* name, char* buffer, int* size);
int __cdecl QXReceiveCancel(int handle);
int __cdecl QXSetOption(int handle, int option, void* data, int* size);
int __cdecl QXGetOption(int handle, int option, void* data, int* size);
int __cdecl QXReceive(int handle, void* buffer, int* size);
int __cdecl QXSend(int handle, const void* buffer, int* size);

/* ---- control ----
 * A printer is addressed by (kind, name): kind 1 printer name, 0 port name;
 * names compare ignoring ASCII case. Per-printer calls return 0, or -1 for
 * bad arguments or a printer not added yet. */

/* Forgets all printers and open channels; init result back to 0. The log stays. */
void __cdecl QxSimReset(void);
/* What QXInitialize returns (default 0). */
void __cdecl QxSimSetInitResult(int result);
/* Adds a printer reached by (kind, name); 0 also when it exists already. */
int __cdecl QxSimAddPrinter(int kind, const char* name);
/* Makes the printer of (kind, name) reachable by (aliasKind, aliasName) too. */
int __cdecl QxSimAddAlias(int kind, const char* name, int aliasKind, const char* aliasName);
/* Replaces the channel list. */
int __cdecl QxSimSetChannels(int kind, const char* name, const QxSimChannel* entries, int count);
/* Replaces the device identification text. */
int __cdecl QxSimSetDeviceID(int kind, const char* name, const char* text);
/* 0: the device identification's size leaves out the terminator, and the
 * text is copied without one; 1 (the default): both include it. */
int __cdecl QxSimSetDeviceIDCounting(int kind, const char* name, int countsTerminator);
/* Appends a status reply (len > 0 bytes) to the printer's status queue. */
int __cdecl QxSimPushReply(int kind, const char* name, const char* bytes, int len);
/* Appends a forced QXGetStatus result to the status queue. */
int __cdecl QxSimPushResult(int kind, const char* name, int code);
/* Empties the status queue (QXGetStatus then answers 0). */
int __cdecl QxSimClearSteps(int kind, const char* name);
/* loop != 0: the queue starts again after its last step instead of keeping it. */
int __cdecl QxSimSetLoop(int kind, const char* name, int loop);
/* 0: each status read takes the next step; otherwise each step lasts this
 * many milliseconds from the first read (1 to 3600000). */
int __cdecl QxSimSetHold(int kind, const char* name, int milliseconds);
/* Forces the result of "QXGetAvailableChannel", "QXOpenChannel" or
 * "QXGetDeviceID" for this printer (any other name: -1). */
int __cdecl QxSimSetCallResult(int kind, const char* name, const char* entryPoint, int code);
int __cdecl QxSimClearCallResult(int kind, const char* name, const char* entryPoint);
/* Copies the log (lines ending in "\n"), at most size - 1 characters and a
 * terminator; returns the log's full length in characters. */
int __cdecl QxSimGetLog(char* buffer, int size);
void __cdecl QxSimClearLog(void);
/* Replaces printers and init result by the scenario file: 0, or -1 (state unchanged). */
int __cdecl QxSimLoadScenario(const char* path);
/* While flagFile exists, calls of entryPoint (one of the twelve names) wait
 * before they do anything, without holding up the other entry points; a null
 * or empty flagFile removes the block. Another process is blocked through the
 * environment variable QXSIM_BLOCK = "<entry point>=<flag file>[|...]". */
int __cdecl QxSimBlock(const char* entryPoint, const char* flagFile);
/* Calls waiting at a block now. */
int __cdecl QxSimBlockedCalls(void);

#ifdef __cplusplus
}  /* extern "C" */

#include <windows.h>

#include <string>

namespace qxsim {

/* The exports of one loaded copy of the simulator. Load() fails when any
 * control export or any of the eleven entry points other than QXSend is
 * missing; send stays null in QXNOSEND.DLL. */
struct Api {
    HMODULE module = nullptr;

    decltype(&::QXInitialize) initialize = nullptr;
    decltype(&::QXRelease) release = nullptr;
    decltype(&::QXGetAvailableChannel) getAvailableChannel = nullptr;
    decltype(&::QXOpenChannel) openChannel = nullptr;
    decltype(&::QXCloseChannel) closeChannel = nullptr;
    decltype(&::QXGetStatus) getStatus = nullptr;
    decltype(&::QXGetDeviceID) getDeviceID = nullptr;
    decltype(&::QXReceiveCancel) receiveCancel = nullptr;
    decltype(&::QXSend) send = nullptr;

    decltype(&::QxSimReset) reset = nullptr;
    decltype(&::QxSimSetInitResult) setInitResult = nullptr;
    decltype(&::QxSimAddPrinter) addPrinter = nullptr;
    decltype(&::QxSimAddAlias) addAlias = nullptr;
    decltype(&::QxSimSetChannels) setChannels = nullptr;
    decltype(&::QxSimSetDeviceID) setDeviceID = nullptr;
    decltype(&::QxSimSetDeviceIDCounting) setDeviceIDCounting = nullptr;
    decltype(&::QxSimPushReply) pushReply = nullptr;
    decltype(&::QxSimPushResult) pushResult = nullptr;
    decltype(&::QxSimClearSteps) clearSteps = nullptr;
    decltype(&::QxSimSetLoop) setLoop = nullptr;
    decltype(&::QxSimSetHold) setHold = nullptr;
    decltype(&::QxSimSetCallResult) setCallResult = nullptr;
    decltype(&::QxSimClearCallResult) clearCallResult = nullptr;
    decltype(&::QxSimGetLog) getLog = nullptr;
    decltype(&::QxSimClearLog) clearLog = nullptr;
    decltype(&::QxSimLoadScenario) loadScenario = nullptr;
    decltype(&::QxSimBlock) block = nullptr;
    decltype(&::QxSimBlockedCalls) blockedCalls = nullptr;

    Api() = default;
    Api(const Api&) = delete;
    Api& operator=(const Api&) = delete;
    ~Api() { Unload(); }

    bool Load(const char* path) {
        Unload();
        module = LoadLibraryA(path);
        if (!module) return false;
        bool ok = true;
        Resolve(initialize, "QXInitialize", ok);
        Resolve(release, "QXRelease", ok);
        Resolve(getAvailableChannel, "QXGetAvailableChannel", ok);
        Resolve(openChannel, "QXOpenChannel", ok);
        Resolve(closeChannel, "QXCloseChannel", ok);
        Resolve(getStatus, "QXGetStatus", ok);
        Resolve(getDeviceID, "QXGetDeviceID", ok);
        Resolve(receiveCancel, "QXReceiveCancel", ok);
        bool optional = true;
        Resolve(send, "QXSend", optional);
        Resolve(reset, "QxSimReset", ok);
        Resolve(setInitResult, "QxSimSetInitResult", ok);
        Resolve(addPrinter, "QxSimAddPrinter", ok);
        Resolve(addAlias, "QxSimAddAlias", ok);
        Resolve(setChannels, "QxSimSetChannels", ok);
        Resolve(setDeviceID, "QxSimSetDeviceID", ok);
        Resolve(setDeviceIDCounting, "QxSimSetDeviceIDCounting", ok);
        Resolve(pushReply, "QxSimPushReply", ok);
        Resolve(pushResult, "QxSimPushResult", ok);
        Resolve(clearSteps, "QxSimClearSteps", ok);
        Resolve(setLoop, "QxSimSetLoop", ok);
        Resolve(setHold, "QxSimSetHold", ok);
        Resolve(setCallResult, "QxSimSetCallResult", ok);
        Resolve(clearCallResult, "QxSimClearCallResult", ok);
        Resolve(getLog, "QxSimGetLog", ok);
        Resolve(clearLog, "QxSimClearLog", ok);
        Resolve(loadScenario, "QxSimLoadScenario", ok);
        Resolve(block, "QxSimBlock", ok);
        Resolve(blockedCalls, "QxSimBlockedCalls", ok);
        const char* others[] = {"QXSetOption", "QXGetOption", "QXReceive"};
        for (const char* name : others)
            if (!GetProcAddress(module, name)) ok = false;
        if (!ok) Unload();
        return ok;
    }

    void Unload() {
        if (module) FreeLibrary(module);
        module = nullptr;
    }

    std::string Log() const {
        int n = getLog(nullptr, 0);
        std::string text(static_cast<size_t>(n) + 1, '\0');
        int m = getLog(&text[0], n + 1);
        text.resize(static_cast<size_t>(m < n ? m : n));
        return text;
    }

private:
    template <typename F>
    void Resolve(F& fn, const char* name, bool& ok) {
        fn = reinterpret_cast<F>(GetProcAddress(module, name));
        if (!fn) ok = false;
    }
};

}  // namespace qxsim
#endif /* __cplusplus */

#endif /* QXSIM_CONTROL_H */
