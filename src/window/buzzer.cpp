/*
 * Starts and stops one module's sound resource, with readiness fixed at construction.
 */
#include "window/buzzer.h"

#include "window/sound_seam.h"

namespace pnx {

CBuzzer::CBuzzer(HMODULE module) : m_bReady(false), m_hModule(module) { m_bReady = m_hModule != nullptr; }

// Only exactly 1 loops; 2 takes kSoundPlayFlags.
bool CBuzzer::Play(int loop) {
    if (!m_bReady) return false;
    return CallPlaySound(MAKEINTRESOURCEA(kBuzzerSoundId), m_hModule, loop == 1 ? kSoundLoopFlags : kSoundPlayFlags) !=
           FALSE;
}

// Makes its call even when not ready.
void CBuzzer::Stop() { (void)CallPlaySound(nullptr, m_hModule, kSoundPurgeFlags); }

}  // namespace pnx
