// The version resource of a file as the version functions hand it out: a tree
// of blocks, each a header of three 16-bit words (total length, value length,
// value type), a UTF-16 key with its terminator, the value and the children,
// the key and the value each padded to a multiple of four bytes. Everything
// in it comes from the file: every length is checked against its block and
// the buffer before anything is read. Pure, no <windows.h>.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pnx {

enum class VersionLookup {
    kFound,          // *value holds the string
    kMalformed,      // not a version resource, or a length leaves its block
    kNoTranslation,  // no language and code page pair
    kNoString,       // no such string in the first language's table
};

// A string of the block: UTF-16 code units, little-endian, in the buffer that
// was searched, without the terminator.
struct VersionText {
    const uint8_t* units = nullptr;
    std::size_t count = 0;
};

// The string `name` (ASCII, compared ignoring case) of the string table of
// the first language and code page of "\VarFileInfo\Translation", the table
// named by the pair as eight hexadecimal digits. Reads nothing outside
// block[0, size) nor beyond the root block's own length.
[[nodiscard]] VersionLookup FindVersionString(const uint8_t* block, std::size_t size, const char* name,
                                              VersionText* value);

// The string as ANSI text into out (outSize bytes with the terminator),
// characters outside ASCII as '?'. False, out empty, when it does not fit.
[[nodiscard]] bool CopyVersionTextAscii(const VersionText& text, char* out, std::size_t outSize);

// Major, minor and third number of a version text such as "3.0.12.0" or
// "1, 2, 3": '.' and ',' end a part, each part (its first 32 characters) is
// read as a decimal prefix (leading blanks and a sign allowed, no digits 0,
// saturating), and a fourth part is ignored. Null gives three zeros.
struct FileVersionNumbers {
    int major = 0;
    int minor = 0;
    int third = 0;
};
FileVersionNumbers ParseFileVersion(const char* text);

}  // namespace pnx
