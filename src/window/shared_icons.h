// Icons made from the language modules, shared by the windows of the
// process. A host opens its status windows again and again, and each would
// otherwise make the same icons from the same resources, a millisecond or so
// each. A module loaded as a data file is known by its file (its path, size
// and times of last change), not by its address, which another module may
// have once the first was freed.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "frame/handles.h"

namespace pnx {

using SharedIcon = std::shared_ptr<const unique_hicon>;

// The language module at path is loaded as module until the note ends.
class IconModuleNote {
public:
    IconModuleNote(HMODULE module, const std::string& path);
    ~IconModuleNote();
    IconModuleNote(const IconModuleNote&) = delete;
    IconModuleNote& operator=(const IconModuleNote&) = delete;

private:
    HMODULE m_module;
};

// The icon of that number at width x height pixels (0 x 0: the system's
// standard size) from module, or empty when it cannot be loaded. From a
// noted module it is shared: kept for the process's life while its file is
// unchanged; otherwise it is the caller's alone.
SharedIcon LoadSharedIcon(HMODULE module, WORD id, int width, int height);

}  // namespace pnx
