#include "frame/version_resource.h"

#include <new>
#include <string>
#include <vector>
#include "frame/system_calls.h"

namespace pnx {
namespace {

// A version block is at most 64 KB; the functions ask for more room than the
// resource itself (for their own ANSI copies), but never this much.
constexpr DWORD kMaxVersionInfoSize = 1024 * 1024;

// The text in the system's ANSI code page, as the ANSI version query hands
// it out (characters the code page lacks become its default character).
// False, out empty, when it does not fit with its terminator.
bool CopyVersionTextAnsi(const VersionText& text, char* out, std::size_t outSize) {
    out[0] = '\0';
    if (text.count == 0) return true;
    if (text.count > 0xFFFF) return false;
    std::wstring wide(text.count, L'\0');
    for (std::size_t i = 0; i < text.count; ++i)
        wide[i] = static_cast<wchar_t>(text.units[2 * i] | (text.units[2 * i + 1] << 8));
    const int count = static_cast<int>(wide.size());
    const int needed = WideCharToMultiByte(CP_ACP, 0, wide.data(), count, nullptr, 0, nullptr, nullptr);
    if (needed <= 0 || static_cast<std::size_t>(needed) >= outSize) return false;
    if (WideCharToMultiByte(CP_ACP, 0, wide.data(), count, out, needed, nullptr, nullptr) != needed) {
        out[0] = '\0';
        return false;
    }
    out[needed] = '\0';
    return true;
}

}  // namespace

VersionLookup ReadVersionString(const char* path, const char* name, char* out, std::size_t outSize) {
    if (out && outSize > 0) out[0] = '\0';
    if (path == nullptr || path[0] == '\0' || name == nullptr || out == nullptr || outSize == 0)
        return VersionLookup::kMalformed;
    DWORD ignored = 0;
    const DWORD size = sys::GetFileVersionInfoSizeA(path, &ignored);
    if (size == 0 || size > kMaxVersionInfoSize) return VersionLookup::kMalformed;
    std::vector<uint8_t> block;
    try {
        block.resize(size);
    } catch (const std::bad_alloc&) {
        return VersionLookup::kMalformed;
    }
    if (!sys::GetFileVersionInfoA(path, 0, size, block.data())) return VersionLookup::kMalformed;
    VersionText text;
    const VersionLookup found = FindVersionString(block.data(), block.size(), name, &text);
    if (found != VersionLookup::kFound) return found;
    // A string that does not fit is not shown cut.
    if (!CopyVersionTextAnsi(text, out, outSize)) return VersionLookup::kNoString;
    return VersionLookup::kFound;
}

bool GetProductVersion(const char* path, std::string* version) {
    if (version) version->clear();
    char text[260];
    if (version == nullptr || ReadVersionString(path, "ProductVersion", text, sizeof(text)) != VersionLookup::kFound)
        return false;
    *version = text;
    return true;
}

int GetFileVersionString(const char* file, char* buffer, int size) {
    if (buffer == nullptr || size <= 0) return 0;
    return ReadVersionString(file, "FileVersion", buffer, static_cast<std::size_t>(size)) == VersionLookup::kFound ? 1
                                                                                                                  : 0;
}

}  // namespace pnx
