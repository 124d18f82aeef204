// Launch parameter records: command-line grammar and parameter file format.
#include "install/launch_params.h"

#include <cstdio>

namespace pnx {
namespace {

// Converts launch switches to CLaunchParams fields and back, in a command-line grammar and a
// line-based file grammar. ScanOption takes one option at a time and advances the caller's
// position; ParseCommandLineOptions and GetCmdOption loop on it, and BuildCommandLine produces
// text it can read back. For files, ReadParamText passes each line to ParseLine, and
// FormatParamFile writes the matching lines. Both record parsers apply SetParam to a copy and
// assign it only when the whole text was accepted.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A character that ends an option name.
bool EndsName(char c) {
    // Digits end a name so that /P5"..." splits into the name P and the length 5; a switch name
    // can therefore hold no digit.
    return IsDigit(c) || c == '"' || c == '/' || c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameText(const std::string& a, const char* b) {
    std::size_t i = 0;
    for (; i < a.size() && b[i] != '\0'; ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    // Both texts must end together: "B" against "BE" stops at i = 1 with 'E' left over and does
    // not match.
    return i == a.size() && b[i] == '\0';
}

bool HasLineBreak(const std::string& s) {
    // The count of 3 keeps the NUL in the search set; without it the string would end before it.
    return s.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

}  // namespace

OptionScan ScanOption(const std::string& text, std::size_t* pos, CmdOption* out) {
    const std::size_t len = text.size();
    std::size_t i = *pos;
    // Find the next slash outside quoted text.
    while (i < len && text[i] != '/') {
        // Jumps to the closing quote, so slashes in a quoted program path do not start options.
        if (text[i] == '"') {
            const std::size_t close = text.find('"', i + 1);
            if (close == std::string::npos) return OptionScan::kRefused;
            i = close;
        }
        ++i;
    }
    if (i >= len) {
        *pos = len;
        return OptionScan::kEnd;
    }
    ++i;
    // The name may turn out empty, as for a lone slash; SetParam ignores it.
    const std::size_t nameStart = i;
    while (i < len && !EndsName(text[i])) ++i;
    CmdOption option;
    option.name = text.substr(nameStart, i - nameStart);

    // The length: digits up to the next quote, slash or LF; others are skipped.
    bool hasLength = false;
    std::size_t length = 0;
    // Stopping at a slash leaves it for the next call: in "/S /R" the blank is skipped and S ends
    // without a value. Stopping at LF keeps a value from being taken from the next line.
    while (i < len && text[i] != '"' && text[i] != '/' && text[i] != '\n') {
        if (IsDigit(text[i])) {
            hasLength = true;
            // Saturates far above any valid length; such a length is refused below.
            if (length <= kLaunchTextMax) length = length * 10 + static_cast<std::size_t>(text[i] - '0');
        }
        ++i;
    }
    const bool quoted = i < len && text[i] == '"';
    if (hasLength) {
        // The value is exactly `length` characters between two quotes; a
        // length without its quotes, or one that lies, is refused.
        if (!quoted || length > kLaunchTextMax) return OptionScan::kRefused;
        const std::size_t valueStart = i + 1;
        // The first test keeps the index of the closing quote inside text. For /P5"a/b c" len is
        // 10 and valueStart 4: 5 is below 6 and text[9] is the quote. A length of 6 is refused.
        if (length >= len - valueStart || text[valueStart + length] != '"') return OptionScan::kRefused;
        option.value = text.substr(valueStart, length);
        // A length of 0 still needs its two quotes, but the option then counts as having no value.
        option.hasValue = length != 0;
        i = valueStart + length + 1;
    } else if (quoted) {
        const std::size_t valueStart = i + 1;
        // Without a length the first quote ends the value, so it can hold slashes but no quote.
        std::size_t close = valueStart;
        while (close < len && text[close] != '"' && text[close] != '\n') ++close;
        if (close >= len || text[close] != '"') return OptionScan::kRefused;
        if (close - valueStart > kLaunchTextMax) return OptionScan::kRefused;
        option.value = text.substr(valueStart, close - valueStart);
        option.hasValue = !option.value.empty();
        i = close + 1;
    }
    *out = std::move(option);
    *pos = i;
    return OptionScan::kFound;
}

bool BuildCommandLine(const std::vector<CmdOption>& options, std::string* out) {
    std::string line;
    for (const CmdOption& option : options) {
        if (option.name.empty() || option.name.size() > kOptionNameMax) return false;
        // A character that ends a name would make ScanOption split the option elsewhere when the
        // line is read back.
        for (char c : option.name)
            if (EndsName(c) || c == '\0') return false;
        if (!line.empty()) line += ' ';
        line += '/';
        line += option.name;
        // hasValue decides, not the text: a value with the flag unset is left out. The value "a/b"
        // for P becomes /P3"a/b".
        if (option.hasValue) {
            if (option.value.size() > kLaunchTextMax) return false;
            char length[16];
            std::snprintf(length, sizeof(length), "%u", static_cast<unsigned>(option.value.size()));
            line += length;
            line += '"';
            line += option.value;
            line += '"';
        }
        // Checked after each option, so the limit covers the separating blanks, names and length
        // prefixes as well.
        if (line.size() > kLaunchTextMax) return false;
    }
    *out = std::move(line);
    return true;
}

bool ParseLine(const std::string& line, CmdOption* out) {
    CmdOption option;
    const std::size_t slash = line.find('/');
    // Blank lines and lines without a switch are accepted; their empty name has no effect in
    // SetParam.
    if (slash == std::string::npos) {
        *out = option;
        return true;
    }
    std::size_t i = slash + 1;
    while (i < line.size() && !EndsName(line[i])) ++i;
    option.name = line.substr(slash + 1, i - slash - 1);
    const std::size_t open = line.find('"', i);
    if (open != std::string::npos) {
        // Taking the last quote lets a value contain quotes without a length: /P "a"b" gives a"b.
        const std::size_t close = line.rfind('"');
        if (close == open) return false;
        option.value = line.substr(open + 1, close - open - 1);
        option.hasValue = !option.value.empty();
    }
    *out = std::move(option);
    return true;
}

bool IsParamFileName(const std::string& name) {
    const std::size_t n = name.size();
    // 3 characters of prefix and 4 of extension plus 1 to 8 digits give 8 to 15.
    if (n < 8 || n > 15) return false;
    if (!SameText(name.substr(0, 3), "K_S") || !SameText(name.substr(n - 4), ".tmp")) return false;
    for (std::size_t i = 3; i < n - 4; ++i) {
        const char c = Lower(name[i]);
        if (!IsDigit(c) && !(c >= 'a' && c <= 'f')) return false;
    }
    return true;
}

bool IsParamFileIn(const std::string& path, const std::string& dir) {
    // Without the closing separator, C:\Temp would also match C:\TempK_S1.tmp. The size test
    // leaves at least one character for the name.
    if (dir.empty() || (dir.back() != '\\' && dir.back() != '/') || path.size() <= dir.size()) return false;
    return SameText(path.substr(0, dir.size()), dir.c_str()) && IsParamFileName(path.substr(dir.size()));
}

bool CCommandLine::SetCommandLine(const std::string& text) {
    if (text.size() > kLaunchTextMax || text.find('\0') != std::string::npos) return false;
    m_cmdLine = text;
    return true;
}

void CLaunchParams::Reset() {
    // The assignment below replaces the base class part too, so the command line is saved across
    // it.
    const std::string cmdLine = m_cmdLine;
    *this = CLaunchParams();
    m_cmdLine = cmdLine;
}

bool CLaunchParams::SetParam(const std::string& name, const std::string& value) {
    // Tested before the name is looked up, so an overlong value is refused even for an unknown
    // switch.
    if (value.size() > kLaunchTextMax) return false;
    struct Text { const char* name; std::string CLaunchParams::*field; };
    static const Text kTexts[] = {
        {"P", &CLaunchParams::m_printer}, {"D", &CLaunchParams::m_driver}, {"O", &CLaunchParams::m_port},
        {"M", &CLaunchParams::m_model},   {"J", &CLaunchParams::m_J},      {"BH", &CLaunchParams::m_BH},
        {"BU", &CLaunchParams::m_BU},     {"BD", &CLaunchParams::m_BD},    {"BI", &CLaunchParams::m_BI},
        {"BN", &CLaunchParams::m_BN},     {"KPM", &CLaunchParams::m_KPM},
    };
    struct Flag { const char* name; uint32_t CLaunchParams::*field; };
    static const Flag kFlags[] = {
        {"R", &CLaunchParams::m_R}, {"S", &CLaunchParams::m_S}, {"E", &CLaunchParams::m_E},
        {"C", &CLaunchParams::m_C}, {"U", &CLaunchParams::m_U}, {"BE", &CLaunchParams::m_BE},
    };
    for (const Text& t : kTexts)
        if (SameText(name, t.name)) {
            // An empty value is stored as well, so a later /P without a value clears an earlier
            // printer.
            this->*t.field = value;
            return true;
        }
    for (const Flag& f : kFlags)
        if (SameText(name, f.name)) {
            // The value is ignored: naming the switch sets it, and no text turns it off again.
            this->*f.field = 1;
            return true;
        }
    // A and F end up here too; the callers that need them store their values themselves.
    return true;
}

int CLaunchParams::GetCmdOption(int index, CmdOption* out) const {
    *out = CmdOption();
    std::size_t pos = 0;
    for (int i = 0; index >= 0; ++i) {
        CmdOption option;
        if (ScanOption(m_cmdLine, &pos, &option) != OptionScan::kFound) return -1;
        if (i == index) {
            *out = std::move(option);
            // A switch without a value gives 0, which keeps it distinct from the -1 for no such
            // option.
            return static_cast<int>(out->value.size());
        }
    }
    return -1;
}

bool CLaunchParams::ParseCommandLineOptions() {
    CLaunchParams next = *this;
    std::size_t pos = 0;
    for (;;) {
        CmdOption option;
        const OptionScan scan = ScanOption(m_cmdLine, &pos, &option);
        if (scan == OptionScan::kEnd) break;
        if (scan == OptionScan::kRefused || !next.SetParam(option.name, option.value)) return false;
        if (SameText(option.name, "F")) next.m_paramFileName = option.value;
        if (SameText(option.name, "A")) next.m_fileName = option.value;
    }
    *this = std::move(next);
    return true;
}

bool CLaunchParams::TakeKeptFile() {
    if (m_fileName.empty()) return false;
    // Replaces a name set by /F. Clearing m_fileName afterwards leaves it to an "A" line in the
    // file to set it again.
    m_paramFileName = m_fileName;
    m_fileName.clear();
    return true;
}

void CLaunchParams::ClearUnpairedBE() {
    if (m_BH.empty() || m_BU.empty() || m_BD.empty() || m_BI.empty()) m_BE = 0;
}

bool CLaunchParams::FormatParamFile(std::string* out) const {
    // Each entry sets exactly one of text and flag; the loop relies on it when it reads flag
    // without a null test.
    struct Line { const char* name; const std::string* text; const uint32_t* flag; };
    const Line lines[] = {
        {"P", &m_printer, nullptr}, {"D", &m_driver, nullptr}, {"O", &m_port, nullptr},
        {"M", &m_model, nullptr},   {"J", &m_J, nullptr},      {"S", nullptr, &m_S},
        {"R", nullptr, &m_R},       {"E", nullptr, &m_E},      {"U", nullptr, &m_U},
        {"C", nullptr, &m_C},       {"BE", nullptr, &m_BE},    {"BH", &m_BH, nullptr},
        {"BU", &m_BU, nullptr},     {"BD", &m_BD, nullptr},    {"BI", &m_BI, nullptr},
        {"BN", &m_BN, nullptr},     {"KPM", &m_KPM, nullptr},
    };
    std::string text;
    for (const Line& line : lines) {
        if (line.text != nullptr) {
            // Empty values get no line, so on reading they leave the field as it was instead of
            // clearing it.
            if (line.text->empty()) continue;
            if (HasLineBreak(*line.text) || line.text->size() > kLaunchTextMax) return false;
            text += '/';
            text += line.name;
            text += " \"";
            text += *line.text;
            text += "\"\r\n";
        } else if (*line.flag != 0) {
            text += '/';
            text += line.name;
            text += "\r\n";
        }
    }
    *out = std::move(text);
    return true;
}

bool CLaunchParams::ReadParamText(const std::string& text) {
    // This also guarantees that the search for '\n' in the loop succeeds, so end is never npos.
    // Empty text passes and changes nothing.
    if (!text.empty() && text.back() != '\n') return false;  // a cut file
    CLaunchParams next = *this;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        CmdOption option;
        if (!ParseLine(line, &option) || !next.SetParam(option.name, option.value)) return false;
        if (SameText(option.name, "A")) next.m_fileName = option.value;
    }
    *this = std::move(next);
    return true;
}

std::string RunValueParamFile(const std::string& runValue) {
    std::size_t pos = 0;
    std::string named;
    for (;;) {
        CmdOption option;
        const OptionScan scan = ScanOption(runValue, &pos, &option);
        if (scan == OptionScan::kRefused) return std::string();
        if (scan == OptionScan::kEnd) return named;
        if (option.hasValue && (option.name == "A" || option.name == "a" || option.name == "F" || option.name == "f"))
            named = option.value;
    }
}

}  // namespace pnx
