// Checked copy of text into a fixed character buffer. Pure, no <windows.h>.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>

namespace pnx {

// Copies text with its terminator into out (outSize bytes) when it fits; when
// it does not, out is left untouched and the result is false.
[[nodiscard]] inline bool CopyBounded(char* out, std::size_t outSize, const std::string& text) noexcept {
    if (out == nullptr || text.size() >= outSize) return false;
    std::memcpy(out, text.c_str(), text.size() + 1);
    return true;
}

}  // namespace pnx
