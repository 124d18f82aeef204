// QXHOSTILE.DLL: a communication library whose size queries answer whatever a
// test scripts (negative, zero, huge sizes; counts that do not fit), so that
// tests can check that the callers never trust a size they were given.
// Data calls fill exactly the size they are handed and count themselves. A
// size query can be made to wait for an event, as a library does that waits
// for a printer's time-out.
#include <windows.h>

#include <cstring>

namespace {

// Which call a script is for.
enum Which { kChannels = 0, kStatus = 1, kDeviceId = 2, kWhichCount = 3 };

struct Script {
    int sizeResult = -4;    // what the size query (no buffer) returns
    int reportedSize = 16;  // what the size query answers in *size
    int dataResult = 2;     // what the data call returns
    int dataSize = -2;      // what the data call leaves in *size; -2: unchanged
    int dataCalls = 0;      // data calls so far
    int largestBuffer = 0;  // largest size handed to a data call
};

Script g_scripts[kWhichCount];
// While set, a size query of that kind waits for the event.
HANDLE g_gates[kWhichCount] = {};
volatile LONG g_waitingAtGate = 0;
// What a data call copies before it pads with 'A' (a real reply or
// identification, so that a session can be shown to work before and after a
// fault).
struct Text {
    char bytes[512];
    int length = 0;
};
Text g_texts[kWhichCount];

int Answer(Which which, char* buffer, int* size) {
    if (!size) return -1;
    Script& s = g_scripts[which];
    HANDLE gate = g_gates[which];
    if (!buffer && gate) {
        InterlockedIncrement(&g_waitingAtGate);
        WaitForSingleObject(gate, INFINITE);
        InterlockedDecrement(&g_waitingAtGate);
    }
    if (!buffer) {
        *size = s.reportedSize;
        return s.sizeResult;
    }
    ++s.dataCalls;
    if (*size > s.largestBuffer) s.largestBuffer = *size;
    if (which == kChannels) {
        // Channel 4 with the status mode bit, as many whole entries as fit.
        for (int off = 0; off + 8 <= *size; off += 8) {
            unsigned char* p = reinterpret_cast<unsigned char*>(buffer + off);
            std::memset(p, 0, 8);
            p[0] = 4;
            p[4] = 4;
        }
    } else if (*size > 0) {
        std::memset(buffer, 'A', static_cast<size_t>(*size));
        const Text& t = g_texts[which];
        std::memcpy(buffer, t.bytes, static_cast<size_t>(t.length < *size ? t.length : *size));
    }
    if (s.dataSize != -2) *size = s.dataSize;
    return s.dataResult;
}

}  // namespace

extern "C" {

int __cdecl QXInitialize(void) { return 0; }
int __cdecl QXRelease(void) { return 0; }
int __cdecl QXGetAvailableChannel(int, const char*, char* buffer, int* size) { return Answer(kChannels, buffer, size); }
int __cdecl QXOpenChannel(int, const char*, unsigned) { return 1; }
int __cdecl QXCloseChannel(int) { return 0; }
int __cdecl QXGetStatus(int, char* buffer, int* size) { return Answer(kStatus, buffer, size); }
int __cdecl QXGetDeviceID(int, const char*, char* buffer, int* size) { return Answer(kDeviceId, buffer, size); }
int __cdecl QXReceiveCancel(int) { return 0; }
int __cdecl QXSetOption(int, int, void*, int*) { return 0; }
int __cdecl QXGetOption(int, int, void*, int*) { return 0; }
int __cdecl QXReceive(int, void*, int*) { return 0; }
int __cdecl QXSend(int, const void*, int*) { return 0; }

// Scripts the size query and the data call of one kind (0 channel list,
// 1 status, 2 device identification) and resets its counters.
void __cdecl QxHostileScript(int which, int reportedSize, int dataResult, int dataSize) {
    if (which < 0 || which >= kWhichCount) return;
    Script s;
    s.reportedSize = reportedSize;
    s.dataResult = dataResult;
    s.dataSize = dataSize;
    g_scripts[which] = s;
}
int __cdecl QxHostileDataCalls(int which) { return which >= 0 && which < kWhichCount ? g_scripts[which].dataCalls : -1; }
int __cdecl QxHostileLargestBuffer(int which) {
    return which >= 0 && which < kWhichCount ? g_scripts[which].largestBuffer : -1;
}

// Makes size queries of one kind wait for the event (null: answer at once),
// and tells how many queries are waiting.
void __cdecl QxHostileGate(int which, HANDLE gate) {
    if (which >= 0 && which < kWhichCount) g_gates[which] = gate;
}
void __cdecl QxHostileGateChannels(HANDLE gate) { QxHostileGate(kChannels, gate); }
int __cdecl QxHostileWaitingAtGate(void) { return static_cast<int>(g_waitingAtGate); }

// What the size query of one kind returns in place of -4 (the size it
// answers stays the script's).
void __cdecl QxHostileSizeResult(int which, int result) {
    if (which >= 0 && which < kWhichCount) g_scripts[which].sizeResult = result;
}

// The bytes that data calls of one kind (1 status, 2 device identification)
// start with, cut at the size handed in; null or a length outside 0..512
// clears them.
void __cdecl QxHostileText(int which, const char* bytes, int length) {
    if (which < 0 || which >= kWhichCount) return;
    Text& t = g_texts[which];
    if (!bytes || length < 0 || length > static_cast<int>(sizeof(t.bytes))) length = 0;
    if (length > 0) std::memcpy(t.bytes, bytes, static_cast<size_t>(length));
    t.length = length;
}

// Back to the state after loading: default scripts, no gates, no texts.
void __cdecl QxHostileReset(void) {
    for (int i = 0; i < kWhichCount; ++i) {
        g_scripts[i] = Script();
        g_gates[i] = nullptr;
        g_texts[i].length = 0;
    }
}

}  // extern "C"
