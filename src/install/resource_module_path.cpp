#include "install/resource_module_path.h"

#include "frame/library_path.h"

namespace pnx {

namespace {
const std::string::size_type kMaxPath = 260;
}

std::string ResourceModulePath(const std::string& name, const std::string& datFile) {
    std::string path;
    switch (ClassifyLibraryName(name)) {
        case LibraryNameKind::kEmpty:
            return std::string();
        case LibraryNameKind::kFullPath:
            path = name;
            break;
        case LibraryNameKind::kBareName:
        case LibraryNameKind::kRelativePath: {
            // Drive- or root-relative names depend on the current drive.
            if (name.find(':') != std::string::npos || name[0] == '\\' || name[0] == '/') return std::string();
            if (ClassifyLibraryName(datFile) != LibraryNameKind::kFullPath) return std::string();
            const std::string folder = FolderOfPath(datFile);
            if (folder.empty()) return std::string();
            path = JoinLibraryPath(folder, name);
            break;
        }
    }
    return path.size() < kMaxPath ? path : std::string();
}

}  // namespace pnx
