// The buzzer: WAVE resource 17000 of the language resource module, which
// imitates the printer's beeper and may loop.
#pragma once

#include <windows.h>

namespace pnx {

constexpr int kBuzzerSoundId = 17000;

class CBuzzer {
public:
    // module: the resource instance the window uses; it stays the caller's
    // (the buzzer never frees it). Not ready without one.
    explicit CBuzzer(HMODULE module);
    virtual ~CBuzzer() = default;
    CBuzzer(const CBuzzer&) = delete;
    CBuzzer& operator=(const CBuzzer&) = delete;

    bool IsReady() const { return m_bReady; }
    // Starts the buzzer asynchronously, looping when loop is 1. PlaySound's
    // result; false when not ready.
    bool Play(int loop);
    // Stops whatever this module plays.
    void Stop();

private:
    bool m_bReady = false;
    HMODULE m_hModule = nullptr;
};

}  // namespace pnx
