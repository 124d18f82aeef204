// What a library file name names, before anything is loaded: a full path, a
// bare file name, or something that depends on the current directory or
// drive. Code is loaded from full paths only; a bare name is first resolved
// against folders the caller trusts. Pure, no <windows.h>.
#pragma once

#include <string>

namespace pnx {

enum class LibraryNameKind {
    kEmpty,
    kFullPath,      // "C:\dir\file.dll", "C:/dir/file.dll", "\\server\share\file.dll"
    kBareName,      // "file.dll": no folder, no drive
    kRelativePath,  // "sub\file.dll", ".\file.dll", "\file.dll", "C:file.dll", "." and ".."
};

LibraryNameKind ClassifyLibraryName(const std::string& name);

// dir + "\" + name, with no second backslash when dir ends with one; empty
// when dir is empty.
std::string JoinLibraryPath(const std::string& dir, const std::string& name);

// The folder of a full file path (without the final separator); empty when
// the path has no folder.
std::string FolderOfPath(const std::string& path);

}  // namespace pnx
