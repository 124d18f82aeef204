// The decisions of the preferences dialog's context help that need no window:
// which help engine a file takes, the topic of each control, the addresses
// handed to HTML Help, and where the help window opens beside the cursor.
// Pure logic: builds without <windows.h>, natively too.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pnx {
namespace preferences {

// Topic of the dialog as a whole (its help context) and of its Help button.
constexpr unsigned long kDialogHelpTopic = 0x3000;
// Topics of the background inside the two upper frames.
constexpr int kNotificationFrame = 220, kTrayIconFrame = 221;
constexpr unsigned long kNotificationFrameTopic = 0x3005, kTrayIconFrameTopic = 0x3010;

// The HTML Help window type that shows a topic beside the cursor.
constexpr char kHelpWindowTypeName[] = "PnxHH_Context";
// Addresses handed to HTML Help are at most this long (a buffer of 520).
constexpr std::size_t kHelpAddressMax = 519;
constexpr std::size_t kHelpAddressBuffer = kHelpAddressMax + 1;

// Pairs of control identifier and topic, ended by a pair of zeros. The type is
// the platform's DWORD (32 bits on Windows), so that the help engines take the
// array as it is.
constexpr std::size_t kHelpIdTableRows = 18;
extern const unsigned long kHelpIdTable[(kHelpIdTableRows + 1) * 2];

// The topic of the first row for the control; 0 when no row names it.
unsigned long HelpTopicOfControl(int controlID) noexcept;

// True when the file is a compiled HTML Help file: its last extension is
// ".chm" in any letter case. Anything else (".HLP", ".chm.bak", no
// extension, empty or null) goes to WinHelp.
bool IsHtmlHelpFile(const char* path) noexcept;

// "<file>::HTML\0X<topic>.htm><window type>" into out (outSize bytes). Returns
// true when the whole address fits; when it does not, out holds the address
// cut to outSize - 1 characters and the result is false (the caller still
// uses it, and traces that it was cut).
[[nodiscard]] bool BuildTopicAddress(char* out, std::size_t outSize, const char* helpFile, unsigned long topic,
                                     const char* windowType) noexcept;

// "<file>>main", the help file's own window type; same contract as above.
[[nodiscard]] bool BuildMainWindowTypeName(char* out, std::size_t outSize, const char* helpFile) noexcept;

struct HelpWindowRect {
    int left, top, right, bottom;
};

// The help window beside the cursor at (x, y): a quarter of the screen's width
// and height, to the right of and below the cursor where that stays on the
// screen, else to its left or above it.
HelpWindowRect HelpWindowPosition(int cursorX, int cursorY, int screenWidth, int screenHeight) noexcept;

// The tab order of the help window type: byte i is i, except bytes 5 to 10,
// which are 255 (tabs left out).
constexpr std::size_t kHelpTabOrderSize = 20;
void FillHelpTabOrder(std::uint8_t (&order)[kHelpTabOrderSize]) noexcept;

}  // namespace preferences
}  // namespace pnx
