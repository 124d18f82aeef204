#include "frame/library_path.h"

namespace pnx {

namespace {
bool IsSeparator(char c) { return c == '\\' || c == '/'; }
bool IsDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
}  // namespace

LibraryNameKind ClassifyLibraryName(const std::string& name) {
    if (name.empty()) return LibraryNameKind::kEmpty;
    // A drive, a colon and a separator; or two separators (a UNC path or a
    // device path), followed by something.
    if (name.size() >= 3 && IsDriveLetter(name[0]) && name[1] == ':' && IsSeparator(name[2]))
        return LibraryNameKind::kFullPath;
    if (name.size() > 2 && IsSeparator(name[0]) && IsSeparator(name[1])) return LibraryNameKind::kFullPath;
    if (name == "." || name == "..") return LibraryNameKind::kRelativePath;
    for (char c : name)
        if (IsSeparator(c) || c == ':') return LibraryNameKind::kRelativePath;
    return LibraryNameKind::kBareName;
}

std::string JoinLibraryPath(const std::string& dir, const std::string& name) {
    if (dir.empty()) return std::string();
    return IsSeparator(dir.back()) ? dir + name : dir + "\\" + name;
}

std::string FolderOfPath(const std::string& path) {
    const std::string::size_type at = path.find_last_of("\\/");
    if (at == std::string::npos) return std::string();
    // "C:\file" keeps its root "C:\".
    if (at == 2 && path[1] == ':') return path.substr(0, 3);
    return path.substr(0, at);
}

}  // namespace pnx
