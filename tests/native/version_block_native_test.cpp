// The version resource reader built with the machine's own compiler (and its
// sanitizers where it has them): the table of valid and broken resources,
// every truncation of a valid one, the copy into buffers around the string's
// length, and the version numbers. Each input lies in a heap buffer of
// exactly its size, so that a read past its end is caught.
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "native_check.h"
#include "frame/version_block.h"
#include "version_blocks.h"

namespace {


const char* Name(pnx::VersionLookup v) {
    switch (v) {
    case pnx::VersionLookup::kFound: return "found";
    case pnx::VersionLookup::kMalformed: return "malformed";
    case pnx::VersionLookup::kNoTranslation: return "no translation";
    case pnx::VersionLookup::kNoString: return "no string";
    }
    return "?";
}

// Looks the ProductVersion up in an exact copy of the first length bytes.
pnx::VersionLookup Lookup(const versiontest::Bytes& data, size_t length, std::string* text) {
    std::unique_ptr<uint8_t[]> copy(new uint8_t[length ? length : 1]);
    if (length) std::memcpy(copy.get(), data.data(), length);
    pnx::VersionText value;
    const pnx::VersionLookup got = pnx::FindVersionString(copy.get(), length, "ProductVersion", &value);
    char out[64] = "stale";
    text->clear();
    if (got == pnx::VersionLookup::kFound && pnx::CopyVersionTextAscii(value, out, sizeof(out))) *text = out;
    return got;
}

void Table() {
    for (const versiontest::Case& c : versiontest::Cases()) {
        std::string text;
        const pnx::VersionLookup got = Lookup(c.data, c.data.size(), &text);
        CHECK(got == c.expected, "%s: %s, expected %s", c.name, Name(got), Name(c.expected));
        CHECK(text == c.product, "%s: \"%s\"", c.name, text.c_str());
    }
}

// A valid resource cut at every length is refused, never read past its end;
// bytes after the root's own length do not matter.
void Truncations() {
    const versiontest::Bytes full = versiontest::Cases()[0].data;
    for (size_t length = 0; length < full.size(); ++length) {
        std::string text;
        CHECK(Lookup(full, length, &text) == pnx::VersionLookup::kMalformed, "cut at %zu", length);
    }
    versiontest::Bytes longer = full;
    longer.resize(full.size() + 100, 0xEE);
    std::string text;
    CHECK(Lookup(longer, longer.size(), &text) == pnx::VersionLookup::kFound && text == "3.0.0.0",
          "with room after it: \"%s\"", text.c_str());
}

// Every byte of a valid resource set to each of a few values: whatever the
// reader makes of it, it stays inside the buffer (the sanitizer's part).
void Corruptions() {
    const versiontest::Bytes full = versiontest::Cases()[0].data;
    for (size_t at = 0; at < full.size(); ++at) {
        for (uint8_t v : {0x00, 0x01, 0x7F, 0xFF}) {
            versiontest::Bytes b = full;
            b[at] = v;
            std::string text;
            (void)Lookup(b, b.size(), &text);
        }
    }
}

// A string fits only with its terminator; a longer one is not cut.
void Copies() {
    const std::string version(40, '7');
    const versiontest::Bytes data = versiontest::WithProductVersion(version + "\xC4");
    pnx::VersionText value;
    CHECK(pnx::FindVersionString(data.data(), data.size(), "ProductVersion", &value) == pnx::VersionLookup::kFound,
          "lookup");
    CHECK(value.count == 41, "%zu units", value.count);
    for (size_t size : {size_t{1}, size_t{41}, size_t{42}, size_t{43}}) {
        std::unique_ptr<char[]> out(new char[size]);
        const bool ok = pnx::CopyVersionTextAscii(value, out.get(), size);
        CHECK(ok == (size >= 42), "size %zu", size);
        CHECK(ok ? std::string(out.get()) == version + "?" : out[0] == '\0', "size %zu: \"%s\"", size, out.get());
    }
}

void Numbers() {
    const struct {
        const char* text;
        int major, minor, third;
    } cases[] = {
        {"3.0.12.0", 3, 0, 12},
        {"1, 2, 3", 1, 2, 3},
        {"7", 7, 0, 0},
        {"", 0, 0, 0},
        {"a.b.c", 0, 0, 0},
        {"1..3", 1, 0, 3},
        {"-2.5x.9", -2, 5, 9},
        {"99999999999.1.2", INT_MAX, 1, 2},
        {"1.2.3.4.5", 1, 2, 3},
        {"00000000000000000000000000000000012.4", 0, 4, 0},  // only 32 characters of a part count
    };
    for (const auto& c : cases) {
        const pnx::FileVersionNumbers n = pnx::ParseFileVersion(c.text);
        CHECK(n.major == c.major && n.minor == c.minor && n.third == c.third, "\"%s\": %d.%d.%d", c.text, n.major,
              n.minor, n.third);
    }
    const pnx::FileVersionNumbers none = pnx::ParseFileVersion(nullptr);
    CHECK(none.major == 0 && none.minor == 0 && none.third == 0, "null");
}

}  // namespace

int main() {
    Table();
    Truncations();
    Corruptions();
    Copies();
    Numbers();
    return nativetest::Finish("version block");
}
