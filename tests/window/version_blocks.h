// Version resources built byte by byte, valid and broken, for the reader's
// tests: the native table reads them from memory, the Wine test writes them
// into a copy of a module and reads them back through the version functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "frame/version_block.h"

namespace versiontest {

using Bytes = std::vector<uint8_t>;

struct Node {
    std::string key;
    unsigned type = 1;        // 1 text, 0 binary
    Bytes value;
    int valueLength = -1;     // -1: the value's own length (code units for text)
    std::vector<Node> children;
    int lengthDelta = 0;      // added to the block's own total length
    int length = -1;          // >= 0: the total length written instead
    bool keyTerminator = true;
};

inline void Put16(Bytes& b, unsigned v) {
    b.push_back(static_cast<uint8_t>(v & 0xFF));
    b.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
}
inline void Pad4(Bytes& b) {
    while (b.size() % 4) b.push_back(0);
}

inline Bytes Encode(const Node& n) {
    Bytes b(6, 0);
    for (char c : n.key) Put16(b, static_cast<unsigned char>(c));
    if (n.keyTerminator) Put16(b, 0);
    Pad4(b);
    b.insert(b.end(), n.value.begin(), n.value.end());
    for (const Node& child : n.children) {
        Pad4(b);
        Bytes c = Encode(child);
        b.insert(b.end(), c.begin(), c.end());
    }
    const size_t length = n.length >= 0 ? static_cast<size_t>(n.length) : b.size() + n.lengthDelta;
    const size_t valueLength =
        n.valueLength >= 0 ? static_cast<size_t>(n.valueLength) : (n.type == 1 ? n.value.size() / 2 : n.value.size());
    b[0] = static_cast<uint8_t>(length & 0xFF);
    b[1] = static_cast<uint8_t>((length >> 8) & 0xFF);
    b[2] = static_cast<uint8_t>(valueLength & 0xFF);
    b[3] = static_cast<uint8_t>((valueLength >> 8) & 0xFF);
    b[4] = static_cast<uint8_t>(n.type);
    return b;
}

// A text entry, its value with the terminator.
inline Node Text(const std::string& key, const std::string& value) {
    Node n;
    n.key = key;
    for (char c : value) Put16(n.value, static_cast<unsigned char>(c));
    Put16(n.value, 0);
    return n;
}

inline Node Translation(std::vector<std::pair<unsigned, unsigned>> pairs) {
    Node n;
    n.key = "Translation";
    n.type = 0;
    for (const auto& p : pairs) {
        Put16(n.value, p.first);
        Put16(n.value, p.second);
    }
    return n;
}

inline Node Block(const std::string& key, std::vector<Node> children) {
    Node n;
    n.key = key;
    n.children = std::move(children);
    return n;
}

// The root with its fixed file information (52 bytes, signature only).
inline Node Root(std::vector<Node> children) {
    Node n = Block("VS_VERSION_INFO", std::move(children));
    n.type = 0;
    n.value.assign(52, 0);
    n.value[0] = 0xBD;
    n.value[1] = 0x04;
    n.value[2] = 0xEF;
    n.value[3] = 0xFE;
    return n;
}

// A resource as resource compilers write it: one string table, US English
// in the Windows ANSI code page.
inline Node Standard(std::vector<Node> strings, const std::string& table = "040904E4",
                     std::vector<std::pair<unsigned, unsigned>> pairs = {{0x0409, 0x04E4}}) {
    return Root({Block("StringFileInfo", {Block(table, std::move(strings))}),
                 Block("VarFileInfo", {Translation(std::move(pairs))})});
}

struct Case {
    const char* name;
    Bytes data;
    pnx::VersionLookup expected;
    const char* product;  // the ProductVersion found
};

inline std::vector<Case> Cases() {
    using pnx::VersionLookup;
    const Node good = Standard({Text("CompanyName", "KIRVA"), Text("ProductVersion", "3.0.0.0")});
    std::vector<Case> cases;
    cases.push_back({"valid", Encode(good), VersionLookup::kFound, "3.0.0.0"});
    cases.push_back({"names compared ignoring case",
                     Encode(Standard({Text("productversion", "1.5")}, "040904e4")), VersionLookup::kFound, "1.5"});
    cases.push_back({"the first language decides",
                     Encode(Root({Block("StringFileInfo", {Block("041104B0", {Text("ProductVersion", "9.9")}),
                                                           Block("040904E4", {Text("ProductVersion", "2.0")})}),
                                  Block("VarFileInfo", {Translation({{0x0409, 0x04E4}, {0x0411, 0x04B0}})})})),
                     VersionLookup::kFound, "2.0"});
    cases.push_back({"no ProductVersion", Encode(Standard({Text("FileVersion", "3.0.0.0")})),
                     VersionLookup::kNoString, ""});
    cases.push_back({"no table of the language", Encode(Standard({Text("ProductVersion", "3.0")}, "041104B0")),
                     VersionLookup::kNoString, ""});
    cases.push_back({"no VarFileInfo",
                     Encode(Root({Block("StringFileInfo", {Block("040904E4", {Text("ProductVersion", "3.0")})})})),
                     VersionLookup::kNoTranslation, ""});
    cases.push_back({"empty translation", Encode(Standard({Text("ProductVersion", "3.0")}, "040904E4", {})),
                     VersionLookup::kNoTranslation, ""});
    {
        Node n = good;
        n.key = "VS_VERSION_INFX";
        cases.push_back({"another root", Encode(n), VersionLookup::kMalformed, ""});
    }
    {
        Bytes b = Encode(good);
        b.resize(b.size() / 2);
        cases.push_back({"truncated", b, VersionLookup::kMalformed, ""});
    }
    {
        Node n = good;
        n.lengthDelta = 8;
        cases.push_back({"root longer than the data", Encode(n), VersionLookup::kMalformed, ""});
    }
    {
        Node n = good;
        n.children[0].children[0].children[1].lengthDelta = 0x400;
        cases.push_back({"string longer than its table", Encode(n), VersionLookup::kMalformed, ""});
    }
    {
        Node n = good;
        n.children[0].children[0].children[1].length = 4;  // less than its own header
        cases.push_back({"string shorter than its header", Encode(n), VersionLookup::kMalformed, ""});
    }
    {
        Node last = Text("ProductVersion", "");
        last.value.clear();
        last.keyTerminator = false;
        last.length = 6 + 2 * 14;  // the key's characters end the block
        Node n = Standard({last});
        cases.push_back({"key without terminator", Encode(n), VersionLookup::kMalformed, ""});
    }
    {
        // A value length beyond its block is cut at the block's end.
        Node v = Text("ProductVersion", "4.1");
        v.valueLength = 0x7FFF;
        cases.push_back({"value length beyond its block", Encode(Standard({v})), VersionLookup::kFound, "4.1"});
    }
    {
        // Without a terminator the string ends with its block.
        Node v = Text("ProductVersion", "4.2");
        v.value.resize(v.value.size() - 2);
        cases.push_back({"value without terminator", Encode(Standard({v})), VersionLookup::kFound, "4.2"});
    }
    cases.push_back({"empty", Bytes(), VersionLookup::kMalformed, ""});
    return cases;
}

// A valid resource whose ProductVersion has that many characters.
inline Bytes WithProductVersion(const std::string& version) {
    return Encode(Standard({Text("ProductVersion", version), Text("FileVersion", version)}));
}

}  // namespace versiontest
