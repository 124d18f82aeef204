#include "frame/version_block.h"

#include <cstdio>

#include "frame/decimal.h"

namespace pnx {
namespace {

constexpr std::size_t kHeaderBytes = 6;

std::size_t Align4(std::size_t offset) { return (offset + 3) & ~static_cast<std::size_t>(3); }

unsigned Word(const uint8_t* p) { return static_cast<unsigned>(p[0]) | (static_cast<unsigned>(p[1]) << 8); }

char LowerAscii(unsigned c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c); }

// One block of the tree. Offsets are from the start of the buffer, which is
// where the four-byte padding is counted from.
struct Node {
    std::size_t begin = 0;
    std::size_t end = 0;        // begin + its total length
    std::size_t key = 0;        // first code unit of the key
    std::size_t keyUnits = 0;   // without the terminator
    std::size_t value = 0;
    std::size_t valueEnd = 0;   // clipped to the block
    unsigned type = 0;          // 1 text, 0 binary
    std::size_t children = 0;   // first child; end when there are none
};

// The block at begin, which must lie inside [begin, limit).
bool ReadNode(const uint8_t* data, std::size_t begin, std::size_t limit, Node* node) {
    if (begin > limit || limit - begin < kHeaderBytes) return false;
    const std::size_t length = Word(data + begin);
    if (length < kHeaderBytes || length > limit - begin) return false;
    node->begin = begin;
    node->end = begin + length;
    const std::size_t valueLength = Word(data + begin + 2);
    node->type = Word(data + begin + 4);
    node->key = begin + kHeaderBytes;
    std::size_t p = node->key;
    for (;; p += 2) {
        if (node->end - p < 2) return false;  // the key has no terminator inside its block
        if (Word(data + p) == 0) break;
    }
    node->keyUnits = (p - node->key) / 2;
    // Text values count code units, binary values bytes. Some resource
    // compilers count text in bytes; a value running past its block is cut
    // at the block's end, the strings are taken up to their terminator.
    const std::size_t valueBytes = node->type == 1 ? valueLength * 2 : valueLength;
    node->value = Align4(p + 2);
    if (node->value > node->end) node->value = node->end;
    node->valueEnd = valueBytes > node->end - node->value ? node->end : node->value + valueBytes;
    if (valueLength == 0) node->children = node->value;
    else node->children = Align4(node->valueEnd) > node->end ? node->end : Align4(node->valueEnd);
    return true;
}

bool KeyIs(const uint8_t* data, const Node& node, const char* name) {
    std::size_t i = 0;
    for (; name[i] != '\0'; ++i) {
        if (i == node.keyUnits) return false;
        const unsigned unit = Word(data + node.key + 2 * i);
        if (unit > 0x7F || LowerAscii(unit) != LowerAscii(static_cast<unsigned char>(name[i]))) return false;
    }
    return i == node.keyUnits;
}

// The first child of parent with that key. A child that does not fit
// in its parent makes the whole block malformed.
enum class Search { kFound, kMissing, kMalformed };
Search FindChild(const uint8_t* data, const Node& parent, const char* name, Node* child) {
    std::size_t at = parent.children;
    while (at < parent.end) {
        Node n;
        if (!ReadNode(data, at, parent.end, &n)) return Search::kMalformed;
        if (KeyIs(data, n, name)) {
            *child = n;
            return Search::kFound;
        }
        at = Align4(n.end);
    }
    return Search::kMissing;
}

}  // namespace

VersionLookup FindVersionString(const uint8_t* block, std::size_t size, const char* name, VersionText* value) {
    if (value) *value = VersionText();
    if (block == nullptr || name == nullptr || value == nullptr) return VersionLookup::kMalformed;
    Node root;
    if (!ReadNode(block, 0, size, &root) || !KeyIs(block, root, "VS_VERSION_INFO")) return VersionLookup::kMalformed;

    Node var, translation;
    Search s = FindChild(block, root, "VarFileInfo", &var);
    if (s == Search::kFound) s = FindChild(block, var, "Translation", &translation);
    if (s == Search::kMalformed) return VersionLookup::kMalformed;
    if (s == Search::kMissing || translation.valueEnd - translation.value < 4) return VersionLookup::kNoTranslation;
    char table[16];
    std::snprintf(table, sizeof(table), "%04X%04X", Word(block + translation.value), Word(block + translation.value + 2));

    Node strings, language, entry;
    s = FindChild(block, root, "StringFileInfo", &strings);
    if (s == Search::kFound) s = FindChild(block, strings, table, &language);
    if (s == Search::kFound) s = FindChild(block, language, name, &entry);
    if (s == Search::kMalformed) return VersionLookup::kMalformed;
    if (s == Search::kMissing) return VersionLookup::kNoString;

    std::size_t units = 0;
    while (entry.value + 2 * units + 2 <= entry.valueEnd && Word(block + entry.value + 2 * units) != 0) ++units;
    value->units = block + entry.value;
    value->count = units;
    return VersionLookup::kFound;
}

bool CopyVersionTextAscii(const VersionText& text, char* out, std::size_t outSize) {
    if (out == nullptr || outSize == 0) return false;
    out[0] = '\0';
    if (text.count >= outSize) return false;
    for (std::size_t i = 0; i < text.count; ++i) {
        const unsigned c = Word(text.units + 2 * i);
        out[i] = c <= 0x7F ? static_cast<char>(c) : '?';
    }
    out[text.count] = '\0';
    return true;
}

FileVersionNumbers ParseFileVersion(const char* text) {
    FileVersionNumbers result;
    if (text == nullptr) return result;
    int* parts[] = {&result.major, &result.minor, &result.third};
    for (int* part : parts) {
        char digits[33];
        std::size_t n = 0;
        for (; *text != '\0' && *text != '.' && *text != ','; ++text)
            if (n < sizeof(digits) - 1) digits[n++] = *text;
        digits[n] = '\0';
        *part = ParseDecimalPrefix(digits);
        if (*text == '\0') break;
        ++text;
    }
    return result;
}

}  // namespace pnx
