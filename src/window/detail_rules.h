// Rules of the status window that need no window: where a remembered pop-up
// position is used, and which file an action may open. Pure, no <windows.h>.
#pragma once

#include <cctype>
#include <cstddef>
#include <string>

namespace pnx {

// Part of a window that must stay on the screen horizontally for the user to
// grab it (the whole window when it is narrower).
constexpr int kMinVisibleWidth = 32;

// One coordinate of the remembered position: the stored value when it keeps
// the window reachable, else the centred default, which is then to be stored.
struct PopupCoordinate {
    int value;
    bool save;
};

// x: at least kMinVisibleWidth pixels (or the window width) of the window lie
// inside [0, workWidth); a window partly off the left edge stays.
constexpr PopupCoordinate ChoosePopupX(long long stored, int workWidth, int width) noexcept {
    const int grab = width < kMinVisibleWidth ? (width > 0 ? width : 0) : kMinVisibleWidth;
    if (stored <= static_cast<long long>(workWidth) - grab && stored + width >= grab)
        return {static_cast<int>(stored), false};
    return {(workWidth - width) / 2, true};
}

// y: the caption lies on the screen, neither above its top nor below its
// bottom.
constexpr PopupCoordinate ChoosePopupY(long long stored, int workHeight, int height, int captionHeight) noexcept {
    if (stored >= 0 && stored <= static_cast<long long>(workHeight) - captionHeight)
        return {static_cast<int>(stored), false};
    return {(workHeight - height) / 2, true};
}

namespace detail_rules {
inline char Lower(char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}
inline bool EndsWithNoCase(const std::string& s, const char* suffix) {
    std::size_t n = 0;
    while (suffix[n] != '\0') ++n;
    if (s.size() < n) return false;
    for (std::size_t i = 0; i < n; ++i)
        if (Lower(s[s.size() - n + i]) != Lower(suffix[i])) return false;
    return true;
}
}  // namespace detail_rules

// An action's file is opened only when it is an HTML page inside the
// installation directory. Both paths are full paths with every "." and ".."
// resolved (the caller resolves them); the comparison ignores case and takes
// "/" as "\".
inline bool IsActionPageBelow(const std::string& fullPath, const std::string& installDir) {
    using detail_rules::Lower;
    if (installDir.empty() || fullPath.empty()) return false;
    if (!detail_rules::EndsWithNoCase(fullPath, ".htm") && !detail_rules::EndsWithNoCase(fullPath, ".html"))
        return false;
    std::string dir = installDir;
    while (!dir.empty() && (dir.back() == '\\' || dir.back() == '/')) dir.pop_back();
    if (dir.empty() || fullPath.size() <= dir.size() + 1) return false;
    auto norm = [](char c) { return c == '/' ? '\\' : Lower(c); };
    for (std::size_t i = 0; i < dir.size(); ++i)
        if (norm(fullPath[i]) != norm(dir[i])) return false;
    if (norm(fullPath[dir.size()]) != '\\') return false;
    // Nothing that the resolution would have removed may remain.
    if (fullPath.find("\\..") != std::string::npos || fullPath.find("/..") != std::string::npos) return false;
    return true;
}

}  // namespace pnx
