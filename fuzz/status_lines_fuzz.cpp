// Fuzz target of the status data file's STATUS lines: any bytes as the file,
// read through the loader of the status tables (its line reader, the section
// scan and the line parser), then turned into loaded entries and looked up.
// The first input line names the language section when it is short enough
// to be a name; otherwise the section is "English".
// The loader's lines are compared with a plain split of the same bytes, which
// keeps the reader's buffer refills and long-line cuts honest.
// sources: status/status_data_file.cpp status/status_lines.cpp status/status_tables.cpp status/status_reply.cpp
// max_len: 20000
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "status/status_language.h"
#include "status/status_lines.h"
#include "status/status_tables.h"

namespace {

std::string g_section;

// The data file lives in a file of this process, rewritten for each input.
const std::string& DataFilePath() {
    static const std::string path = [] {
        const char* dir = std::getenv("TMPDIR");
        char buffer[512];
        std::snprintf(buffer, sizeof(buffer), "%s/status_lines_fuzz.%ld.dat", dir && *dir ? dir : "/tmp",
                      static_cast<long>(getpid()));
        return std::string(buffer);
    }();
    return path;
}

bool WriteFile(const std::string& path, const uint8_t* data, size_t size) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

// The lines as the loader should see them: split at LF, a CR before the LF
// dropped unless the line is cut, then cut to the longest kept line.
std::vector<pnx::StatusLine> ReferenceLines(const uint8_t* data, size_t size) {
    std::vector<pnx::StatusLine> lines;
    pnx::StatusSectionScanner scanner(g_section);
    size_t pos = 0;
    while (pos < size) {
        const void* lf = std::memchr(data + pos, '\n', size - pos);
        const size_t end = lf ? static_cast<size_t>(static_cast<const uint8_t*>(lf) - data) : size;
        std::string line(reinterpret_cast<const char*>(data + pos), end - pos);
        pos = end + 1;
        if (line.size() <= pnx::kMaxStatusLineChars + 1 && !line.empty() && line.back() == '\r') line.pop_back();
        if (line.size() > pnx::kMaxStatusLineChars) line.resize(pnx::kMaxStatusLineChars);
        const pnx::StatusSectionScanner::Result where = scanner.Feed(line.c_str());
        if (where == pnx::StatusSectionScanner::kDone) break;
        pnx::StatusLine parsed;
        if (where == pnx::StatusSectionScanner::kInside && pnx::ParseStatusLine(line.c_str(), parsed))
            lines.push_back(parsed);
    }
    return lines;
}

bool SameLine(const pnx::StatusLine& a, const pnx::StatusLine& b) {
    return a.st == b.st && a.er == b.er && a.wr == b.wr && a.firstText == b.firstText &&
           a.secondText == b.secondText && a.group == b.group && a.flag == b.flag;
}

bool Terminated(const char (&text)[pnx::kStatusTextSize]) {
    return std::memchr(text, '\0', sizeof(text)) != nullptr;
}

}  // namespace

namespace pnx {
namespace status_language {

// The loader asks the profile functions for the section; here it is the one
// the input names.
bool Section(const std::string&, std::string* section) {
    *section = g_section;
    return true;
}

}  // namespace status_language
}  // namespace pnx

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const void* lf = std::memchr(data, '\n', size < 65 ? size : 65);
    size_t skip = 0;
    if (lf) {
        skip = static_cast<size_t>(static_cast<const uint8_t*>(lf) - data) + 1;
        g_section.assign(reinterpret_cast<const char*>(data), skip - 1);
    } else {
        g_section = "English";
    }
    const uint8_t* file = data + skip;
    const size_t fileSize = size - skip;
    if (!WriteFile(DataFilePath(), file, fileSize)) return 0;

    pnx::StatusTables tables;
    tables.LoadStatusLines(DataFilePath());
    std::remove(DataFilePath().c_str());

    const std::vector<pnx::StatusLine>& lines = tables.Lines();
    const std::vector<pnx::StatusLine> expected = ReferenceLines(file, fileSize);
    FUZZ_CHECK(lines.size() == expected.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        FUZZ_CHECK(SameLine(lines[i], expected[i]));
        FUZZ_CHECK(lines[i].firstText.size() <= pnx::kMaxStatusValueChars);
        FUZZ_CHECK(lines[i].secondText.size() <= pnx::kMaxStatusValueChars);
    }

    const int loaded = tables.BuildLoadedEntries();
    if (lines.size() < 2) {
        FUZZ_CHECK(loaded == -1 && tables.LoadedCount() == 0);
        return 0;
    }
    FUZZ_CHECK(loaded >= 0 && static_cast<size_t>(loaded) == tables.LoadedCount());
    FUZZ_CHECK(static_cast<size_t>(loaded) < lines.size());
    FUZZ_CHECK(tables.Row(tables.RowCount()) == nullptr && tables.Record(tables.RecordCount()) == nullptr);
    for (size_t i = 0; i < tables.LoadedCount(); ++i) {
        const pnx::StatusRecord* record = tables.Record(i);
        FUZZ_CHECK(record != nullptr && tables.Row(i) != nullptr);
        FUZZ_CHECK(Terminated(record->firstText) && Terminated(record->secondText));
        FUZZ_CHECK(record->category >= 1 && record->category <= 12);
        const int found = tables.FindStatusRecord(record->replyKind, tables.Row(i)->statusNo);
        FUZZ_CHECK(found >= 0 && tables.Record(static_cast<size_t>(found))->statusNo == tables.Row(i)->statusNo);
    }
    // A reply of the first loaded line's values finds a row.
    pnx::StatusReplyData reply;
    reply.status = static_cast<uint8_t>(lines[0].st);
    reply.error = static_cast<uint8_t>(lines[0].er);
    FUZZ_CHECK(tables.FindStatusNoRow(reply) >= 0);
    return 0;
}
