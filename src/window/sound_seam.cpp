#include "window/sound_seam.h"

#include <atomic>
#include "frame/system_calls.h"

namespace pnx {

namespace {
std::atomic<PlaySoundHook> g_playSoundHook{nullptr};
}

void SetPlaySoundHook(PlaySoundHook hook) { g_playSoundHook.store(hook); }

BOOL CallPlaySound(const char* sound, HMODULE module, DWORD flags) {
    if (PlaySoundHook hook = g_playSoundHook.load()) return hook(sound, module, flags);
    return sys::PlaySoundA(sound, module, flags);
}

}  // namespace pnx
