/*
 * Turns the text of a scenario file into a Config. ParseScenario takes the text line by line, lets
 * Tokenize split each line into bare words and quoted strings, and chooses the action by the first
 * word. Quoted strings pass through DecodeEscapes on the way, and numbers are range-checked by
 * ParseNumber. Order matters within a file: a printer line selects the printer that the following
 * lines describe, until the next printer line. The first error ends the parse.
 */
#include "scenario.h"

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace qxsim {

namespace {

// The flag is kept because the two forms are not interchangeable: a quoted "12" is refused as a
// number, and a quoted first word is refused as a directive.
struct Token {
    bool quoted = false;
    std::string text;  // decoded for quoted tokens
};

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Counting '\r' as white space lets files with CRLF line ends parse like those with LF, since
// lines are split at '\n' only.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Splits one line into words and quoted strings; '#' outside quotes starts
// a comment.
bool Tokenize(const std::string& line, std::vector<Token>* tokens, std::string* error) {
    std::size_t i = 0;
    while (i < line.size()) {
        char c = line[i];
        if (IsSpace(c)) {
            ++i;
        } else if (c == '#') {
            break;
        } else if (c == '"') {
            // The scan for the closing quote steps over a backslash together with the character
            // after it, so in "a\"b" the inner quote does not end the string. A backslash that is
            // the last character of the line leaves the string unterminated.
            std::size_t j = i + 1;
            while (j < line.size() && line[j] != '"') j += (line[j] == '\\' && j + 1 < line.size()) ? 2 : 1;
            if (j >= line.size()) {
                *error = "unterminated string";
                return false;
            }
            Token t;
            t.quoted = true;
            if (!DecodeEscapes(line.substr(i + 1, j - i - 1), &t.text)) {
                *error = "bad escape in string";
                return false;
            }
            tokens->push_back(std::move(t));
            i = j + 1;
        } else {
            // A bare word also ends at a quote or '#', not just at white space: ab"cd" gives two
            // tokens, and 12#note gives 12 followed by a comment.
            std::size_t j = i;
            while (j < line.size() && !IsSpace(line[j]) && line[j] != '"' && line[j] != '#') ++j;
            Token t;
            t.text = line.substr(i, j - i);
            tokens->push_back(std::move(t));
            i = j;
        }
    }
    return true;
}

// A decimal or 0x-prefixed hexadecimal number, optionally negative, in range.
bool ParseNumber(const Token& t, long long lo, long long hi, long long* value) {
    if (t.quoted || t.text.empty()) return false;
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(t.text.c_str(), &end, 0);
    // All of the word must be consumed, so 12ab fails, and so does a bare 0x, where parsing stops
    // at the x. errno catches values that do not fit in long long; it was cleared above because
    // strtoll does not reset it on success.
    if (errno != 0 || *end != '\0' || v < lo || v > hi) return false;
    *value = v;
    return true;
}

// Held as long long so that the range check happens before callers narrow the value to int.
const long long kIntMin = -2147483647LL - 1;
const long long kIntMax = 2147483647LL;

}  // namespace

bool DecodeEscapes(const std::string& body, std::string* out) {
    // The result is collected here and handed over at the end, so a bad escape leaves the caller's
    // string as it was.
    std::string r;
    for (std::size_t i = 0; i < body.size(); ++i) {
        char c = body[i];
        if (c != '\\') {
            r += c;
            continue;
        }
        if (++i >= body.size()) return false;
        switch (body[i]) {
        case 'r': r += '\r'; break;
        case 'n': r += '\n'; break;
        case 't': r += '\t'; break;
        // Appends one NUL character and takes no further digits: \012 gives NUL, '1', '2'. Strings
        // decoded here can therefore hold embedded NULs, and their length comes from size().
        case '0': r += '\0'; break;
        case '\\': r += '\\'; break;
        case '"': r += '"'; break;
        case 'x': {
            // One hex digit is required and a second is optional; a third is ordinary text. \x41B
            // gives 'A' and 'B' (4 * 16 + 1 = 65), while \x4G gives the byte 4 followed by 'G'.
            int v = (i + 1 < body.size()) ? HexValue(body[i + 1]) : -1;
            if (v < 0) return false;
            ++i;
            int w = (i + 1 < body.size()) ? HexValue(body[i + 1]) : -1;
            if (w >= 0) {
                v = v * 16 + w;
                ++i;
            }
            r += static_cast<char>(v);
            break;
        }
        default:
            return false;
        }
    }
    *out = std::move(r);
    return true;
}

bool ParseScenario(const std::string& text, Config* out, std::string* error) {
    Config config;
    const std::size_t kNone = static_cast<std::size_t>(-1);
    std::size_t currentIndex = kNone;  // an index: the vector may grow
    int lineNo = 0;
    std::size_t pos = 0;
    std::string why;

    auto fail = [&](const std::string& what) {
        *error = "line " + std::to_string(lineNo) + ": " + what;
        return false;
    };

    // The bound is inclusive so that a last line without '\n' and an empty text both pass through
    // the loop. With eol set to text.size(), pos becomes size + 1 and the loop ends.
    while (pos <= text.size()) {
        std::size_t eol = text.find('\n', pos);
        if (eol == std::string::npos) eol = text.size();
        std::string line = text.substr(pos, eol - pos);
        pos = eol + 1;
        ++lineNo;

        std::vector<Token> t;
        if (!Tokenize(line, &t, &why)) return fail(why);
        if (t.empty()) continue;
        if (t[0].quoted) return fail("directive expected");
        const std::string& d = t[0].text;
        long long a = 0, b = 0;

        if (d == "init") {
            if (t.size() != 2 || !ParseNumber(t[1], kIntMin, kIntMax, &a)) return fail("usage: init <result>");
            config.initResult = static_cast<int>(a);
        } else if (d == "printer" || d == "alias") {
            if (t.size() != 3 || !ParseNumber(t[1], 0, 1, &a) || !t[2].quoted)
                return fail("usage: " + d + " <0|1> \"<name>\"");
            // The lookup is shared by both directives. The pointer is turned into an index at
            // once, because emplace_back below may move the printers.
            Printer* found = FindPrinter(config, static_cast<int>(a), t[2].text);
            std::size_t foundIndex = found ? static_cast<std::size_t>(found - config.printers.data()) : kNone;
            if (d == "printer") {
                // Naming a known printer again selects it instead of adding a second one, so later
                // lines add to what it already has.
                if (foundIndex == kNone) {
                    config.printers.emplace_back();
                    config.printers.back().addresses.push_back(Address{static_cast<int>(a), t[2].text});
                    foundIndex = config.printers.size() - 1;
                }
                currentIndex = foundIndex;
            } else {
                if (currentIndex == kNone) return fail("alias before any printer");
                // One (kind, name) pair may lead to one printer only. Repeating an address of the
                // current printer is accepted and adds nothing.
                if (foundIndex != kNone && foundIndex != currentIndex) return fail("name already reaches another printer");
                if (foundIndex == kNone)
                    config.printers[currentIndex].addresses.push_back(Address{static_cast<int>(a), t[2].text});
            }
        } else {
            // This test comes before the directive is recognised, so a misspelt word ahead of the
            // first printer line is reported with this message, not as unknown.
            if (currentIndex == kNone) return fail("'" + d + "' before any printer");
            // This pointer stays valid for the branch, since nothing below adds a printer.
            Printer* current = &config.printers[currentIndex];
            if (d == "channel") {
                if (t.size() != 3 || !ParseNumber(t[1], 0, 0xFFFFFFFFLL, &a) || !ParseNumber(t[2], 0, 0xFFFF, &b))
                    return fail("usage: channel <number> <mode bits>");
                current->channels.push_back(ChannelEntry{static_cast<std::uint32_t>(a), static_cast<std::uint16_t>(b)});
            } else if (d == "deviceid") {
                if (t.size() != 2 || !t[1].quoted) return fail("usage: deviceid \"<text>\"");
                current->deviceId = t[1].text;
            } else if (d == "reply") {
                Step s;
                // All strings on the line are joined into a single step: reply "A" "B" queues one
                // reply of the two bytes AB.
                for (std::size_t i = 1; i < t.size(); ++i) {
                    if (!t[i].quoted) return fail("usage: reply \"<bytes>\" ...");
                    s.bytes += t[i].text;
                }
                if (s.bytes.empty()) return fail("empty reply");
                current->steps.push_back(std::move(s));
            } else if (d == "result") {
                if (t.size() != 2 || !ParseNumber(t[1], kIntMin, kIntMax, &a)) return fail("usage: result <code>");
                Step s;
                s.isResult = true;
                s.code = static_cast<int>(a);
                current->steps.push_back(std::move(s));
            } else if (d == "hold") {
                long long ms = 0;
                // Zero is refused here, whereas SetHold accepts it to switch timing off; a
                // scenario gets that by leaving the line out.
                if (t.size() != 2 || !ParseNumber(t[1], 1, 3600000, &ms))
                    return fail("usage: hold <milliseconds, 1 to 3600000>");
                current->holdMs = static_cast<unsigned>(ms);
            } else if (d == "loop") {
                if (t.size() != 1) return fail("usage: loop");
                current->loop = true;
            } else if (d == "force") {
                if (t.size() != 3 || t[1].quoted || !IsForcibleEntryPoint(t[1].text) ||
                    !ParseNumber(t[2], kIntMin, kIntMax, &a))
                    return fail("usage: force <QXGetAvailableChannel|QXOpenChannel|QXGetDeviceID> <result>");
                current->forced[t[1].text] = static_cast<int>(a);
            } else {
                return fail("unknown directive '" + d + "'");
            }
        }
    }
    *out = std::move(config);
    return true;
}

}  // namespace qxsim
