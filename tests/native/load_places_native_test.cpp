// Where code and resources may be loaded from, built with the machine's own
// compiler: what a library name is, the order in which the communication
// library is looked for, where a resource module lies and which existing log
// file the trace may write into.
#include <string>
#include <vector>

#include "comm/qx_library_order.h"
#include "frame/library_path.h"
#include "frame/trace_file_rule.h"
#include "install/resource_module_path.h"
#include "native_check.h"

namespace {

using pnx::LibraryNameKind;

// Classification is purely by the text, since the names need not exist on disk. A full path needs
// a drive letter, a colon and a separator, as in "C:\", or a server path with something after its
// two backslashes. A name with no folder part is bare, but "." and ".." count as relative. The
// digit in "1:\" is no drive letter, so that row is relative too.
void NameKinds() {
    const struct {
        const char* name;
        LibraryNameKind kind;
    } cases[] = {
        {"", LibraryNameKind::kEmpty},
        {"QXAPI.DLL", LibraryNameKind::kBareName},
        {"qxapi", LibraryNameKind::kBareName},
        {"C:\\Drv\\QXAPI.DLL", LibraryNameKind::kFullPath},
        {"c:/Drv/QXAPI.DLL", LibraryNameKind::kFullPath},
        {"C:\\", LibraryNameKind::kFullPath},
        {"\\\\server\\share\\QXAPI.DLL", LibraryNameKind::kFullPath},
        {".\\QXAPI.DLL", LibraryNameKind::kRelativePath},
        {"..\\QXAPI.DLL", LibraryNameKind::kRelativePath},
        {"sub\\QXAPI.DLL", LibraryNameKind::kRelativePath},
        {"sub/QXAPI.DLL", LibraryNameKind::kRelativePath},
        {"\\QXAPI.DLL", LibraryNameKind::kRelativePath},  // the current drive's root
        {"C:QXAPI.DLL", LibraryNameKind::kRelativePath},  // the current directory of drive C
        {"C:", LibraryNameKind::kRelativePath},
        {"1:\\QXAPI.DLL", LibraryNameKind::kRelativePath},
        {".", LibraryNameKind::kRelativePath},
        {"..", LibraryNameKind::kRelativePath},
        {"\\\\", LibraryNameKind::kRelativePath},
    };
    int row = 0;
    for (const auto& c : cases) {
        CHECK(pnx::ClassifyLibraryName(c.name) == c.kind, "row %d: \"%s\"", row, c.name);
        ++row;
    }
    CHECK(pnx::JoinLibraryPath("C:\\A", "x.dll") == "C:\\A\\x.dll", "join");
    CHECK(pnx::JoinLibraryPath("C:\\A\\", "x.dll") == "C:\\A\\x.dll", "join after a backslash");
    // An empty folder must give an empty result: returning plain "x.dll" would turn a missing
    // place into a bare name, which Windows looks up on its search path.
    CHECK(pnx::JoinLibraryPath("", "x.dll").empty(), "join with no folder");
    CHECK(pnx::FolderOfPath("C:\\A\\b.exe") == "C:\\A", "folder");
    // The root keeps its backslash, because "C:" alone is relative, as the table above has it.
    CHECK(pnx::FolderOfPath("C:\\b.exe") == "C:\\", "folder at the root");
    CHECK(pnx::FolderOfPath("b.exe").empty(), "no folder");
}

// A bare name is joined to each usable folder in turn, a full path is its own sole candidate, and
// other names give an empty list. Empty or relative folders drop out without stopping the later
// ones.
void CandidateOrder() {
    // Only the first folder ends in a backslash, so the expected paths also show that joining adds
    // no second one.
    const pnx::QxLibraryPlaces all{"D:\\Comm\\", "C:\\windows\\system32", "E:\\Host"};
    const struct {
        const char* name;
        pnx::QxLibraryPlaces places;
        std::vector<std::string> paths;
    } cases[] = {
        {"QXAPI.DLL", all, {"D:\\Comm\\QXAPI.DLL", "C:\\windows\\system32\\QXAPI.DLL", "E:\\Host\\QXAPI.DLL"}},
        {"C:\\Drv\\QXAPI2.DLL", all, {"C:\\Drv\\QXAPI2.DLL"}},
        {"sub\\QXAPI.DLL", all, {}},
        {".\\QXAPI.DLL", all, {}},
        {"C:QXAPI.DLL", all, {}},
        {"", all, {}},
        // No registered folder; a registered folder that is relative; the
        // program's folder equal to the system's (once).
        {"QXAPI.DLL",
         {"", "C:\\windows\\system32", "E:\\Host"},
         {"C:\\windows\\system32\\QXAPI.DLL", "E:\\Host\\QXAPI.DLL"}},
        {"QXAPI.DLL", {"Comm", "C:\\windows\\system32", ""}, {"C:\\windows\\system32\\QXAPI.DLL"}},
        {"QXAPI.DLL", {"\\Comm", "", "E:\\Host"}, {"E:\\Host\\QXAPI.DLL"}},
        {"QXAPI.DLL", {"", "C:\\Windows\\System32", "c:\\windows\\system32\\"}, {"C:\\Windows\\System32\\QXAPI.DLL"}},
        {"QXAPI.DLL", {"", "", ""}, {}},
    };
    // Several rows share the same library name, so the row number, counted from 0, is what tells
    // them apart in a failure.
    int row = 0;
    for (const auto& c : cases) {
        const std::vector<std::string> got = pnx::QxLibraryCandidates(c.name, c.places);
        // Comparing whole vectors checks order and count together. In the row where two folders
        // differ only in case and a final backslash, one path remains, in the first spelling. The
        // note tests for an empty list because got[0] would be undefined there.
        CHECK(got == c.paths, "row %d: %zu paths, first \"%s\"", row, got.size(), got.empty() ? "" : got[0].c_str());
        ++row;
    }
}

// Unlike the candidates above, a name with a subfolder is accepted here and joined to the data
// file's folder. That folder must itself be a full path, while a module named by a full path needs
// no data file.
void ResourceModules() {
    const std::string dat = "C:\\Drv\\LQTEST.DAT";
    const struct {
        const char* name;
        std::string datFile;
        std::string path;
    } cases[] = {
        {"LQTESTUS.DLL", dat, "C:\\Drv\\LQTESTUS.DLL"},
        {"lang\\LQTESTUS.DLL", dat, "C:\\Drv\\lang\\LQTESTUS.DLL"},
        {"D:\\Res\\LQTESTUS.DLL", dat, "D:\\Res\\LQTESTUS.DLL"},
        {"D:\\Res\\LQTESTUS.DLL", "", "D:\\Res\\LQTESTUS.DLL"},
        {"LQTESTUS.DLL", "", ""},               // no data file: not the search path
        {"LQTESTUS.DLL", "LQTEST.DAT", ""},     // a data file without a folder
        {"LQTESTUS.DLL", ".\\LQTEST.DAT", ""},  // nor a relative one
        {"C:LQTESTUS.DLL", dat, ""},
        {"\\LQTESTUS.DLL", dat, ""},
        {"", dat, ""},
        {"", "", ""},
    };
    int row = 0;
    for (const auto& c : cases) {
        const std::string got = pnx::ResourceModulePath(c.name, c.datFile);
        CHECK(got == c.path, "row %d: \"%s\"", row, got.c_str());
        ++row;
    }
    // The folder with its backslash is 7 characters and longName is 252. One character less gives
    // 7 + 251 = 258, which is accepted; one more gives 7 + 253 = 260, which must come back empty,
    // not cut short.
    const std::string longName(260 - 8, 'x');  // "C:\Drv\" + name reaches 260
    CHECK(pnx::ResourceModulePath(longName.substr(0, longName.size() - 1), dat).size() == 258, "fits");
    CHECK(pnx::ResourceModulePath(longName + "x", dat).empty(), "too long");
}

// Writing needs an accepted owner, no reparse point, no directory and exactly one link, all at
// once. Each refused row differs from an accepted one in a single fact, so a failure points to the
// rule concerned.
void TraceFiles() {
    using pnx::TraceFileOwner;
    // The rows are filled by position, and the two bools stand side by side: swapping them would
    // still compile.
    const struct {
        TraceFileOwner owner;
        bool reparse;
        bool directory;
        unsigned long links;
        bool write;
    } cases[] = {
        {TraceFileOwner::kAdministrators, false, false, 1, true},
        {TraceFileOwner::kSystem, false, false, 1, true},
        {TraceFileOwner::kCurrentUser, false, false, 1, true},
        {TraceFileOwner::kOther, false, false, 1, false},    // another user's file
        {TraceFileOwner::kUnknown, false, false, 1, false},  // owner not readable
        {TraceFileOwner::kAdministrators, true, false, 1, false},  // a link in the log's place
        {TraceFileOwner::kCurrentUser, true, false, 1, false},
        {TraceFileOwner::kSystem, false, true, 1, false},
        {TraceFileOwner::kAdministrators, false, false, 2, false},  // a second name
        {TraceFileOwner::kCurrentUser, false, false, 0, false},
    };
    int row = 0;
    for (const auto& c : cases) {
        pnx::TraceFileFacts facts;
        facts.owner = c.owner;
        facts.reparsePoint = c.reparse;
        facts.directory = c.directory;
        facts.links = c.links;
        CHECK(pnx::MayWriteTraceFile(facts) == c.write, "row %d", row);
        ++row;
    }
}

}  // namespace

int main() {
    NameKinds();
    CandidateOrder();
    ResourceModules();
    TraceFiles();
    // This has to come last, as it turns the failures counted so far into the exit code. A failed
    // check does not stop the run.
    return nativetest::Finish("load_places_native_test");
}
