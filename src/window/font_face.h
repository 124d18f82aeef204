// Small helpers of the fonts the windows choose: the face name of a logical
// font, and the pitch and family of the font it gives.
#pragma once

#include <windows.h>

namespace pnx {

// Sets lf's face name, cut to what the field holds, the rest zeroed.
void SetFaceName(LOGFONTA& lf, const char* face);

// The tmPitchAndFamily of the font that lf gives on the screen; false when
// the font cannot be made or measured.
[[nodiscard]] bool FontPitchAndFamily(const LOGFONTA& lf, BYTE* pitchAndFamily);

}  // namespace pnx
