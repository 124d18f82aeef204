#include "frame/string_resource.h"

#include <cstring>
#include <vector>

namespace pnx {

int LoadStringAnsi(HMODULE module, UINT id, char* buffer, int size) {
    if (buffer == nullptr || size <= 0) return 0;
    buffer[0] = '\0';
    // Sixteen strings a block: block (id / 16) + 1 holds the string as
    // entry id % 16, each entry a length in UTF-16 units and the units.
    HRSRC found = FindResourceA(module, MAKEINTRESOURCEA((id >> 4) + 1), MAKEINTRESOURCEA(6) /* RT_STRING */);
    if (found == nullptr) return 0;
    HGLOBAL loaded = LoadResource(module, found);
    const DWORD bytes = SizeofResource(module, found);
    const WCHAR* block = loaded ? static_cast<const WCHAR*>(LockResource(loaded)) : nullptr;
    if (block == nullptr) return 0;
    const std::size_t units = bytes / sizeof(WCHAR);
    std::size_t at = 0;
    for (UINT entry = 0; entry < (id & 15); ++entry) {
        if (at >= units) return 0;
        at += 1 + block[at];
    }
    if (at >= units) return 0;
    const std::size_t length = block[at];
    if (length == 0 || length > units - at - 1) return 0;
    const WCHAR* text = block + at + 1;
    const int needed = WideCharToMultiByte(CP_ACP, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
    if (needed <= 0) return 0;
    std::vector<char> ansi(static_cast<std::size_t>(needed));
    if (WideCharToMultiByte(CP_ACP, 0, text, static_cast<int>(length), ansi.data(), needed, nullptr, nullptr) != needed)
        return 0;
    // Copy whole characters only: a double-byte character that does not fit
    // is left out with what follows it.
    int copied = 0;
    while (copied < needed) {
        const int width = IsDBCSLeadByte(static_cast<BYTE>(ansi[copied])) && copied + 1 < needed ? 2 : 1;
        if (copied + width > size - 1) break;
        copied += width;
    }
    std::memcpy(buffer, ansi.data(), static_cast<std::size_t>(copied));
    buffer[copied] = '\0';
    return copied;
}

}  // namespace pnx
