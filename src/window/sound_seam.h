// The one place where the window's sounds reach the multimedia service. Tests
// replace the call with a recorder, since the platform here answers TRUE even
// for a sound that does not exist and has no audio device.
#pragma once

#include <windows.h>
#include <mmsystem.h>

namespace pnx {

// PlaySound flags the players use.
constexpr DWORD kSoundPlayFlags = SND_RESOURCE | SND_ASYNC | SND_NODEFAULT | SND_NOWAIT;  // 0x42007
constexpr DWORD kSoundLoopFlags = kSoundPlayFlags | SND_LOOP;                              // 0x4200F
constexpr DWORD kSoundPurgeFlags = SND_PURGE;                                              // 0x40

// Receives what PlaySoundA would receive and answers in its place.
using PlaySoundHook = BOOL (*)(const char* sound, HMODULE module, DWORD flags);

// Replaces PlaySoundA for the whole process; null restores the real call.
void SetPlaySoundHook(PlaySoundHook hook);

// PlaySoundA, or the hook when one is set.
BOOL CallPlaySound(const char* sound, HMODULE module, DWORD flags);

}  // namespace pnx
