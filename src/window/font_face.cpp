#include "window/font_face.h"

#include <cstring>

namespace pnx {

void SetFaceName(LOGFONTA& lf, const char* face) {
    std::memset(lf.lfFaceName, 0, sizeof(lf.lfFaceName));
    size_t length = 0;
    while (length < LF_FACESIZE - 1 && face[length] != '\0') ++length;
    std::memcpy(lf.lfFaceName, face, length);
}

bool FontPitchAndFamily(const LOGFONTA& lf, BYTE* pitchAndFamily) {
    HFONT font = CreateFontIndirectA(&lf);
    if (font == nullptr) return false;
    bool measured = false;
    if (HDC dc = GetDC(nullptr)) {
        HGDIOBJ old = SelectObject(dc, font);
        TEXTMETRICA tm = {};
        if (GetTextMetricsA(dc, &tm)) {
            *pitchAndFamily = tm.tmPitchAndFamily;
            measured = true;
        }
        SelectObject(dc, old);
        ReleaseDC(nullptr, dc);
    }
    DeleteObject(font);
    return measured;
}

}  // namespace pnx
