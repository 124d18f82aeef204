#include "window/message_font.h"

#include "window/font_face.h"

#include <cstring>

namespace pnx {

namespace {

// TrueType or vector: the font is drawn at any size asked for.
bool IsScalable(const LOGFONTA& lf) {
    BYTE pitch = 0;
    return FontPitchAndFamily(lf, &pitch) && (pitch & (TMPF_TRUETYPE | TMPF_VECTOR)) != 0;
}

// The DrawText flags with which a static control draws its text.
UINT StaticTextFlags(HWND control) {
    const LONG_PTR style = GetWindowLongPtrA(control, GWL_STYLE);
    UINT flags = DT_WORDBREAK | DT_EXPANDTABS;
    switch (style & SS_TYPEMASK) {
    case SS_CENTER: flags |= DT_CENTER; break;
    case SS_RIGHT: flags |= DT_RIGHT; break;
    default: flags |= DT_LEFT; break;
    }
    if (style & SS_NOPREFIX) flags |= DT_NOPREFIX;
    return flags;
}

}  // namespace

bool CMessageFont::TextFits(HWND control, HFONT font, const char* text) {
    if (control == nullptr || font == nullptr) return false;
    if (text == nullptr || text[0] == '\0') return true;
    RECT client = {};
    if (!GetClientRect(control, &client)) return false;
    const int width = client.right - client.left, height = client.bottom - client.top;
    HDC dc = GetDC(control);
    if (dc == nullptr) return false;
    HGDIOBJ old = SelectObject(dc, font);
    RECT needed = {0, 0, width, 0};
    DrawTextA(dc, text, -1, &needed, StaticTextFlags(control) | DT_CALCRECT);
    SelectObject(dc, old);
    ReleaseDC(control, dc);
    return needed.bottom - needed.top <= height && needed.right - needed.left <= width;
}

void CMessageFont::Create(HWND control, int dpi) {
    m_hControl = control;
    m_dpi = dpi > 0 ? dpi : 96;
    if (control == nullptr) return;
    LOGFONTA lf = {};
    HGDIOBJ font = reinterpret_cast<HGDIOBJ>(SendMessageA(control, WM_GETFONT, 0, 0));
    // After a DPI change the control holds one of this object's fonts: the
    // model stays the one taken first.
    bool ownFont = false;
    for (const SizedFont& entry : m_fonts)
        if (entry.font.get() == font) ownFont = true;
    if (ownFont) {
        lf = m_model;
    } else if (font == nullptr || GetObjectA(font, sizeof(lf), &lf) == 0) {
        lf = LOGFONTA{};
        lf.lfWeight = 0;
        lf.lfCharSet = DEFAULT_CHARSET;
        lf.lfOutPrecision = OUT_DEFAULT_PRECIS;
        lf.lfClipPrecision = CLIP_DEFAULT_PRECIS;
        lf.lfQuality = PROOF_QUALITY;
        lf.lfPitchAndFamily = FF_ROMAN | DEFAULT_PITCH;
    }
    lf.lfFaceName[LF_FACESIZE - 1] = '\0';
    if (!ownFont) {
        lf.lfHeight = -MulDiv(kPoints, m_dpi, 72);
        lf.lfWidth = 0;
        if (!IsScalable(lf)) {
            // "MS Shell Dlg 2" is the system's TrueType dialog face.
            for (const char* face : {"MS Shell Dlg 2", "Tahoma", "Arial"}) {
                LOGFONTA candidate = lf;
                SetFaceName(candidate, face);
                if (IsScalable(candidate)) {
                    lf = candidate;
                    break;
                }
            }
        }
    }
    m_model = lf;

    std::vector<SizedFont> old;
    old.swap(m_fonts);
    m_current = nullptr;
    m_currentPoints = 0;
    m_fitted = false;
    if (HFONT base = FontOf(kPoints)) {
        SendMessageA(control, WM_SETFONT, reinterpret_cast<WPARAM>(base), FALSE);
        m_current = base;
        m_currentPoints = kPoints;
    }
    // The old fonts go only now that the control has stopped using them.
}

HFONT CMessageFont::FontOf(int points) {
    for (const SizedFont& entry : m_fonts)
        if (entry.points == points) return entry.font.get();
    LOGFONTA lf = m_model;
    lf.lfHeight = -MulDiv(points, m_dpi, 72);
    HFONT font = CreateFontIndirectA(&lf);
    if (font == nullptr) return nullptr;
    m_fonts.push_back(SizedFont{points, unique_hfont(font)});
    return font;
}

int CMessageFont::Fit(const char* text) {
    if (m_hControl == nullptr) return 0;
    // The same text in the same control keeps the font chosen for it (every
    // status update shows its message again).
    const std::string wanted = text != nullptr ? text : "";
    if (m_fitted && wanted == m_fittedText && m_current != nullptr) return m_currentPoints;
    int chosen = 0;
    HFONT font = nullptr;
    for (int points = kPoints; points >= kFloorPoints; --points) {
        HFONT candidate = FontOf(points);
        if (candidate == nullptr) continue;
        chosen = points;
        font = candidate;
        if (TextFits(m_hControl, candidate, text)) break;
    }
    if (font == nullptr) return 0;
    if (font != m_current) {
        SendMessageA(m_hControl, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        m_current = font;
        m_currentPoints = chosen;
    }
    m_fittedText = wanted;
    m_fitted = true;
    return chosen;
}

}  // namespace pnx
