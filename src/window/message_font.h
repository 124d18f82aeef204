// CMessageFont: the font of the status message (control 384). The message is
// shown in 12 points with the face and attributes of the control's own font;
// a face that does not scale (a bitmap font, which stays at one pixel size
// whatever is asked) is replaced by the system's TrueType dialog face, so
// that the text grows with the DPI. A message that does not fit the control
// whole at 12 points gets the largest smaller size of the same face that
// fits, stepping one point at a time down to a floor; it is measured as the
// static control draws it (DrawText with word breaks). Window thread only.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "frame/handles.h"

namespace pnx {

class CMessageFont {
public:
    static constexpr int kPoints = 12;
    static constexpr int kFloorPoints = 8;

    CMessageFont() = default;
    CMessageFont(const CMessageFont&) = delete;
    CMessageFont& operator=(const CMessageFont&) = delete;

    // Takes the control's current font as the model and gives the control
    // the 12-point font (no redraw). Called again after a DPI change: the
    // fonts of the old DPI go once the control has a new one.
    void Create(HWND control, int dpi);
    // Gives the control the font in which text fits (see above) when it is
    // not the one it has; returns the size chosen in points, 0 without a
    // control or font.
    int Fit(const char* text);

    HFONT Current() const { return m_current; }
    int CurrentPoints() const { return m_currentPoints; }
    int Dpi() const { return m_dpi; }
    // Whether text fits the control whole in font (as the control draws it).
    static bool TextFits(HWND control, HFONT font, const char* text);

private:
    HFONT FontOf(int points);

    struct SizedFont {
        int points;
        unique_hfont font;
    };
    HWND m_hControl = nullptr;
    LOGFONTA m_model = {};
    int m_dpi = 96;
    std::vector<SizedFont> m_fonts;  // made when first needed, kept while the control may use them
    HFONT m_current = nullptr;
    int m_currentPoints = 0;
    std::string m_fittedText;  // the text m_current was chosen for
    bool m_fitted = false;     // m_fittedText is valid for the fonts held now
};

}  // namespace pnx
