#include "comm/qx_library_order.h"

#include <cctype>

#include "frame/library_path.h"

namespace pnx {

namespace {
bool SameTextIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::string::size_type i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}
}  // namespace

std::vector<std::string> QxLibraryCandidates(const std::string& name, const QxLibraryPlaces& places) {
    std::vector<std::string> paths;
    switch (ClassifyLibraryName(name)) {
        case LibraryNameKind::kFullPath:
            paths.push_back(name);
            break;
        case LibraryNameKind::kBareName:
            for (const std::string* dir : {&places.installDir, &places.systemDir, &places.programDir}) {
                // A folder from the registry that is itself relative would
                // make the current directory a place again.
                if (ClassifyLibraryName(*dir) != LibraryNameKind::kFullPath) continue;
                const std::string path = JoinLibraryPath(*dir, name);
                bool seen = false;
                for (const std::string& p : paths) seen = seen || SameTextIgnoringCase(p, path);
                if (!seen) paths.push_back(path);
            }
            break;
        case LibraryNameKind::kEmpty:
        case LibraryNameKind::kRelativePath:
            break;
    }
    return paths;
}

}  // namespace pnx
