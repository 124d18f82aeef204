/*
 * Answers from the arguments and one constant table, so the functions may be called in any order.
 * Topic lookup walks the table to its closing zero pair, the file test reads the last extension,
 * and the two text builders share one check that tells whether the result was cut.
 */
#include "prefs/help_rules.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace pnx {
namespace preferences {

// A row added without raising kHelpIdTableRows gives too many initialisers and does not build.
const unsigned long kHelpIdTable[(kHelpIdTableRows + 1) * 2] = {
    100, 0x3000, 110, 0x3000,                                            // the two templates
    220, 0x3005, 200, 0x3005, 201, 0x3005, 202, 0x3005, 392, 0x3005,  // notification frame
    393, 0x3005, 203, 0x3005,                                            //
    221, 0x3010, 204, 0x3010, 206, 0x3010, 205, 0x3010, 207, 0x3010,  // tray icon frame
    222, 0x3010, 223, 0x3010,                                            //
    209, 0x3020,                                                         // agent
    208, 0x3015,                                                         // monitoring service
    0,   0,
};

unsigned long HelpTopicOfControl(int controlID) noexcept {
    // Zero marks the end of the table, so it cannot name a control. A negative identifier becomes
    // a huge unsigned number that no row holds.
    if (controlID == 0) return 0;
    for (std::size_t row = 0; kHelpIdTable[row * 2] != 0; ++row)
        if (kHelpIdTable[row * 2] == static_cast<unsigned long>(controlID)) return kHelpIdTable[row * 2 + 1];
    return 0;
}

bool IsHtmlHelpFile(const char* path) noexcept {
    if (path == nullptr || path[0] == '\0') return false;
    // The search covers the directories as well: "C:\a.b\help" yields ".b\help", which the length
    // test below turns down.
    const char* dot = std::strrchr(path, '.');
    if (dot == nullptr) return false;
    static const char kExtension[] = ".chm";
    // The whole last extension must be ".chm": "help.chmx" and "help.chm.bak" are not.
    if (std::strlen(dot) != sizeof(kExtension) - 1) return false;
    for (std::size_t i = 0; i < sizeof(kExtension) - 1; ++i)
        if (std::tolower(static_cast<unsigned char>(dot[i])) != kExtension[i]) return false;
    return true;
}

namespace {

// snprintf's answer as "it all fitted"; a cut result stays terminated.
bool Fitted(int length, std::size_t outSize) noexcept {
    // snprintf reports the length the full text needs, without its terminator: with 520 bytes, 519
    // fits and 520 was cut.
    return length >= 0 && static_cast<std::size_t>(length) < outSize;
}

}  // namespace

bool BuildTopicAddress(char* out, std::size_t outSize, const char* helpFile, unsigned long topic,
                       const char* windowType) noexcept {
    if (out == nullptr || outSize == 0) return false;
    // Topic 0x3005 of "a.chm" with type "W" becomes a.chm::HTML\0X3005.htm>W; shorter topics are
    // padded to four digits.
    const int length = std::snprintf(out, outSize, "%s::HTML\\0X%04X.htm>%s", helpFile ? helpFile : "",
                                     static_cast<unsigned>(topic), windowType ? windowType : "");
    return Fitted(length, outSize);
}

bool BuildMainWindowTypeName(char* out, std::size_t outSize, const char* helpFile) noexcept {
    if (out == nullptr || outSize == 0) return false;
    const int length = std::snprintf(out, outSize, "%s>main", helpFile ? helpFile : "");
    return Fitted(length, outSize);
}

HelpWindowRect HelpWindowPosition(int cursorX, int cursorY, int screenWidth, int screenHeight) noexcept {
    // On a 1024 by 768 screen the window is 256 by 192. A cursor at x = 768 still opens it to the
    // right, 768 to 1024; at 769 it flips to 513 to 769.
    const int width = screenWidth / 4, height = screenHeight / 4;
    HelpWindowRect rect;
    // Compared as differences, so that a cursor far off the screen cannot overflow.
    if (cursorX <= screenWidth - width) {
        rect.left = cursorX;
        rect.right = cursorX + width;
    } else {
        rect.left = cursorX - width;
        rect.right = cursorX;
    }
    if (cursorY <= screenHeight - height) {
        rect.top = cursorY;
        rect.bottom = cursorY + height;
    } else {
        rect.top = cursorY - height;
        rect.bottom = cursorY;
    }
    return rect;
}

void FillHelpTabOrder(std::uint8_t (&order)[kHelpTabOrderSize]) noexcept {
    for (std::size_t i = 0; i < kHelpTabOrderSize; ++i)
        order[i] = (i >= 5 && i <= 10) ? 255 : static_cast<std::uint8_t>(i);
}

}  // namespace preferences
}  // namespace pnx
