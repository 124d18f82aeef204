// Rules of the status window that need no window: where a remembered pop-up
// position is used, and which file an action may open. Pure, no <windows.h>.
#pragma once

#include <cctype>
#include <cstddef>
#include <string>

namespace pnx {

// One coordinate of a remembered pop-up position, placed so that the window
// (size pixels long in that direction) lies whole inside [areaStart, areaEnd)
// and as close as it can to where the user put it. A window longer than the
// area starts at the area's start.
constexpr int ClampIntoArea(long long stored, int size, int areaStart, int areaEnd) noexcept {
    long long position = stored;
    if (position + size > areaEnd) position = static_cast<long long>(areaEnd) - size;
    if (position < areaStart) position = areaStart;
    return static_cast<int>(position);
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
