// Reading the STATUS lines of a status data file: the language section is
// chosen through the profile functions, then the file is read line by line.
#include <cstdio>
#include <new>
#include <string>

#include "status/status_language.h"
#include "status/status_lines.h"
#include "status/status_tables.h"

namespace pnx {

namespace {

// Reads lines of any length and keeps the first kMaxStatusLineChars
// characters of each; the rest of a longer line is dropped, so that it can
// never pass for a line of its own.
class BoundedLineReader {
public:
    explicit BoundedLineReader(std::FILE* file) : m_file(file) {}

    bool Next(std::string& line) {
        line.clear();
        bool any = false;
        bool truncated = false;
        for (;;) {
            if (m_pos == m_end && !Fill()) break;
            any = true;
            const char c = m_buffer[m_pos++];
            if (c == '\n') break;
            // One character beyond the limit is kept for a moment: it may be
            // the CR of a CR LF line end.
            if (line.size() <= kMaxStatusLineChars)
                line += c;
            else
                truncated = true;
        }
        if (!any) return false;
        if (!truncated && !line.empty() && line.back() == '\r') line.pop_back();
        if (line.size() > kMaxStatusLineChars) line.resize(kMaxStatusLineChars);
        return true;
    }

private:
    bool Fill() {
        m_pos = 0;
        m_end = std::fread(m_buffer, 1, sizeof(m_buffer), m_file);
        return m_end > 0;
    }
    std::FILE* m_file;
    char m_buffer[4096];
    std::size_t m_pos = 0;
    std::size_t m_end = 0;
};

}  // namespace

void StatusTables::LoadStatusLines(const std::string& datFile) {
    m_lines.clear();
    std::string section;
    if (datFile.empty() || !status_language::Section(datFile, &section)) return;
    std::FILE* file = std::fopen(datFile.c_str(), "rb");
    if (!file) return;
    try {
        BoundedLineReader reader(file);
        StatusSectionScanner scanner(section);
        std::string line;
        while (reader.Next(line)) {
            const StatusSectionScanner::Result where = scanner.Feed(line.c_str());
            if (where == StatusSectionScanner::kDone) break;
            StatusLine parsed;
            if (where == StatusSectionScanner::kInside && ParseStatusLine(line.c_str(), parsed))
                m_lines.push_back(std::move(parsed));
        }
    } catch (const std::bad_alloc&) {
        m_lines.clear();
    }
    std::fclose(file);
}

}  // namespace pnx
